// The damage brain's arithmetic and outcomes, and the brains that answer death and strangling.
#include "Entity/Ability/CBehavior.h"
#include "Entity/Behavior/console_vars.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/Brain/DeathBrains.h"
#include "brain_cast_fixture.h"
#include "core/console_vars.h"
#include "persons/hero_controller.h"

#include <algorithm>

using namespace brain_test;

namespace {

constexpr int kStamina = 72;

// Damage is tested in two steps: Hit hands the event to the victim, where the damage brain keeps
// it, and Think runs the brains, which settle the hits gathered so far. Several Hit calls before
// one Think therefore count as hits of the same frame.
class DamageBrainTest : public BrainFixture {
protected:
    // The tests write process-wide globals, so they are put back here; otherwise god mode or a
    // leftover reduction would change the numbers of the next test. Difficulty goes back to 1, at
    // which a hit is not scaled.
    void TearDown() override
    {
        KillerMode = 0;
        CheatFlags[kCheatKiller] = 0;
        GodMode = 0;
        Difficulty = 1;
        DamageReduction = 0.0f;
        MainHero_Controller.dynamicDamage = DynamicDamage();
        BrainFixture::TearDown();
    }
    // A hit delivered to the victim as the event queue delivers it.
    static void Hit(CEntity* victim, CEntity* attacker, float amount, int kind = 0, float stamina = 0.0f)
    {
        // The event goes straight to OnEvent and never enters the queue, so the queue holds only
        // what the brains post in answer. It lives on the stack and is gone when Hit returns.
        CDamageEvent hit;
        TDamageDesc d;
        d.amount = amount;
        d.amount2 = stamina;
        d.damageKind = kind;
        d.direction = vector3(0.0f, 0.0f, 1.0f);
        hit.SetData(d);
        hit.sender = attacker;
        hit.target = victim;
        victim->OnEvent(&hit);
    }
    // One update is enough, because Build has already spent the first one, which only marks the
    // holder started.
    void Think(int slot) { Brains(slot)->Update(); }
    float Param(int slot, int index) { return Rpg(slot)->GetParamFloat(index); }
};

} // namespace

TEST_F(DamageBrainTest, ArmourFriendlyFireAndCheatsShareOutTheHit)
{
    // The critical threshold of 1000 lies far above the kind 0 hits in the table, so no knock-down
    // mixes with the arithmetic.
    Build("<Damage />", R"(HP="100" ShootCriticalDamage="1000")");
    const struct {
        const char* what;
        int attacker; // -1: no attacker
        // An armour of -1 means none, both as a starting value and as what is left once armour is
        // used up.
        float armour, amount;
        int kind;
        float hp, armourAfter, stamina;
        uint8_t killer;
        int32_t cheat;
    } cases[] = {
        { "armour too thin: the excess goes to health", kFoe, 10.0f, 100.0f, 0, 10.0f, -1.0f, 45.0f, 0, 0 },
        { "armour takes three quarters", kFoe, 100.0f, 40.0f, 0, 90.0f, 70.0f, 45.0f, 0, 0 },
        { "no armour", kFoe, -1.0f, 30.0f, 2, 70.0f, -1.0f, 45.0f, 0, 0 },
        { "friendly fire takes stamina only", kMate, 100.0f, 40.0f, 0, 100.0f, 100.0f, 45.0f, 0, 0 },
        { "a hit without attacker", -1, -1.0f, 20.0f, 0, 80.0f, -1.0f, 45.0f, 0, 0 },
        { "kind 1 changes nothing", kFoe, 100.0f, 1000.0f, 1, 100.0f, 100.0f, 50.0f, 0, 0 },
        { "the killer switch kills", kHero, 100.0f, 1.0f, 0, -1.0f, 99.25f, 45.0f, 1, 0 },
        { "the killer switch ignores others", kFoe, -1.0f, 1.0f, 0, 99.0f, -1.0f, 45.0f, 1, 0 },
        { "the killer cheat triples", kHero, -1.0f, 8.0f, 0, 76.0f, -1.0f, 45.0f, 0, 1 },
    };
    // Armour takes three quarters of a hit: of 40, armour loses 30 (100 to 70) and health 10. If
    // armour holds less than its share, health pays the rest: of 100, the share is 75 but armour
    // has 10, so health loses 25 + 65 = 90.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one NPC, so health, armour and stamina are set afresh for each.
        Rpg(kNpc)->SetParamFloat(kRpgHP, 100.0f);
        Rpg(kNpc)->SetParamFloat(kRpgArmor, c.armour);
        Rpg(kNpc)->SetParamFloat(kStamina, 50.0f);
        KillerMode = c.killer;
        CheatFlags[kCheatKiller] = c.cheat;
        Hit(E(kNpc), c.attacker < 0 ? nullptr : E(c.attacker), c.amount, c.kind, 5.0f);
        Think(kNpc);
        EXPECT_FLOAT_EQ(Param(kNpc, kRpgHP), c.hp);
        EXPECT_FLOAT_EQ(Param(kNpc, kRpgArmor), c.armourAfter);
        EXPECT_FLOAT_EQ(Param(kNpc, kStamina), c.stamina);
        // Death is requested only when health falls below zero, which here is the killer switch
        // row alone.
        EXPECT_EQ(QueuedDeathRequests().size(), c.hp < 0.0f ? 1u : 0u);
        // Requests left in the queue would be counted again in the next row.
        GetEventQueue()->Clear();
    }
}

