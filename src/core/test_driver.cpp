#include "core/test_driver.h"

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/console.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/load_thread.h"
#include "effects/smoke_emitters.h"
#include "gui/SIElement.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/dialog_line.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_frame.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/level_reset.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/os/window.h"
#include "render/captures.h"
#include "weapons/ItemBelt.h"
#include "weapons/hero_weapons.h"
#include "weapons/molotov_fires.h"
#include "weapons/projectiles.h"
#include "world/level_map.h"
#include "world/level_portals.h"
#include "world/nak_model_table.h"
#include "world/scene_tables.h"
#include "world/trigger_table.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>

namespace {

// Game frames still to be traced.
long g_traceFrames = 0;
// Game frames run with a level in play (not loading, no menu): each is one fixed step of game time.
long g_levelFrames = 0;
// Persons whose brains the driver holds off.
bool g_brainsOff[64] = {};
// Persons whose behaviour ability the driver holds off.
bool g_behaviourOff[64] = {};
// Commands that came while a level loaded: the load thread builds and releases the world they reach, so they
// wait for the level, in the order they came.
std::deque<std::string> g_heldCommands;

// The commands that reach nothing the level load builds or releases.
bool RunsWhileLoading(const std::string& command)
{
    std::istringstream in(command);
    std::string verb;
    in >> verb;
    return verb == "screenshot" || verb == "framerate";
}

void RunCommand(const std::string& command)
{
    if (!RunTestDriverCommand(command))
        LOG_ERROR("test driver: unknown command [%s]", command.c_str());
}

// The hero position whose raised test point lies at the centre of the first enabled exit's box.
bool ExitPortalCentre(vector3& at)
{
    for (const LevelPortal& p : LevelPortals) {
        if (!p.enabled || p.off || p.isArrivalPoint || p.scriptedExit || p.scriptedExit2)
            continue;
        const float lx = (p.corner1[0] + p.corner2[0]) * 0.5f;
        const float ly = (p.corner1[1] + p.corner2[1]) * 0.5f;
        const float lz = (p.corner1[2] + p.corner2[2]) * 0.5f;
        // The exit test turns the offset by -yaw into the box's frame; turn the centre back by +yaw.
        const float c = std::cos(p.yaw), s = std::sin(p.yaw);
        at = vector3(p.position[0] + lx * c - lz * s, p.position[1] + ly - 10.0f, p.position[2] + lx * s + lz * c);
        return true;
    }
    return false;
}

// The persons the player meets: in use, neither the hero nor one of his models of the other weapons.
bool MetInLevel(int i)
{
    const Person* p = GetPerson(i);
    return p && p->inUse && p->partyMember == 0 && i != MainHeroIndex && i != HeroAuxIndex;
}

// One line of the trace: the game time, the step factors the frame left for the next, the hero's position,
// eye, crouch and bob, and every other person's position.
void TraceFrame()
{
    std::string line;
    char part[96];
    std::snprintf(part, sizeof part, "%.5f units %.5f %.5f hero %.2f %.2f %.2f", double(GameTime), double(FrameUnits),
        double(AnimFrameUnits), double(HeroPosition.x), double(HeroPosition.y), double(HeroPosition.z));
    line += part;
    std::snprintf(part, sizeof part, " eye %.3f crouch %.4f bob %.4f %.4f", double(CameraPosition[1]),
        double(CrouchBlend), double(BobPhase), double(BobAmount));
    line += part;
    for (int i = 0; i < kMaxPersons; ++i) {
        const Person* p = Models[i];
        if (!MetInLevel(i))
            continue;
        std::snprintf(part, sizeof part, " person %d %.2f %.2f %.2f", i, double(p->position.x), double(p->position.y),
            double(p->position.z));
        line += part;
    }
    LOG_INFO("test driver: trace %s", line.c_str());
}

// The persons whose clip changes are logged ("watch"), with the clip, dead and ragdoll state last logged
// (ragdoll 0 none, 1 held by the animation, 2 free).
struct Watched {
    bool on = false;
    int clip = -2, dead = -1, ragdoll = -1;
};
Watched g_watched[kMaxPersons];

void LogWatchedPersons()
{
    for (int i = 0; i < kMaxPersons; ++i) {
        Watched& w = g_watched[i];
        const Person* p = w.on ? GetPerson(i) : nullptr;
        if (!p)
            continue;
        const int clip = int(p->channels[kChannelA].anim), dead = int(p->isDead);
        const int ragdoll = !PersonHasRagdoll(i) ? 0 : PersonRagdollIsKinematic(i) ? 1 : 2;
        if (clip == w.clip && dead == w.dead && ragdoll == w.ragdoll)
            continue;
        w.clip = clip;
        w.dead = dead;
        w.ragdoll = ragdoll;
        LOG_INFO("test driver: person %d clip %d dead %d ragdoll %d", i, clip, dead, ragdoll);
    }
}

} // namespace

