// The stay, to-stay, search, wander and poison behaviours, and the animation, hit, strangling and knock-down
// behaviours, on small way-point webs with a soldier (slot 1) and the hero (slot 0) held by an entity manager.
// No clips play here: the end of a clip is the person's channel flag, which the tests raise by hand.
#include "../entity_fixture.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/animation_behaviors.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/calm_behaviors.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/CFactory.h"
#include "Entity/EventQueue.h"
#include "scoped_test_log.h"
#include "web_fixture.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using web_test::MakeWaypoint;

// Drives each behaviour by hand: a test builds it, Own gives it the soldier's entity and starts
// it, and Update is then called while the test moves the person, the clock and the clip flag
// between calls. Results are read back from the behaviour's state, the soldier's abilities and the
// global event queue, where spoken lines and damage wait undelivered. Most state lives in globals
// (Models, Waypoints, the clock, the queue), so a test has to set what it depends on before Own,
// because several behaviours already act in Start.
class CalmTest : public web_test::WebFixture {
protected:
    void SetUp() override
    {
        WebFixture::SetUp();
        m_hero = entity_test::MakePerson("persons/hero.per", 5000.0f);
        m_hero->relationClass = 0;
        m_soldier = entity_test::MakePerson("persons/soldier.per");
        // Models holds plain pointers while the unique_ptr members own the persons, so these slots
        // are valid only as long as the fixture is.
        Models[0] = m_hero.get();
        Models[1] = m_soldier.get();
        PersonCount = 2;
        MainHeroIndex = 0;
        // The slots, the count and the hero's index are filled in first: the manager is sized by
        // PersonCount and attached to the records in Models.
        m_manager = std::make_unique<CEntityManager>(PersonCount);
        m_manager->Attach(Models);
        // The queue is global. Anything left in it from attaching or from an earlier test would
        // show up in the checks on Lines and on the queue's size.
        GetEventQueue()->Clear();
    }
    void TearDown() override
    {
        // The manager goes while the person records it was attached to still exist. The queue is
        // emptied next, because its events carry plain sender and target pointers to the manager's
        // entities.
        m_manager.reset();
        GetEventQueue()->Clear();
        WebFixture::TearDown();
    }
    Person& P() { return *m_soldier; }
    CEntity* E() { return m_manager->GetEntity(1); }
    CRpgAb* Rpg() { return E()->GetAbility<CRpgAb>(kRpgSlot); }
    // Moves the clock's time and leaves frameStep alone: timers see the jump, while code that sums
    // frame steps sees nothing.
    static void Advance(float seconds) { GetSimClock().time += seconds; }
    // The soldier's clip reaches its end.
    void ClipEnds() { P().channels[kChannelB].finished = 1; }
    // The speaker lines queued so far, in order.
    static std::vector<std::string> Lines()
    {
        // Returns copies of the texts, so the result stays usable after the queue is cleared. The
        // cast of the payload is valid only behind the check of the event's type.
        std::vector<std::string> lines;
        for (CEvent* e : GetEventQueue()->Events())
            if (e->type == kSpeakerEvent)
                lines.push_back(static_cast<const TSpeakerDesc*>(e->GetData())->line);
        return lines;
    }
    // The owner is set before Start, because Start may already reach for the entity's abilities,
    // as the strangling does when it lowers the health. The behaviour is not handed to the
    // entity's holder: the test keeps ownership and makes all the Update calls itself.
    template <class T> void Own(T& behavior)
    {
        behavior.SetOwner(E());
        behavior.Start();
    }
    // A line of way points along x: 0, 1000, 2000 ... linked to their neighbours.
    static void Corridor(int count)
    {
        // Replaces the whole web. The links are indexes into Waypoints: Corridor(3) gives points
        // at 0, 1000 and 2000 with the links {1}, {0, 2} and {1}.
        Waypoints.clear();
        for (int i = 0; i < count; ++i) {
            std::vector<int32_t> links;
            if (i > 0)
                links.push_back(i - 1);
            if (i + 1 < count)
                links.push_back(i + 1);
            Waypoints.push_back(MakeWaypoint(1000.0f * float(i), 0.0f, links));
        }
    }

