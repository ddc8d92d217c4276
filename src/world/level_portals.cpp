#include "world/level_portals.h"

#include "core/LogMgr.h"
#include "core/game_rand.h"
#include "core/level_flow.h"
#include "core/load_thread.h"
#include "core/saved_games.h"
#include "effects/render_passes.h"
#include "menu/level_start.h"
#include "menu/user_data_dir.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/person_movement.h"
#include "persons/persons.h"
#include "render/resource_paths.h"
#include "weapons/ItemBelt.h"
#include "world/game_flags.h"

#include <cmath>
#include <cstring>
#include <utility>

std::vector<LevelPortal> LevelPortals;
char ArrivalPointName[256] = {};
uint32_t ArrivalCursor = 0;
std::string CurrentLevelName;

namespace {

// A level path as the loader keeps the current level's name: normalised and relative to the levels folder
// ("levels/sample/a.txt" and "sample/a.txt" are the same level).
std::string LevelRelativeName(const char* path)
{
    std::string name = MakeNormalizedPath(path);
    static constexpr char kFolder[] = "levels/";
    const size_t folder = name.find(kFolder);
    if (folder != std::string::npos && (folder == 0 || name[folder - 1] == '/'))
        name.erase(0, folder + sizeof(kFolder) - 1);
    return name;
}

} // namespace

bool IsSameLevel(const char* a, const char* b)
{
    return LevelRelativeName(a) == LevelRelativeName(b);
}

void InitZonePortals()
{
    for (LevelPortal& p : LevelPortals) {
        p.targetLevel[sizeof(p.targetLevel) - 1] = 0;
        if (char* dot = std::strchr(p.targetLevel, '.')) {
            // Keeps the dot and three characters: "a.txtx" becomes "a.txt".
            const size_t keep = size_t(dot - p.targetLevel) + 4;
            if (keep < sizeof(p.targetLevel))
                p.targetLevel[keep] = 0;
        }
        for (int axis = 0; axis < 3; ++axis)
            if (p.corner1[axis] < p.corner2[axis])
                std::swap(p.corner1[axis], p.corner2[axis]);
    }
}

void UpdateLevelPortals()
{
    for (LevelPortal& p : LevelPortals) {
        if (p.off != 0 || p.isArrivalPoint != 0)
            continue;
        for (const PortalCondition& c : p.conditions) {
            if (c.counter < 0 || c.counter >= kGameFlagCount || (c.kind != 1 && c.kind != 2))
                continue;
            const uint32_t counter = uint32_t(LevelCounters[c.counter]);
            if (c.kind == 1 ? counter == c.value : counter >= c.value) {
                p.enabled = 1;
                break;
            }
        }
    }
}

bool CheckLevelPortalsAt(const float* heroPosition)
{
    for (uint32_t i = 0; i < LevelPortals.size(); ++i) {
        const LevelPortal& p = LevelPortals[i];
        if (p.enabled == 0 || p.off != 0 || p.isArrivalPoint != 0 || p.scriptedExit != 0 || p.scriptedExit2 != 0)
            continue;
        // The test point raised by 10 units, turned into the box's frame about the portal's position.
        const float dx = heroPosition[0] - p.position[0];
        const float dy = heroPosition[1] + 10.0f - p.position[1];
        const float dz = heroPosition[2] - p.position[2];
        const float c = std::cos(-p.yaw), s = std::sin(-p.yaw);
        const float local[3] = { dx * c - dz * s, dy, dx * s + dz * c };
        bool inside = true;
        for (int axis = 0; axis < 3 && inside; ++axis)
            inside = p.corner2[axis] < local[axis] && local[axis] < p.corner1[axis];
        if (!inside)
            continue;
        TakeLevelPortal(i);
        return true;
    }
    return false;
}

bool CheckLevelPortals()
{
    return CheckLevelPortalsAt(&HeroPosition.x);
}

