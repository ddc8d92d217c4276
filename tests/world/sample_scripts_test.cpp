// The sample level's scripts after a real level load: the niche door stays shut until the hero uses the keypad
// on it and enters its code, whose trigger's script then slides it aside; the run script and the door's own
// script see it open. The open door puts a line on the screen for three seconds, knocks the crate aside and asks the
// soldier to walk to a way point. Stepped as the game's frame steps them (triggers, the game update, the physics), at
// two rates.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "LUA/ScriptFactory.h"
#include "LUA/WeaponCfg.h"
#include "LUA/lua_runtime.h"
#include "PhysX/PhysXRope.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "effects/ParticleEmittersFactory.h"
#include "effects/RigidEmittersFactory.h"
#include "effects/fire_sources.h"
#include "effects/smoke_emitters.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "map_fixture.h"
#include "menu/game_menu.h"
#include "menu/keypad_screens.h"
#include "menu/menu_sprites.h"
#include "persons/hero_frame.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/person_movement.h"
#include "persons/console_vars.h"
#include "persons/persons.h"
#include "platform/input/input.h"
#include "world/game_flags.h"
#include "world/load3d.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"
#include "world/pvolume_effects.h"
#include "world/pvolumes.h"
#include "world/triggers.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <memory>

namespace {

constexpr int kDoor = 5; // the niche's door
constexpr int kCrate = 0, kSoldier = 1;
constexpr float kClosedX = 400.0f, kOpenX = 510.0f;
constexpr const char* kHint = "doorOpenHint";
constexpr int kKeypadTrigger = 11, kDoorCodeCounter = 133;
constexpr int kUseAction = 8;

class SampleScriptsTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        m_savedPhysics = PhysXOption;
        PhysXOption = 1;
        m_savedScreen[0] = ScreenWidth;
        m_savedScreen[1] = ScreenHeight;
        ScreenWidth = 800.0f; // the keypad screens' own layout size
        ScreenHeight = 600.0f;
        std::memset(LevelCounters, 0, sizeof LevelCounters);
        UseRepositoryData();
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 1));
        ASSERT_NE(game.m_pScriptFactory, nullptr);
        ASSERT_NE(game.m_pPhysics, nullptr);
        ASSERT_GT(NakModelCount, kDoor);
    }
    void TearDown() override
    {
        DeadScreenMode = 0;
        game.release();
        ReleasePersons();
        PhysXOption = m_savedPhysics;
        ScreenWidth = m_savedScreen[0];
        ScreenHeight = m_savedScreen[1];
        MapFixture::TearDown();
    }

    // Game frames of `tick` seconds for `seconds` of game time.
    void Run(float seconds, float tick)
    {
        for (float t = 0.0f; t < seconds; t += tick) {
            UpdateTriggers();
            game.update(tick);
            game.m_pPhysics->simulate(tick);
            game.m_pPhysics->fetchResults();
        }
    }
    // The hero uses the keypad on the door: its use volume (the one that starts the keypad's trigger) is the one
    // aimed at while the use key goes down.
    static void UseDoorKeypad()
    {
        UsableVolumeIndex = -1;
        for (size_t i = 0; i < PVolumes.size(); ++i) {
            int32_t trigger = -1;
            std::memcpy(&trigger, PVolumes[i].record + pvoff::kUseTriggers, sizeof trigger);
            if (PVolumes[i].type == 7 && trigger == kKeypadTrigger)
                UsableVolumeIndex = int32_t(i);
        }
        ASSERT_NE(UsableVolumeIndex, -1) << "no keypad on the door";
        ActionPressed[kUseAction] = 1;
        UpdateAimInteraction();
        ActionPressed[kUseAction] = 0;
        UsableVolumeIndex = -1;
    }
    // One menu frame with a click at the middle of keypad tile `tile`.
    static void ClickKeypadTile(int tile)
    {
        const MenuHotRect& r = MenuHotRects[tile];
        MouseX = (r.left + r.right) / 2;
        MouseY = (r.top + r.bottom) / 2;
        MouseClicked[0] = 1;
        MainMenu();
        MouseClicked[0] = 0;
    }
    // Enters the tiles on the open keypad screen; the frames of the game between the clicks go on.
    void EnterCode(std::initializer_list<int> tiles, float tick)
    {
        Run(tick, tick); // the trigger's list opens the screen
        ASSERT_EQ(DeadScreenMode, 2) << "the door's keypad screen is open";
        MainMenu(); // its first frame lays out the tiles
        for (int tile : tiles) {
            ClickKeypadTile(tile);
            Run(tick, tick);
        }
    }

    // Nak model n's body's x in centimetres.
    static float BodyX(int n)
    {
        const phys::Actor* actor = game.m_pPhysics->NakBodyRows[n].actor;
        return actor ? actor->getGlobalPosition().x * 100.0f : -1.0f;
    }
    static float DoorX() { return BodyX(kDoor); }
    // The soldier's behaviour: the one asked for next, else the running one, else his default.
    static int SoldierBehavior()
    {
        CEntity* soldier = game.m_pEM->GetEntity(kSoldier);
        const CBehaviorAb* holder = soldier ? soldier->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
        if (!holder)
            return kInvalidBehaviorType;
        const CBehavior* b = holder->GetNext() ? holder->GetNext()
            : holder->GetCurrent()             ? holder->GetCurrent()
                                               : holder->GetDefault();
        return b ? b->GetType() : kInvalidBehaviorType;
    }
    static float GlobalVar(const char* name)
    {
        const auto& vars = game.m_pScriptFactory->GlobalVars();
        const auto it = vars.find(name);
        return it == vars.end() ? -99.0f : it->second;
    }

    // The named emitter of the first gas zone the level's scripts place (zones number their emitters).
    static const ParticleEmitter* Gas() { return game.m_pParticleEmitters->Find("niche_gas0"); }
    static const SIDigitCounter* Gauge()
    {
        return dynamic_cast<const SIDigitCounter*>(game.m_pInterfaceMgr->findElement("doorGauge"));
    }

    static size_t CountOf(const std::string& text, const std::string& line)
    {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }

    // Runs a check at 30 and at 60 frames a second, each on a freshly loaded level.
    void AtTwoRates(const std::function<void(float)>& check)
    {
        for (const float tick : { 1.0f / 30.0f, 1.0f / 60.0f }) {
            SCOPED_TRACE(tick);
            if (tick != 1.0f / 30.0f) {
                TearDown();
                SetUp();
            }
            check(tick);
        }
    }

    uint8_t m_savedPhysics = 0;
    float m_savedScreen[2] = {};
};

} // namespace