TEST_F(DamageBrainTest, HeroHitsScaleWithDifficultyAndKeepTheLeastDamage)
{
    // Here the damage brain belongs to the hero; the NPC has only the recorder.
    Build("", R"(HP="100")", "<Damage />");
    MainHero_Controller.dynamicDamage.Minimum_Damage = 1.0f;
    const struct {
        int difficulty;
        float reduction, amount, loss;
    } cases[] = {
        { 0, 5.0f, 4.0f, 1.0f }, // 3.4 - 5 < 0: the least damage, 1
        { 0, 5.0f, 0.5f, 0.425f }, // below the least damage: the scaled hit itself
        { 0, 0.0f, 10.0f, 8.5f },
        { 1, 5.0f, 10.0f, 5.0f },
        { 2, 1.0f, 10.0f, 10.5f },
    };
    // The hit is scaled first (0.85, 1 or 1.15 by difficulty) and the reduction is subtracted
    // afterwards: at difficulty 2, 10 becomes 11.5, less 1 is 10.5.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "difficulty " << c.difficulty << ", hit " << c.amount);
        Difficulty = c.difficulty;
        DamageReduction = c.reduction;
        Rpg(kHero)->SetParamFloat(kRpgHP, 100.0f);
        Hit(E(kHero), E(kFoe), c.amount);
        Think(kHero);
        EXPECT_NEAR(Param(kHero, kRpgHP), 100.0f - c.loss, 1e-4f);
    }
    // In god mode the hero keeps no hit at all.
    GodMode = 1;
    Hit(E(kHero), E(kFoe), 50.0f);
    // No Think comes before this check, so it shows that the hit is dropped on arrival rather than
    // ignored when damage is settled.
    EXPECT_TRUE(static_cast<CDamageBrain*>(Brains(kHero)->FindBrain(kDamageBrainType))->GetEvents().empty());
    // Its own hits cost it nothing.
    GodMode = 0;
    Rpg(kHero)->SetParamFloat(kRpgHP, 100.0f);
    Hit(E(kHero), E(kHero), 50.0f);
    Think(kHero);
    EXPECT_FLOAT_EQ(Param(kHero, kRpgHP), 100.0f);
}

TEST_F(DamageBrainTest, LastAttackerOfTheFrameKillsAndTheDieBrainStartsDyingOnce)
{
    // Neither hit of 20 kills alone; together they take 30 health to -10, so death depends on both
    // being settled in one update.
    Build("<Damage /><Die />", R"(HP="30" Armor="-1")");
    DamageReduction = 3.0f;
    MainHero_Controller.dynamicDamage.Damage = 1.0f;
    // The order matters: the hero hits last and so becomes the sender of the death request.
    Hit(E(kNpc), E(kFoe), 20.0f);
    Hit(E(kNpc), E(kHero), 20.0f);
    Think(kNpc);
    EXPECT_EQ(QueuedLines(), std::vector<std::string> { "death" });
    const auto requests = QueuedDeathRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->sender, E(kHero));
    EXPECT_EQ(requests[0]->target, E(kNpc));
    // One hit per event and the last push on the head.
    ASSERT_EQ(requests[0]->data.damages.size(), 3u);
    EXPECT_FLOAT_EQ(requests[0]->data.damages[2].force, 1000.0f);
    EXPECT_FLOAT_EQ(DamageReduction, 2.0f); // the hero's kill lowers the reduction
    // A deadly frame brings no hit reaction.
    EXPECT_TRUE(recorder->suffers.empty());

    GetEventQueue()->Dispatch();
    // The recorder stands behind the die brain, so a count of zero means that brain consumed the
    // request.
    EXPECT_EQ(std::count(recorder->types.begin(), recorder->types.end(), int(kDeathRequestEvent)), 0);
    // The die behaviour waits as the next one until the holder's Update makes it current.
    CBehavior* dying = Behaviors(kNpc)->GetNext();
    ASSERT_NE(dying, nullptr);
    EXPECT_EQ(dying->GetType(), kDieBehaviorType);
    // A second request finds it dying already.
    Behaviors(kNpc)->Update();
    ASSERT_EQ(Behaviors(kNpc)->GetCurrent(), dying);
    PostDeathRequest(E(kNpc), nullptr, nullptr);
    GetEventQueue()->Dispatch();
    EXPECT_EQ(Behaviors(kNpc)->GetCurrent(), dying);
    EXPECT_EQ(Behaviors(kNpc)->GetNext(), nullptr);
}

