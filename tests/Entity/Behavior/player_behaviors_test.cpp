// The player's behaviours: which finisher victim fits, a finisher from the key press to the player standing
// where it started, death requests, and the start of an interactive-object use.
#include "Entity/Ability/BrainAb.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/Behavior/interactive_object_behavior.h"
#include "Entity/Behavior/player_behavior_state.h"
#include "Entity/Behavior/player_behaviors.h"
#include "Entity/Brain/BetBrains.h"
#include "Entity/Brain/bet_brains.h"
#include "Entity/CData.h"
#include "Entity/CFactory.h"
#include "core/game_variant.h"
#include "core/xml_tree.h"
#include "player_fixture.h"
#include "render/mesh.h"

#include <cfloat>
#include <functional>

namespace {

using namespace player_test;

// Any behaviour of the battle type.
class FakeBattle : public CBehavior {
public:
    FakeBattle()
        : CBehavior(kBattleBehaviorType, "FakeBattle")
    { }
};

// An ability of another kind, for a slot that usually holds the role-play ability.
class OtherAbility : public CAbility {
public:
    OtherAbility()
        : CAbility("OtherAbility")
    { }
};

class PlayerBehaviorTest : public PlayerFixture {
protected:
    std::unique_ptr<CKQ_FatalityBehavior> Fatality()
    {
        auto fatality = std::make_unique<CKQ_FatalityBehavior>();
        fatality->SetOwner(&Player());
        fatality->Start();
        return fatality;
    }
    std::unique_ptr<CKQ_PlayerBehavior> KQPlayer()
    {
        auto player = std::make_unique<CKQ_PlayerBehavior>();
        player->SetOwner(&Player());
        player->Start();
        return player;
    }
    CData_Fatality& Record(int n) { return *static_cast<CData_Fatality*>((*Victim().GetData()->Find(1))[size_t(n)]); }
    CRpgAb& VictimRpg() { return *Victim().GetAbility<CRpgAb>(kRpgSlot); }
};

// The first record that fits the player's item, distance, height, side and view is chosen; every condition
// on its own spoils it.
TEST_F(PlayerBehaviorTest, AFinisherVictimFitsOnlyWhileEveryConditionHolds)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        bool found;
    };
    const Case cases[] = {
        { "in front, in view, the knife in hand", [] {}, true },
        { "fighting, and the record needs no marker",
            [this] { VictimBehaviors().SetCurrentBehavior(new FakeBattle()); }, false },
        { "another item in hand", [] { GetItemBelt()->weaponName = "pistol"; }, false },
        { "150 away", [] { Models[kVictim]->position.z = 150.0f; }, true },
        { "151 away", [] { Models[kVictim]->position.z = 151.0f; }, false },
        { "50 above", [] { Models[kVictim]->position.y = 50.0f; }, true },
        { "51 above", [] { Models[kVictim]->position.y = 51.0f; }, false },
        { "51 below", [] { Models[kVictim]->position.y = -51.0f; }, false },
        { "turned 30 degrees", [] { Models[kVictim]->yaw += 30.0f * kPi / 180.0f; }, true },
        { "turned 40 degrees", [] { Models[kVictim]->yaw += 40.0f * kPi / 180.0f; }, false },
        { "the player looks away", [] { CameraLookAt[2] = -100.0f; }, false },
        { "dead", [this] { VictimRpg().SetParamFloat(kRpgHP, 0.0f); }, false },
        { "its behaviour switched off", [this] { VictimBehaviors().Disable(); }, false },
        { "its bone missing", [this] { Record(1).boneName = "Bip01 Tail"; }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        auto fatality = Fatality();
        const bool found = fatality->FindVictim();
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(fatality->GetVictim(), c.found ? &Victim() : nullptr);
        if (found) {
            EXPECT_EQ(fatality->GetPlayerAnimation(), 5); // the knife's record, the second one
            EXPECT_EQ(fatality->GetVictimAnimation(), "die_back");
            EXPECT_EQ(fatality->GetVictimPersonIndex(), kVictim);
        }
        // Back to the fitting set-up.
        PlaceForFinisher();
        VictimBehaviors().DeleteCurrent();
        VictimBehaviors().Enable();
        VictimRpg().SetParamFloat(kRpgHP, 50.0f);
        GetItemBelt()->weaponName = "knife";
        Record(1).boneName = "Bip01 Head";
    }
    // A candidate whose role-play slot holds another kind of ability is looked at without it.
    Victim().SetAbility(kRpgSlot, new OtherAbility());
    EXPECT_TRUE(Fatality()->FindVictim());
}

