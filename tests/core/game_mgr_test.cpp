/*
 * Drives the global game object through initialize, update and release, and checks what each
 * leaves in its fields and in the entity manager. Entities built while the game is initialised are
 * enrolled without a call from the test, so constructing one is enough for game.update to reach
 * it. Pause, slow motion, input and frame timing live in globals that outlast a test, so several
 * tests put values back before they end. One test works on an EntityMgr of its own, outside the
 * fixture.
 */
#include "PhysX/Physics.h"
#include "core/EntityMgr.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/draw_queues.h"
#include "scoped_test_log.h"

#include <gtest/gtest.h>

namespace {

struct Counter : UpdatableEntity {
    int updates = 0;
    void update(float) override { ++updates; }
};

// Updatable and self-removable: reports finished after its second update.
struct Expiring : UpdatableEntity, SelfRemovableEntity {
    // Pointers into the test's locals: the object is deleted while the test runs, so its count and
    // flag must live outside it.
    int* updates;
    bool* deleted;
    Expiring(int* u, bool* d)
        : updates(u)
        , deleted(d)
    { }
    ~Expiring() override { *deleted = true; }
    void update(float) override { ++*updates; }
    bool isFinished() override { return *updates >= 2; }
};

class GameMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GamePaused = 0;
        game.initialize();
    }
    void TearDown() override
    {
        // Also runs after tests that released the game themselves, so release must bear a second
        // call in a row.
        game.release();
        GamePaused = 0;
    }
};

} // namespace

TEST_F(GameMgrTest, PauseStopsSimulationWorkButNotTheClock)
{
    // A local of the test body, so it is destroyed before TearDown releases the manager it is
    // enrolled in.
    Counter c;
    game.update(0.5f);
    EXPECT_EQ(c.updates, 1);
    EXPECT_FLOAT_EQ(game.m_gameTime, 0.5f);

    ASSERT_EQ(PauseCommand("1"), 1.0f);
    game.update(0.5f);
    game.lateUpdate(0.5f);
    game.step(1.0f / 60);
    EXPECT_EQ(c.updates, 1);
    EXPECT_FLOAT_EQ(game.m_gameTime, 1.0f); // the game time still advances while paused
    EXPECT_EQ(PauseSlowMotion, 1);
    EXPECT_EQ(MainHeroRotDisabled, 1);
    EXPECT_FLOAT_EQ(SlowMotionMult, 0.0f);

    // Both successful commands leave 0 here, so a 1 shows that the empty argument did not touch
    // the multiplier.
    SlowMotionMult = 1.0f;
    EXPECT_EQ(PauseCommand(""), 0.0f); // an empty argument fails and changes nothing
    EXPECT_EQ(GamePaused, 1);
    EXPECT_FLOAT_EQ(SlowMotionMult, 1.0f);
    EXPECT_EQ(PauseCommand("0"), 1.0f);
    EXPECT_EQ(GamePaused, 0);
    EXPECT_EQ(PauseSlowMotion, 0);
    EXPECT_FLOAT_EQ(SlowMotionMult, 0.0f);
}

TEST_F(GameMgrTest, FinishedSelfRemovableIsUpdatedOnceMoreThenDeleted)
{
    int updates = 0;
    bool deleted = false;
    // The game's own updatables (the GUI manager) stay enrolled.
    const size_t baseline = game.m_pEntityMgr->updatableCount();
    new Expiring(&updates, &deleted);
    game.update(0.1f);
    EXPECT_FALSE(deleted);
    // The second update raises the count to 2, isFinished turns true, and this same call deletes
    // the object.
    game.update(0.1f);
    EXPECT_EQ(updates, 2);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(game.m_pEntityMgr->updatableCount(), baseline);
    EXPECT_EQ(game.m_pEntityMgr->selfRemovableCount(), 0u);
}

TEST_F(GameMgrTest, ReleaseDeletesLeftoverSelfRemovablesAndInitializeTwiceOnlyEmptiesTheQueue)
{
    int updates = 0;
    bool deleted = false;
    new Expiring(&updates, &deleted);
    EntityMgr* before = game.m_pEntityMgr;
    drawableObjects.emplace_back();
    game.initialize();
    EXPECT_EQ(game.m_pEntityMgr, before);
    EXPECT_TRUE(drawableObjects.empty());
    EXPECT_EQ(game.m_worldReady, 1);

    // The entity was never updated, so isFinished would still return false; release deletes it
    // regardless.
    game.release();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(game.m_released, 1);
    EXPECT_EQ(game.m_worldReady, 0);
    EXPECT_EQ(game.m_pEntityMgr, nullptr);
    EXPECT_EQ(game.m_pPhysics, nullptr);
}

