#include "Entity/CEntityManager.h"
#include "LUA/ScriptFactory.h"
#include "LUA/console_vars.h"
#include "LUA/lua_runtime.h"
#include "core/GameMgr.h"
#include "core/load_thread.h"
#include "effects/console_vars.h"
#include "effects/level_wind.h"
#include "effects/water_surfaces.h"
#include "map_fixture.h"
#include "map_writer.h"
#include "menu/game_menu.h"
#include "menu/user_data_dir.h"
#include "pack_writer.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "persons/scene_state.h"
#include "scene_writer.h"
#include "sound/sound.h"
#include "weapons/hero_weapons.h"
#include "world/game_flags.h"
#include "world/legacy_collision.h"
#include "world/level_description.h"
#include "world/level_portals.h"
#include "world/load3d.h"
#include "world/pvolumes.h"
#include "world/scene_file.h"
#include "world/terrain.h"
#include "world/trigger_table.h"
#include "world/waypoints.h"

#include <cstring>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>

namespace {

// The hero's models, one per weapon slot the sample persons fill (persons/mhero_00GS.per).
constexpr int kHeroModels = 9;

class LoadLevelTest : public MapFixture {
protected:
    void TearDown() override
    {
        game.release();
        ReleasePersons();
        MapFixture::TearDown();
    }
    // Neither an arrival point nor an exit's position (where the hero stands on coming back through that exit)
    // lies inside an exit box: a hero placed there would be sent on at once.
    static void ExpectNoPlacementInsideAnExit()
    {
        for (size_t i = 0; i < LevelPortals.size(); ++i) {
            const LevelPortal& p = LevelPortals[i];
            const float at[3] = { p.position[0], p.position[1], p.position[2] };
            EXPECT_FALSE(CheckLevelPortalsAt(at)) << CurrentLevelName << " portal " << i;
        }
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(LoadLevelTest, SampleLevelRunsWithItsTablesHeroAndEntities)
{
    UseRepositoryData();
    LevelRunning = 0;
    DayFlag = 1;
    HeroCameraDistance = 500.0f;
    HeroWeaponSlots.group = 3; // the previous level's weapon in hand
    HeroWeaponSlots.slot = 4;
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 1));
    // The hero starts with the first weapon that has a hero model: the knife, group 0, slot 5.
    EXPECT_EQ(HeroWeaponSlots.group, 0);
    EXPECT_EQ(HeroWeaponSlots.slot, 5);
    EXPECT_EQ(HeroCameraDistance, 350.0f);
    EXPECT_EQ(LevelRunning, 1);
    EXPECT_EQ(LoadProgress, kLoadProgressTotal);
    EXPECT_EQ(CurrentLevelName, "sample/sample.txt");
    EXPECT_EQ(LevelLoader.mainMap, "maps\\sample.map");
    EXPECT_EQ(LevelMaps[0].loaded, 1);
    EXPECT_FALSE(LevelMaps[0].objects.empty());
    EXPECT_EQ(AmbientColor, int32_t(0xff303030));

    ASSERT_EQ(Waypoints.size(), 8u);
    EXPECT_EQ(GetNextWaypoint(0, 5), 1); // 0 -> 1 -> 3 -> 4 -> 5
    EXPECT_EQ(GetNextWaypoint(4, 0), 3);
    ASSERT_EQ(LevelPortals.size(), 2u);
    EXPECT_STREQ(LevelPortals[1].targetLevel, "levels/sample/sample2.txt");
    // Then the decal's, room B's debris, the start's, room B's call, the door's keypad and the ladder's help line.
    EXPECT_EQ(Triggers.size(), 13u);
    EXPECT_EQ(PVolumes.size(), 7u);

