// The battle, cover, check, fear and found-corpse behaviours on rigged persons under a real entity manager:
// a soldier of group 1 at the origin, an enemy of group 2 in front of it, a friend of group 1 and the player
// far behind; sight comes from the soldier's real perception, turned towards or away from the enemy.
#include "../entity_fixture.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/battle_behaviors.h"
#include "Entity/Behavior/check_behaviors.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/CEntityManager.h"
#include "Entity/CFactory.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AIObjectManager.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/game_variant.h"
#include "fight_fixture.h"
#include "persons/hero_controller.h"
#include "persons/hero_position.h"
#include "web_fixture.h"

#include <cmath>
#include <numbers>

namespace {

// Person indices, used alike for the rig records, for E() and Rpg() and for the Models table.
constexpr int kSoldier = 0, kEnemy = 1, kFriend = 2, kHero = 3;
// Indices of role-play values, passed to GetParam and to the SetParam functions of the RpgAb.
constexpr int kAmmo = 3, kBlockProb = 106, kCloseUnit = 108;
constexpr float kPi = std::numbers::pi_v<float>;

// Behaviours are mostly run by hand through Own() and Update(), so each test sees single
// decisions. The sight of the enemy is chosen with Look(), the presence of attack points with
// Web(), and the passing of time by writing the simulation clock.
class BattleTest : public fight_rig::FightFixture {
protected:
    void SetUp() override
    {
        FightFixture::SetUp();
        m_savedVariant = GameVariant;
        // Lighting is ignored for both weapon groups, because tests run the soldier armed as well
        // as unarmed and sight should depend on direction, distance and walls alone.
        const char* eyes
            = R"(<PerceptionAb><nowpn ignore_lighting="1" /><avtomat ignore_lighting="1" /></PerceptionAb>)";
        Write("soldier.xml", std::string(R"(<soldier group="1"><RpgAb HP="50" />)") + eyes + "</soldier>");
        Write("enemy.xml", R"(<enemy group="2"><RpgAb HP="50" /></enemy>)");
        Write("friend.xml", R"(<friend group="1"><RpgAb HP="50" /></friend>)");
        Write("persons/mhero.xml", R"(<player group="0"><RpgAb HP="100" /></player>)");
        AddRigRecord(kSoldier, "soldier");
        AddRigRecord(kEnemy, "enemy", vector3(0.0f, 0.0f, 600.0f));
        AddRigRecord(kFriend, "friend", vector3(300.0f, 0.0f, 0.0f));
        AddRigHero(kHero, vector3(0.0f, 0.0f, -3000.0f));
        StartFight(kEnemy, vector3(0.0f, 0.0f, 600.0f));
    }
    // The variant, the hero's swing count and yaw, and the controller's entries are globals that
    // would carry over into later tests. EngagedEnemyCount is not among them; the test that uses
    // it resets it itself.
    void TearDown() override
    {
        FightFixture::TearDown();
        GameVariant = m_savedVariant;
        HeroAttackCounter = 0;
        HeroYaw = 0.0f;
        MainHero_Controller.activeActions[14] = 0;
        MainHero_Controller.channelA.anim = 0;
    }
    CPerceptionAb& Eyes() { return *E(kSoldier).GetAbility<CPerceptionAb>(kPerceptionSlot); }
    void PlaceEnemy(const vector3& feet) { fight_rig::PlaceEnemy(kEnemy, feet); }
    // The soldier's head 160 above its feet, looking along +z (or -z when turned), and its late look round.
    void Look(bool turned) { fight_rig::Look(kSoldier, Eyes(), turned); }
    void Arm() { SetBattleState(&E(kSoldier), true); }
    // Sets the owner before Start and returns the behaviour in a unique_ptr, so the end of the
    // scope destroys it and releases what it holds, such as a cover point or the watched target.
    template <class B> std::unique_ptr<B> Own(B* behavior)
    {
        behavior->SetOwner(&E(kSoldier));
        behavior->Start();
        return std::unique_ptr<B>(behavior);
    }
    // The speaker lines posted so far (lower case); the queue is emptied.
    static std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (CEvent* event : GetEventQueue()->Events())
            if (event->type == kSpeakerEvent)
                lines.push_back(static_cast<TSpeakerDesc*>(event->GetData())->line);
        // The whole queue goes, not just the speaker events, so checks on other kinds of events
        // have to come before a call of Lines().
        GetEventQueue()->Clear();
        return lines;
    }
    // Two linked way points in front of the soldier.
    static void Web() { Waypoints = { web_test::MakeWaypoint(0, 100, { 1 }), web_test::MakeWaypoint(0, 300, { 0 }) }; }
    // Which of the way points a behaviour picks is left open; the latest busyUntil shows the
    // reservation either way, and 0 means there is none.
    static float LatestReservation()
    {
        float latest = 0.0f;
        for (const Waypoint& w : Waypoints)
            latest = std::max(latest, w.busyUntil);
        return latest;
    }
    // Only moves the clock. Behaviours notice the time at their next Update or event.
    static void Advance(float seconds) { GetSimClock().time += seconds; }
    int32_t m_savedVariant = 0;
};