TEST_F(DamageBrainTest, DeathRequestEndsABehaviourThatMayNotBeInterrupted)
{
    Build("<Die />");
    // The false makes the behaviour one that refuses interruption.
    Behaviors(kNpc)->SetCurrentBehavior(new StandInBehavior(kAsphyxiateBehaviorType, false));
    PostDeathRequest(E(kNpc), E(kFoe), nullptr);
    GetEventQueue()->Dispatch();
    // The old behaviour is already gone after the dispatch, with no Update of the holder in
    // between.
    EXPECT_EQ(Behaviors(kNpc)->GetCurrent(), nullptr);
    ASSERT_NE(Behaviors(kNpc)->GetNext(), nullptr);
    EXPECT_EQ(Behaviors(kNpc)->GetNext()->GetType(), kDieBehaviorType);
}

TEST_F(DamageBrainTest, CriticalHitsAskForAKnockDownAndLesserOnesForAHitReaction)
{
    // Kind 0 is measured against 10 and kind 2 against 40, so an explosion of 30 is not critical
    // while one of 41 is.
    Build(
        "<Damage />", R"(HP="100" Armor="-1" ShootCriticalDamage="10" BoomCriticalDamage="40" AnimSufferDamage="20")");
    Models[kMate]->position = vector3(0.0f, 0.0f, -300.0f);
    const struct {
        const char* what;
        int attacker, kind;
        float amount;
        bool knockDown;
        int reaction; // -1: no hit reaction
        int nearFlag;
    } cases[] = {
        { "a team-mate's shot is critical but hurts not", kMate, 0, 50.0f, true, -1, 0 },
        { "a light shot", kFoe, 0, 5.0f, false, 1, 0 },
        { "a near miss", kFoe, 3, 5.0f, false, 1, 1 },
        { "a heavy hit without a reaction clip", kFoe, 2, 30.0f, false, 1, 0 },
        { "a critical explosion", kFoe, 2, 41.0f, true, -1, 0 },
        { "a hit that hurts nothing", kMate, 2, 30.0f, false, -1, 0 },
    };
    // The recorder piles up what it sees, so its lists are emptied for each row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->questions.clear();
        recorder->knockDowns.clear();
        recorder->suffers.clear();
        Rpg(kNpc)->SetParamFloat(kRpgHP, 100.0f);
        Hit(E(kNpc), E(c.attacker), c.amount, c.kind);
        Think(kNpc);
        // Question 3 is the knock-down request; its argument carries the push that the recorder
        // copies into knockDowns.
        EXPECT_EQ(recorder->questions, c.knockDown ? std::vector<int> { 3 } : std::vector<int> {});
        ASSERT_EQ(recorder->suffers.size(), c.reaction < 0 ? 0u : 1u);
        if (c.reaction >= 0) {
            EXPECT_EQ(recorder->suffers[0].react, c.reaction);
            EXPECT_EQ(recorder->suffers[0].variant, c.nearFlag);
        }
    }
    // The knock-down throws the body away from the team-mate behind it (along +z), downwards.
    ASSERT_TRUE(recorder->knockDowns.empty());
    // The last row asked for no knock-down, so this repeats the critical shot to get exactly one
    // push to examine.
    Hit(E(kNpc), E(kMate), 50.0f);
    Think(kNpc);
    ASSERT_EQ(recorder->knockDowns.size(), 1u);
    const TDamageDesc& k = recorder->knockDowns[0];
    EXPECT_FLOAT_EQ(k.force, 1000.0f);
    EXPECT_GT(k.direction.z, 0.9f);
    EXPECT_LT(k.direction.y, 0.0f);
    EXPECT_NEAR(k.direction.distance(vector3()), 1.0f, 1e-5f);
}

TEST_F(DamageBrainTest, CrashAndStranglingBrainsTakeTheirEvents)
{
    // The recorder that Build adds stands behind these two brains, so it sees only what they let
    // pass.
    Build("<HelicopterDie /><Asphyxiate />");
    CAsphyxiateEvent strangled;
    strangled.target = E(kNpc);
    E(kNpc)->OnEvent(&strangled);
    PostDeathRequest(E(kNpc), nullptr, nullptr);
    GetEventQueue()->Dispatch();
    // Neither reached the brain behind them; only the dying line did.
    EXPECT_EQ(recorder->types, std::vector<int> { kSpeakerEvent });
    // The brain slot itself is among those switched off, while animation stays on.
    for (int slot : { kMoverPostUpdateSlot, kMoverSlot, kRagdollSlot, kPerceptionSlot, kBrainSlot })
        EXPECT_FALSE(E(kNpc)->GetAbility(slot)->IsEnabled()) << slot;
    EXPECT_TRUE(E(kNpc)->GetAbility(kAnimationSlot)->IsEnabled());
}