    // The scene's four persons, then the hero's models of the knife, the pistol, the rifle, the launcher, the fire
    // bottle, the dart gun, the hand grenade, the mine and the hand-held computer; the player is the model of the
    // weapon in hand. The scene's person 0 marks where the hero starts: the model stands there and person 0 leaves
    // play.
    ASSERT_EQ(PersonCount, 4 + kHeroModels);
    ASSERT_NE(CurrentHeroWeaponSlot(), nullptr);
    EXPECT_EQ(MainHeroIndex, CurrentHeroWeaponSlot()->person);
    EXPECT_GE(MainHeroIndex, 4);
    ASSERT_NE(Models[0], nullptr);
    EXPECT_EQ(Models[0]->inUse, 0);
    EXPECT_EQ(Models[0]->draw, 0) << "the scripts' searches ask for the drawn flag";
    EXPECT_EQ(Models[MainHeroIndex]->position, vector3(222, 0, 292)); // behind the pillar
    ASSERT_NE(Models[1], nullptr);
    EXPECT_EQ(Models[1]->inUse, 1);
    ASSERT_NE(game.m_pEM, nullptr);
    EXPECT_EQ(game.m_pEM->GetSlotCount(), PersonCount);
    ASSERT_NE(game.m_pEM->GetPlayer(), nullptr); // the hero's entity
    EXPECT_EQ(game.m_pEM->GetEntity(MainHeroIndex), game.m_pEM->GetPlayer());
    EXPECT_NE(game.m_pEM->GetEntity(1), nullptr); // the soldier's
    EXPECT_NE(game.m_pEM->GetEntity(2), nullptr); // the team-mate's
    EXPECT_NE(game.m_pEM->GetEntity(3), nullptr); // the guard's
    EXPECT_NE(game.m_pPhysics, nullptr);

    // The sample's exit stands in room B and leads to the second level's arrival point "start".
    const float roomA[3] = { 400, 0, 400 }, exitPoint[3] = { 1300, 0, 400 };
    const int32_t exitsBefore = LevelCounters[1];
    EXPECT_FALSE(CheckLevelPortalsAt(roomA));
    EXPECT_TRUE(CheckLevelPortalsAt(exitPoint));
    EXPECT_STREQ(ArrivalPointName, "start");
    EXPECT_EQ(LevelCounters[1], exitsBefore + 1);
    PlaceHeroAtArrivalPoint();
    EXPECT_FLOAT_EQ(HeroPosition.x, 222.0f);
    EXPECT_FLOAT_EQ(HeroPosition.z, 292.0f);

    // The developer start reads the weapon list: the pistol, tool 9912, is group 1, index 2.
    EXPECT_EQ(LevelLoader.weaponSlots[1][2].present, 1);
    EXPECT_EQ(LevelLoader.weaponSlots[1][2].reserve1, 60);

    const std::string startup = StartupText();
    const char* steps[] = { "LoadLevel Start", "game()->release Start", "ClearMap Map3 Ok", "Load Map Start",
        "Load Scene Start", "Load Scene End", "Load Map Textures End", "game()->initialize Ok",
        "InitScriptParticles End", "LoadLevel End" };
    size_t at = 0;
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        const size_t next = startup.find(step, at);
        ASSERT_NE(next, std::string::npos);
        at = next;
    }
    EXPECT_NE(m_log.Text().find("loading time [Load Scene] is"), std::string::npos);
}

TEST_F(LoadLevelTest, SecondLevelReplacesTheFirst)
{
    UseRepositoryData();
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    // The first level's water tank has its surface and the level no wind; the second level has wind only.
    ASSERT_EQ(WaterSurfaceCount, 1);
    EXPECT_EQ(PVolumes[size_t(WaterSurfaces[0].volumeIndex)].type, 5);
    EXPECT_EQ(LevelWind.enabled, 0);
    ASSERT_TRUE(LoadLevel("levels/sample/sample2.txt", 0));
    EXPECT_EQ(WaterSurfaceCount, 0);
    EXPECT_EQ(LevelWind.enabled, 1);
    EXPECT_EQ(LevelRunning, 1);
    EXPECT_EQ(CurrentLevelName, "sample/sample2.txt");
    EXPECT_EQ(Waypoints.size(), 4u);
    EXPECT_EQ(GetNextWaypoint(0, 3), -1); // waypoint 3 is out of reach
    EXPECT_EQ(PersonCount, 1 + kHeroModels); // its one person and the hero's models
    ASSERT_NE(CurrentHeroWeaponSlot(), nullptr);
    EXPECT_EQ(MainHeroIndex, CurrentHeroWeaponSlot()->person);
    EXPECT_EQ(Triggers.size(), 1u);
    EXPECT_EQ(PVolumes.size(), 0u);
    EXPECT_EQ(AmbientColor, int32_t(0xff404040));

    // Its exit leads back to the first level; an exit into the level itself requests no load.
    ASSERT_EQ(LevelPortals.size(), 2u);
    LoadThreadControlBlock& c = LoadThreadControl;
    c.loadPending = 0;
    const float backExit[3] = { 1900, 0, 500 };
    EXPECT_TRUE(CheckLevelPortalsAt(backExit));
    EXPECT_EQ(c.loadPending, 1);
    EXPECT_STREQ(c.levelPath, "levels/sample/sample.txt");
    c.loadPending = 0;
    std::strcpy(LevelPortals[1].targetLevel, "levels/sample/sample2.txt");
    EXPECT_TRUE(CheckLevelPortalsAt(backExit));
    EXPECT_EQ(c.loadPending, 0);
    c.levelPath[0] = 0;
}