bool RunTestDriverCommand(const std::string& command)
{
    std::istringstream in(command);
    std::string verb;
    in >> verb;
    if (verb == "hero") {
        vector3 at;
        std::string where;
        if (!(in >> where))
            return false;
        if (where == "exit") {
            if (!ExitPortalCentre(at)) {
                LOG_ERROR("test driver: the level has no enabled exit");
                return true;
            }
        } else {
            std::istringstream numbers(command.substr(command.find(where)));
            if (!(numbers >> at.x >> at.y >> at.z))
                return false;
        }
        HeroPosition = at;
        PlaceMainHeroPerson(at, HeroYaw);
        LOG_INFO("test driver: hero at %.1f %.1f %.1f", double(at.x), double(at.y), double(at.z));
        CheckLevelPortals();
        return true;
    }
    if (verb == "camera") {
        LOG_INFO("test driver: camera at %.1f %.1f %.1f looking at %.1f %.1f %.1f", double(CameraPosition[0]),
            double(CameraPosition[1]), double(CameraPosition[2]), double(CameraLookAt[0]), double(CameraLookAt[1]),
            double(CameraLookAt[2]));
        return true;
    }
    if (verb == "look") {
        vector3 at;
        if (!(in >> at.x >> at.y >> at.z))
            return false;
        // Yaw and pitch of the view from the eye to the point (x = sin yaw, z = cos yaw, y = -sin pitch).
        const float dx = at.x - CameraPosition[0], dy = at.y - CameraPosition[1], dz = at.z - CameraPosition[2];
        const float flat = std::sqrt(dx * dx + dz * dz);
        HeroYaw = HeroYawAccumulator = std::atan2(dx, dz);
        HeroPitch = HeroPitchAccumulator = -std::atan2(dy, flat);
        LOG_INFO("test driver: looking at %.1f %.1f %.1f", double(at.x), double(at.y), double(at.z));
        return true;
    }
    if (verb == "report") {
        LOG_INFO("test driver: hero position %.1f %.1f %.1f view %.4f %.4f", double(HeroPosition.x),
            double(HeroPosition.y), double(HeroPosition.z), double(HeroYaw), double(HeroPitch));
        return true;
    }
    if (verb == "framerate") {
        float fps = 0.0f;
        if (!(in >> fps) || !ForceFrameRate(fps))
            return false;
        LOG_INFO("test driver: frame rate %g (0: the real clock)", double(fps));
        return true;
    }
    if (verb == "trace") {
        long frames = 0;
        if (!(in >> frames) || frames < 0)
            return false;
        g_traceFrames = frames;
        return true;
    }
    if (verb == "persons") {
        for (int i = 0; i < PersonCount; ++i) {
            vector3 at;
            if (!MetInLevel(i) || !GetPersonPosition(i, &at))
                continue;
            CEntity* entity = game.m_pEM ? game.m_pEM->GetEntity(i) : nullptr;
            const CRpgAb* rpg = entity ? entity->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
            const double hp = rpg ? double(rpg->GetParamFloat(kRpgHP)) : -1.0;
            LOG_INFO(
                "test driver: person %d at %.1f %.1f %.1f hp %.1f", i, double(at.x), double(at.y), double(at.z), hp);
        }
        LOG_INFO("test driver: persons listed");
        return true;
    }
    if (verb == "brains") {
        // "brains <person> 0|1": from now on (in every level) the person's brains are held off, or working
        // again. A test that watches a walk keeps him from turning to the hero he hears or sees.
        int person = -1, on = 1;
        if (!(in >> person >> on) || person < 0 || person >= int(sizeof g_brainsOff))
            return false;
        if (g_brainsOff[person] && on != 0)
            if (CEntity* entity = game.m_pEM ? game.m_pEM->GetEntity(person) : nullptr)
                if (CAbility* brains = entity->GetAbility(kBrainSlot))
                    brains->Enable();
        g_brainsOff[person] = on == 0;
        LOG_INFO("test driver: brains of person %d %s", person, on ? "left alone" : "held off");
        return true;
    }
    if (verb == "ai") {
        // "ai <person>": the kinds of the person's current and default behaviours (-1 none), the person it
        // targets and the clip of its first channel.
        int person = -1;
        if (!(in >> person))
            return false;
        CEntity* entity = game.m_pEM ? game.m_pEM->GetEntity(person) : nullptr;
        const auto* behaviors = entity ? dynamic_cast<const CBehaviorAb*>(entity->GetAbility(kBehaviorSlot)) : nullptr;
        const CBehavior* current = behaviors ? behaviors->GetCurrent() : nullptr;
        const CBehavior* fallback = behaviors ? behaviors->GetDefault() : nullptr;
        const Person* p = GetPerson(person);
        LOG_INFO("test driver: ai %d behaviour %d default %d target %d clip %d dead %d", person,
            current ? current->GetType() : -1, fallback ? fallback->GetType() : -1, p ? int(p->targetPerson) : -1,
            p ? int(p->channels[kChannelA].anim) : -1, p ? int(p->isDead) : -1);
        return true;
    }
    if (verb == "watch") {
        // "watch <person>": from now on every change of the person's clip, dead flag and ragdoll is logged.
        int person = -1;
        if (!(in >> person) || person < 0 || person >= kMaxPersons)
            return false;
        g_watched[person] = Watched();
        g_watched[person].on = true;
        return true;
    }
    if (verb == "behaviour") {
        // "behaviour <person> 0|1": from now on (in every level) the person's behaviour ability is held off, or
        // working again. A held-off person stands still and no other person's behaviour takes him for a target.
        int person = -1, on = 1;
        if (!(in >> person >> on) || person < 0 || person >= int(sizeof g_behaviourOff))
            return false;
        if (g_behaviourOff[person] && on != 0)
            if (CEntity* entity = game.m_pEM ? game.m_pEM->GetEntity(person) : nullptr)
                if (CAbility* behaviour = entity->GetAbility(kBehaviorSlot))
                    behaviour->Enable();
        g_behaviourOff[person] = on == 0;
        LOG_INFO("test driver: behaviour of person %d %s", person, on ? "left alone" : "held off");
        return true;
    }
    if (verb == "overlay") {
        // "overlay <text> <kind>": the blend kind of every main-map material whose texture name holds the text
        // (0 opaque; 1 add, 2 subtract, 4 alpha, drawn late; another kind is drawn by no pass).
        std::string text;
        int kind = 0;
        if (!(in >> text >> kind) || kind < 0 || kind > 255)
            return false;
        LevelMap* map = GetLevelMap(kMainMapSlot);
        int changed = 0, before = -1;
        for (size_t i = 0; map && i < map->materials.size(); ++i) {
            MapMaterial& m = map->materials[i];
            if (std::string(m.TextureName(), strnlen(m.TextureName(), 0x100)).find(text) == std::string::npos)
                continue;
            before = m.Byte(mapmat::kOverlay);
            m.Byte(mapmat::kOverlay) = uint8_t(kind);
            ++changed;
        }
        LOG_INFO("test driver: overlay [%s] %d on %d materials, was %d", text.c_str(), kind, changed, before);
        return true;
    }
    if (verb == "nak") {
        int n = -1;
        if (!(in >> n))
            return false;
        if (n < 0 || n >= NakModelCount || !NakModels) {
            LOG_ERROR("test driver: no Nak model %d", n);
            return true;
        }
        const gfx::Vector3 at = NakModels[n].position();
        const gfx::Matrix world = NakModels[n].worldMatrix(); // where a moving model is drawn now
        // "up": where the model's own up axis points now.
        LOG_INFO("test driver: nak %d at %.2f %.2f %.2f broken %d motion %d drawn at %.2f %.2f %.2f up %.4f %.4f %.4f",
            n, double(at.x), double(at.y), double(at.z), int(NakModels[n].destroyed()),
            int(NakModels[n].get<int32_t>(nakoff::kMotion)), double(world._41), double(world._42), double(world._43),
            double(world._21), double(world._22), double(world._23));
        return true;
    }
    if (verb == "weapon") {
        // With a group and a slot, the hero takes that weapon's hero model at once first.
        int group = 0, slotIndex = 0;
        if (in >> group) {
            if (!(in >> slotIndex))
                return false;
            SwitchMainHeroPerson(group, slotIndex, false);
        }
        const HeroWeaponSlot* slot = CurrentHeroWeaponSlot();
        if (!slot) {
            LOG_INFO("test driver: weapon none");
            return true;
        }
        LOG_INFO("test driver: weapon group %d slot %d tool %d clip %u %u reserve %u %u", int(HeroWeaponSlots.group),
            int(HeroWeaponSlots.slot), int(slot->toolId), slot->clip[0], slot->clip[1], slot->reserve[0],
            slot->reserve[1]);
        return true;
    }
    if (verb == "projectiles") {
        // How many projectiles fly (or lie with a running fuse), by kind, and how many darts there are.
        int kinds[6] = {};
        for (const Projectile& p : Projectiles)
            if (p.active && p.kind < 6)
                ++kinds[p.kind];
        int darts = 0;
        for (const GrenadeDart& d : GrenadeDarts)
            darts += d.active ? 1 : 0;
        LOG_INFO("test driver: projectiles %d %d %d %d %d %d darts %d", kinds[0], kinds[1], kinds[2], kinds[3],
            kinds[4], kinds[5], darts);
        return true;
    }
    if (verb == "fires") {
        // The fire bottles' fires burning now, each with the point its flames burst from.
        std::string where;
        int burning = 0;
        for (const MolotovFire& f : MolotovFires) {
            if (f.active != 1)
                continue;
            ++burning;
            if (const SmokeEmitter* e = GetSmokeEmitter(f.fireEmitter)) {
                char at[64];
                std::snprintf(at, sizeof at, " at %.1f %.1f %.1f", double(e->position.x), double(e->position.y),
                    double(e->position.z));
                where += at;
            }
        }
        LOG_INFO("test driver: fires %d%s", burning, where.c_str());
        return true;
    }
    if (verb == "trigger") {
        int n = -1;
        if (!(in >> n))
            return false;
        if (n < 0 || size_t(n) >= Triggers.size()) {
            LOG_ERROR("test driver: no trigger %d", n);
            return true;
        }
        int32_t activations = 0;
        std::memcpy(&activations, Triggers[size_t(n)].record + 440, sizeof activations);
        LOG_INFO("test driver: trigger %d active %d activations %d", n, int(Triggers[size_t(n)].record[2]),
            int(activations));
        return true;
    }
    if (verb == "belt") {
        // One line: the hands' set, the remembered weapon and item, the cash, then each entry with its count.
        const ItemBelt* belt = GetItemBelt();
        std::string line;
        for (const SpecObjSlot& entry : belt->entries)
            line += " " + entry.name + " " + std::to_string(entry.count);
        CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
        const CRpgAb* rpg = player ? player->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
        LOG_INFO("test driver: belt set %d weapon [%s] item [%s] cash %d hp %.1f of %.1f entries%s",
            int(belt->activeSet), belt->weaponName.c_str(), belt->itemName.c_str(), belt->getCash(),
            rpg ? double(rpg->GetParamFloat(kRpgHP)) : -1.0, rpg ? double(rpg->GetParamFloat(kRpgMaxHP)) : -1.0,
            line.c_str());
        return true;
    }
    if (verb == "console") {
        // The rest of the line typed into the console and entered.
        std::string text;
        std::getline(in >> std::ws, text);
        for (char c : text)
            ConsoleKeyInput(c);
        ConsoleKeyInput('\r');
        LOG_INFO("test driver: console [%s] entered", text.c_str());
        return true;
    }
    if (verb == "screenshot") {
        TakeScreenshot();
        return true;
    }
    if (verb == "menu") {
        // The menu's state: MenuState, its page, whether it is open, the hero's death flag and the menu buttons
        // that the GUI shows.
        const CGameMenu* menu = CGameMenu::Exists() ? CGameMenu::Get() : nullptr;
        const ScripInterfaceManager* gui = GetScripInterfaceManager();
        std::string shown;
        if (menu && gui)
            for (const std::string& name : menu->m_buttons) {
                const auto found = gui->m_elements.find(menu->m_buttonPrefix + name);
                if (found != gui->m_elements.end() && found->second && found->second->m_visible)
                    shown += " " + name;
            }
        LOG_INFO("test driver: menu state %d page %d open %d dead %d buttons%s", int(MenuState),
            menu ? int(menu->m_page) : -1, menu ? int(menu->m_isOpen) : -1, int(HeroDead), shown.c_str());
        return true;
    }
    if (verb == "help") {
        // The help line over the game (its ASCII characters) and whether it shows.
        std::string text;
        for (const char16_t* c = HelpLine.text; *c && text.size() < 200; ++c)
            text += *c < 128 ? char(*c) : '?';
        LOG_INFO("test driver: help line shown %d [%s]", int(HelpLine.shown), text.c_str());
        return true;
    }
    if (verb == "frames") {
        LOG_INFO("test driver: frames %ld", g_levelFrames);
        return true;
    }
    return false;
}

