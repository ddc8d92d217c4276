// What the sample level lays out for the weapons, loaded by the real loader and run by the game's own frames
// (tick, physics update, frame timing) at forced frame rates: the crate between the hero's start and the soldier
// that a grenade's blast breaks, and the walls that grenade darts stick in.
#include "PhysX/Explosions.h"
#include "core/GameMgr.h"
#include "core/frame_timing.h"
#include "core/game_tick.h"
#include "core/math_helpers.h"
#include "data_level_fixture.h"
#include "persons/persons.h"
#include "render/map_scene.h"
#include "scoped_frame_clock.h"
#include "weapons/person_shots.h"
#include "weapons/projectiles.h"
#include "weapons/tool_desc.h"
#include "weapons/weapon_pools.h"
#include "weapons/world_tools.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>

namespace {

constexpr int kBreakable = 6, kCrate = 0, kGravityCrate = 4;

class SampleLevelArmsTest : public DataLevelFixture {
protected:
    void SetUp() override
    {
        DataLevelFixture::SetUp();
        PhysXOption = 1;
        m_clock = std::make_unique<ScopedFrameClock>();
        // The tool files are found at start-up.
        EnumerateTools();
    }
    void TearDown() override
    {
        CExplosionManager::release();
        m_clock.reset();
        DataLevelFixture::TearDown();
        ToolDescTable.clear();
        ToolDescCount = 0;
        std::fill(std::begin(ToolIdMap), std::end(ToolIdMap), 0);
    }
    static void Frames(float seconds, float fps)
    {
        for (int f = 0; f < int(seconds * fps); ++f) {
            RunGameTick(false);
            UpdateFrameTiming();
        }
    }

    std::unique_ptr<ScopedFrameClock> m_clock;
};

// A grenade's blast beside the crate between the start and the soldier's route breaks it into its pieces within
// the blast's life, at either frame rate, also when it lands a couple of metres off; one beyond the blast's
// reach leaves it whole, as the blasts leave the crates across the room.
TEST_F(SampleLevelArmsTest, AGrenadeBlastBreaksTheCrateBetweenStartAndSoldier)
{
    // Where the grenade bursts, from the crate's centre: a grenade's length beside it, two metres short of it
    // toward the start, and more than the blast's reach (500) away in room A.
    const struct {
        float dx, dz;
        bool breaks;
    } blasts[] = { { -40.0f, 0.0f, true }, { -197.0f, -33.0f, true }, { -420.0f, 450.0f, false } };
    for (const float fps : { 30.0f, 60.0f })
        for (const auto& b : blasts) {
            SCOPED_TRACE(testing::Message() << fps << " fps, " << b.dx << " " << b.dz << " off");
            ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
            ASSERT_GT(NakModelCount, kBreakable); // models appended after the crate do not matter here
            ASSERT_NE(game.m_pPhysics->NakBodyRows[kBreakable].actor, nullptr);
            FrameTiming = FrameTimingState();
            ASSERT_TRUE(ForceFrameRate(fps));
            NakModel& crate = NakModels[kBreakable];
            const gfx::Vector3 at = crate.position();
            EXPECT_GT(at.x, 200.0f); // east of the start, west of the soldier's post in room B
            EXPECT_LT(at.x, 1100.0f);
            Frames(0.5f, fps); // it settles on the floor, whole
            ASSERT_EQ(crate.destroyed(), 0);
            const gfx::Vector3 blast(at.x + b.dx, 10.0f, at.z + b.dz);
            CExplosionManager::get()->add(new CSphericalExplosion(blast, "Grenade"));
            Frames(0.5f, fps);
            EXPECT_EQ(crate.destroyed(), b.breaks ? 10 : 0) << "health " << crate.get<float>(nakoff::kHealth);
            EXPECT_EQ(NakModels[kCrate].destroyed(), 0);
            EXPECT_EQ(NakModels[kGravityCrate].destroyed(), 0);
            game.release();
            ReleasePersons();
            ReleaseNakModels();
        }
}

} // namespace

// A grenade dart (what a person's weapon of ammunition type 10 fires) shot from the hero's start toward room A's
// west wall flies nearly level, falls a little and sticks in the wall, where it stays.
TEST_F(SampleLevelArmsTest, AGrenadeDartSticksInTheWestWall)
{
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    constexpr float kSpeed = 100.0f, kDamage = 30.0f; // cm per frame unit (30 m/s), hit points
    FrameTiming = FrameTimingState();
    ASSERT_TRUE(ForceFrameRate(30.0f));
    Frames(0.2f, 30.0f);
    // The darts move in the drawn frames (the view's clip volume set up), as the main view draws them.
    const int32_t clipVolume = ClipVolumeFirstPlane;
    ClipVolumeFirstPlane = 1;
    const vector3 start(215.0f, 120.0f, 200.0f), west(-1.0f, 0.0f, 0.0f);
    SpawnGrenade(start, west, kSpeed, kDamage, MainHeroIndex, 0, nullptr);
    ASSERT_GE(GrenadeDartCount, 1);
    const GrenadeDart& dart = GrenadeDarts[GrenadeDartCount - 1];
    for (int f = 0; f < 60 && dart.active && !dart.stuck; ++f) {
        RunGameTick(false);
        UpdateFrameTiming();
        UpdateGrenades();
    }
    ASSERT_EQ(dart.stuck, 1) << "active " << int(dart.active) << " at " << dart.position[0] << " " << dart.position[1]
                             << " " << dart.position[2];
    EXPECT_EQ(dart.active, 1);
    EXPECT_NEAR(dart.position[0], 0.0f, 1.0f) << "in the wall's face";
    EXPECT_LT(dart.position[1], 120.0f) << "it fell a little";
    EXPECT_GT(dart.position[1], 100.0f);
    EXPECT_LT(dart.tilt, 0.0f) << "and struck falling";
    const float stuckAt[3] = { dart.position[0], dart.position[1], dart.position[2] };
    Frames(1.0f, 30.0f);
    UpdateGrenades();
    EXPECT_EQ(dart.active, 1);
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(dart.position[a], stuckAt[a]) << "a stuck dart stays put";
    InitGrenades();
    ClipVolumeFirstPlane = clipVolume;
    game.release();
    ReleasePersons();
    ReleaseNakModels();
}
