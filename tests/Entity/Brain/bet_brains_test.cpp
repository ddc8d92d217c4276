// The player's bets: counted and failed through the game's functions, decided by their update in the
// player's brain ability.
#include "Entity/Ability/BrainAb.h"
#include "Entity/Brain/BetBrains.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CFactory.h"
#include "Entity/EventQueue.h"
#include "brain_fixture.h"
#include "core/GameMgr.h"
#include "core/xml_tree.h"
#include "weapons/ItemBelt.h"

#include <gtest/gtest.h>

using namespace entity_test;

namespace {

// The player in slot 0 with 100 in cash, an NPC in slot 1.
class BetBrainTest : public brain_test::PersonsFixture {
protected:
    void SetUp() override
    {
        Populate({ "persons/p.per", "persons/a.per" });
        // The belt is reached through a global getter, not held by the fixture. Releasing it first
        // keeps cash from an earlier test out, so the change of 100 gives exactly 100.
        ReleaseItemBelt();
        GetItemBelt()->changeCash(100);
        // The brain ability's first update only marks it started.
        Brains().Update();
    }
    void TearDown() override
    {
        ReleaseItemBelt();
        PersonsFixture::TearDown();
    }
    // The ability pointer is dereferenced unchecked, so the slot must hold an entity with a brain
    // ability.
    CBrainAb& Brains(int slot = 0) { return *m_em->GetEntity(slot)->GetAbility<CBrainAb>(kBrainSlot); }
    // Null when no such bet is running. The cast is unchecked, so pass only bet types.
    CBetBrain* Bet(int type) { return static_cast<CBetBrain*>(Brains().FindBrain(type)); }
    // The lines the player was made to say, in order.
    static std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        // The type is tested before the cast, since the queue may also hold events of other
        // classes.
        for (const CEvent* e : GetEventQueue()->Events())
            if (e->type == kSpeakerEvent)
                lines.push_back(static_cast<const CSpeakerEvent*>(e)->data.line);
        return lines;
    }
    void Tick(float dt)
    {
        // The clock moves before the update, so the brains already see the new time. A dt of 0
        // only lets pending decisions take effect.
        GetSimClock().time += dt;
        Brains().Update();
    }
};

} // namespace