TEST_F(BattleTest, ABattleEndsAtOnceWithoutAnEnemyAgainstAnAllyOrADeadEnemy)
{
    struct Case {
        const char* what;
        int enemy; // -1: none
        float enemyHp;
        bool finished;
    } cases[] = {
        { "no enemy", -1, 50.0f, true },
        { "an ally", kFriend, 50.0f, true },
        { "a dead enemy", kEnemy, 0.0f, true },
        { "a living enemy", kEnemy, 50.0f, false },
    };
    Arm();
    Look(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written in every case, so that the zero of the dead enemy does not carry over to the
        // living one.
        Rpg(kEnemy).SetParamFloat(kRpgHP, c.enemyHp);
        auto battle = Own(new CBattleBehavior(c.enemy == -1 ? nullptr : &E(c.enemy)));
        EXPECT_EQ(battle->Update(), c.finished);
        // The battle still names its enemy when it has ended at once; only a battle made without
        // one gives -1.
        EXPECT_EQ(battle->GetEnemyPerson(), c.enemy);
    }
}

TEST_F(BattleTest, SightOfTheEnemyIsToldToTheOthersAndAnArmedSoldierWalksToAReservedAttackPoint)
{
    Web();
    Rpg(kSoldier).SetParamBool(kCloseUnit, false); // a soldier that walks to attack points
    Arm();
    Look(false);
    // A clock that is not at zero shows that the reservation is an absolute time: 10 plus 4
    // seconds gives the 14 checked below.
    GetSimClock().time = 10.0f;
    auto battle = Own(new CBattleBehavior(&E(kEnemy)));
    // The clip is full before the first Update, so the first choice is not spent on a reload.
    EXPECT_EQ(Rpg(kSoldier).GetParam(kAmmo)->intValue, 30);
    EXPECT_FALSE(battle->Update());
    EXPECT_EQ(battle->GetState(), CBattleBehavior::kMove);
    ASSERT_NE(battle->GetMove(), nullptr);
    EXPECT_FLOAT_EQ(LatestReservation(), 14.0f);
    EXPECT_EQ(Eyes().GetTarget(), &E(kEnemy));
    EXPECT_TRUE(Eyes().IsBattleTarget());
    const auto& events = GetEventQueue()->Events();
    // One sighting gives exactly one event. It has the soldier as sender and no target, as it is
    // meant for whoever is within the radius and not for one person.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, kEnemySpotedEvent);
    EXPECT_EQ(events[0]->sender, &E(kSoldier));
    EXPECT_EQ(events[0]->target, nullptr);
    const auto* spotted = static_cast<TEnemySpotedDesc*>(events[0]->GetData());
    EXPECT_EQ(spotted->enemy, &E(kEnemy));
    EXPECT_FLOAT_EQ(spotted->radius, 4000.0f); // EnemySpotedDistance 40 m
    // The pointer `spotted` refers to the data of the queued event, so it is not used after this.
    GetEventQueue()->Clear();
    battle.reset();
    EXPECT_EQ(Eyes().GetTarget(), nullptr); // the battle lets go of the enemy
}

// No way points are set, so there is no attack point, and the turned head keeps the enemy out of
// sight. With neither, the first Update gives up and posts its one line.
TEST_F(BattleTest, WithoutAnAttackPointAnUnseenEnemyIsGivenUp)
{
    Arm();
    Look(true);
    auto battle = Own(new CBattleBehavior(&E(kEnemy)));
    battle->Update();
    EXPECT_EQ(battle->GetState(), CBattleBehavior::kWander);
    EXPECT_EQ(Lines(), std::vector<std::string> { "losttarget" });
}