TEST_F(LoadLevelTest, EverySampleWaypointLinkClearsTheMap)
{
    UseRepositoryData();
    // A person's body swept along each link, raised off the floor as the route's own probe does. One step
    // without sliding: any touch of the map counts, also one that a slide would get past.
    const vector3 boxMin(-25.0f, 0.0f, -25.0f), boxMax(25.0f, 150.0f, 25.0f);
    const int mapOnly = kSweepSingleStep | kSweepSkipLooseNak | kSweepSkipFixedNak | kSweepSkipPersons;
    for (const char* level : { "levels/sample/sample.txt", "levels/sample/sample2.txt" }) {
        ASSERT_TRUE(LoadLevel(level, 0));
        for (size_t w = 0; w < Waypoints.size(); ++w) {
            const float* a = Waypoints[w].position;
            for (int32_t link : Waypoints[w].links) {
                ASSERT_TRUE(link >= 0 && size_t(link) < Waypoints.size()) << level << " waypoint " << w;
                const float* b = Waypoints[size_t(link)].position;
                const vector3 from(a[0], a[1] + 20.0f, a[2]), way(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
                EXPECT_FALSE(SweepBoxAgainstMap(from, way, boxMin, boxMax, 1, mapOnly, -1))
                    << level << ": the link " << w << "-" << link << " is blocked";
            }
        }
    }
}

TEST_F(LoadLevelTest, NoSampleLevelPlacesTheHeroInsideAnExit)
{
    UseRepositoryData();
    for (const char* level : { "levels/sample/sample.txt", "levels/sample/sample2.txt" }) {
        ASSERT_TRUE(LoadLevel(level, 0));
        ExpectNoPlacementInsideAnExit();
    }
}

TEST_F(LoadLevelTest, SampleLevelLoadsFromAPackAlone)
{
    // Only the pack holds the level's files: description, scene, map and persons come through it.
    std::vector<pack_writer::PackSource> files;
    const std::string repo = testing_support::RepoDataDir();
    for (const char* name : { "levels/sample/sample.txt", "levels/sample/sample.scn", "maps/sample.map",
             "txt/materialnum.txt", "txt/total.txt", "persons/hero.per", "persons/soldier.per",
             "models/persons/hero/hero.msh", "models/persons/soldier/soldier.msh",
             "models/persons/soldier/soldier_l1.msh", "models/animation/base/00.anm" }) {
        const std::string text = testing_support::ReadFile(repo + "/" + name);
        ASSERT_FALSE(text.empty()) << name;
        files.push_back({ name, std::vector<uint8_t>(text.begin(), text.end()), -1 });
    }
    std::string error;
    ASSERT_TRUE(pack_writer::WritePacks(m_data / "Resourses", files, {}, &error)) << error;
    DestroyFileSystem();
    GetFileSystem()->UsePacks() = 1;
    os::RefreshPathIndex();
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    EXPECT_EQ(LevelRunning, 1);
    EXPECT_EQ(LevelMaps[0].loaded, 1);
    EXPECT_EQ(Waypoints.size(), 8u);
    EXPECT_EQ(PersonCount, 4);
    EXPECT_EQ(MainHeroIndex, 0);
}

// A floor of 1000 x 1000 units: the smallest main map a level runs on.
std::vector<uint8_t> FloorMap()
{
    mapfile::Object o;
    const float corners[4][3] = { { 0, 0, 0 }, { 1000, 0, 0 }, { 0, 0, 1000 }, { 1000, 0, 1000 } };
    mapfile::Polygon p;
    p.flags = 0x1;
    p.normal[1] = 1;
    for (const auto& c : corners) {
        o.positions.push_back({ c[0], c[1], c[2] });
        o.coords.push_back({ 0, 0, 0, 0 });
    }
    o.boxMax[0] = o.boxMax[2] = 1000;
    o.polygons.push_back(p);
    mapfile::MapFile map;
    map.objects.push_back(o);
    map.boxMax[0] = map.boxMax[2] = 1000;
    map.boxMax[1] = 300;
    map.materials = { mapfile::MakeMaterial("tex/floor.bmp", false) };
    return mapfile::WriteMap(map);
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST_F(LoadLevelTest, LevelsWithoutAReadableMapOrSceneFailWithTheirLogRow)
{
    // Every failure leaves no level running and writes exactly one level-3 row of the loader, after the reader's
    // own line that says why.
    Write("maps/t.map", FloorMap());
    Write("maps/bad.map", std::vector<uint8_t>(64, 0x5a));
    // A scene with two waypoints, an arrival point and a sound emitter, and its damaged forms.
    scenew::Scene scene;
    scene.waypoints = { { 0, { 100, 0, 100 }, 1, 0, { 1 } }, { 0, { 200, 0, 100 }, 1, 0, { 0 } } };
    scenew::Portal arrival;
    arrival.isArrivalPoint = 1;
    arrival.name = "start";
    scene.portals = { arrival };
    scenew::SoundEmitter emitter;
    emitter.file = "sounds/ambience/wind_in_the_chimney.wav";
    scene.soundEmitters = { emitter };
    const std::vector<uint8_t> whole = scenew::WriteScene(scene);
    Write("levels/t/good.scn", whole);
    std::vector<uint8_t> oneWaypointTooMany = whole;
    PutU32(oneWaypointTooMany, 8, 3);
    Write("levels/t/waypoints.scn", oneWaypointTooMany);
    const std::string text(whole.begin(), whole.end());
    const size_t name = text.find("wind_in_the_chimney");
    ASSERT_NE(name, std::string::npos);
    Write("levels/t/cut.scn", std::vector<uint8_t>(whole.begin(), whole.begin() + long(name) + 5));
    std::vector<uint8_t> longer = whole;
    longer.insert(longer.end(), { 0, 0, 0, 0 });
    Write("levels/t/longer.scn", longer);
    Write("levels/t/zero.scn", {});
    // One person record of no bytes: the scene reader takes it, the person reader refuses it.
    std::vector<uint8_t> persons = scenew::WriteScene(scenew::Scene());
    const size_t personSection = 8 + 8 + 8 + 8 + 8 + 4 + 8 + 8; // header, five sections, the int32, monsters
    PutU32(persons, personSection, 1);
    PutU32(persons, personSection + 4, 0);
    Write("levels/t/persons.scn", persons);

    std::string random(300, ' ');
    uint32_t state = 12345;
    for (char& c : random) {
        state = state * 214013u + 2531011u;
        c = char(state >> 16);
    }
    const std::string map = "MAPD  \\maps\\t.map\n";
    auto scened = [&](const char* file) { return map + "SCENED \\levels\\t\\" + file + "\n"; };
    WriteText("levels/t/empty.txt", "");
    WriteText("levels/t/random.txt", random);
    WriteText("levels/t/cutscened.txt", map + "SCENED \\levels\\t\\goo");
    WriteText("levels/t/badmap.txt", "MAPD \\maps\\bad.map\nSCENED \\levels\\t\\good.scn\n");
    WriteText("levels/t/longline.txt", std::string(1030, '-') + " " + scened("good.scn"));
    for (const char* file : { "missing", "zero", "waypoints", "cut", "longer", "persons" })
        WriteText(std::string("levels/t/") + file + ".txt", scened((std::string(file) + ".scn").c_str()));
    struct Case {
        const char* path;
        const char* row;
        const char* why;
    } cases[] = {
        { "levels/t/nothere.txt", "Load level failed OpenFromResourse(t/nothere.txt)", "" },
        { "levels/t/noext", "Load level failed OpenFromResourse(t/noext)", "" },
        { "levels/t/empty.txt", "Load level failed: no main map (MAPD)", "" },
        { "levels/t/random.txt", "Load level failed: no main map (MAPD)", "" },
        { "levels/t/longline.txt", "Load level failed: no main map (MAPD)",
            "line 1 is longer than 1023 characters and is read in pieces" },
        { "levels/t/badmap.txt", "Load level failed: main map (maps\\bad.map)", "" },
        { "levels/t/cutscened.txt", "Load level failed: no scene file (SCENED)", "" },
        { "levels/t/missing.txt", "Load level failed: scene file (levels\\t\\missing.scn)", "cannot be opened" },
        { "levels/t/zero.txt", "Load level failed: scene file (levels\\t\\zero.scn)",
            "Scene file ends inside its header section" },
        { "levels/t/waypoints.txt", "Load level failed: scene file (levels\\t\\waypoints.scn)", "Scene file" },
        { "levels/t/cut.txt", "Load level failed: scene file (levels\\t\\cut.scn)",
            "1 sound emitter records do not fit the file" },
        { "levels/t/longer.txt", "Load level failed: scene file (levels\\t\\longer.scn)",
            "4 bytes after its last section" },
        { "levels/t/persons.txt", "Load level failed: scene file (levels\\t\\persons.scn)",
            "its persons were refused" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const size_t logged = m_log.Text().size();
        LevelRunning = 1;
        MainHeroIndex = 3;
        EXPECT_FALSE(LoadLevel(c.path, 0));
        EXPECT_EQ(LevelRunning, 0);
        EXPECT_EQ(MainHeroIndex, -1);
        const std::string log = m_log.Text().substr(logged);
        EXPECT_EQ(Count(log, c.row), 1u) << log;
        EXPECT_EQ(Count(log, "Load level failed"), 1u);
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
    }
    // The same map and scene, whole, make a level.
    WriteText("levels/t/good.txt", scened("good.scn"));
    EXPECT_TRUE(LoadLevel("levels/t/good.txt", 0));
    EXPECT_EQ(LevelRunning, 1);
    EXPECT_EQ(Waypoints.size(), 2u);
    EXPECT_EQ(SoundEmitters.size(), 1u);
}

TEST_F(LoadLevelTest, LevelWithoutPersonsHasNoHero)
{
    Write("maps/t.map", FloorMap());
    Write("levels/t/empty.scn", scenew::WriteScene(scenew::Scene()));
    WriteText("levels/t/empty.txt", "MAPD \\maps\\t.map\nSCENED \\levels\\t\\empty.scn\n");
    LevelRunning = 0;
    ASSERT_TRUE(LoadLevel("levels/t/empty.txt", 0));
    EXPECT_EQ(LevelRunning, 1);
    EXPECT_EQ(MainHeroIndex, -1);
    EXPECT_EQ(PersonCount, 0);
    EXPECT_NE(m_log.Text().find("no person 0 to be the main hero"), std::string::npos);
}

TEST_F(LoadLevelTest, TheLevelsScriptsAreCreatedAndTheStartUpScriptRuns)
{
    Write("maps/t.map", FloorMap());
    scenew::Scene scene;
    scene.triggers.resize(2);
    scene.triggers[0].script = "scripts/trig.script";
    Write("levels/t/scripted.scn", scenew::WriteScene(scene));
    WriteText("levels/t/scripted.txt", "MAPD \\maps\\t.map\nSCENED \\levels\\t\\scripted.scn\n");
    // The run script's folder is written in other letters than the name the loader asks for.
    WriteText("scripts/run/run.script", "lvl_runs = (lvl_runs or 0) + 1 lvl_owner = getScriptOwnerType()");
    WriteText("scripts/trig.script", "trig_runs = (trig_runs or 0) + 1");
    WriteText("scripts/startup/startup.script", "speed = 0.5 lvl_runs = 0 trig_runs = 0");
    LevelRunning = 0;
    ASSERT_TRUE(LoadLevel("levels/t/scripted.txt", 0));
    ASSERT_NE(game.m_pScriptFactory, nullptr);
    EXPECT_EQ(GameSpeedPercent, 50);
    const GameScript* run = game.m_pScriptFactory->FindScript("Scripts/Run/run0");
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->active);
    ASSERT_NE(game.m_pScriptFactory->FindScript("triggerScript0"), nullptr);
    EXPECT_FALSE(game.m_pScriptFactory->FindScript("triggerScript0")->active); // waits for the trigger's action
    EXPECT_EQ(game.m_pScriptFactory->FindScript("triggerScript1"), nullptr);
    EXPECT_NE(m_log.Text().find("Creating ScriptFactory"), std::string::npos);

    auto global = [](const char* name) {
        lua_getglobal(LuaState, name);
        const double v = lua_tonumber(LuaState, -1);
        lua_pop(LuaState, 1);
        return v;
    };
    game.update(1.0f / 60.0f);
    game.update(1.0f / 60.0f);
    EXPECT_EQ(global("lvl_runs"), 2.0);
    EXPECT_EQ(global("lvl_owner"), 10.0);
    EXPECT_EQ(global("trig_runs"), 0.0);
    game.m_pScriptFactory->SetScriptActive("triggerScript0", true);
    game.update(1.0f / 60.0f);
    EXPECT_EQ(global("trig_runs"), 1.0);
    GameSpeed = 1.0f;
    GameSpeedPercent = 100;
}

} // namespace