TEST_F(BetBrainTest, KillsCountAndFailuresDecideEachBet)
{
    // The event functions merely count or mark a failure; the next update decides. A failure
    // outranks a reached target, as the row with both in one frame shows. CountNpcKillBets
    // advances the undamaged bet but fails the finisher bet. A win adds the reward to the 100 in
    // cash, 100 + 50 = 150, and a reward of -500 stops at 0 instead of -400.
    const struct {
        const char* what;
        int type;
        int reward, target;
        void (*events)();
        const char* line; // null: still running
        int cash;
    } cases[] = {
        { "target 0: won at once", kBetUndamagedKillBrainType, 50, 0, [] {}, "betwin", 150 },
        { "two ordinary kills", kBetUndamagedKillBrainType, 50, 2,
            [] {
                CountNpcKillBets();
                CountNpcKillBets();
            },
            "betwin", 150 },
        { "one kill short", kBetUndamagedKillBrainType, 50, 2, [] { CountNpcKillBets(); }, nullptr, 100 },
        { "hit by an enemy", kBetUndamagedKillBrainType, 50, 1, [] { FailUndamagedKillBet(); }, "betlose", 100 },
        { "reached and failed in one frame", kBetUndamagedKillBrainType, 50, 1,
            [] {
                CountUndamagedKillBet();
                FailUndamagedKillBet();
            },
            "betlose", 100 },
        { "finishing moves count", kBetFatalityKillerBrainType, 30, 1, [] { CountFatalityKillerBet(); }, "betwin",
            130 },
        { "an ordinary kill fails the finisher", kBetFatalityKillerBrainType, 30, 1, [] { CountNpcKillBets(); },
            "betlose", 100 },
        { "head hits count", kBetHeadKillerBrainType, 20, 2,
            [] {
                CountHeadKillBet(true);
                CountHeadKillBet(true);
            },
            "betwin", 120 },
        { "a kill without a head hit", kBetHeadKillerBrainType, 20, 2, [] { CountHeadKillBet(false); }, "betlose",
            100 },
        { "a finishing move on a head bet", kBetHeadKillerBrainType, 20, 1, [] { FailHeadKillerBet(); }, "betlose",
            100 },
        { "a negative reward, never below 0", kBetUndamagedKillBrainType, -500, 0, [] {}, "betwin", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lines of the case before must go, because Lines() reads the whole queue and the speech
        // is taken from its first entry.
        GetEventQueue()->Clear();
        ReleaseItemBelt();
        GetItemBelt()->changeCash(100);
        Brains().AddBrain(CreateBetBrain(c.type, c.reward, c.target, 0));
        ASSERT_NE(Bet(c.type), nullptr);
        c.events();
        Tick(0.1f);
        EXPECT_EQ(GetItemBelt()->getCash(), c.cash);
        if (c.line) {
            EXPECT_EQ(Lines(), std::vector<std::string> { c.line });
            EXPECT_EQ(Bet(c.type), nullptr); // removed once decided
            const auto* speech = static_cast<const CSpeakerEvent*>(GetEventQueue()->Events()[0]);
            EXPECT_EQ(speech->sender, m_em->GetPlayer());
            EXPECT_FALSE(speech->data.force);
        } else {
            EXPECT_TRUE(Lines().empty());
            ASSERT_NE(Bet(c.type), nullptr);
            // Fail only marks the bet; the update after it removes it. The "betlose" line this
            // leaves behind is cleared when the next case starts.
            Bet(c.type)->Fail(); // the next case starts without it
            Tick(0.0f);
        }
    }
}

TEST_F(BetBrainTest, CallsWithoutARunningBetChangeNothing)
{
    // Another entity's bet is never counted; no bet of the type: nothing happens.
    auto* npcBet = CreateBetBrain(kBetUndamagedKillBrainType, 10, 1, 0);
    // The raw pointer stays usable below because slot 1 gets no update in this test, so the bet is
    // neither decided nor removed.
    Brains(1).AddBrain(npcBet);
    // The player has no bet yet, so these calls must cope with finding none and must not fall back
    // on the bet in slot 1.
    CountNpcKillBets();
    CountHeadKillBet(true);
    FailUndamagedKillBet();
    EXPECT_EQ(static_cast<CBetBrain*>(npcBet)->GetCount(), 0);
    EXPECT_FALSE(static_cast<CBetBrain*>(npcBet)->IsLost());
    // A bet started later begins at 0.
    Brains().AddBrain(CreateBetBrain(kBetHeadKillerBrainType, 10, 3, 0));
    EXPECT_EQ(Bet(kBetHeadKillerBrainType)->GetCount(), 0);
    // A type that is not a bet gives null instead of a brain.
    EXPECT_EQ(CreateBetBrain(17, 1, 1, 1), nullptr);
}

TEST_F(BetBrainTest, TimeBetRunsOutAndGoesOnWithTheTimeLeftAfterARelink)
{
    Brains().AddBrain(CreateBetBrain(kBetTimeKillerBrainType, 40, 3, 30));
    auto* bet = static_cast<Bet_TimeKiller_Brain*>(Bet(kBetTimeKillerBrainType));
    ASSERT_NE(bet, nullptr);
    // One kill of the three needed, so the bet cannot be won here and only the time can end it.
    CountTimeKillerBet();
    Tick(17.5f);
    // 30 - 17.5 = 12.5 seconds are left.
    EXPECT_FLOAT_EQ(bet->GetRemaining(), 12.5f);
    // As after loading a saved game: the entity's brains are relinked at another clock.
    GetSimClock().time = 500.0f;
    // SetOwner ties the time left to the new clock. The jump from 17.5 to 500 must not count,
    // otherwise the 12.5 seconds would be gone at the next update.
    Brains().SetOwner(m_em->GetPlayer());
    Tick(12.0f);
    EXPECT_NE(Bet(kBetTimeKillerBrainType), nullptr);
    EXPECT_NEAR(bet->GetRemaining(), 0.5f, 1e-4f);
    // This uses up the last half second exactly: a remaining time of 0 already loses. The bet is
    // removed by this update, so its pointer must not be used afterwards.
    Tick(0.5f);
    EXPECT_EQ(Bet(kBetTimeKillerBrainType), nullptr);
    EXPECT_EQ(Lines(), std::vector<std::string> { "betlose" });
    EXPECT_EQ(GetItemBelt()->getCash(), 100);
}

TEST_F(BetBrainTest, BetsMadeByDescriptionKeysAreWonAtOnceWithoutCash)
{
    // With a null description the bets get no reward and no target, so a count of 0 is enough to
    // win.
    for (const char* key : { "UndamagedKill", "TimeKiller", "HeadKiller" })
        Brains().AddBrain(GetBrainFactory().Create(key, nullptr));
    ASSERT_EQ(Brains().GetBrains().size(), 3u);
    Tick(1000.0f); // a time bet made this way has no limit
    EXPECT_TRUE(Brains().GetBrains().empty());
    // One update decides and removes all three, so taking out one bet must not make it skip the
    // next.
    EXPECT_EQ(Lines(), (std::vector<std::string> { "betwin", "betwin", "betwin" }));
    EXPECT_EQ(GetItemBelt()->getCash(), 100);
}