// The soldier keeps its default kCloseUnit here, where the walking tests switch it off. Only
// variant 4 looks along the line of fire, and only a wall of group 22 blocks it; in the other
// variant the soldier moves even with a clear line.
TEST_F(BattleTest, ACloseUnitOfVariant4ChecksItsLineOfFireInsteadOfMoving)
{
    struct Case {
        const char* what;
        int variant;
        int wallGroup; // -1: no wall
        int state;
    } cases[] = {
        { "variant 4, clear line", 4, -1, CBattleBehavior::kAim },
        { "variant 4, a wall of group 22", 4, 22, CBattleBehavior::kMove },
        { "variant 4, a wall of another group does not count", 4, 0, CBattleBehavior::kAim },
        { "another variant moves", 0, -1, CBattleBehavior::kMove },
    };
    Arm();
    Look(false);
    // If the soldier faced the enemy already, the aim could be over within the one Update and kAim
    // would not be seen.
    Models[kSoldier]->yaw = kPi; // facing away: the aim takes its time
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameVariant = c.variant;
        Web(); // no reservation left from the case before
        phys::Actor* wall = c.wallGroup == -1 ? nullptr : Wall(uint16_t(c.wallGroup));
        auto battle = Own(new CBattleBehavior(&E(kEnemy)));
        battle->Update();
        EXPECT_EQ(battle->GetState(), c.state);
        // Removed within the case, so the wall does not stand in the next one.
        if (wall)
            m_physics.m_scene->releaseActor(*wall);
    }
}

// The turn is scaled by the frame step, so the soldier turns at the same speed at either frame
// rate and only the number of updates differs.
TEST_F(BattleTest, TheAimTurnsAt500DegreesASecondUntilWithin5DegreesThenFires)
{
    GameVariant = 4;
    Arm();
    Look(false);
    for (const float fps : { 30.0f, 60.0f }) {
        SCOPED_TRACE(fps);
        GetSimClock().frameStep = 1.0f / fps;
        Models[kSoldier]->yaw = 0.0f; // facing +x: 90 degrees off the enemy
        auto battle = Own(new CBattleBehavior(&E(kEnemy)));
        int updates = 0;
        // At 30 frames a second an update turns 16.7 degrees, so 85 degrees take 6 updates; at 60
        // it turns 8.3 and needs 11. The limit of 100 only ends the loop should the aim never get
        // there.
        while (battle->GetState() != CBattleBehavior::kFire && updates < 100) {
            EXPECT_FALSE(IsBattleBehaviorFiring(battle.get()));
            battle->Update();
            ++updates;
        }
        EXPECT_TRUE(IsBattleBehaviorFiring(battle.get()));
        // (90 - 5) degrees at 500 per second; the first update chooses to aim and turns already.
        EXPECT_EQ(updates, int(std::ceil(85.0f / (500.0f / fps))));
        // The line is posted once for the whole aim, not once per update. Reading it also empties
        // the queue for the next round.
        EXPECT_EQ(Lines(), std::vector<std::string> { "attackingenemy" });
    }
    // The question may be put to no behaviour at all or to one of another kind; both answer no.
    EXPECT_FALSE(IsBattleBehaviorFiring(nullptr));
    CCheckBehavior check;
    EXPECT_FALSE(IsBattleBehaviorFiring(&check));
}

TEST_F(BattleTest, ABattleAgainstThePlayerCountsAsEngagedUntilItWanders)
{
    Arm();
    Look(true); // the player is far behind and unseen: no attack point, so the soldier gives it up
    // A global count, set to zero first so that the checks do not depend on earlier tests.
    EngagedEnemyCount = 0;
    auto battle = Own(new CBattleBehavior(m_manager->GetPlayer()));
    battle->Update();
    EXPECT_EQ(EngagedEnemyCount, 1u);
    ASSERT_EQ(battle->GetState(), CBattleBehavior::kWander);
    // The Update that ended in wandering still counted. This one starts out wandering and adds
    // nothing.
    battle->Update();
    EXPECT_EQ(EngagedEnemyCount, 1u);
    auto other = Own(new CBattleBehavior(&E(kEnemy)));
    other->Update();
    EXPECT_EQ(EngagedEnemyCount, 1u); // only battles against the player count
    // TearDown does not reset this count, so the test does.
    EngagedEnemyCount = 0;
    GetEventQueue()->Clear();
}