// The key press starts the finisher: the player's control is taken, the victim dies with its finisher
// animation and cannot push, the player plays its own and slides; when its animation is over the player
// stands where it started and a sound of radius 800 is heard there.
TEST_F(PlayerBehaviorTest, AFinisherRunsFromTheKeyPressToThePlayerStandingWhereItStarted)
{
    auto player = KQPlayer();
    EXPECT_FALSE(player->IsInFinisher()); // a victim fits, but no key was pressed
    EXPECT_EQ(player->GetState(), CKQ_PlayerBehavior::kNormal);
    ActionPressed[6] = 1;
    EXPECT_FALSE(player->Update());
    ASSERT_EQ(player->GetState(), CKQ_PlayerBehavior::kFinisher);
    EXPECT_TRUE(player->IsInFinisher());
    EXPECT_EQ(ControlDisabled, 1);
    EXPECT_EQ(MainHeroControlDisabled, 1);
    EXPECT_EQ(MainHero_Controller.channelA.anim, 5);
    EXPECT_EQ(PlayerMover().GetMovementCallback(), &FinisherSlide);
    const CVar* push = VictimRpg().GetParam(FindRpgParam("CC_CanPersonPush"));
    ASSERT_NE(push, nullptr);
    EXPECT_FALSE(push->boolValue);
    const CBehavior* dying = VictimBehaviors().GetCurrent();
    ASSERT_NE(dying, nullptr);
    EXPECT_EQ(dying->GetType(), kDieBehaviorType);
    const vector3 start = player->GetFatality()->GetStartPosition();
    const phys::Vec3 startCentre = ControllerCentre();

    // The slide holds the controller until the stand point is known, then moves it at most 10 m/s.
    MoverTick();
    MoverTick();
    EXPECT_NEAR(ControllerCentre().x, startCentre.x, 1e-4f);
    EXPECT_NEAR(ControllerCentre().z, startCentre.z, 1e-4f);
    FinisherTarget = vector3(500.0f, startCentre.y * 100.0f, startCentre.z * 100.0f);
    MoverTick();
    EXPECT_NEAR(ControllerCentre().x - startCentre.x, 10.0f * kStep, 1e-3f);

    // While the player's animation plays, the view turns to the victim's heading plus the record's 90 degrees.
    ActionPressed[6] = 0;
    GetEventQueue()->Clear();
    EXPECT_FALSE(player->Update());
    EXPECT_EQ(player->GetState(), CKQ_PlayerBehavior::kFinisher);
    EXPECT_NEAR(HeroYaw, Models[kVictim]->yaw + kPi, 1e-5f);
    EXPECT_FLOAT_EQ(HeroYawAccumulator, HeroYaw);

    MainHero_Controller.channelA.anim = 0; // the finisher animation is over
    EXPECT_FALSE(player->Update());
    EXPECT_EQ(player->GetState(), CKQ_PlayerBehavior::kNormal);
    EXPECT_EQ(ControlDisabled, 0);
    EXPECT_EQ(MainHeroControlDisabled, 0);
    EXPECT_EQ(PlayerMover().GetMovementCallback(), &PlayerWalkMove);
    EXPECT_NEAR(ControllerCentre().x, start.x * 0.01f, 1e-4f);
    EXPECT_NEAR(ControllerCentre().z, start.z * 0.01f, 1e-4f);
    const auto& events = GetEventQueue()->Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, kSoundEvent);
    EXPECT_EQ(events[0]->sender, &Player());
    const auto* sound = static_cast<const TSoundDesc*>(events[0]->GetData());
    EXPECT_FLOAT_EQ(sound->radius, 800.0f);
}

