// The brains that react to what a character sees: a living enemy brings a battle, a dead team-mate a report.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/DeathBrains.h"
#include "Entity/CEntityManager.h"
#include "Entity/EventQueue.h"
#include "PhysX/Physics.h"
#include "anim_fixture.h"
#include "brain_cast_fixture.h"
#include "core/GameMgr.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_position.h"

#include <cstdlib>

namespace {

// Puts a small cast before the brains and checks how they react. In the sight tests a case sets
// hit points and the current behaviour, LookAndThink runs the observer's perception and then its
// brains, and the reaction is read back as the spoken lines left in the event queue. The finisher
// test needs no sight: it places the player, sets the clip's frame by hand and updates the
// grabber's brains directly. The constants are the slots shared by Models and the entity manager.
constexpr int kWatcher = 0, kEnemy = 1, kFriend = 2, kHero = 3, kFinder = 4, kGrabber = 5;
// Index of the RPG parameter whose boolean marks a corpse as already reported; it is kept on the
// dead character, not on the finder.
constexpr int kFoundCorpseParam = 2;

using brain_test::StandInBehavior;

// Rigged persons on an empty physics scene: a watcher that fires on what it sees and a corpse finder (both
// group 1) at the origin looking along +z, an enemy (group 2) and a friend (group 1) 600 ahead, and the
// player far behind.
class SightBrainTest : public anim_test::RigFixture {
protected:
    // Descriptions and records come first, because the manager is built from PersonCount and
    // attached to Models once the whole cast is in place.
    void SetUp() override
    {
        RigFixture::SetUp();
        Write("watcher.xml", R"(<watcher group="1"><RpgAb HP="50" /><BrainAb><FireOnSeen /></BrainAb></watcher>)");
        Write("finder.xml", R"(<finder group="1"><RpgAb HP="50" /><BrainAb><FoundCorpse /></BrainAb></finder>)");
        Write("enemy.xml", R"(<enemy group="2"><RpgAb HP="50" /></enemy>)");
        Write("friend.xml", R"(<friend group="1"><RpgAb HP="50" /></friend>)");
        Write("persons/mhero.xml", R"(<player group="0"><RpgAb HP="100" /></player>)");
        AddRigRecord(kWatcher, "watcher");
        AddRigRecord(kEnemy, "enemy", vector3(0.0f, 0.0f, 600.0f));
        AddRigRecord(kFriend, "friend", vector3(0.0f, 0.0f, 600.0f));
        Person& hero = AddRigRecord(kHero, "hero", vector3(0.0f, 0.0f, -3000.0f));
        hero.relationClass = 0;
        hero.partyMember = 1;
        AddRigRecord(kFinder, "finder");
        // Facing +x (heading = yaw + pi/2), it grabs the player during the marker "grab" of its clip 9.
        Write("grabber.xml",
            R"(<grabber group="2"><RpgAb HP="50" /><AnimationAb><mapping><grab id="9"><marker>)"
            R"(<grab start="10" end="20" /></marker></grab></mapping></AnimationAb><BrainAb><NPCFatality /></BrainAb>)"
            R"(<Data><npc_fatality marker="grab" distance="1.5" id_self_anim="grab_front" id_player_anim="5" />)"
            R"(</Data></grabber>)");
        // Also of group 2, alive and straight ahead of the watcher, so it has to stay too far off
        // to be noticed: the case with a dead enemy expects silence.
        AddRigRecord(kGrabber, "grabber", vector3(0.0f, 0.0f, 5000.0f));
        MainHeroIndex = kHero;
        // Camera and HeroPosition repeat the place of the hero's record; move all three together.
        CameraPosition[0] = 0.0f;
        CameraPosition[1] = 165.0f;
        CameraPosition[2] = -3000.0f;
        HeroPosition = vector3(0.0f, 0.0f, -3000.0f);
        m_manager = std::make_unique<CEntityManager>(PersonCount);
        m_manager->Attach(Models);
        game.m_pEM = m_manager.get();
        // Every bone point is gathered 100 above the feet, so whichever one is looked at lies well
        // inside the view: 60 below the observer's head at a distance of 600, about 6 degrees
        // down.
        for (int slot : { kEnemy, kFriend }) {
            for (vector3& point : Models[slot]->bonePoints)
                point = Models[slot]->position + vector3(0.0f, 100.0f, 0.0f);
        }
        // The holders' first update only marks them started.
        for (int slot : { kWatcher, kFinder, kGrabber })
            Brains(slot).Update();
    }
    void TearDown() override
    {
        // Queued events can point at entities, so they go before the manager, and the manager goes
        // before the base fixture takes down the persons.
        GetEventQueue()->Clear();
        game.m_pEM = nullptr;
        m_manager.reset();
        RigFixture::TearDown();
    }
    CEntity& E(int slot) { return *m_manager->GetEntity(slot); }
    CBrainAb& Brains(int slot) { return *E(slot).GetAbility<CBrainAb>(kBrainSlot); }
    CRpgAb& Rpg(int slot) { return *E(slot).GetAbility<CRpgAb>(kRpgSlot); }
    // The observer's head 160 above its feet looking along +z, its late update (the visible list), then its
    // brains.
    void LookAndThink(int slot)
    {
        gfx::Matrix head = gfx::Matrix::Identity();
        head._42 = 160.0f;
        Models[slot]->personMotion->m_pBoneModel[2] = head;
        auto* eyes = E(slot).GetAbility<CPerceptionAb>(kPerceptionSlot);
        // The order matters: brains updated before the late update would judge the list left by
        // the previous look.
        eyes->PostUpdate();
        eyes->Update();
        Brains(slot).Update();
    }
    // Empties the queue as well, so that a line spoken in one case is not counted again in the
    // next.
    static std::vector<std::string> TakeLines()
    {
        std::vector<std::string> lines = brain_test::QueuedLines();
        GetEventQueue()->Clear();
        return lines;
    }