// Each round takes two updates: one that starts a walk and one that ends it after 5.1 seconds
// without progress. The first three failures go back to choosing, and the fourth gives the enemy
// up and posts the line.
TEST_F(BattleTest, FourMovesEndingWithoutSightOfTheEnemyGiveItUp)
{
    Web();
    Arm();
    Look(true);
    auto battle = Own(new CBattleBehavior(&E(kEnemy)));
    for (int move = 1; move <= 4; ++move) {
        SCOPED_TRACE(move);
        battle->Update();
        ASSERT_EQ(battle->GetState(), CBattleBehavior::kMove);
        Advance(5.1f); // the soldier does not get on: the move gives up, and the way points are free again
        battle->Update();
        EXPECT_EQ(battle->GetLostCount(), move);
        EXPECT_EQ(battle->GetState(), move < 4 ? CBattleBehavior::kNothing : CBattleBehavior::kWander);
        EXPECT_EQ(Lines(), move < 4 ? std::vector<std::string> {} : std::vector<std::string> { "losttarget" });
    }
}

// The clip is emptied after Own() has called Start, so the 30 rounds can only come from the
// Update. The value -1 shows that a count below zero is refilled as well.
TEST_F(BattleTest, AnEmptyClipIsRefilledAtTheNextChoice)
{
    Arm();
    Look(true);
    auto battle = Own(new CBattleBehavior(&E(kEnemy)));
    Rpg(kSoldier).SetParamInt(kAmmo, -1);
    battle->Update();
    EXPECT_EQ(Rpg(kSoldier).GetParam(kAmmo)->intValue, 30);
}

// The block is looked at while aiming: the hero swings (action slot 14) at the soldier who faces it.
TEST_F(BattleTest, AMeleeBlowIsBlockedOnlyWhenEveryRuleHolds)
{
    // The defaults describe a blow that gets blocked. Each further case changes one value only, so
    // a failure points at the rule that broke.
    struct Case {
        const char* what;
        float distance = 200.0f;
        int probability = 100;
        int32_t counter = 5;
        float heroYaw = kPi; // the hero looks at the soldier
        bool swinging = true;
        bool taken = true; // the blow's serial was taken
    } cases[] = {
        { "every rule holds" },
        { "just beyond 200", 200.5f, 100, 5, kPi, true, false },
        { "probability 0", 200.0f, 0, 5, kPi, true, false },
        { "no new swing", 200.0f, 100, 0, kPi, true, false },
        { "the hero looks elsewhere", 200.0f, 100, 5, kPi - 0.3f, true, false },
        { "the hero does not swing", 200.0f, 100, 5, kPi, false, false },
    };
    // In variant 4 a soldier with a clear line of fire aims where it stands instead of walking
    // off, and the block is tried while it aims.
    GameVariant = 4;
    Arm();
    // At 500 degrees a second this step turns half a degree per update. The start, 0.17 radians or
    // 9.7 degrees off, needs about ten updates to come within 5 degrees, so both updates below
    // fall into the same aim.
    GetSimClock().frameStep = 0.001f; // the aim lasts a while
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceEnemy(vector3(0.0f, 0.0f, c.distance));
        Look(false);
        // Minus a quarter turn faces the enemy on +z; the extra 0.17 keeps the soldier from firing
        // at once.
        Models[kSoldier]->yaw = -kPi * 0.5f + 0.17f; // about 10 degrees off the enemy
        Rpg(kSoldier).SetParamInt(kBlockProb, c.probability);
        HeroAttackCounter = c.counter;
        HeroYaw = c.heroYaw;
        MainHero_Controller.activeActions[14] = 7;
        // The hero counts as swinging when channel A plays the clip that action slot 14 holds.
        // Clip 8 against the slot's 7 means he is doing something else.
        MainHero_Controller.channelA.anim = c.swinging ? 7 : 8;
        auto battle = Own(new CBattleBehavior(&E(kEnemy)));
        battle->Update();
        ASSERT_EQ(battle->GetState(), CBattleBehavior::kAim);
        // A taken blow leaves the hero's count, 5, as the serial; otherwise it stays at its
        // initial 0. That is also why a count of 0 is no new swing.
        EXPECT_EQ(battle->GetLastMeleeSerial(), c.taken ? 5u : 0u);
        // One try per attack: a later swing during the same aim is not looked at.
        Rpg(kSoldier).SetParamInt(kBlockProb, 100);
        HeroAttackCounter = 9;
        battle->Update();
        // The probability and no-new-swing cases used their try: the new swing is not looked at either.
        EXPECT_EQ(battle->GetLastMeleeSerial(), c.taken ? 5u : 0u);
    }
}