TEST_F(SampleScriptsTest, TheDoorsCodeOnItsKeypadHasItsTriggerScriptSlideItOpen)
{
    for (const float tick : { 1.0f / 30.0f, 1.0f / 60.0f }) {
        SCOPED_TRACE(tick);
        if (tick != 1.0f / 30.0f) {
            // A fresh level for the second rate.
            game.release();
            ReleasePersons();
            std::memset(LevelCounters, 0, sizeof LevelCounters);
            ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 1));
        }
        Run(1.0f, tick);
        // The run script and the door's own script have run; the door waits shut, the hero far from it.
        EXPECT_EQ(GlobalVar("doorNak"), float(kDoor));
        EXPECT_EQ(GlobalVar("doorOpened"), 0.0f);
        EXPECT_NEAR(DoorX(), kClosedX, 0.5f);
        EXPECT_EQ(SoldierBehavior(), kPatrolBehaviorType);
        EXPECT_EQ(game.m_pInterfaceMgr->findElement(kHint), nullptr);
        const float crateX = BodyX(kCrate);
        // The run script read the sample's tuning, hung the rope from the door and put up the door's gauge.
        EXPECT_EQ(WeaponConfig.CurrentFileName(), "scripts/sample/weapons.cfg");
        EXPECT_EQ(WeaponConfig.GetValue("niche_gas_radius"), 150.0f);
        ASSERT_EQ(game.m_pPhysics->m_ropes.size(), 1u);
        const PhysXRope& rope = *game.m_pPhysics->m_ropes[0];
        ASSERT_EQ(rope.attachments().size(), 1u);
        const phys::Actor* ropeEnd = rope.segments()[0];
        const float ropeEndX = ropeEnd->getGlobalPosition().x;
        EXPECT_NEAR(ropeEndX, 4.4f, 0.05f) << "the rope hangs where it was made";
        EXPECT_GT(ropeEnd->getGlobalPosition().y, 0.5f) << "held up by the door";
        ASSERT_NE(Gauge(), nullptr);
        EXPECT_EQ(Gauge()->m_value, 0u);
        EXPECT_EQ(Gas(), nullptr);
        EXPECT_EQ(GlobalVar("alarmMusic"), -1.0f);
        const size_t updatables = game.m_pEntityMgr->updatableCount();

        PlaceMainHeroPerson(vector3(400.0f, 0.0f, 90.0f), 3.14159265f);
        Run(0.6f, tick);
        EXPECT_NEAR(DoorX(), kClosedX, 0.5f) << "standing in front of the door does not open it";
        // A wrong code closes the keypad and leaves the door locked; the keypad can be used again.
        ASSERT_NO_FATAL_FAILURE(UseDoorKeypad());
        ASSERT_NO_FATAL_FAILURE(EnterCode({ 300, 301, 302 }, tick));
        EXPECT_EQ(DeadScreenMode, 0);
        EXPECT_EQ(LevelCounters[kDoorCodeCounter], 0);
        Run(0.6f, tick);
        EXPECT_NEAR(DoorX(), kClosedX, 0.5f);
        ASSERT_NO_FATAL_FAILURE(UseDoorKeypad());
        ASSERT_NO_FATAL_FAILURE(EnterCode({ 300, 304, 308 }, tick)); // the keys 1, 5 and 9
        EXPECT_EQ(DeadScreenMode, 0);
        EXPECT_EQ(LevelCounters[kDoorCodeCounter], 1);
        Run(0.6f - tick, tick);
        // Opening: past the latch's pause, not yet at its end.
        EXPECT_GT(DoorX(), kClosedX + 5.0f);
        EXPECT_LT(DoorX(), kOpenX - 5.0f);
        EXPECT_EQ(GlobalVar("doorOpening"), 1.0f);

        Run(1.5f, tick);
        EXPECT_NEAR(DoorX(), kOpenX, 0.5f);
        EXPECT_EQ(LevelCounters[40], 1);
        EXPECT_EQ(GlobalVar("doorOpening"), 0.0f);
        EXPECT_EQ(GlobalVar("doorOpened"), 1.0f) << "the run script saw the door's flag";
        // The gauge reads the door's 110 cm; gas seeps from the niche for the tuned 20 s (the alarm music needs a
        // sound device: the end-to-end test hears of it).
        EXPECT_EQ(Gauge()->m_value, 110u);
        EXPECT_EQ(game.m_pEntityMgr->updatableCount(), updatables + 1) << "the zone";
        ASSERT_NE(Gas(), nullptr);
        EXPECT_TRUE(Gas()->active);
        EXPECT_NEAR(Gas()->volumeSize.x, 150.0f * std::sqrt(2.0f), 0.01f);
        EXPECT_FLOAT_EQ(Gas()->particleLifeTime, 20.0f * 30.0f);
        // The rope's top link went along with the door: its free end swings after it.
        EXPECT_GT(ropeEnd->getGlobalPosition().x, ropeEndX + 0.3f);
        // The open door's line is on the screen, the crate under way, the soldier on his way to the way point.
        EXPECT_EQ(game.m_pInterfaceMgr->isElementVisible(kHint), 1);
        EXPECT_EQ(game.m_pInterfaceMgr->getStaticTextWText(kHint), u"The door is open.");
        EXPECT_EQ(SoldierBehavior(), kMoveBehaviorType);

        Run(1.0f, tick); // the door stays where it is
        EXPECT_NEAR(DoorX(), kOpenX, 0.5f);
        EXPECT_GT(BodyX(kCrate), crateX + 10.0f) << "the crate was knocked along +x";
        EXPECT_EQ(game.m_pInterfaceMgr->isElementVisible(kHint), 1) << "the line stays for three seconds";

        Run(2.5f, tick);
        EXPECT_EQ(game.m_pInterfaceMgr->isElementVisible(kHint), 0) << "the line is hidden again";
        EXPECT_NEAR(DoorX(), kOpenX, 0.5f);
        Run(17.0f, tick);
        EXPECT_EQ(game.m_pEntityMgr->updatableCount(), updatables) << "the gas is gone after its 20 s";
        EXPECT_TRUE(Gas() == nullptr || !Gas()->active);
    }
    // Each level's scripts said what they saw, and none failed.
    const std::string log = m_log.Text();
    EXPECT_EQ(CountOf(log, "run script: level variables registered"), 2u);
    EXPECT_EQ(CountOf(log, "run script: rope and gauge set up"), 2u);
    EXPECT_EQ(CountOf(log, "run script: no tuning values"), 0u);
    EXPECT_EQ(CountOf(log, "door script: door 5 closed at x 400, shown"), 2u);
    EXPECT_EQ(CountOf(log, "door script: door 5 open at x 510"), 2u);
    EXPECT_EQ(CountOf(log, "door trigger: the niche door is open"), 2u);
    EXPECT_EQ(CountOf(log, "door trigger: the open door's line is shown"), 2u);
    EXPECT_EQ(CountOf(log, "door trigger: a new entity, behaviour -1"), 2u);
    EXPECT_EQ(CountOf(log, "door trigger: the open door's line is hidden"), 2u);
    EXPECT_EQ(log.find("LUA_ERR"), std::string::npos);
}

