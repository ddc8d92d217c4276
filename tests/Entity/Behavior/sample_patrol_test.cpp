// The sample level's soldier walks its patrol path in the game: the level loaded by the real loader, then the
// game's frames (tick, person animation, entity post-update, frame timing) run at a forced frame rate.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Behavior/patrol_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/PatrolPaths.h"
#include "Entity/entity_updates.h"
#include "core/GameMgr.h"
#include "core/frame_timing.h"
#include "core/game_tick.h"
#include "data_level_fixture.h"
#include "persons/person.h"
#include "persons/person_updates.h"
#include "scoped_frame_clock.h"
#include "world/load3d.h"
#include "world/nak_models.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

class SamplePatrolTest : public DataLevelFixture {
protected:
    void SetUp() override
    {
        DataLevelFixture::SetUp();
        PhysXOption = 1;
        m_clock = std::make_unique<ScopedFrameClock>();
    }
    void TearDown() override
    {
        m_clock.reset();
        DataLevelFixture::TearDown();
    }
    // One frame of the game on one processor: the tick, then the persons' animation and the entities' post
    // update, and the frame timing that writes the next frame's step factors.
    static void Frame()
    {
        RunGameTick(false);
        ClearPersonMotionsVisibility();
        UpdatePersonsVisibility();
        UpdatePersonsAnimation();
        UpdateNakModels();
        PostUpdateActiveEntities(*game.m_pEM);
        UpdateFrameTiming();
    }

    std::unique_ptr<ScopedFrameClock> m_clock;
};

// The walk is the root motion of the soldier's walk clip, which advances by AnimFrameUnits a frame: the same
// patrol takes the same game time at every frame rate.
TEST_F(SamplePatrolTest, TheSoldierWalksThePatrolPathOfTheLevelPointByPointAndBack)
{
    // The points in the order of their links: the end of room B, the doorway, room A.
    const vector3 points[3] = { vector3(1300, 0, 460), vector3(800, 0, 400), vector3(400, 0, 400) };
    const int expected[] = { 0, 1, 2, 1, 0 };
    std::vector<float> durations;
    for (const float fps : { 60.0f, 30.0f, 144.0f }) {
        SCOPED_TRACE(fps);
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
        ASSERT_NE(GetPatrolPaths(), nullptr);
        const PatrolPath* path = GetPatrolPaths()->Find("models\\navigation\\sample_route.msh");
        ASSERT_NE(path, nullptr);
        ASSERT_EQ(path->Points().size(), 3u);
        CEntity* soldier = game.m_pEM ? game.m_pEM->GetEntity(1) : nullptr;
        ASSERT_NE(soldier, nullptr);
        const CBehavior* patrol = soldier->GetAbility<CBehaviorAb>(kBehaviorSlot)->GetDefault();
        ASSERT_NE(patrol, nullptr); // the level's own description replaced the soldier's default
        ASSERT_EQ(patrol->GetType(), kPatrolBehaviorType);
        // Only the walk is watched: with his brains off the soldier does not turn on the hero he sees.
        soldier->GetAbility(kBrainSlot)->Disable();

        // A fresh clock, as at the start of the game: the first frame already measures the forced rate.
        FrameTiming = FrameTimingState();
        ASSERT_TRUE(ForceFrameRate(fps));
        std::vector<int> reached;
        const Person& p = *Models[1];
        const float start = GameTime;
        float lowest = p.position.y, highest = p.position.y;
        for (int frames = 0; frames < int(fps) * 60 && reached.size() < std::size(expected); ++frames) {
            Frame();
            lowest = std::min(lowest, p.position.y);
            highest = std::max(highest, p.position.y);
            for (int i = 0; i < 3; ++i) {
                const bool near = std::hypot(p.position.x - points[i].x, p.position.z - points[i].z) < 30.0f;
                if (near && (reached.empty() || reached.back() != i))
                    reached.push_back(i);
            }
        }
        EXPECT_EQ(reached, std::vector<int>(std::begin(expected), std::end(expected)))
            << "after " << GameTime - start << " s at " << p.position.x << " " << p.position.z;
        EXPECT_NEAR(lowest, 0.0f, 3.0f); // on the floor all the way
        EXPECT_NEAR(highest, 0.0f, 3.0f);
        durations.push_back(GameTime - start);
    }
    // About 1900 cm of walking at the walk clip's 57 cm per 20 frames (85.5 cm/s at 30 clip frames a second),
    // a short look-out at each point and the turns in place.
    const float walking = 1900.0f / (57.0f / 20.0f * 30.0f);
    EXPECT_GT(durations[0], walking * 0.9f);
    EXPECT_LT(durations[0], walking * 1.35f);
    // The same patrol time at every rate, within what the looping walk clip loses at its loop point: the frame
    // that passes the clip's end starts again at the loop frame, dropping the rest of that frame's advance.
    for (const float d : durations)
        EXPECT_NEAR(d, durations[0], durations[0] * 0.05f);
}

} // namespace