// Being consumed and being acted on are separate. Noise from the battle's own enemy is consumed
// even when it is too far away to hear, but only a heard one moves the position; a friend's noise
// is left for others.
TEST_F(BattleTest, NoisesOfTheUnseenEnemyMoveTheLastKnownPosition)
{
    Arm();
    Look(true);
    struct Case {
        const char* what;
        int sender;
        int type;
        vector3 point;
        bool consumed;
        bool moved;
    } cases[] = {
        { "the enemy's shot", kEnemy, kSoundEvent, { 0, 0, 900 }, true, true },
        { "the enemy's danger", kEnemy, kDangerousEvent, { 0, 0, 900 }, true, true },
        { "too far to hear", kEnemy, kSoundEvent, { 0, 0, 5000 }, true, false },
        { "a friend's noise", kFriend, kSoundEvent, { 0, 0, 900 }, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new battle for each case, so the last known position starts again from the enemy's z
        // of 600.
        auto battle = Own(new CBattleBehavior(&E(kEnemy)));
        CSoundEvent event;
        // The danger event reuses the sound event's data and differs only in its type.
        event.type = c.type;
        event.sender = &E(c.sender);
        event.data.position = c.point;
        event.data.radius = 100.0f;
        EXPECT_EQ(battle->OnEvent(&event), c.consumed);
        EXPECT_FLOAT_EQ(battle->GetLastKnownPosition().z, c.moved ? c.point.z : 600.0f);
    }
}

// The hero's swing count serves as the serial of a blow, so several hits from one swing are
// answered once.
TEST_F(BattleTest, AHitFromThePlayerIsReactedToOncePerSwing)
{
    Arm();
    auto battle = Own(new CBattleBehavior(&E(kEnemy)));
    CSufferEvent hit;
    hit.sender = m_manager->GetPlayer();
    hit.data.react = 4;
    HeroAttackCounter = 3;
    EXPECT_FALSE(battle->OnEvent(&hit)); // never consumed
    EXPECT_EQ(battle->GetLastMeleeSerial(), 3u);
    // A count below the serial already taken, 2 after 3, is treated as an old swing.
    HeroAttackCounter = 2;
    battle->OnEvent(&hit);
    EXPECT_EQ(battle->GetLastMeleeSerial(), 3u);
    hit.sender = &E(kEnemy); // others' blows do not use the hero's count
    HeroAttackCounter = 7;
    battle->OnEvent(&hit);
    EXPECT_EQ(battle->GetLastMeleeSerial(), 3u);
}

// The ability holds the battle here, since it is the ability that decides whether a new behaviour
// replaces the current one or is merged into it. The same object stays current, its walk goes on
// and only the enemy is another.
TEST_F(BattleTest, ANewerBattleOnlyChangesTheEnemy)
{
    Web();
    Rpg(kSoldier).SetParamBool(kCloseUnit, false); // a soldier that walks to attack points
    Arm();
    Look(false);
    auto* holder = E(kSoldier).GetAbility<CBehaviorAb>(kBehaviorSlot);
    auto* battle = new CBattleBehavior(&E(kEnemy));
    holder->SetCurrentBehavior(battle);
    battle->Update();
    ASSERT_EQ(battle->GetState(), CBattleBehavior::kMove);
    holder->SetNextBehavior(CreateBattleBehavior(&E(kFriend)));
    EXPECT_EQ(holder->GetCurrent(), battle);
    EXPECT_EQ(battle->GetEnemy(), &E(kFriend));
    EXPECT_EQ(battle->GetState(), CBattleBehavior::kMove);
    GetEventQueue()->Clear();
}

// Going from armed to unarmed and back covers both directions of the change.
TEST_F(BattleTest, TheBattleStateArmsOrDisarmsAndDropsTheWatchedTarget)
{
    for (const bool armed : { true, false, true }) {
        // Set again in each round; otherwise there would be no target left for the second and
        // third change to drop.
        Eyes().SetTarget(&E(kEnemy));
        SetBattleState(&E(kSoldier), armed);
        EXPECT_EQ(Rpg(kSoldier).IsArmed(), armed);
        EXPECT_EQ(Rpg(kSoldier).GetWeaponGroup(), armed ? "avtomat" : "nowpn");
        EXPECT_EQ(Eyes().GetTarget(), nullptr);
    }
    SetBattleState(nullptr, true); // nothing to do
}

// The behaviour holds the cover only for its own lifetime, so the inner block ends it before the
// point is checked to be free again.
TEST_F(BattleTest, ACoverPointIsBusyWhileItsCoverBehaviourLives)
{
    auto* cover = new SpecAIObject(AIObjectType::CoverPoint);
    cover->SetName("wall_left");
    cover->SetPosition(vector3(0.0f, 0.0f, 300.0f));
    m_objects.Register(cover);
    auto* door = new SpecAIObject(AIObjectType::Door);
    m_objects.Register(door);
    CBattleBehavior::TCoverQuery query;
    query.cover = cover;
    {
        auto hide = Own(new CCoverBehavior(&E(kEnemy), query));
        EXPECT_TRUE(cover->IsBusy());
        EXPECT_EQ(hide->GetCoverPointId(), cover->GetId());
        // The cover is still registered under its id, so relinking finds the same point.
        hide->Relink(&E(kSoldier));
        EXPECT_EQ(hide->GetCoverPoint(), cover);
    }
    EXPECT_FALSE(cover->IsBusy());
    // A saved cover id that now names another kind of object leaves the behaviour without cover point.
    CBattleBehavior::TCoverQuery other;
    other.cover = cover;
    CCoverBehavior hide(&E(kEnemy), other);
    cover->SetId(door->GetId());
    hide.Relink(&E(kSoldier));
    EXPECT_EQ(hide.GetCoverPoint(), nullptr);
    EXPECT_EQ(hide.GetCoverPointId(), -1);
    // The level's objects may go first: the behaviour then leaves them alone.
    CBattleBehavior::TCoverQuery last;
    // The cover's id was changed above, so the door serves as the object that disappears; the
    // constructor takes it although it is no cover point.
    last.cover = door;
    auto lingering = std::make_unique<CCoverBehavior>(&E(kEnemy), last);
    m_objects.Clear();
    // There is no value to check here: the destructor simply has to run after the objects are gone
    // without reaching for them.
    lingering.reset();
}

// The point is 5 units from the soldier, so the first Update already has it in cover. The second
// finds no clip to play and ends, and as the point was reached it is not reported as out of reach.
TEST_F(BattleTest, ACoverWithoutClipsOrSectorsIsTakenThenLeft)
{
    auto* cover = new SpecAIObject(AIObjectType::CoverPoint);
    cover->SetPosition(vector3(0.0f, 0.0f, 5.0f)); // where the soldier stands, give or take
    m_objects.Register(cover);
    CBattleBehavior::TCoverQuery query;
    query.cover = cover;
    auto hide = Own(new CCoverBehavior(&E(kEnemy), query));
    EXPECT_FALSE(hide->Update());
    EXPECT_TRUE(hide->IsInCover());
    EXPECT_TRUE(hide->Update()); // nothing to attack with and no way out to play: done
    EXPECT_FALSE(hide->IsUnreached());
}

// No way points are set, so a point 5000 away cannot be walked to. The unreached flag tells this
// end apart from the one in a cover that was reached.
TEST_F(BattleTest, TheCoverBehaviourEndsWithItsEnemyAndWhenTheCoverIsOutOfReach)
{
    auto* cover = new SpecAIObject(AIObjectType::CoverPoint);
    cover->SetPosition(vector3(0.0f, 0.0f, 5000.0f)); // no way there: the walk ends at once
    m_objects.Register(cover);
    CBattleBehavior::TCoverQuery query;
    query.cover = cover;
    auto hide = Own(new CCoverBehavior(&E(kEnemy), query));
    EXPECT_TRUE(hide->Update());
    EXPECT_TRUE(hide->IsUnreached()); // the battle leaves this cover point alone for a while
    auto noEnemy = Own(new CCoverBehavior(nullptr, query));
    EXPECT_TRUE(noEnemy->Update());
    // Death is set through the model's flag here, where the battle test uses zero hit points.
    Models[kEnemy]->isDead = 1;
    auto deadEnemy = Own(new CCoverBehavior(&E(kEnemy), query));
    EXPECT_TRUE(deadEnemy->Update());
}

// These four need no arguments when made by key. The cover behaviour is built directly instead
// and, without a cover point, reports -1 as its id.
TEST_F(BattleTest, TheFactoryKeysMakeTheFightingAndReactingBehaviours)
{
    struct Case {
        const char* key;
        int type;
        const char* className;
    } cases[] = {
        { "Battle", kBattleBehaviorType, "CBattleBehavior" },
        { "Check", kCheckBehaviorType, "CCheckBehavior" },
        { "Fear", kFearBehaviorType, "CFearBehavior" },
        { "FoundCorpse", kFoundCorpseBehaviorType, "CFoundCorpseBehavior" },
    };
    for (const Case& c : cases) {
        std::unique_ptr<CBehavior> b(GetBehaviorFactory().Create(c.key, nullptr));
        ASSERT_NE(b, nullptr) << c.key;
        EXPECT_EQ(b->GetType(), c.type) << c.key;
        EXPECT_EQ(b->GetClassName(), c.className) << c.key;
        EXPECT_TRUE(b->IsInterruptible()) << c.key;
    }
    CCoverBehavior cover;
    EXPECT_EQ(cover.GetType(), kCoverBehaviorType);
    EXPECT_EQ(cover.GetCoverPointId(), -1);
}

// Three ways a check can begin: with way points it walks, without them it searches on the spot,
// and without role-play values it stays undecided but does not end.
TEST_F(BattleTest, ACheckWalksNearItsPointOrSearchesWhereItStands)
{
    GetSimClock().time = 3.0f;
    {
        Web();
        auto check = Own(new CCheckBehavior(vector3(0.0f, 0.0f, 300.0f)));
        EXPECT_FALSE(check->Update());
        EXPECT_EQ(check->GetState(), CCheckBehavior::kMove);
        ASSERT_NE(check->GetMove(), nullptr);
        EXPECT_FLOAT_EQ(check->GetMove()->GetTolerance(), 100.0f);
        // The check reserves its way point for 5 seconds, from the clock's 3 to 8.
        EXPECT_FLOAT_EQ(LatestReservation(), 8.0f);
        EXPECT_TRUE(Lines().empty());
    }
    {
        Waypoints.clear();
        auto check = Own(new CCheckBehavior(vector3(0.0f, 0.0f, 300.0f)));
        check->Update();
        EXPECT_EQ(check->GetState(), CCheckBehavior::kToStay); // no search clip: the weapon goes away
        const std::vector<std::string> lines = Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "searchtarget");
    }
    {
        // Has to be the last block, because the soldier does not get its ability back.
        E(kSoldier).DeleteAbility(kRpgSlot); // no way-point search without role-play values: no progress
        auto check = Own(new CCheckBehavior(vector3(0.0f, 0.0f, 300.0f)));
        EXPECT_FALSE(check->Update());
        EXPECT_EQ(check->GetState(), CCheckBehavior::kNothing);
        EXPECT_TRUE(Lines().empty());
    }
}