    // Declared before the manager, so it is built earlier and destroyed later.
    Physics m_physics;
    std::unique_ptr<CEntityManager> m_manager;
};

using Lines = std::vector<std::string>;

} // namespace

TEST_F(SightBrainTest, LivingEnemyInSightBringsABattleUnlessOneRuns)
{
    const struct {
        const char* what;
        float enemyHp, watcherHp;
        int behavior; // -1: none
        Lines lines;
    } cases[] = {
        { "an enemy ahead", 50.0f, 50.0f, -1, { "foundtarget" } },
        { "searching", 50.0f, 50.0f, kSearchBehaviorType, { "foundtarget" } },
        { "in battle", 50.0f, 50.0f, kBattleBehaviorType, {} },
        { "a dead enemy", 0.0f, 50.0f, -1, {} },
        { "a dead watcher", 50.0f, 0.0f, -1, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both values are set for each case because the cases share one cast: the dead enemy of
        // the fourth must be back at 50 points for the fifth.
        Rpg(kEnemy).SetParamFloat(kRpgHP, c.enemyHp);
        Rpg(kWatcher).SetParamFloat(kRpgHP, c.watcherHp);
        auto* behaviors = E(kWatcher).GetAbility<CBehaviorAb>(kBehaviorSlot);
        // Clears or replaces whatever the previous case left running, including a behaviour
        // started by the reaction itself; a leftover battle would silence the next case.
        if (c.behavior < 0)
            behaviors->DeleteCurrent();
        else
            behaviors->SetCurrentBehavior(new StandInBehavior(c.behavior));
        LookAndThink(kWatcher);
        EXPECT_EQ(TakeLines(), c.lines);
    }
}

// Pins the number of random draws in one look, perception included. After the same seed, no draw
// would leave the first number of the sequence next and two draws the third; only a single draw
// leaves the second.
TEST_F(SightBrainTest, WatcherInBattleStillDrawsItsRandomNumber)
{
    E(kWatcher).GetAbility<CBehaviorAb>(kBehaviorSlot)->SetCurrentBehavior(new StandInBehavior(kBattleBehaviorType));
    std::srand(7);
    std::rand();
    const int second = std::rand();
    std::srand(7);
    LookAndThink(kWatcher);
    EXPECT_EQ(std::rand(), second);
    EXPECT_TRUE(TakeLines().empty());
}

// Three looks at the same corpse: in battle nothing is said and the mark stays unset, so the
// report is still due; out of battle it is made and the mark set; the third look finds the mark
// and stays silent. The living enemy at the same spot adds no line, as the finder's description
// has only the corpse brain.
TEST_F(SightBrainTest, DeadTeamMateIsReportedOnce)
{
    Rpg(kFriend).SetParamFloat(kRpgHP, 0.0f);
    auto* behaviors = E(kFinder).GetAbility<CBehaviorAb>(kBehaviorSlot);
    behaviors->SetCurrentBehavior(new StandInBehavior(kBattleBehaviorType));
    LookAndThink(kFinder);
    EXPECT_TRUE(TakeLines().empty()) << "no report in battle";
    EXPECT_FALSE(Rpg(kFriend).GetParam(kFoundCorpseParam)->boolValue);

    behaviors->DeleteCurrent();
    LookAndThink(kFinder);
    EXPECT_EQ(TakeLines(), Lines { "foundcorpse" });
    EXPECT_TRUE(Rpg(kFriend).GetParam(kFoundCorpseParam)->boolValue);
    LookAndThink(kFinder);
    EXPECT_TRUE(TakeLines().empty()) << "reported once";
}

TEST_F(SightBrainTest, FinisherStartsOnItsMarkerWithThePlayerCloseAndInFront)
{
    // The controller is global and the cases overwrite both channels, so they are put back at the
    // end.
    const PersonAnimChannel savedA = MainHero_Controller.channelA, savedB = MainHero_Controller.channelB;
    const vector3 at = Models[kGrabber]->position;
    auto* brain = static_cast<CNpcFatalityBrain*>(Brains(kGrabber).FindBrain(kNpcFatalityBrainType));
    ASSERT_NE(brain, nullptr);
    // Clip 9 is the one that carries the "grab" marker; its frame is then set by hand for each
    // case.
    ASSERT_TRUE(E(kGrabber).GetAbility<CAnimationAb>(kAnimationSlot)->PlayAnimation(9, false));
    // Reach: 1.5 m + 80 = 230; height within 50; within 20 degrees of the facing.
    const struct {
        const char* what;
        // Each failing offset breaks one condition only. At (200, 60, 0) the distance is about
        // 209, inside the reach of 230, so the height alone refuses it; the two slanted offsets
        // use the cosine and sine of 19 and 21 degrees at a distance of 200, so only the angle
        // decides.
        vector3 hero; // from the grabber
        // The marker spans frames 10 to 20: 15 is inside, 5 is before it.
        float frame;
        bool starts;
    } cases[] = {
        { "in front, in reach", { 200, 0, 0 }, 15.0f, true },
        { "at the edge of reach", { 230, 0, 0 }, 15.0f, true },
        { "out of reach", { 235, 0, 0 }, 15.0f, false },
        { "too high", { 200, 60, 0 }, 15.0f, false },
        { "19 degrees aside", { 200 * 0.9455f, 0, 200 * 0.3256f }, 15.0f, true },
        { "21 degrees aside", { 200 * 0.9336f, 0, 200 * 0.3584f }, 15.0f, false },
        { "beside", { 0, 0, 200 }, 15.0f, false },
        { "before the marker", { 200, 0, 0 }, 5.0f, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case, so a 5 found below, the id_player_anim of the description, was put
        // there by this case's update.
        MainHero_Controller.channelA.anim = MainHero_Controller.channelB.anim = -1;
        Models[kHero]->position = at + c.hero;
        Models[kGrabber]->channels[kChannelB].frame = c.frame;
        Brains(kGrabber).Update();
        EXPECT_EQ(brain->GetState(), c.starts ? CNpcFatalityBrain::kRunning : CNpcFatalityBrain::kIdle);
        EXPECT_EQ(MainHero_Controller.channelA.anim, c.starts ? 5 : -1);
        EXPECT_EQ(MainHero_Controller.channelB.anim, c.starts ? 5 : -1);
        // Without an animation behaviour of its own, the finisher is over at the next update.
        Models[kHero]->position = at + vector3(0.0f, 0.0f, 3000.0f);
        // With the player now 3000 off to the side nothing can start again, so the next case
        // begins from idle.
        Brains(kGrabber).Update();
        EXPECT_EQ(brain->GetState(), CNpcFatalityBrain::kIdle);
    }
    MainHero_Controller.channelA = savedA;
    MainHero_Controller.channelB = savedB;
}
