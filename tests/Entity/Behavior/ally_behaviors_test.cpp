// The team-mate and cover-attack behaviours on rigged persons under a real entity manager: the fighter of the
// hero's group at the origin, an enemy of group 2 and the player; sight comes from the fighter's real
// perception, its sectors and cover sectors from its animation mapping.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/ally_behaviors.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/battle_behaviors.h"
#include "Entity/Behavior/brain_queries.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/CFactory.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AIObjectManager.h"
#include "Entity/Misc/AnimationHelper/SectorAI.h"
#include "Entity/Misc/script_ai_objects.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "fight_fixture.h"
#include "web_fixture.h"

#include <cmath>
#include <numbers>

namespace {

// Person indices, used alike for the rig records, for E() and Rpg() and for the Models table.
constexpr int kMate = 0, kEnemy = 1, kHero = 2;
constexpr float kPi = std::numbers::pi_v<float>;

// Battle sectors reach 10 m ahead; a "wall" cover attacks 20 m and serves 30 m along +x (yaw 0), a "door"
// cover attacks with an entry that leaves the cover; a "bare" cover has attack but no valid sectors.
const char* const kMateDescription = R"(<mate group="0"><RpgAb HP="50" SPF_WebRange="20" />
<PerceptionAb><nowpn ignore_lighting="1" distance="40" /><avtomat ignore_lighting="1" distance="40" /></PerceptionAb>
<AnimationAb><mapping><avtomat>
    <battle><front angle="30" distance_far="10"><a id="5" /></front></battle>
    <stay><s id="5" /></stay>
    <cover_attack>
        <wall><attack><s angle="45" distance_far="20"><a id="5" /></s></attack>
            <valid><v angle="90" distance_far="30"><a id="5" /></v></valid><stay><a id="5" /></stay></wall>
        <door><attack><s angle="45" distance_far="20"><a id="5" exit="1" /></s></attack>
            <valid><v angle="90" distance_far="30"><a id="5" /></v></valid></door>
        <bare><attack><s angle="45"><a id="5" /></s></attack></bare>
    </cover_attack>
</avtomat></mapping></AnimationAb><BehaviorAb /></mate>)";

// Most tests run a behaviour by hand through Own() and Update(), outside the fighter's
// CBehaviorAb, so they see one decision at a time. The last test installs its behaviour in the
// ability instead, because there the ability has to swap it for another one.
class AllyBehaviorsTest : public fight_rig::FightFixture {
protected:
    void SetUp() override
    {
        FightFixture::SetUp();
        Write("mate.xml", kMateDescription);
        Write("enemy.xml", R"(<enemy group="2"><RpgAb HP="50" /><BehaviorAb /></enemy>)");
        Write("persons/mhero.xml", R"(<player group="0"><RpgAb HP="100" /></player>)");
        AddRigRecord(kMate, "mate");
        AddRigRecord(kEnemy, "enemy");
        Person& hero = AddRigRecord(kHero, "hero", vector3(0.0f, 0.0f, -500.0f));
        hero.relationClass = 0;
        hero.partyMember = 1;
        MainHeroIndex = kHero;
        // At z 5000 the enemy is past both the 40 m of sight and the 10 m battle sector (100 units
        // make a metre), so tests that need a fight call PlaceEnemy first.
        StartFight(kEnemy, vector3(0.0f, 0.0f, 5000.0f));
    }
    CPerceptionAb& Eyes() { return *E(kMate).GetAbility<CPerceptionAb>(kPerceptionSlot); }
    void PlaceEnemy(const vector3& feet) { fight_rig::PlaceEnemy(kEnemy, feet); }
    // The fighter's head 160 above its feet, looking along +z (or -z when turned).
    void Look(bool turned) { fight_rig::Look(kMate, Eyes(), turned); }
    // The mapping has sectors for avtomat only, so tests that depend on battle or cover sectors
    // arm the fighter before they ask for them.
    void Arm() { SetBattleState(&E(kMate), true); }
    // A box across z = 300 that blocks sight.
    phys::Actor* Wall() { return FightFixture::Wall(0); }
    // Sets the owner before Start and hands the behaviour to a unique_ptr. The end of the scope
    // therefore destroys it, and several tests rely on that to see the cover or the target let go.
    template <class B> std::unique_ptr<B> Own(B* behavior)
    {
        behavior->SetOwner(&E(kMate));
        behavior->Start();
        return std::unique_ptr<B>(behavior);
    }
    // Registers the point with m_objects and returns a bare pointer for comparisons. The test
    // never deletes it, and the pointer should not be used after m_objects.Clear().
    SpecAIObject* Cover(const char* name, const vector3& at, bool busy = false)
    {
        auto* cover = new SpecAIObject(AIObjectType::CoverPoint);
        cover->SetName(name);
        cover->SetPosition(at);
        cover->SetBusy(busy);
        m_objects.Register(cover);
        return cover;
    }
};