// A noise is followed only when two seconds have passed since the last one that was. At 2.5 only
// 0.4 seconds have gone by since 2.1, so it is ignored; at 4.6 it is 2.5 seconds and the check
// follows.
TEST_F(BattleTest, ACheckThatKeepsHearingNoisesReplansAtMostEveryTwoSeconds)
{
    Web();
    auto check = Own(new CCheckBehavior(vector3(0.0f, 0.0f, 300.0f)));
    check->Update();
    ASSERT_EQ(check->GetState(), CCheckBehavior::kMove);
    struct Step {
        float time;
        bool follows;
    } steps[] = { { 0.5f, false }, { 2.1f, true }, { 2.5f, false }, { 4.6f, true } };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.time);
        GetSimClock().time = step.time;
        CSoundEvent noise;
        // The position depends on the time, so every noise lies somewhere else and an ignored one
        // cannot pass for a followed one.
        noise.data.position = vector3(0.0f, 0.0f, 200.0f + step.time);
        noise.data.radius = 100.0f;
        const float before = check->GetPoint().z;
        EXPECT_FALSE(check->OnEvent(&noise)); // never consumed
        EXPECT_FLOAT_EQ(check->GetPoint().z, step.follows ? noise.data.position.z : before);
    }
    // Merging is not bound to the two seconds: the new point is taken although the check followed
    // a noise at this very moment.
    check->Merge(new CCheckBehavior(vector3(0.0f, 0.0f, 777.0f)));
    EXPECT_FLOAT_EQ(check->GetPoint().z, 777.0f);
}

