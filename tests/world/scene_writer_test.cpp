// The scene writer's files read back through the game's scene reader, field by field.
#include "effects/scene_effects_tables.h"
#include "persons/camera.h"
#include "scene_writer.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "weapons/world_tools.h"
#include "world/level_portals.h"
#include "world/pvolumes.h"
#include "world/scene_file.h"
#include "world/trigger_table.h"
#include "world/waypoints.h"

#include <gtest/gtest.h>

namespace {

// Fills one scene, turns it into bytes with WriteScene and lets LoadSceneFromMemory unpack them
// into the global tables that the checks read. Table sizes are asserted before an element is
// indexed, so a section that did not load ends the test instead of reading past an empty table.
TEST(SceneWriter, EverySectionReadsBack)
{
    scenew::Scene s;
    // The two waypoints link to each other and hold opposite enabled and locked values, so a
    // writer and reader that disagree on the order of those two fields fail on the second one,
    // which must read back as 0 and 1.
    s.waypoints = { { 2, { 1, 2, 3 }, 1, 0, { 1 } }, { 2, { 4, 5, 6 }, 0, 1, { 0 } } };
    scenew::Portal exit;
    exit.targetLevel = "levels/b/b.txt";
    exit.position = { 10, 0, 20 };
    exit.corner1 = { -5, 0, -5 };
    exit.corner2 = { 5, 10, 5 };
    exit.arrivalName = "door";
    exit.conditions = { { 1, 7, 3 } };
    exit.exitCounter = 9;
    scenew::Portal arrival;
    arrival.isArrivalPoint = 1;
    arrival.name = "start";
    s.portals = { exit, arrival };
    scenew::Trigger t;
    t.centre = { 100, 0, 0 };
    // For shape 1 the maximum x is the radius and the reader keeps its square: 30 becomes the 900
    // expected below.
    t.boxMax = { 30, 40, 0 };
    t.shape = 1;
    t.conditions = { { 2, 12, 1 } };
    t.fireByConditions = 1;
    s.triggers = { t };
    scenew::PVolume v;
    v.centre = { 1, 2, 3 };
    v.halfSize = { 4, 5, 6 };
    v.yawDegrees = 90;
    v.type = 7;
    s.volumes = { v };
    s.persons = { { "persons/hero.per", 1, { 0, 0, 0 }, 0, 0 } };
    s.fog = 1;
    // The start lies beyond the end on purpose; the reader must hand back the smaller value, 500,
    // as the start.
    s.fogStart = 2000;
    s.fogEnd = 500;
    s.fogColour = 0xff102030;
    s.ambienceLoop = "loop.ogg";
    s.secondMusic = "second.ogg";
    // The three corner points come back as one flat list of 9 floats, so the last coordinate, 9,
    // is found at index 8.
    s.projectors = { { 1, "tex/spot.dds", { 0, 0, 0 }, { 10, 10, 10 }, { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } },
        { 0, 1, 2 } } };
    s.tools = { { 0, { 5, 0, 7 }, { 0, 90, 0 }, "tools/knife.tol", 3, 4 } };
    scenew::EaxZone zone;
    zone.centre = { 100, 0, 0 };
    // The reader turns centre and half size into box corners: along z the maximum is 0 + 30 = 30.
    zone.halfSize = { 10, 20, 30 };
    zone.environment = 5;
    s.eaxZones = { zone };
    scenew::SoundEmitter emitter;
    emitter.file = "sounds/none.wav";
    emitter.maxDelay = 12;
    s.soundEmitters = { emitter };
    scenew::SmokeEmitter smoke;
    smoke.position = { 5, 6, 7 };
    smoke.texture = "tex/smoke.dds";
    s.smokeEmitters = { smoke };
    // The record is an opaque block of 460 equal bytes. Checking index 459, its last byte, shows
    // that the block was not cut short.
    s.lightBolts = { std::vector<uint8_t>(460, 3) };
    scenew::ScriptCamera camera;
    camera.number = 4;
    camera.position = { 1, 2, 3 };
    camera.fieldOfView = 45;
    s.scriptCameras = { camera };