    entity_test::DataFolder m_data;
    std::unique_ptr<Person> m_hero;
    std::unique_ptr<Person> m_soldier;
    // Declared after the persons, so that it is destroyed before them even if TearDown has not
    // reset it.
    std::unique_ptr<CEntityManager> m_manager;
};

TEST_F(CalmTest, FactoryKeysMakeTheirClassesWithTheirTypeIds)
{
    // The type ids are written out as numbers, so renumbering a behaviour's constant fails here
    // instead of passing unnoticed.
    struct Case {
        const char* key;
        int type;
        const char* className;
        bool interruptible;
    };
    const Case cases[] = {
        { "Stay", 1, "CStayBehavior", true },
        { "Search", 7, "CSearchBehavior", true },
        { "ToStay", 8, "CToStayBehavior", true },
        { "Animation", 9, "CAnimationBehavior", true },
        { "AnimationSuffer", 10, "CAnimationSufferBehavior", true },
        { "Wander", 11, "CWanderBehavior", true },
        { "Poison", 21, "CPoisonBehavior", true },
        { "Asphyxiate", 28, "CAsphyxiateBehavior", false },
        { "CriticalDamage", 29, "CCriticalDamageBehavior", false },
    };
    for (const Case& c : cases) {
        // The factory hands back a plain pointer that the caller has to delete. The ASSERT that
        // follows leaves the test before a null result could be dereferenced.
        std::unique_ptr<CBehavior> b(GetBehaviorFactory().Create(c.key, nullptr));
        ASSERT_NE(b, nullptr) << c.key;
        EXPECT_EQ(b->GetType(), c.type) << c.key;
        EXPECT_EQ(b->GetClassName(), c.className) << c.key;
        EXPECT_EQ(b->IsInterruptible(), c.interruptible) << c.key;
    }
    std::unique_ptr<CBehavior> toStay(GetBehaviorFactory().Create("ToStay", nullptr));
    EXPECT_EQ(static_cast<CToStayBehavior*>(toStay.get())->GetGroupName(), "nowpn");
}

// Looks at the stay from two sides: the entity's own holder comes up with one as its default, and
// one driven directly goes on for as long as it has an owner.
TEST_F(CalmTest, AnEntityWithoutDefaultStaysForeverWhileItHasAPerson)
{
    auto* holder = E()->GetAbility<CBehaviorAb>(kBehaviorSlot);
    holder->Update();
    ASSERT_NE(holder->GetDefault(), nullptr);
    EXPECT_EQ(holder->GetDefault()->GetType(), kStayBehaviorType);
    CStayBehavior stay;
    Own(stay);
    // The second and third rounds start after the clip flag was raised, so a stay that took the
    // end of its clip for its own end would return true there.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(stay.Update());
        ClipEnds(); // the loop starts again
    }
    // No owner is set here: Update has to report that it is finished instead of reaching for a
    // person.
    CStayBehavior orphan;
    EXPECT_TRUE(orphan.Update());
}

// The rig's soldier has no clips for drawing and holstering: the stance changes at once instead of waiting for
// the end of a loop that never ends.
TEST_F(CalmTest, ToStaySwitchesTheStanceAtOnceWithoutAClip)
{
    struct Case {
        const char* group;
        bool armed;
        int state; // after the first update; -1: finished at once
        const char* groupAfter;
        bool armedAfter;
    };
    // The first two rows ask for the stance the soldier already has. The third draws and the
    // fourth holsters, and both have to change the weapon group and the armed flag together within
    // the one update.
    const Case cases[] = {
        { "nowpn", false, -1, "nowpn", false },
        { "avtomat", true, -1, "avtomat", true },
        { "avtomat", false, -1, "avtomat", true },
        { "nowpn", true, -1, "nowpn", false },
    };
    for (const Case& c : cases) {
        // The starting group follows from the armed flag, so the two agree before the behaviour
        // runs. Row three starts as "nowpn" and unarmed and ends as "avtomat" and armed.
        Rpg()->SetWeaponGroup(c.armed ? "avtomat" : "nowpn");
        Rpg()->SetArmed(c.armed);
        P().channels[kChannelB].finished = 0;
        CToStayBehavior toStay(c.group);
        Own(toStay);
        const bool done = toStay.Update();
        EXPECT_EQ(done, c.state == -1) << c.group << c.armed;
        if (!done) {
            EXPECT_EQ(toStay.GetState(), c.state);
            EXPECT_FALSE(toStay.Update()) << "the transition clip has not ended";
            ClipEnds();
            EXPECT_TRUE(toStay.Update());
        }
        EXPECT_EQ(Rpg()->GetWeaponGroup(), c.groupAfter) << c.group << c.armed;
        EXPECT_EQ(Rpg()->IsArmed(), c.armedAfter) << c.group << c.armed;
    }
    // Without this ability there is no stance to change, so the to-stay has to finish at once; a
    // behaviour that waits for its end would hang otherwise.
    E()->DeleteAbility(kRpgSlot);
    CToStayBehavior bare("avtomat");
    Own(bare);
    EXPECT_TRUE(bare.Update());
}