// The sighting at 5.0 sets the end to 15.0, which the steps at 14.9 and 15.1 bracket. Without it
// the fear would have been over by 14.9.
TEST_F(BattleTest, AFearEndsTenSecondsAfterItLastSawWhatItFears)
{
    Look(false);
    auto fear = Own(new CFearBehavior(&E(kEnemy)));
    EXPECT_FALSE(fear->Update()); // no hiding place: cowers where it stands
    EXPECT_EQ(fear->GetState(), CFearBehavior::kCower);
    EXPECT_EQ(Lines(), (std::vector<std::string> { "fear", "fear" }));
    struct Step {
        float time;
        bool seen;
        bool finished;
    } steps[] = { { 5.0f, true, false }, { 14.9f, false, false }, { 15.1f, false, true } };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.time);
        GetSimClock().time = step.time;
        // Look takes whether the head is turned away, the opposite of seeing the enemy, who stands
        // on +z.
        Look(!step.seen);
        EXPECT_EQ(fear->Update(), step.finished);
    }
    GetEventQueue()->Clear();
}

// The noise at 9.0 moves the end to 19.0, bracketed by 18.9 and 19.1. It is consumed only while
// the soldier cowers, so the same noise before the first Update is turned down.
TEST_F(BattleTest, AFearWithoutSourceFearsThePlayerAndANoiseWhileCoweringStartsItAgain)
{
    auto fear = Own(new CFearBehavior());
    CSoundEvent noise;
    noise.data.position = vector3(0.0f, 0.0f, 100.0f);
    noise.data.radius = 100.0f;
    EXPECT_FALSE(fear->OnEvent(&noise)); // not cowering yet
    fear->Update();
    EXPECT_EQ(fear->GetFeared(), m_manager->GetPlayer());
    // Empties the queue, so the next check counts only the lines that the noise brings about.
    Lines();
    GetSimClock().time = 9.0f;
    EXPECT_TRUE(fear->OnEvent(&noise));
    EXPECT_EQ(Lines(), (std::vector<std::string> { "fear", "fear" }));
    GetSimClock().time = 18.9f; // the noise restarted the ten seconds
    EXPECT_FALSE(fear->Update());
    noise.data.position = vector3(0.0f, 0.0f, 5000.0f); // out of hearing
    // Had this unheard noise restarted the time as well, the fear would not end at 19.1.
    EXPECT_FALSE(fear->OnEvent(&noise));
    GetSimClock().time = 19.1f;
    EXPECT_TRUE(fear->Update());
    GetEventQueue()->Clear();
}