// A finisher on a bet-flagged enemy counts for the finisher bet and spoils the head-shot bet; the flag that
// counts is the victim's, not the player's.
TEST_F(PlayerBehaviorTest, AFinisherOnABetFlaggedVictimCountsForTheBets)
{
    auto* fatalityBet = static_cast<CBetBrain*>(CreateBetBrain(kBetFatalityKillerBrainType, 10, 5, 0));
    auto* headBet = static_cast<CBetBrain*>(CreateBetBrain(kBetHeadKillerBrainType, 10, 5, 0));
    Player().GetAbility<CBrainAb>(kBrainSlot)->AddBrain(fatalityBet);
    Player().GetAbility<CBrainAb>(kBrainSlot)->AddBrain(headBet);
    struct Case {
        const char* what;
        bool victimFlag;
        bool playerFlag;
        int count;
    };
    const Case cases[] = {
        { "only the player flagged", false, true, 0 },
        { "a bet-flagged victim", true, false, 1 },
    };
    const int bet = FindRpgParam("NPC_Bet");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceForFinisher();
        VictimBehaviors().DeleteCurrent();
        VictimRpg().SetParamFloat(kRpgHP, 50.0f);
        VictimRpg().SetParamBool(bet, c.victimFlag);
        Player().GetAbility<CRpgAb>(kRpgSlot)->SetParamBool(bet, c.playerFlag);
        auto fatality = Fatality();
        ASSERT_TRUE(fatality->FindVictim());
        fatality->StartFinisher();
        EXPECT_EQ(fatalityBet->GetCount(), c.count);
        EXPECT_EQ(headBet->IsLost(), c.count > 0);
        PlayerMover().EnablePlayerInput();
        ControlDisabled = MainHeroControlDisabled = 0;
    }
}

// A locked victim offers no finisher, whatever the key.
TEST_F(PlayerBehaviorTest, ALockedVictimOffersNoFinisher)
{
    VictimBehaviors().SetLocked(true);
    ActionPressed[6] = 1;
    auto player = KQPlayer();
    EXPECT_FALSE(player->TryFinisher());
    EXPECT_EQ(player->GetState(), CKQ_PlayerBehavior::kNormal);
    EXPECT_EQ(ControlDisabled, 0);
}