// Follows one search through kDraw, kMove and kWander, then merges two newer requests into it, one
// while it wanders and one while it walks.
TEST_F(CalmTest, ASearchDrawsTheWeaponWalksToTheWayPointNearestThePointLooksAndWanders)
{
    Corridor(4);
    Rpg()->SetArmed(true); // drawing is skipped
    // The nearest way point is number 2 at x = 2000, about 316 away; number 3 at x = 3000 is about
    // 949 away.
    CSearchBehavior search(vector3(2100.0f, 0.0f, 300.0f));
    Own(search);
    // Even with the weapon already out, the first update stays in kDraw. The way point is chosen
    // and the walk made in the second.
    EXPECT_FALSE(search.Update());
    EXPECT_EQ(search.GetState(), CSearchBehavior::kDraw);
    EXPECT_FALSE(search.Update());
    ASSERT_EQ(search.GetState(), CSearchBehavior::kMove);
    ASSERT_NE(search.GetMove(), nullptr);
    EXPECT_FLOAT_EQ(search.GetMove()->GetTarget().x, 2000.0f);
    EXPECT_FLOAT_EQ(search.GetMove()->GetTolerance(), CSearchBehavior::kArrival);
    // The clock has not been moved in this test, so the time at which the reservation ends equals
    // its bare length.
    EXPECT_FLOAT_EQ(Waypoints[2].busyUntil, kWayPointReservation);

    // The walk ends 200 short of the way point: the soldier says so, has no search clip and wanders.
    P().position = vector3(1850.0f, 0.0f, 0.0f);
    // At 1850 the soldier is 150 from the way point at 2000, which already counts as arrived.
    EXPECT_FALSE(search.Update());
    EXPECT_EQ(search.GetState(), CSearchBehavior::kWander);
    ASSERT_NE(search.GetWander(), nullptr);
    // The wandering is centred on the point that was asked for, x = 2100, and not on the way point
    // at 2000 where the walk ended.
    EXPECT_FLOAT_EQ(search.GetWander()->GetCentre().x, 2100.0f);
    EXPECT_EQ(Lines(), std::vector<std::string> { "searchtarget" });

    // A new request while wandering heads for the new point.
    search.Merge(new CSearchBehavior(vector3(0.0f, 0.0f, -100.0f)));
    // Merge itself changes the state, with no Update in between. The test does not delete the
    // behaviour it passed in, so Merge has to take it over.
    EXPECT_EQ(search.GetState(), CSearchBehavior::kMove);
    EXPECT_FLOAT_EQ(search.GetMove()->GetTarget().x, 0.0f);
    // And while walking, the walk takes the newer point.
    search.Merge(new CSearchBehavior(vector3(1000.0f, 0.0f, 0.0f)));
    EXPECT_EQ(search.GetState(), CSearchBehavior::kMove);
    EXPECT_FLOAT_EQ(search.GetMove()->GetTarget().x, 1000.0f);
    // Retargeting a running walk must keep the arrival distance as well as replace the goal.
    EXPECT_FLOAT_EQ(search.GetMove()->GetTolerance(), CSearchBehavior::kArrival);
}