// The torch in room B carries a flame from the map and smoke that the run script lights; the hero walking into
// room B's far corner has its trigger throw a burst of debris, which falls and is gone after its life time.
TEST_F(SampleScriptsTest, TheTorchSmokesAndTheFarCornerThrowsDebris)
{
    // The game's frames with its fixed steps, which age the debris.
    const auto frames = [](float seconds) {
        const float tick = 1.0f / 30.0f;
        for (float t = 0.0f; t < seconds; t += tick) {
            UpdateTriggers();
            game.update(tick);
            game.step(tick);
        }
    };
    frames(0.5f);
    const FireSource& torch = FireSources[0];
    EXPECT_NE(torch.kind, 0);
    EXPECT_EQ(torch.active, 1);
    EXPECT_NEAR(torch.position.x, 1380.0f, 1.0f);
    EXPECT_EQ(FireSources[1].kind, 0);
    ASSERT_NE(game.m_pParticleEmitters, nullptr);
    const ParticleEmitter* smoke = game.m_pParticleEmitters->Find("torch_smoke");
    ASSERT_NE(smoke, nullptr);
    EXPECT_TRUE(smoke->active);
    const SmokeEmitter* slot = GetSmokeEmitter(smoke->slot);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->active, 1);
    EXPECT_FLOAT_EQ(slot->position.x, 1380.0f);
    EXPECT_FLOAT_EQ(slot->position.y, 200.0f);

    ASSERT_NE(game.m_pRigidEmitters, nullptr);
    EXPECT_TRUE(game.m_pRigidEmitters->Particles().empty());
    PlaceMainHeroPerson(vector3(1360.0f, 0.0f, 570.0f), 0.0f);
    frames(0.5f);
    EXPECT_NE(m_log.Text().find("debris script: debris thrown"), std::string::npos);
    const auto& pieces = game.m_pRigidEmitters->Particles();
    ASSERT_EQ(pieces.size(), 8u);
    for (const RigidParticle* p : pieces)
        EXPECT_NE(p->actor, nullptr);
    frames(7.0f);
    EXPECT_TRUE(game.m_pRigidEmitters->Particles().empty());
}