// The alarm goes out at either distance; only the clip depends on it. 300 itself still plays,
// 300.5 goes on to wandering.
TEST_F(BattleTest, AFoundCorpseAlarmsTheOthersAndPlaysOnlyWithin300)
{
    for (const float distance : { 300.0f, 300.5f }) {
        SCOPED_TRACE(distance);
        // Facing +x with the corpse on +z, the soldier has a quarter turn to make, so the yaw
        // checked at the end shows that it really turned.
        Models[kSoldier]->yaw = 0.0f;
        auto corpse = Own(new CFoundCorpseBehavior(vector3(0.0f, 0.0f, distance)));
        // Runs until the state reaches kPlay or one numbered above it; the limit of 100 keeps a
        // stuck behaviour from hanging the test.
        for (int i = 0; i < 100 && corpse->GetState() < CFoundCorpseBehavior::kPlay; ++i)
            corpse->Update();
        EXPECT_EQ(corpse->GetState(), distance <= 300.0f ? CFoundCorpseBehavior::kPlay : CFoundCorpseBehavior::kWander);
        int alarms = 0;
        for (CEvent* event : GetEventQueue()->Events()) {
            // Other events may be in the queue too, and the cast below is valid for this type
            // only.
            if (event->type != kWanderEvent)
                continue;
            ++alarms;
            EXPECT_EQ(event->sender, &E(kSoldier));
            EXPECT_EQ(event->target, nullptr);
            EXPECT_FLOAT_EQ(static_cast<TWanderDesc*>(event->GetData())->radius, 2000.0f);
        }
        // However many updates the loop took, the alarm is raised once.
        EXPECT_EQ(alarms, 1);
        // Without turning clips the soldier faces the corpse at once.
        EXPECT_NEAR(std::remainder(Models[kSoldier]->yaw + kPi * 0.5f, 2.0f * kPi), 0.0f, 1e-4f);
        // The next distance counts its alarms from an empty queue.
        GetEventQueue()->Clear();
    }
}

} // namespace