TEST_F(CalmTest, ASearchWithoutWayPointsWandersAtOnceAndWithoutParametersWaits)
{
    Rpg()->SetArmed(true);
    CSearchBehavior search(vector3(500.0f, 0.0f, 0.0f));
    Own(search);
    // The first update gets past the drawing. The second finds no way point to walk to and goes
    // straight to wandering around the point.
    search.Update();
    search.Update();
    EXPECT_EQ(search.GetState(), CSearchBehavior::kWander);

    E()->DeleteAbility(kRpgSlot);
    CSearchBehavior stuck(vector3(500.0f, 0.0f, 0.0f));
    Own(stuck);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(stuck.Update());
    EXPECT_EQ(stuck.GetState(), CSearchBehavior::kDraw); // the to-stay finished; the way-point search waits
    EXPECT_EQ(stuck.GetMove(), nullptr);
}

TEST_F(CalmTest, AWanderLooksAroundUntilItsTimeRunsOutThenSaysNothingFoundAndHolsters)
{
    Corridor(3);
    // Set before Own, because the timer already has its duration when Own returns.
    Rpg()->SetParamFloat(FindRpgParam("NPC_WanderTime"), 10.0f);
    Rpg()->SetArmed(true);
    Rpg()->SetWeaponGroup("avtomat");
    CWanderBehavior wander(vector3(1000.0f, 0.0f, 0.0f));
    Own(wander);
    EXPECT_FLOAT_EQ(wander.GetTimer().duration, 10.0f);
    EXPECT_FALSE(wander.Update());
    ASSERT_EQ(wander.GetState(), CWanderBehavior::kMove);
    ASSERT_NE(wander.GetMove(), nullptr);
    // Nothing moves the person in this test, so an arrival is made by putting him on the target.
    P().position = wander.GetMove()->GetTarget(); // arrives
    Advance(9.9f);
    EXPECT_FALSE(wander.Update());
    EXPECT_EQ(wander.GetState(), CWanderBehavior::kChoose); // no look-around clip
    EXPECT_FALSE(wander.Update());
    EXPECT_EQ(wander.GetState(), CWanderBehavior::kMove); // time left: the next point
    P().position = wander.GetMove()->GetTarget();
    // Brings the clock to 10.1 s, just past the 10 s allowed; at 9.9 s the wander still went on to
    // another point.
    Advance(0.2f);
    // This update ends the second walk. The expired time takes effect in the next one, when a new
    // point would have been chosen.
    EXPECT_FALSE(wander.Update());
    EXPECT_FALSE(wander.Update()); // time is up
    EXPECT_EQ(wander.GetState(), CWanderBehavior::kHolster);
    // Two points were walked to, so "wondering" is queued twice, and "nothingfound" follows once
    // when the time is up.
    EXPECT_EQ(Lines(), (std::vector<std::string> { "wondering", "wondering", "nothingfound" }));
    // No holstering clip either: the weapon goes away at once.
    EXPECT_TRUE(wander.Update());
    EXPECT_FALSE(Rpg()->IsArmed());
    EXPECT_EQ(Rpg()->GetWeaponGroup(), "nowpn");
}

TEST_F(CalmTest, AWanderingSoldierHearsOtherTeamsWithinReachAndSwallowsTheirNoises)
{
    E()->SetGroup(2);
    CEntity* hero = m_manager->GetPlayer();
    struct Case {
        int type;
        int senderGroup;
        float distance; // from the soldier, along z
        float radius;
        bool consumed;
        const char* line; // "" none; the centre moves only when one is said
    };
    // Reach is 200 plus the radius, the limit included: 500 is heard with radius 300 and 200 with
    // radius 0, but 200.5 is not. A noise out of reach is still consumed without an answer, while
    // a team-mate's noise and other kinds of event are left for someone else.
    const Case cases[] = {
        { kSoundEvent, 3, 500.0f, 300.0f, true, "undangerous" },
        { kDangerousEvent, 3, 200.0f, 0.0f, true, "dangerous" }, // hears 2 m plus the radius
        { kSoundEvent, 3, 200.5f, 0.0f, true, "" },
        { kSoundEvent, 2, 10.0f, 300.0f, false, "" }, // a team-mate
        { kWanderEvent, 3, 10.0f, 0.0f, false, "" },
    };
    for (const Case& c : cases) {
        GetEventQueue()->Clear();
        // The centre starts with z = 0, so an unchanged z shows that the noise did not move it,
        // and a heard noise shows as its own distance.
        CWanderBehavior wander(vector3(-700.0f, 0.0f, 0.0f));
        Own(wander);
        // One sender serves all the rows: changing the hero's group makes him an opponent of the
        // soldier's group 2 or a team-mate.
        hero->SetGroup(c.senderGroup);
        CSoundEvent sound;
        sound.type = c.type; // the payload layout is shared by both noise kinds
        sound.sender = hero;
        sound.data.position = vector3(0.0f, 0.0f, c.distance);
        sound.data.radius = c.radius;
        EXPECT_EQ(wander.OnEvent(&sound), c.consumed) << c.distance;
        const bool said = *c.line != 0;
        EXPECT_EQ(Lines(), said ? std::vector<std::string> { c.line } : std::vector<std::string> {}) << c.distance;
        EXPECT_FLOAT_EQ(wander.GetCentre().z, said ? c.distance : 0.0f) << c.distance;
    }
}

