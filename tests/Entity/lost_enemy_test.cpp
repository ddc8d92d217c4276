// The sample level's soldier fights the hero, who then vanishes from every person's senses ("unvisible"): the game's
// frames run at several frame rates. The soldier takes cover, loses him, wanders and goes back to his patrol in
// bounded time, and never walks on the spot for longer than his walk's stuck check.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/console_vars.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "game_frame.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "sample_level_fixture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr int kSoldier = 1, kTeamMate = 2, kGuard = 3;

class LostEnemyTest : public SampleLevelFixture, public testing::WithParamInterface<float> {
protected:
    void TearDown() override
    {
        ForceFrameRate(0.0f);
        PlayerUnvisible = 0;
        GodMode = 0;
        SampleLevelFixture::TearDown();
    }
    static int Behaviour(int person)
    {
        const CEntity* e = game.m_pEM->GetEntity(person);
        const auto* behaviors = e ? e->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
        const CBehavior* current = behaviors ? behaviors->GetCurrent() : nullptr;
        return current ? current->GetType() : -1;
    }
};

} // namespace

TEST_P(LostEnemyTest, TheSoldierGivesUpAVanishedHeroAndNeverWalksOnTheSpot)
{
    const float step = 1.0f / GetParam();
    ASSERT_TRUE(ForceFrameRate(GetParam()));
    // The team-mate and the guard keep out of it; the hero, invulnerable, stands at the east end of room B.
    for (int person : { kTeamMate, kGuard })
        for (int slot : { kBehaviorSlot, kBrainSlot })
            game.m_pEM->GetEntity(person)->GetAbility(slot)->Disable();
    GodMode = 1;
    HeroPosition = vector3(1350.0f, 0.0f, 460.0f);
    PlaceMainHeroPerson(HeroPosition, 0.0f);
    const Person& soldier = *Models[kSoldier];
    float seconds = 0.0f;
    while (Behaviour(kSoldier) != kBattleBehaviorType && seconds < 30.0f) {
        testing_support::RunFixedStepFrame(step);
        seconds += step;
    }
    ASSERT_EQ(Behaviour(kSoldier), kBattleBehaviorType) << "the soldier never fought the hero";
    PlayerUnvisible = 1;
    const auto walking = [](int clip) { return clip == 9 || clip == 13 || clip == 14 || clip == 16 || clip == 17; };
    vector3 anchor = soldier.position;
    float inPlace = 0.0f, longest = 0.0f;
    seconds = 0.0f;
    while (Behaviour(kSoldier) == kBattleBehaviorType && seconds < 150.0f) {
        testing_support::RunFixedStepFrame(step);
        seconds += step;
        if (walking(soldier.channels[kChannelB].anim)
            && std::hypot(soldier.position.x - anchor.x, soldier.position.z - anchor.z) < 30.0f) {
            inPlace += step;
            longest = std::max(longest, inPlace);
        } else {
            inPlace = 0.0f;
            anchor = soldier.position;
        }
    }
    EXPECT_NE(Behaviour(kSoldier), kBattleBehaviorType)
        << "the soldier still fights the vanished hero at " << soldier.position.x << " " << soldier.position.z;
    // The stuck check ends a walk that makes no headway; the walk chosen next may start from the same spot, so the
    // time on the spot is bound by two of its periods (one build's steps met that case at 30 frames a second).
    EXPECT_LT(longest, 2.0f * CMoveBehavior::kStuckPeriod) << "the soldier walked on the spot";
}

INSTANTIATE_TEST_SUITE_P(FrameRates, LostEnemyTest, testing::Values(60.0f, 30.0f, 20.0f),
    [](const testing::TestParamInfo<float>& info) { return std::to_string(int(info.param)) + "fps"; });