void RunTestDriverCommands()
{
    // While a level loads the load thread builds and releases the entities, persons and tables the commands
    // reach: nothing of the world is touched until it has finished.
    const bool loading = LoadThreadControl.loadPending != 0;
    if (!loading && game.m_pEM) {
        for (int i = 0; i < int(sizeof g_brainsOff); ++i)
            if (CEntity* entity = g_brainsOff[i] ? game.m_pEM->GetEntity(i) : nullptr)
                if (CAbility* brains = entity->GetAbility(kBrainSlot))
                    brains->Disable();
        for (int i = 0; i < int(sizeof g_behaviourOff); ++i)
            if (CEntity* entity = g_behaviourOff[i] ? game.m_pEM->GetEntity(i) : nullptr)
                if (CAbility* behaviour = entity->GetAbility(kBehaviorSlot))
                    behaviour->Disable();
    }
    // The state the last game frame left, before this iteration's commands change it.
    if (!loading && game.m_worldReady)
        LogWatchedPersons();
    if (!loading && game.m_worldReady && MenuState == 0)
        ++g_levelFrames;
    if (g_traceFrames > 0 && !loading && game.m_worldReady && MenuState == 0 && MainHeroIndex >= 0) {
        TraceFrame();
        --g_traceFrames;
    }
    for (; !loading && !g_heldCommands.empty(); g_heldCommands.pop_front())
        RunCommand(g_heldCommands.front());
    // The driver's queue is drained every frame all the same: it paces the input lines.
    std::string command;
    // A console line given before a pending load has begun (the start-up load of "-loadlevel") reaches only the
    // console's variables, which the load then reads: "console d 0" loads the level for the legacy renderer.
    const bool loadBegun = loading && LoadThreadControl.loadStarted != 0;
    while (os::TakeDriverCommand(command)) {
        if (loading && !RunsWhileLoading(command) && (loadBegun || command.rfind("console ", 0) != 0))
            g_heldCommands.push_back(command);
        else
            RunCommand(command);
    }
}