TEST_F(CalmTest, APoisonedSoldierLosesHisBrainsDuringTheClipAndIsKilledByThePlayer)
{
    // The pointer is kept across the whole test, because the brains are switched off and on again
    // and not deleted.
    CAbility* brains = E()->GetAbility(kBrainSlot);
    ASSERT_NE(brains, nullptr);
    CPoisonBehavior poison;
    Own(poison);
    EXPECT_FALSE(poison.Update());
    EXPECT_FALSE(brains->IsEnabled());
    // The clip flag is still down, so this update only waits: the brains stay off and no damage is
    // queued yet.
    EXPECT_FALSE(poison.Update());
    EXPECT_EQ(GetEventQueue()->Size(), 0u);
    ClipEnds();
    EXPECT_TRUE(poison.Update());
    EXPECT_TRUE(brains->IsEnabled());
    ASSERT_EQ(GetEventQueue()->Size(), 1u);
    // The damage is queued and not yet delivered, so it can be read here before anything has
    // handled it. Its sender is the player, who is thereby named as the source of the kill.
    CEvent* damage = GetEventQueue()->Events().front();
    EXPECT_EQ(damage->type, kDamageEvent);
    EXPECT_EQ(damage->sender, m_manager->GetPlayer());
    EXPECT_EQ(damage->target, E());
    const auto* desc = static_cast<const TDamageDesc*>(damage->GetData());
    // The amount is far above any health these tests give a person.
    EXPECT_FLOAT_EQ(desc->amount, 1.0e10f);
    EXPECT_FLOAT_EQ(desc->amount2, 0.0f);
    EXPECT_EQ(desc->damageKind, 3);
    EXPECT_EQ(desc->hitPart, 0xFFFFFFFFu);
}

TEST_F(CalmTest, AnAnimationByNumberEndsWithItsClipAGroupNever)
{
    // Built without arguments, the behaviour plays by number, and for that kind the end of the
    // clip is the end of the behaviour.
    auto numbered = std::unique_ptr<CBehavior>(GetBehaviorFactory().Create("Animation", nullptr));
    Own(*numbered);
    EXPECT_FALSE(numbered->Update());
    ClipEnds();
    EXPECT_TRUE(numbered->Update());

    // The soldier's mapping has no such group: every play says so and plays nothing.
    ScopedTestLog log;
    // Lowers the flag that the numbered animation left raised, so that the group does not begin
    // with a clip end that belongs to the other behaviour.
    P().channels[kChannelB].finished = 0;
    CAnimationBehavior group(std::string("nowpn/idle"));
    Own(group);
    EXPECT_EQ(group.GetAnimation(), -1);
    for (int i = 0; i < 3; ++i) {
        ClipEnds();
        EXPECT_FALSE(group.Update());
    }
    const std::string text = log.Text();
    const std::string line = "CAnimationBehavior ~ invalid xml path ( nowpn/idle | " + E()->GetName() + " )";
    size_t plays = 0;
    // Each search resumes one character after the last hit, so every logged copy of the line is
    // counted once.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++plays;
    EXPECT_EQ(plays, 4u); // the start and three ends
    E()->DeleteAbility(kAnimationSlot);
    EXPECT_FALSE(group.Update()); // no ability, no clip end to wait for
}