// Both player behaviours use every death request: out of god mode the player dies (movement, senses and brains
// off, a deadly damage for the main hero); in god mode nothing happens. Other events are not theirs.
TEST_F(PlayerBehaviorTest, DeathRequestsKillThePlayerOutsideGodMode)
{
    struct Case {
        const char* what;
        bool kq;
        bool god;
    };
    const Case cases[] = {
        { "game player behaviour", true, false },
        { "game player behaviour, god mode", true, true },
        { "plain player behaviour", false, false },
        { "plain player behaviour, god mode", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GodMode = c.god ? 1 : 0;
        PlayerMover().Enable();
        GetEventQueue()->Clear();
        std::unique_ptr<CBehavior> behavior(
            c.kq ? static_cast<CBehavior*>(new CKQ_PlayerBehavior()) : static_cast<CBehavior*>(new CPlayerBehavior()));
        behavior->SetOwner(&Player());
        behavior->Start();
        EXPECT_FALSE(behavior->IsInterruptible());
        CSoundEvent noise;
        EXPECT_FALSE(behavior->OnEvent(&noise));
        CDeathRequestEvent death;
        EXPECT_TRUE(behavior->OnEvent(&death));
        const int state = c.kq ? static_cast<CKQ_PlayerBehavior*>(behavior.get())->GetState()
                               : static_cast<CPlayerBehavior*>(behavior.get())->GetState();
        EXPECT_EQ(state, c.god ? 0 : 1);
        EXPECT_EQ(PlayerMover().IsEnabled(), c.god);
        const auto& events = GetEventQueue()->Events();
        ASSERT_EQ(events.size(), c.god ? 0u : 1u);
        if (!c.god) {
            EXPECT_EQ(events[0]->type, kDamageEvent);
            EXPECT_EQ(events[0]->target, &Player());
            EXPECT_EQ(static_cast<const TDamageDesc*>(events[0]->GetData())->amount, FLT_MAX);
        }
    }
}

// The plain player behaviour keeps the mesh hung on the hero and, for a mesh whose first collision shape is in
// use and not switched off, that shape's physics pose: the world matrix (in metres) times the shape's offset.
TEST_F(PlayerBehaviorTest, ThePlainPlayerBehaviourKeepsTheAttachedMeshPose)
{
    const int mesh = Models[kHero]->meshIndex;
    ColliderShape& shape = GetMesh(mesh)->colliders[0];
    shape.used = 1;
    shape.position = gfx::Vector3(100.0f, 0.0f, 0.0f);
    gfx::Matrix world = gfx::Matrix::Identity();
    world._41 = 200.0f;
    world._43 = 50.0f;
    CPlayerBehavior player;
    for (const bool switchedOff : { true, false }) {
        SCOPED_TRACE(switchedOff);
        shape.physicsFlag = switchedOff ? 1 : 0;
        player.SetAttachedMeshPose(mesh, world);
        EXPECT_EQ(player.GetAttachedMesh(), mesh);
        const phys::Vec3 t = player.GetAttachedPhysicsPose().t;
        EXPECT_NEAR(t.x, switchedOff ? 0.0f : 3.0f, 1e-5f);
        EXPECT_NEAR(t.z, switchedOff ? 0.0f : 0.5f, 1e-5f);
    }
    player.SetAttachedMeshPose(-1, world); // no mesh: kept, nothing posed
    EXPECT_EQ(player.GetAttachedMesh(), -1);
}

// An interactive-object event starts a use only when the object can be used and the use key was pressed in
// this update, and only from the normal state; every such event is the player behaviour's.
TEST_F(PlayerBehaviorTest, AnInteractiveObjectEventStartsAUseOnTheUseKey)
{
    struct Case {
        const char* what;
        bool usable;
        bool useKey;
        bool dead;
        bool starts;
    };
    const Case cases[] = {
        { "usable, use key", true, true, false, true },
        { "not usable", false, true, false, false },
        { "no use key", true, false, false, false },
        { "a dead player", true, true, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerMover().Enable();
        CKQ_PlayerBehavior* player = &HeldPlayer();
        if (c.dead) {
            CDeathRequestEvent death;
            player->OnEvent(&death);
        }
        game.m_useKeyPressed = c.useKey ? 1 : 0;
        CInteractiveObjectEvent event;
        event.data.flag = c.usable;
        event.data.text = "return";
        EXPECT_TRUE(player->OnEvent(&event));
        EXPECT_EQ(player->GetState() == CKQ_PlayerBehavior::kUsingObject, c.starts);
        EXPECT_EQ(IsPlayerUsingInteractiveObject(player), c.starts);
        ASSERT_EQ(player->GetInteractive() != nullptr, c.starts);
        if (c.starts) {
            EXPECT_EQ(game.m_useKeyPressed, 0); // the press is used up
            EXPECT_EQ(player->GetInteractive()->GetOwner(), &Player());
            EXPECT_EQ(player->GetInteractive()->GetDesc().text, "return");
            // The use ends in the player's update, which then deletes it.
            for (int i = 0; i < 200 && player->GetState() == CKQ_PlayerBehavior::kUsingObject; ++i) {
                MoverTick();
                player->Update();
            }
            EXPECT_EQ(player->GetState(), CKQ_PlayerBehavior::kNormal);
            EXPECT_EQ(player->GetInteractive(), nullptr);
        }
    }
}

// The entity manager gives the player the game's behaviour in variant 4 and the plain one otherwise; the
// description keys make each class.
TEST_F(PlayerBehaviorTest, ThePlayerBehaviourFollowsTheGameVariantAndTheKeys)
{
    const CBehaviorAb* holder = Player().GetAbility<CBehaviorAb>(kBehaviorSlot);
    const CBehavior* given = holder->GetCurrent() ? holder->GetCurrent() : holder->GetNext();
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->GetType(), kKQPlayerBehaviorType);
    const int saved = GameVariant;
    GameVariant = 0;
    std::unique_ptr<CBehavior> plain(CreatePlayerBehavior());
    GameVariant = saved;
    EXPECT_EQ(plain->GetType(), kPlayerBehaviorType);
    const struct {
        const char* key;
        int type;
    } keys[] = { { "Player", kPlayerBehaviorType }, { "KQ_Player", kKQPlayerBehaviorType },
        { "KQ_Fatality", kKQFatalityBehaviorType }, { "InteractiveObject", kInteractiveObjectBehaviorType } };
    XmlNode element;
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        std::unique_ptr<CBehavior> made(GetBehaviorFactory().Create(k.key, &element));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetType(), k.type);
    }
}

} // namespace
