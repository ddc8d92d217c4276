// The brains that react to what a character hears: dangerous noises, a team-mate's call about an enemy, any
// noise for a fearful one, and the cover-attack brain's timer.
#include "Entity/Ability/CBehavior.h"
#include "Entity/Brain/PerceptionBrains.h"
#include "Entity/SimClock.h"
#include "brain_cast_fixture.h"

using namespace brain_test;

namespace {

class PerceptionBrainTest : public BrainFixture {
protected:
    // Offers the event to the NPC; true when a brain before the recorder used it.
    bool Offer(CEvent& event)
    {
        event.target = E(kNpc);
        const size_t seen = recorder->types.size();
        E(kNpc)->OnEvent(&event);
        return recorder->types.size() == seen;
    }
    // The NPC's behaviour for the case: -1 none, else a stand-in of that type as the current one.
    void Behave(int type)
    {
        if (type < 0)
            Behaviors(kNpc)->DeleteCurrent();
        else
            Behaviors(kNpc)->SetCurrentBehavior(new StandInBehavior(type));
    }
};

// A noise of radius 500 at the distance from the NPC (at the origin): heard up to 20 m + 500 = 2,500.
template <class Event> Event Noise(CEntity* sender, float distance)
{
    Event noise;
    noise.sender = sender;
    noise.data.position = vector3(distance, 0.0f, 0.0f);
    noise.data.radius = 500.0f;
    return noise;
}

} // namespace

TEST_F(PerceptionBrainTest, DangerousNoiseOfAnotherTeamIsSearchedWhenHeardAndSwallowedWhenNot)
{
    Build("<DangerousSound />");
    const struct {
        const char* what;
        int sender; // -1: none
        float distance;
        int behavior;
        bool consumed;
        bool spoken;
    } cases[] = {
        { "heard", kFoe, 2400.0f, -1, true, true },
        { "heard at the limit", kFoe, 2500.0f, -1, true, true },
        { "not heard", kFoe, 2600.0f, -1, true, false },
        { "without sender", -1, 2400.0f, -1, true, true },
        { "a team-mate's noise", kMate, 2400.0f, -1, false, false },
        { "in battle", kFoe, 2400.0f, kBattleBehaviorType, false, false },
        { "following a leader", kFoe, 2400.0f, kTeamMateBehaviorType, false, false },
        { "a robot fighting", kFoe, 2400.0f, 26, false, false },
        { "searching", kFoe, 2400.0f, kSearchBehaviorType, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Behave(c.behavior);
        auto noise = Noise<CDangerousEvent>(c.sender < 0 ? nullptr : E(c.sender), c.distance);
        EXPECT_EQ(Offer(noise), c.consumed);
        EXPECT_EQ(QueuedLines(), c.spoken ? std::vector<std::string> { "dangerous" } : std::vector<std::string> {});
        GetEventQueue()->Clear();
    }
    // Plain noises are not its business.
    auto plain = Noise<CSoundEvent>(E(kFoe), 100.0f);
    EXPECT_FALSE(Offer(plain));
}

TEST_F(PerceptionBrainTest, UnheardDangerousNoiseNeverReachesTheFearBrainBehind)
{
    Build("<DangerousSound /><Fear />");
    auto far = Noise<CDangerousEvent>(E(kFoe), 2600.0f);
    EXPECT_TRUE(Offer(far));
    // A team-mate's noise passes the first brain; the fear brain takes it when heard.
    auto near = Noise<CDangerousEvent>(E(kMate), 2400.0f);
    EXPECT_TRUE(Offer(near));
    EXPECT_TRUE(QueuedLines().empty());
}

TEST_F(PerceptionBrainTest, EnemySpottedCallsAreTakenFromTeamMatesOnly)
{
    Build("<EnemySpotted />");
    Models[kFoe]->position = vector3(0.0f, 0.0f, 2400.0f);
    const struct {
        const char* what;
        int sender, enemy; // -1: none
        int behavior;
        bool consumed;
    } cases[] = {
        { "from a team-mate", kMate, kFoe, -1, true },
        { "from the other team", kFoe, kFoe, -1, true },
        { "without enemy", kMate, -1, -1, true },
        { "in battle", kMate, kFoe, kBattleBehaviorType, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Behave(c.behavior);
        CEnemySpotedEvent call;
        call.sender = E(c.sender);
        call.data.enemy = c.enemy < 0 ? nullptr : E(c.enemy);
        call.data.radius = 100.0f;
        EXPECT_EQ(Offer(call), c.consumed);
    }
}

TEST_F(PerceptionBrainTest, FearfulCharacterTakesEveryHeardNoiseWhateverItsTeam)
{
    Build("<Fear />");
    const struct {
        const char* what;
        int type, sender;
        float distance;
        int behavior;
        bool consumed;
    } cases[] = {
        { "a team-mate's noise", kSoundEvent, kMate, 2400.0f, -1, true },
        { "a dangerous noise out of hearing", kDangerousEvent, kFoe, 2600.0f, -1, true },
        { "already afraid", kSoundEvent, kFoe, 2400.0f, kFearBehaviorType, false },
        { "in battle", kDangerousEvent, kFoe, 2400.0f, kBattleBehaviorType, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Behave(c.behavior);
        auto sound = Noise<CSoundEvent>(E(c.sender), c.distance);
        auto dangerous = Noise<CDangerousEvent>(E(c.sender), c.distance);
        EXPECT_EQ(Offer(c.type == kSoundEvent ? static_cast<CEvent&>(sound) : dangerous), c.consumed);
    }
    CWanderEvent wander;
    EXPECT_FALSE(Offer(wander));
}

TEST_F(PerceptionBrainTest, CoverAttackRetryWaitsFromTheEndOfTheLastCoverAttack)
{
    Build("<CoverAttack />");
    SimClock& clock = GetSimClock();
    clock.time = 10.0f;
    auto* brain = static_cast<CCoverAttackBrain*>(Brains(kNpc)->FindBrain(kCoverAttackBrainType));
    ASSERT_NE(brain, nullptr);
    EXPECT_FLOAT_EQ(brain->GetRetryTimer().duration, 5.0f);
    Behave(kCoverAttackBehaviorType);
    Brains(kNpc)->Update();
    EXPECT_FLOAT_EQ(brain->GetRetryTimer().start, 10.0f);
    clock.time = 12.0f;
    Brains(kNpc)->Update();
    EXPECT_FLOAT_EQ(brain->GetRetryTimer().start, 12.0f);
    // Out of the cover attack the timer is left alone.
    Behave(kSearchBehaviorType);
    clock.time = 20.0f;
    Brains(kNpc)->Update();
    EXPECT_FLOAT_EQ(brain->GetRetryTimer().start, 12.0f);
    // Noises reach the brains behind unless a cover still shields the owner.
    auto noise = Noise<CSoundEvent>(E(kFoe), 100.0f);
    EXPECT_FALSE(Offer(noise));
    clock = SimClock();
}