namespace {

constexpr int kTeamMate = 2; // waits in room A's far corner, a friend of the hero
constexpr int kLiftedCrate = 4; // stands in the gravity volume behind the hero's start

// The game's frames with its fixed steps.
void Frames(float seconds, float tick)
{
    for (float t = 0.0f; t < seconds; t += tick) {
        UpdateTriggers();
        game.update(tick);
        game.step(tick);
    }
}

// The player presses the use key (through the input device, as the frame reads it) with the eye at `eye` looking
// along `view`.
void PressUse(const vector3& eye, const vector3& view)
{
    constexpr uint8_t kUseKey = 0x12;
    ResetActionInputForTests();
    ActionKeyTable[kUseAction] = kUseKey;
    auto backend = std::make_unique<input::SnapshotBackend>();
    input::SnapshotBackend* keys = backend.get();
    input::SetBackend(std::move(backend));
    ASSERT_EQ(InitDirectInput(), 0);
    for (bool held : { true, false }) {
        keys->ClearKeys();
        keys->SetKey(kUseKey, held);
        PollInputDevices();
        UpdateActionInput();
        CameraPosition[0] = eye.x;
        CameraPosition[1] = eye.y;
        CameraPosition[2] = eye.z;
        CameraViewDirection[0] = view.x;
        CameraViewDirection[1] = view.y;
        CameraViewDirection[2] = view.z;
        UpdateAimInteraction();
    }
}

// The angle between a person's heading and the direction to a point, in radians.
float HeadingError(const Person& p, const vector3& to)
{
    const float wanted = DirectionToYaw(gfx::Vector3(to.x - p.position.x, 0.0f, to.z - p.position.z));
    return std::fabs(WrapAnglePi(WrapAnglePi(p.yaw - wanted)));
}

} // namespace