// Made by key, neither behaviour is handed a leader or a cover. The team-mate has to find its
// leader by itself and settles on the player, while the cover attack has nothing to go to and ends
// in its first Update.
TEST_F(AllyBehaviorsTest, TheFactoryKeysMakeATeamMateOfThePlayerAndACoverAttackThatEndsWithoutCover)
{
    std::unique_ptr<CBehavior> mate(GetBehaviorFactory().Create("TeamMate", nullptr));
    ASSERT_NE(mate, nullptr);
    ASSERT_EQ(mate->GetType(), kTeamMateBehaviorType);
    EXPECT_EQ(mate->GetClassName(), "CTeamMateBehavior");
    mate->SetOwner(&E(kMate));
    mate->Start();
    // Turned, the fighter looks along -z, away from the enemy, so no fight gets in the way of
    // finding the leader.
    Look(true);
    EXPECT_FALSE(mate->Update()); // never finishes
    EXPECT_EQ(static_cast<CTeamMateBehavior*>(mate.get())->GetLeader(), m_manager->GetPlayer());

    std::unique_ptr<CBehavior> cover(GetBehaviorFactory().Create("CoverAttack", nullptr));
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->GetType(), kCoverAttackBehaviorType);
    EXPECT_EQ(cover->GetClassName(), "CCoverAttackBehavior");
    cover->SetOwner(&E(kMate));
    cover->Start();
    EXPECT_TRUE(cover->Update());
    // A cover attack without cover neither shields nor attacks; other behaviours are not asked.
    EXPECT_FALSE(CoverAttackShieldsFrom(cover.get(), vector3(500.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(CoverAttackInAttackSector(cover.get(), vector3(500.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(CoverAttackShieldsFrom(mate.get(), vector3(500.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(CoverAttackShieldsFrom(nullptr, vector3(500.0f, 0.0f, 0.0f)));
}

// The leader's distance decides at 1000, which the cases bracket with 999 and 1001. Following also
// needs a way point worth walking to: with the one near the leader only 99 from the fighter, it
// stays although the leader is too far away.
TEST_F(AllyBehaviorsTest, ATeamMateDrawsItsWeaponThenStaysNearItsLeaderOrFollowsWhenFar)
{
    struct Case {
        const char* what;
        float leaderZ; // the leader stands on the z axis
        float wayPointZ; // the way point nearest to the leader
        int state;
    } cases[] = {
        { "999 away: stays", 999.0f, 900.0f, CTeamMateBehavior::kStay },
        { "1001 away: follows", 1001.0f, 900.0f, CTeamMateBehavior::kMove },
        { "1001 away, the way point too near to walk to: stays", 1001.0f, 99.0f, CTeamMateBehavior::kStay },
        { "1001 away behind: follows", -1001.0f, -900.0f, CTeamMateBehavior::kMove },
    };
    Look(true);
    {
        // Unarmed, it draws first (at once: the mapping has no clip for the change).
        auto mate = Own(new CTeamMateBehavior(&E(kHero)));
        EXPECT_FALSE(mate->Update());
        EXPECT_TRUE(Rpg(kMate).IsArmed());
        EXPECT_EQ(Rpg(kMate).GetWeaponGroup(), "avtomat");
    }
    // The fighter keeps the weapon drawn in the block above, so the first Update of each case goes
    // straight to the choice between staying and following.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Models[kHero]->position = vector3(0.0f, 0.0f, c.leaderZ);
        // The way point at z 40 is the nearest to the fighter and the one at wayPointZ the nearest
        // to the leader; they link to each other, so there is a route in both directions.
        Waypoints = { web_test::MakeWaypoint(0, 40, { 1 }), web_test::MakeWaypoint(0, c.wayPointZ, { 0 }) };
        // Set again for each case, because a following team-mate moves the clock on to 12.75
        // below.
        GetSimClock().time = 10.0f;
        auto mate = Own(new CTeamMateBehavior(&E(kHero)));
        EXPECT_FALSE(mate->Update());
        EXPECT_EQ(mate->GetState(), c.state);
        EXPECT_EQ(mate->GetEnemy(), nullptr);
        if (c.state != CTeamMateBehavior::kMove)
            continue;
        ASSERT_NE(mate->GetMove(), nullptr);
        EXPECT_FLOAT_EQ(mate->GetMove()->GetTolerance(), CTeamMateBehavior::kGoalTolerance);
        // A reference, so the later checks see the timer itself change as the clock moves.
        const CAlarmTimer& replan = mate->GetReplanTimer();
        EXPECT_FLOAT_EQ(replan.duration, 2.0f);
        EXPECT_TRUE(replan.repeat);
        EXPECT_FLOAT_EQ(replan.start, 10.0f);
        GetSimClock().time = 12.5f; // past the period: planned again
        EXPECT_FALSE(mate->Update());
        EXPECT_EQ(mate->GetState(), CTeamMateBehavior::kMove);
        // 12.5 is 2.5 seconds after the start at 10, past the period of 2. The timer is still
        // marked expired after this Update and restarts in the next one, which is why its start
        // becomes 12.75 and not 12.5.
        EXPECT_TRUE(replan.expired);
        GetSimClock().time = 12.75f; // and the period starts again
        EXPECT_FALSE(mate->Update());
        EXPECT_FLOAT_EQ(replan.start, 12.75f);
        EXPECT_FALSE(replan.expired);
    }
}

// Each refused case breaks one condition and keeps the others: 1500 is past the sector's 1000 but
// within the 40 m of sight, the wall blocks sight at a distance that would do, and group 0 is the
// fighter's own.
TEST_F(AllyBehaviorsTest, ATeamMateAttacksOnlyEnemiesItSeesInABattleSector)
{
    struct Case {
        const char* what;
        vector3 enemy;
        int enemyGroup;
        bool walled; // a wall stands between them
        bool attacked;
    } cases[] = {
        { "seen within the sector", { 0, 0, 600 }, 2, false, true },
        { "seen beyond the sector's 10 m", { 0, 0, 1500 }, 2, false, false },
        { "in the sector behind a wall", { 0, 0, 600 }, 2, true, false },
        { "of the team-mate's own group", { 0, 0, 600 }, 0, false, false },
    };
    Arm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceEnemy(c.enemy);
        E(kEnemy).SetGroup(c.enemyGroup);
        Models[kHero]->position = vector3(0.0f, 0.0f, -500.0f);
        phys::Actor* wall = c.walled ? Wall() : nullptr;
        Look(false);
        // Yaw 0 looks along +x, so minus a quarter turn looks along +z, at the enemy. Battle
        // sectors follow the body's yaw, while Look sets the head, so both are needed.
        Models[kMate]->yaw = -kPi * 0.5f; // facing +z
        auto mate = Own(new CTeamMateBehavior(&E(kHero)));
        // Asked before Update, so the answer does not depend on the enemy having been chosen
        // already.
        EXPECT_EQ(mate->CanAttack(&E(kEnemy)), c.attacked);
        EXPECT_FALSE(mate->Update());
        EXPECT_EQ(mate->GetEnemy(), c.attacked ? &E(kEnemy) : nullptr);
        EXPECT_EQ(Eyes().GetTarget(), mate->GetEnemy());
        // Removed within the case, otherwise the wall would block the view in the next one too.
        if (wall)
            m_physics.m_scene->releaseActor(*wall);
        if (!c.attacked) {
            EXPECT_EQ(mate->GetState(), CTeamMateBehavior::kStay);
            continue;
        }
        // Facing the enemy already: the turn ends and the attack starts at the next choice.
        EXPECT_EQ(mate->GetState(), CTeamMateBehavior::kNothing);
        EXPECT_FALSE(mate->Update());
        EXPECT_EQ(mate->GetState(), CTeamMateBehavior::kAttack);
        EXPECT_EQ(Models[kMate]->targetPerson, kEnemy);
        // Destroying the behaviour is what releases the enemy: the model's target goes back to -1
        // and the perception forgets it.
        mate.reset();
        EXPECT_EQ(Models[kMate]->targetPerson, -1);
        EXPECT_EQ(Eyes().GetTarget(), nullptr);
    }
    E(kEnemy).SetGroup(2);
}

// The covers at 100, 200 and 250 are nearer than the chosen one, but each is ruled out for a
// reason of its own. From the cover at 400 the threat is 1100 ahead, within the 3000 of its valid
// sector; the door at 600 would serve as well but is farther from the fighter.
TEST_F(AllyBehaviorsTest, TheNearestFreeCoverWhoseValidSectorsHoldThePointIsChosen)
{
    Arm();
    const vector3 threat(1500.0f, 0.0f, 0.0f);
    struct Case {
        const char* what;
        const char* name;
        vector3 at;
        bool busy;
        bool chosen;
    } cases[] = {
        { "busy", "wall", { 100, 0, 0 }, true, false },
        { "without valid sectors", "bare", { 200, 0, 0 }, false, false },
        { "of a kind the mapping lacks", "tree", { 250, 0, 0 }, false, false },
        { "the threat out of its valid sectors", "wall", { 300, 0, 4000 }, false, false },
        { "nearest of the rest", "wall", { 400, 0, 0 }, false, true },
        { "farther", "door", { 600, 0, 0 }, false, false },
        { "beyond 2000", "wall", { 2100, 0, 0 }, false, false },
    };
    SpecAIObject* expected = nullptr;
    for (const Case& c : cases) {
        SpecAIObject* cover = Cover(c.name, c.at, c.busy);
        if (c.chosen)
            expected = cover;
    }
    EXPECT_EQ(FindCoverAttackPoint(&E(kMate), threat), expected);
    EXPECT_EQ(FindCoverAttackPoint(&E(kMate), vector3(-1500.0f, 0.0f, 0.0f)), nullptr) << "behind every cover";
    EXPECT_EQ(FindCoverAttackPoint(nullptr, threat), nullptr);
    // The same threat found a cover above, so a null result here can only come from the missing
    // object manager.
    game.m_pAIObjects = nullptr;
    EXPECT_EQ(FindCoverAttackPoint(&E(kMate), threat), nullptr);
}

// Both sector kinds are measured from the cover along +x. The point (1000, 0, 1732) is just under
// 2000 away at 60 degrees: inside the valid sector's 90 degrees, outside the attack sector's 45.
// At 2500 ahead the distance decides instead, as attacks end at 2000 and shielding at 3000.
TEST_F(AllyBehaviorsTest, ACoverShieldsAndAttacksWithinItsSectorsAndIsBusyWhileHeld)
{
    Arm();
    SpecAIObject* wall = Cover("wall", vector3(0.0f, 0.0f, 0.0f));
    struct Case {
        const char* what;
        vector3 point;
        bool shields, attacks;
    } cases[] = {
        { "ahead within 20 m", { 1500, 0, 0 }, true, true },
        { "ahead between 20 and 30 m", { 2500, 0, 0 }, true, false },
        { "beside, 60 degrees off", { 1000, 0, 1732 }, true, false },
        { "behind", { -1500, 0, 0 }, false, false },
    };
    {
        auto cover = Own(new CCoverAttackBehavior(wall));
        EXPECT_TRUE(wall->IsBusy());
        EXPECT_EQ(cover->GetCoverPointId(), wall->GetId());
        EXPECT_FALSE(cover->Update()); // the sectors are made and the walk to the point starts
        // The sector questions come after the first Update, because the sectors are not made
        // before it.
        ASSERT_NE(cover->GetSectors(), nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(CoverAttackShieldsFrom(cover.get(), c.point), c.shields);
            EXPECT_EQ(CoverAttackInAttackSector(cover.get(), c.point), c.attacks);
        }
    }
    EXPECT_FALSE(wall->IsBusy());
    // A request that is refused or merged is deleted before it has an owner: the cover is let go all the same.
    delete CreateCoverAttackBehavior(wall);
    EXPECT_FALSE(wall->IsBusy());
    // A saved id that now names another kind of object leaves the behaviour without cover: it ends.
    auto* door = new SpecAIObject(AIObjectType::Door);
    m_objects.Register(door);
    CCoverAttackBehavior lost(wall);
    wall->SetId(door->GetId());
    lost.Relink(&E(kMate));
    EXPECT_EQ(lost.GetCoverPoint(), nullptr);
    EXPECT_EQ(lost.GetCoverPointId(), -1);
    EXPECT_TRUE(lost.Update());
}

// The cover lies off the fighter's place with no way points to walk along, so the distance left
// when the walk ends decides: 150 is too far to go on, 80 is close enough to line up with the
// cover.
TEST_F(AllyBehaviorsTest, ACoverAttackerOutOfReachGivesUpAndOneWithinReachLinesUp)
{
    struct Case {
        const char* what;
        float distance; // no way there: the walk ends at once
        bool over;
    } cases[] = {
        { "150 away", 150.0f, true },
        { "80 away", 80.0f, false },
    };
    Arm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The behaviour of the case before was destroyed with its scope, so no living behaviour
        // refers to the objects removed here.
        m_objects.Clear();
        SpecAIObject* wall = Cover("wall", vector3(0.0f, 0.0f, -c.distance));
        auto cover = Own(new CCoverAttackBehavior(wall));
        bool over = false;
        // The end may take more than one Update to show. The loop stops at the first one that
        // reports it, so a finished behaviour is not updated again.
        for (int i = 0; i < 3 && !over; ++i)
            over = cover->Update();
        EXPECT_EQ(over, c.over);
        if (!over) {
            EXPECT_EQ(cover->GetState(), CCoverAttackBehavior::kAlign);
        }
    }
}

// Cover and fighter both stand at the origin, so no walk is needed and the first Update already
// attacks. The enemy at x 1000 lies within the 20 m attack sector of either cover; only the door's
// entry carries exit="1".
TEST_F(AllyBehaviorsTest, ACoverAttackerAttacksATargetInItsSectorsAndAnExitEntryLeavesForABattle)
{
    struct Case {
        const char* name;
        bool exit;
    } cases[] = { { "wall", false }, { "door", true } };
    Arm();
    PlaceEnemy(vector3(1000.0f, 0.0f, 0.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_objects.Clear();
        auto cover = Own(new CCoverAttackBehavior(Cover(c.name, vector3())));
        EXPECT_FALSE(cover->Update());
        EXPECT_EQ(cover->GetState(), CCoverAttackBehavior::kAttack);
        EXPECT_EQ(cover->GetTarget(), &E(kEnemy));
        EXPECT_EQ(cover->GetExitFlag(), c.exit);
        // Leaving the cover, it attacks wherever the point lies.
        EXPECT_EQ(CoverAttackInAttackSector(cover.get(), vector3(-1500.0f, 0.0f, 0.0f)), c.exit);
        // Once the attack's clip has ended it hands over to a battle against the target, or lines up again.
        Models[kMate]->channels[kChannelB].finished = 1;
        // Only an attack with the exit flag finishes the behaviour; the wall's attacker returns
        // false and stays in its cover.
        EXPECT_EQ(cover->Update(), c.exit);
        // The follow-up waits in the fighter's CBehaviorAb, not in the cover behaviour, which this
        // test runs outside the ability.
        const CBehavior* next = E(kMate).GetAbility<CBehaviorAb>(kBehaviorSlot)->GetNext();
        if (c.exit) {
            ASSERT_NE(next, nullptr);
            ASSERT_EQ(next->GetType(), kBattleBehaviorType);
            EXPECT_EQ(static_cast<const CBattleBehavior*>(next)->GetEnemy(), &E(kEnemy));
            EXPECT_EQ(Eyes().GetTarget(), &E(kEnemy));
            // Drops the queued battle so that it does not outlive the case.
            E(kMate).GetAbility<CBehaviorAb>(kBehaviorSlot)->DeleteNext();
        } else {
            EXPECT_EQ(next, nullptr);
            EXPECT_EQ(cover->GetState(), CCoverAttackBehavior::kAlign);
            EXPECT_EQ(cover->GetTarget(), nullptr);
        }
        // Otherwise the next case would find its attack clip ended before it has begun.
        Models[kMate]->channels[kChannelB].finished = 0;
    }
}

// The behaviour runs inside the ability here, since a hit has to replace the current behaviour,
// which one held by Own() could not show.
TEST_F(AllyBehaviorsTest, AHitInCoverHandsOverToABattleAgainstThePlayerAndQuestionsOfKindOneAreAgreedTo)
{
    Arm();
    auto* behaviors = E(kMate).GetAbility<CBehaviorAb>(kBehaviorSlot);
    ASSERT_NE(behaviors, nullptr);
    behaviors->SetCurrentBehavior(new CCoverAttackBehavior(Cover("wall", vector3())));
    ASSERT_EQ(CurrentBehaviorType(&E(kMate)), kCoverAttackBehaviorType);

    struct Question {
        int question;
        int answer;
    } questions[] = { { 1, 1 }, { 3, 0 } };
    // Both questions are consumed, whatever the answer: kind 1 gets 1 and kind 3 gets 0. The ping
    // below is not consumed at all.
    for (const Question& q : questions) {
        CQuestionEvent event;
        event.data.question = q.question;
        EXPECT_TRUE(behaviors->GetCurrent()->OnEvent(&event));
        EXPECT_EQ(event.data.answer, q.answer);
    }
    CPingEvent ping;
    EXPECT_FALSE(behaviors->GetCurrent()->OnEvent(&ping));

    CSufferEvent hit;
    // The cover attack has no target yet, so the enemy of the battle that follows can only come
    // from the sender of the hit.
    hit.sender = m_manager->GetPlayer();
    // Sent to the entity rather than to the behaviour. The current behaviour is replaced on the
    // way, so it has to be fetched again from the ability afterwards.
    E(kMate).OnEvent(&hit);
    ASSERT_EQ(CurrentBehaviorType(&E(kMate)), kBattleBehaviorType);
    EXPECT_EQ(static_cast<CBattleBehavior*>(behaviors->GetCurrent())->GetEnemy(), m_manager->GetPlayer());
    // The wall is the only object registered in this test and is found under id 0.
    EXPECT_FALSE(m_objects.FindById(0)->IsBusy()); // the cover was let go
}

} // namespace