TEST_F(CalmTest, AFinisherHitKeepsTheVictimAliveUnpushableAndCannotBeReplacedByAnother)
{
    constexpr int kCanPersonPush = 10;
    // Health is set once for all the rows, so their order matters: the rows that expect 50 have to
    // run before the finisher leaves 1.
    Rpg()->SetParamFloat(kRpgHP, 50.0f);
    struct Case {
        int kind;
        float hpAfter;
        bool pushable;
    };
    // The two effects are separate: kind 4 lowers the health to 1 and forbids pushing, kind 5 only
    // lowers the health, and kinds 0 and 3 change neither.
    for (const Case& c :
        { Case { 0, 50.0f, true }, Case { 3, 50.0f, true }, Case { 4, 1.0f, false }, Case { 5, 1.0f, true } }) {
        Rpg()->SetParamBool(kCanPersonPush, true);
        {
            CSufferEvent hit;
            hit.data.react = c.kind;
            // The typed pointer is for calling the class's own methods; the unique_ptr beside it
            // does the deleting.
            auto* suffer = new CAnimationSufferBehavior(m_manager->GetPlayer(), &hit);
            std::unique_ptr<CBehavior> owned(suffer);
            Own(*suffer);
            P().channels[kChannelB].finished = 0;
            EXPECT_FALSE(suffer->Update());
            EXPECT_FLOAT_EQ(Rpg()->GetParamFloat(kRpgHP), c.hpAfter) << c.kind;
            EXPECT_EQ(Rpg()->GetParam(kCanPersonPush)->boolValue, c.pushable) << c.kind;
            // A second finisher is ignored; any other hit restarts the reaction.
            for (int newer : { 4, 2 }) {
                CSufferEvent next;
                next.data.react = newer;
                suffer->Merge(new CAnimationSufferBehavior(nullptr, &next));
                // A newer 4 leaves both the old hit and state 1 in place, whatever the first hit
                // was. The 2 that follows replaces the hit and puts the state back to 0.
                EXPECT_EQ(suffer->GetHit().react, newer == 4 ? c.kind : newer);
                EXPECT_EQ(suffer->GetState(), newer == 4 ? 1 : 0);
            }
            // The attacker is replaced along with the hit, and the merged behaviour was made with
            // none.
            EXPECT_EQ(suffer->GetAttacker(), nullptr);
            // One update starts the replaced reaction, so that the clip end raised next counts as
            // the end of the new one.
            suffer->Update();
            ClipEnds();
            EXPECT_TRUE(suffer->Update());
        }
        // Checked after the inner scope has closed, when the behaviour has both finished and been
        // destroyed.
        EXPECT_TRUE(Rpg()->GetParam(kCanPersonPush)->boolValue) << "the reaction's end allows pushes again";
    }
}