    const std::vector<uint8_t> bytes = scenew::WriteScene(s);
    ASSERT_TRUE(LoadSceneFromMemory(bytes.data(), bytes.size()));
    ASSERT_EQ(Waypoints.size(), 2u);
    EXPECT_EQ(Waypoints[1].group, 2);
    EXPECT_FLOAT_EQ(Waypoints[1].position[2], 6.0f);
    EXPECT_EQ(Waypoints[1].enabled, 0);
    EXPECT_EQ(Waypoints[1].locked, 1);
    EXPECT_EQ(Waypoints[0].links, std::vector<int32_t>({ 1 }));
    ASSERT_EQ(LevelPortals.size(), 2u);
    EXPECT_STREQ(LevelPortals[0].targetLevel, "levels/b/b.txt");
    EXPECT_STREQ(LevelPortals[0].arrivalName, "door");
    EXPECT_EQ(LevelPortals[0].conditions[0].kind, 1);
    EXPECT_EQ(LevelPortals[0].conditions[0].counter, 7);
    EXPECT_EQ(LevelPortals[0].exitCounter, 9);
    EXPECT_EQ(LevelPortals[1].isArrivalPoint, 1);
    EXPECT_STREQ(LevelPortals[1].name, "start");
    ASSERT_EQ(Triggers.size(), 1u);
    EXPECT_EQ(Triggers[0].shape, 1);
    EXPECT_FLOAT_EQ(Triggers[0].centre[0], 100.0f);
    EXPECT_FLOAT_EQ(Triggers[0].radiusSq, 900.0f);
    EXPECT_EQ(Triggers[0].conditions[0].counter, 12);
    EXPECT_EQ(Triggers[0].fireByConditions, 1);
    ASSERT_EQ(PVolumes.size(), 1u);
    EXPECT_EQ(PVolumes[0].type, 7);
    EXPECT_FLOAT_EQ(PVolumes[0].halfSize[1], 5.0f);
    // Angles are written in degrees and held in radians, so 90 reads back as half of pi, here and
    // for the tool's second angle.
    EXPECT_NEAR(PVolumes[0].yaw, 1.5707964f, 1e-6f);
    EXPECT_EQ(LastScene.persons, 1u);
    EXPECT_EQ(LastScene.fogStart, 500.0f); // swapped on reading
    EXPECT_EQ(LastScene.fogColour, 0xff102030u);
    EXPECT_EQ(LastScene.ambienceLoop, "loop.ogg");
    EXPECT_EQ(LastScene.secondMusic, "second.ogg");
    ASSERT_EQ(SceneProjectors.size(), 1u);
    EXPECT_EQ(SceneProjectors[0].positions.size(), 9u);
    EXPECT_EQ(SceneProjectors[0].positions[8], 9.0f);
    EXPECT_EQ(SceneProjectors[0].indices, std::vector<uint16_t>({ 0, 1, 2 }));
    ASSERT_EQ(NumTools, 1);
    EXPECT_STREQ(Tools[0].path, "tools/knife.tol");
    EXPECT_EQ(Tools[0].position[2], 7.0f);
    EXPECT_NEAR(Tools[0].angles[1], 1.5707963f, 1e-6f);
    EXPECT_EQ(Tools[0].ammoA, 3u);
    EXPECT_EQ(Tools[0].ammoB, 4u);
    ASSERT_EQ(EaxZones.size(), 1u);
    EXPECT_EQ(EaxZones[0].environment, 5);
    EXPECT_EQ(EaxZones[0].boxMax[2], 30.0f);
    ASSERT_EQ(SoundEmitters.size(), 1u);
    EXPECT_EQ(SoundEmitters[0].maxDelay, 12u);
    ASSERT_EQ(SceneSmokeEmitters.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&SceneSmokeEmitters[0][73]), "tex/smoke.dds");
    ASSERT_EQ(SceneLightBolts.size(), 1u);
    EXPECT_EQ(SceneLightBolts[0][459], 3);
    // Script cameras are keyed by their own number, 4, and not by their place in the file.
    ASSERT_EQ(ScriptCameras.count(4), 1u);
    EXPECT_EQ(ScriptCameras.at(4)->position[2], 3.0f);
    EXPECT_EQ(ScriptCameras.at(4)->fieldOfView, 45.0f);
    // The tables are globals that outlive the test, so entries left in these three would be seen
    // by a later test in the same process.
    ScriptCameras.clear();
    EaxZones.clear();
    SoundEmitters.clear();
}

} // namespace