void TakeLevelPortal(uint32_t index)
{
    if (index >= LevelPortals.size())
        return;
    const LevelPortal& p = LevelPortals[index];
    if (p.exitCounter >= 1 && p.exitCounter < kGameFlagCount)
        ++LevelCounters[p.exitCounter];
    std::memcpy(ArrivalPointName, p.arrivalName, sizeof(ArrivalPointName));
    ArrivalPointName[sizeof(ArrivalPointName) - 1] = 0;
    char target[sizeof(p.targetLevel)];
    std::memcpy(target, p.targetLevel, sizeof(target));
    target[sizeof(target) - 1] = 0;
    // The exit's target carries the levels folder, the current level's name does not: compare both relative.
    if (IsSameLevel(target, CurrentLevelName.c_str()))
        return;
    LOG_INFO("Level exit %u to \"%s\", arrival \"%s\"", index, target, ArrivalPointName);
    PreviousLevelName = LevelName; // the next level places the hero at its exit back to this one
    // What the hero carries travels to the next level in two files that its load reads and deletes.
    SavePdaState((GetUserDataDir() + "pda.tmp").c_str());
    SaveItemBelt((GetUserDataDir() + "wp.tmp").c_str());
    // The level left keeps its state in the running game's slot: a return finds taken items gone and moved
    // things where they were left, and a save made elsewhere carries it along.
    if (!SaveLevelState(SlotFolder(kWorkSlot)))
        LOG_ERROR("Level exit: the state of level \"%s\" could not be kept; a return finds it as loaded", LevelName);
    StartLevelLoad(target, 0);
}

void TeleportHeroToPortal(uint32_t index)
{
    if (index >= LevelPortals.size())
        return;
    const LevelPortal& p = LevelPortals[index];
    const vector3 at(p.position[0], p.position[1], p.position[2]);
    HeroPosition = at;
    HeroYaw = p.yaw;
    PlaceMainHeroPerson(HeroPosition, p.yaw);
    Def_Snow.Reseed();
    // The hero's followers walk to the portal, each to a point within 5 units of it.
    for (int i = 0; i < PersonCount; ++i) {
        const Person* person = GetPerson(i);
        if (i == MainHeroIndex || person == nullptr || person->followsHero == 0 || person->enabled == 0
            || person->draw == 0 || person->isDead != 0)
            continue;
        const float dx = float(GameRand() - GameRand()) / 65534.0f * 10.0f;
        const float dz = float(GameRand() - GameRand()) / 65534.0f * 10.0f;
        PersonGoTo(i, vector3(at.x + dx, at.y, at.z + dz), 0, 0, 1);
    }
}

void TeleportHeroToNextPortal()
{
    for (uint32_t i = ArrivalCursor; i < LevelPortals.size(); ++i) {
        const LevelPortal& p = LevelPortals[i];
        if (p.enabled != 0 && p.off != 1 && p.isArrivalPoint != 0) {
            ArrivalCursor = i + 1;
            TeleportHeroToPortal(i);
            return;
        }
    }
    ArrivalCursor = 0;
}

void PlaceHeroAtArrivalPoint(const char* previousLevel)
{
    if (ArrivalPointName[0] != 0) {
        for (uint32_t i = 0; i < LevelPortals.size(); ++i) {
            const LevelPortal& p = LevelPortals[i];
            if (p.isArrivalPoint != 0 && std::strncmp(p.name, ArrivalPointName, sizeof(p.name)) == 0) {
                TeleportHeroToPortal(i);
                return;
            }
        }
    }
    if (previousLevel != nullptr && previousLevel[0] != 0) {
        for (uint32_t i = 0; i < LevelPortals.size(); ++i) {
            const LevelPortal& p = LevelPortals[i];
            if (p.enabled != 0 && p.isArrivalPoint == 0 && IsSameLevel(p.targetLevel, previousLevel)) {
                TeleportHeroToPortal(i);
                return;
            }
        }
    }
    ArrivalCursor = 0;
    TeleportHeroToNextPortal();
}