TEST_F(GameMgrTest, UpdateWhileReleasedDoesNothingButRecordTheUseKey)
{
    game.release();
    ResetActionInputForTests();
    ActionKeyTable[8] = kControlMouseLeft; // the use action, clicked this frame
    MouseClicked[0] = 1;
    // Cleared so that a 1 afterwards can only come from update.
    game.m_useKeyPressed = 0;
    const float before = game.m_gameTime; // accumulated since construction, over every test
    game.update(1.0f);
    EXPECT_FLOAT_EQ(game.m_gameTime, before);
    EXPECT_EQ(game.m_useKeyPressed, 1);
    ResetActionInputForTests();
    game.m_useKeyPressed = 0;
}

TEST(EntityMgr, UnrollRemovesEveryOccurrenceAndNullsAreRefused)
{
    EntityMgr mgr;
    struct Plain : UpdatableEntity {
        void update(float) override { }
    } plain; // no game manager is initialised: nothing enrolled it
    mgr.enroll(&plain);
    mgr.enroll(&plain);
    EXPECT_EQ(mgr.updatableCount(), 2u);
    // Enrolling twice keeps two entries, and one call must drop both, or the manager would still
    // hold the pointer.
    mgr.unroll(&plain);
    EXPECT_EQ(mgr.updatableCount(), 0u);
    // The casts pick the overload; a bare nullptr would fit both pointer types equally.
    mgr.enroll(static_cast<UpdatableEntity*>(nullptr));
    mgr.enroll(static_cast<DrawableEntity*>(nullptr));
    EXPECT_EQ(mgr.updatableCount(), 0u);
    EXPECT_EQ(mgr.drawableCount(), 0u);
}

TEST_F(GameMgrTest, ResetPhysicsReplacesTheManagerAndLeavesTheWorldState)
{
    const uint8_t savedOption = PhysXOption;
    for (uint8_t option : { uint8_t(0), uint8_t(1) }) {
        for (uint8_t worldReady : { uint8_t(0), uint8_t(1) }) {
            SCOPED_TRACE(std::to_string(option) + " " + std::to_string(worldReady));
            PhysXOption = option;
            game.m_worldReady = worldReady;
            ScopedTestLog log;
            game.resetPhysics();
            ASSERT_NE(game.m_pPhysics, nullptr);
            EXPECT_EQ(Physics::current(), game.m_pPhysics);
            EXPECT_EQ(game.m_worldReady, worldReady);
            const std::string text = log.Text();
            const size_t destroyed = text.find("Destroying Physics");
            ASSERT_NE(destroyed, std::string::npos);
            // The search starts where the destruction was logged, so a manager created before that
            // point would not count.
            EXPECT_NE(text.find("Creating Physics", destroyed), std::string::npos) << "a new manager after the old";
        }
    }
    PhysXOption = savedOption;
    game.m_worldReady = 1;
}

#include "Entity/Ability/mover_world.h"
#include "core/frame_timing.h"

TEST_F(GameMgrTest, SlowMotionHandsTheMoversTheUnslowedFrameTime)
{
    const FrameTimingState saved = FrameTiming;
    FrameTiming = FrameTimingState {};
    SlowMotionMult = 0.25f;
    SlowMotion = 1;
    // Four seconds of 30 fps frames at a quarter of the speed: the smoothed rate has settled.
    for (int i = 1; i <= 120; ++i)
        UpdateFrameTiming(FrameTiming, 1000.0 + i * 1000.0 / 30.0, true, SlowMotionMult, false);
    // The step is 0, so the expected time can't come from the argument: 30 fps at 0.25 gives a
    // slowed frame of 1/120 s, yet the movers must get 1/30 s.
    game.update(0.0f);
    EXPECT_TRUE(TheMoverWorld.slowMotion);
    EXPECT_NEAR(TheMoverWorld.scaledFrameTime, 1.0f / 30.0f, 1e-4f);

    SlowMotion = 0;
    game.update(1.0f / 60);
    EXPECT_FALSE(TheMoverWorld.slowMotion);
    EXPECT_FLOAT_EQ(TheMoverWorld.simulationStep, 1.0f / 60);
    FrameTiming = saved;
    SlowMotionMult = 0.1f;
}