TEST_F(CalmTest, AStrangledVictimBreaksFreeWhenTheHeroLooksAway)
{
    // The hero at the origin faces +x (yaw 0); the camera looks the same way.
    const vector3 hero;
    const vector3 ahead(1.0f, 0.0f, 0.0f);
    struct Case {
        vector3 victim;
        vector3 view;
        bool free;
    };
    // There are two limits. With the camera along the hero's facing, 59.9 to the side still holds
    // and 60 frees. With the camera turned to +z, the victim's x is his distance from its line:
    // 100 holds and 110 frees.
    const Case cases[] = {
        { vector3(100.0f, 0.0f, 59.9f), ahead, false },
        { vector3(100.0f, 0.0f, 60.0f), ahead, true },
        { vector3(-100.0f, 0.0f, 0.0f), ahead, false }, // straight behind: on the line
        { vector3(100.0f, 50.0f, 0.0f), ahead, false }, // the height does not count for the facing
        { vector3(100.0f, 0.0f, 0.0f), vector3(0.0f, 0.0f, 1.0f), false }, // 100 off the camera's line
        { vector3(110.0f, 0.0f, 0.0f), vector3(0.0f, 0.0f, 1.0f), true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsphyxiateVictimBreaksFree(hero, 0.0f, c.view, c.victim), c.free) << c.victim.x << " " << c.victim.z;

    // Without a start clip the strangling ends at once, leaving the victim nearly dead.
    CAsphyxiateBehavior strangled;
    Own(strangled);
    // No update has run yet: the health is already lowered by Start.
    EXPECT_FLOAT_EQ(Rpg()->GetParamFloat(kRpgHP), 0.1f);
    EXPECT_TRUE(strangled.Update());
}

TEST_F(CalmTest, AKnockedDownSoldierLiesForHisTimeThenStandsUpAndAnswersThatHeIsDown)
{
    Rpg()->SetParamFloat(FindRpgParam("LieTime"), 3.0f);
    auto* perception = E()->GetAbility<CPerceptionAb>(kPerceptionSlot);
    // Set before Own so that the behaviour finds a target to remember. It is cleared below while
    // the soldier lies, so the final check can pass only if the behaviour puts it back.
    perception->SetTarget(m_manager->GetPlayer());
    {
        TDamageDesc damage;
        damage.force = 500.0f;
        CCriticalDamageBehavior down(damage);
        Own(down);
        perception->SetTarget(nullptr);
        EXPECT_FALSE(down.Update());
        EXPECT_EQ(down.GetState(), CCriticalDamageBehavior::kLying);
        // The movers are switched off while he lies, and the later loop finds them on again once
        // he is standing up.
        for (int slot : { kMoverSlot, kMoverPostUpdateSlot })
            EXPECT_FALSE(E()->GetAbility(slot)->IsEnabled()) << slot;
        // 2.9 s is short of the 3 s lie time. The next advance makes 3.1 s, and from there each
        // update takes one step: blending, then standing up.
        Advance(2.9f);
        EXPECT_FALSE(down.Update());
        EXPECT_EQ(down.GetState(), CCriticalDamageBehavior::kLying);
        Advance(0.2f);
        EXPECT_FALSE(down.Update());
        EXPECT_EQ(down.GetState(), CCriticalDamageBehavior::kBlending);
        EXPECT_EQ(down.GetLieKind(), "LookDown");
        EXPECT_FALSE(down.Update());
        EXPECT_EQ(down.GetState(), CCriticalDamageBehavior::kStandingUp);
        for (int slot : { kMoverSlot, kMoverPostUpdateSlot })
            EXPECT_TRUE(E()->GetAbility(slot)->IsEnabled()) << slot;

        // Question 2 is consumed and answered with 1. Question 3 is passed on with its answer
        // still 0.
        for (int kind : { 2, 3 }) {
            CQuestionEvent question;
            question.data.question = kind;
            EXPECT_EQ(down.OnEvent(&question), kind == 2);
            EXPECT_EQ(question.data.answer, kind == 2 ? 1 : 0);
        }
        ClipEnds();
        EXPECT_TRUE(down.Update());
    }
    EXPECT_EQ(perception->GetTarget(), m_manager->GetPlayer()) << "the target is given back";
}

TEST_F(CalmTest, ADeathWithoutAnimationNamesGoesStraightToTheBodyAndNeverEnds)
{
    CDeathRequestEvent request;
    request.data.damages.resize(2);
    CDieBehavior die(&request);
    EXPECT_FALSE(die.IsInterruptible());
    P().position = vector3(300.0f, 0.0f, 40.0f);
    Own(die);
    // Health, perception and the dead flag are all changed by Start, before the first update.
    EXPECT_FLOAT_EQ(Rpg()->GetParamFloat(kRpgHP), -1.0f);
    EXPECT_FALSE(E()->GetAbility(kPerceptionSlot)->IsEnabled());
    EXPECT_EQ(P().isDead, 1);
    EXPECT_EQ(die.GetState(), CDieBehavior::kNothing); // no kinematic ragdoll to free
    for (int i = 0; i < 3; ++i) {
        // The clock's time is not moved here: the time dead is the sum of the frame steps, three
        // times 0.5.
        GetSimClock().frameStep = 0.5f;
        EXPECT_FALSE(die.Update());
    }
    EXPECT_FLOAT_EQ(die.GetTimeDead(), 1.5f);
    // A position question is answered only while the ragdoll falls.
    CPositionIOEvent where;
    EXPECT_FALSE(die.OnEvent(&where));
}

} // namespace