TEST_F(SampleScriptsTest, TheUseKeyOnTheTeamMateTurnsHimToTheHero)
{
    AtTwoRates([](float tick) {
        Frames(0.5f, tick);
        const Person* mate = GetPerson(kTeamMate);
        ASSERT_NE(mate, nullptr);
        // The hero steps up to him from the side he is not facing and looks at him.
        const vector3 at = mate->position;
        const vector3 hero(at.x + 70.0f, 0.0f, at.z - 40.0f);
        PlaceMainHeroPerson(hero, 0.0f);
        Frames(0.2f, tick);
        const float before = HeadingError(*mate, hero);
        ASSERT_GT(before, 0.5f) << "he faces the hero already";
        const vector3 eye(hero.x, 150.0f, hero.z);
        const vector3 toMate = vector3(at.x - eye.x, 0.0f, at.z - eye.z);
        const vector3 view = toMate * (1.0f / std::sqrt(toMate.x * toMate.x + toMate.z * toMate.z));
        // His entity drives him with the procedural AI off: such a person does not turn.
        PressUse(eye, view);
        Frames(1.0f, tick);
        EXPECT_FLOAT_EQ(HeadingError(*GetPerson(kTeamMate), hero), before);
        // Once a level's script hands him to the procedural AI, he turns to the hero.
        ASSERT_EQ(luaL_dostring(GetLuaState(), "PersAiControl(2, 1)"), 0);
        PressUse(eye, view);
        Frames(2.0f, tick);
        EXPECT_LT(HeadingError(*GetPerson(kTeamMate), hero), 0.2f);
    });
}

TEST_F(SampleScriptsTest, TheGravityVolumeLiftsTheCrateStandingInIt)
{
    AtTwoRates([](float tick) {
        const phys::Actor* crate = game.m_pPhysics->NakBodyRows[kLiftedCrate].actor;
        ASSERT_NE(crate, nullptr);
        ASSERT_TRUE(crate->isDynamic());
        const float startY = crate->getGlobalPosition().y * 100.0f;
        EXPECT_NEAR(startY, 25.0f, 1.0f);

        Frames(2.0f, tick);
        const float liftedY = crate->getGlobalPosition().y * 100.0f;
        EXPECT_GT(liftedY, startY + 20.0f);
        // Still inside the volume's column (x 60..160, z 25..115).
        EXPECT_NEAR(crate->getGlobalPosition().x * 100.0f, 110.0f, 50.0f);
        EXPECT_NEAR(crate->getGlobalPosition().z * 100.0f, 70.0f, 45.0f);
    });
}
