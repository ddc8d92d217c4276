/*
 * Drives the main-hero controller against an in-memory person, clip set and weapon slot, and reads
 * the outcome from its fields and from globals. A typical test holds action keys through
 * HoldActions, calls Update to turn them into a move state, an action and clips for channels A and
 * B, and calls ApplyChannels to hand the channels to the person. The controller, stamina, zoom,
 * game time and key state are global, so SetUp resets them and Init gives a fresh start between
 * table rows. The splat test reads render states from a recording device instead. The last two
 * tests cover the controller's saved bytes.
 */
#include "core/action_input.h"
#include "core/console.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "effects/console_vars.h"
#include "person_fixture.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_globals.h"
#include "persons/hero_zoom_input.h"
#include "persons/level_reset.h"
#include "platform/audio/encode.h"
#include "platform/audio/recording.h"
#include "recording_device_fixture.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "sound/sound.h"
#include "weapons/hero_weapons.h"

#include <cmath>
#include <initializer_list>

namespace {

// SetUp puts this one id into ToolShotViews, the hero's toolState and the weapon slot, so that the
// three describe the same weapon.
constexpr int kRifle = 7; // a tool id of the fixture
constexpr int kHero = 0;

// Turns a string into the byte vector that Write takes as file content. No terminating zero is
// added, so the file ends with the string's last character.
std::vector<uint8_t> Text(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Holds the keys of the listed actions down (every other key up).
void HoldActions(std::initializer_list<int> actions)
{
    // Without the clear, keys from an earlier call would stay down. An empty list therefore
    // releases the whole keyboard.
    std::memset(KeyboardState, 0, sizeof(KeyboardState));
    // 0x80 marks a key as down. With the table from SetUp, action 6 sets byte 0x16.
    for (int action : actions)
        KeyboardState[ActionKeyTable[action]] = 0x80;
}

// The hero person with an in-memory set holding every clip of the action tables (clip n starts at 10 n), a
// rifle in hand and in the weapon slot, and the controller initialised.
class HeroControllerTest : public PersonFixture {
protected:
    // The base fixture comes first because the person and the globals are built on top of it. Init
    // comes last, so the controller starts with clip set, person, weapon and keys in place.
    void SetUp() override
    {
        PersonFixture::SetUp();
        auto* set = new AnimationFileSet();
        std::strcpy(set->name, "models/animation/base/00.anm");
        for (int clip : { 0, 1, 9, 13, 16, 17, 18, 21, 43, 95, 96, 97, 98, 99, 100, 101, 102, 110, 111, 124, 126, 128,
                 147, 226, 256, 265, 272, 273, 276, 354 }) {
            // Clips left out of the list keep no exists mark. The refusal tests depend on that,
            // for example with clip 5.
            set->clips[clip].exists = 1;
            // A clip covers ten frames, so clip 98 runs from 980 to 989. Start frames differ
            // between clips, which lets a test tell from a frame number which clip was started.
            set->clips[clip].startFrame = float(clip) * 10.0f;
            set->clips[clip].endFrame = float(clip) * 10.0f + 9.0f;
        }
        // Entry 0 is the one the person's animFileIndex refers to below.
        Animations[0] = set;
        AnimationCount = 1;
        Person* p = AllocPerson(kHero);
        p->inUse = 1;
        p->usesAnimFile = 1;
        p->animFileIndex = 0;
        p->toolState.toolId = kRifle;
        p->toolState.toolCount = 1;
        PersonCount = 1;
        MainHeroIndex = kHero;

        ResetActionInputForTests();
        // Actions 0 to 47 get the separate keys 0x10 to 0x3F, so holding one action cannot press
        // another.
        for (int action = 0; action < 48; ++action)
            ActionKeyTable[action] = uint8_t(0x10 + action);
        ConsoleOpen = 0;
        ToolShotView rifle;
        rifle.id = kRifle;
        rifle.modes[0].usesAmmo = 1;
        rifle.modes[0].ammoType = 1;
        rifle.modes[0].clipSize = 30;
        ToolShotViews = { { kRifle, rifle } };
        HeroWeaponSlots = HeroWeaponState();
        HeroSwitchPending = 0;
        HeroWeaponSlot& slot = HeroWeaponSlots.slots[0][0];
        slot.owned = 1;
        slot.toolId = kRifle;
        // 10 rounds in a clip of 30 with 60 in reserve: the hero can fire and can also reload
        // without further preparation.
        slot.clip[0] = 10;
        slot.reserve[0] = 60;
        HeroStamina = 100.0f;
        FireKeyBlocked = 0;
        ControlDisabled = 0;
        ZoomAmount = 0.0f;
        ZoomActive = 0;
        // One frame unit per update, so a clip of speed 1 moves on by exactly one frame each time.
        FrameUnits = AnimFrameUnits = 1.0f;
        GameTime = 0.0f;
        DamageReduction = 0.0f;
        c.Init();
    }
    void TearDown() override
    {
        ResetActionInputForTests();
        // The tool table is global; the rifle's entry would otherwise still be there for later
        // tests.
        ToolShotViews.clear();
        PersonFixture::TearDown();
    }
    // Ends the clip on the channel as the channel advance reports it.
    void FinishChannels(bool a, bool b)
    {
        // The flags must be set before ApplyChannels, which acts on them. This spares a test from
        // stepping through the ten frames of a clip.
        c.channelA.finished = a;
        c.channelB.finished = b;
        c.ApplyChannels();
    }

    // A reference to the global object, not a copy. The free functions called by the tests work on
    // the same controller, and changes outlive a test until Init or an assignment replaces them.
    MainHeroController& c = MainHero_Controller;
};

} // namespace

// Init already ran once in SetUp, before the settings file was written, so it is called again
// here. The test then covers the settings read from the XML, the clip tables and the merging of
// later files.
TEST_F(HeroControllerTest, InitFillsTheTablesAndReadsTheDamageSettings)
{
    Write("persons/mhero.xml", Text(R"(<player><DynamicDamage NumQuickLoad="3" TimePeriod1="20.5" Damage="4"
            TimePeriod2="60" Minimum_Damage="1.5"/></player>)"));
    // With the defaults put back, the values checked below can only come from the file.
    c.dynamicDamage = DynamicDamage();
    c.Init();
    const DynamicDamage& d = c.dynamicDamage;
    EXPECT_EQ(d.NumQuickLoad, 3);
    EXPECT_FLOAT_EQ(d.TimePeriod1, 20.5f);
    EXPECT_FLOAT_EQ(d.Damage, 4.0f);
    EXPECT_FLOAT_EQ(d.TimePeriod2, 60.0f);
    EXPECT_FLOAT_EQ(d.Minimum_Damage, 1.5f);

    // One action slot with the clip number expected in the default, crouch and aim tables. -1
    // means that the table has no clip for the slot.
    struct Row {
        int slot, defaultClip, crouchClip, aimClip;
    };
    // Slot 14, for example, plays 98 standing, 354 crouched and 226 aiming. Slot 18 has only a
    // crouched clip, and slots 28 and 63 are empty in each table.
    for (const Row& r : { Row { 0, 0, 256, 128 }, Row { 5, 9, 265, -1 }, Row { 6, 13, -1, -1 },
             Row { 14, 98, 354, 226 }, Row { 16, 124, -1, -1 }, Row { 18, -1, 276, -1 }, Row { 20, 18, -1, -1 },
             Row { 21, -1, -1, 147 }, Row { 27, 100, -1, -1 }, Row { 28, -1, -1, -1 }, Row { 63, -1, -1, -1 } }) {
        SCOPED_TRACE(r.slot);
        EXPECT_EQ(c.defaultActions[r.slot], r.defaultClip);
        EXPECT_EQ(c.crouchActions[r.slot], r.crouchClip);
        EXPECT_EQ(c.aimActions[r.slot], r.aimClip);
        EXPECT_EQ(c.spareActions[r.slot], -1);
        // The active table is the one actions are played from. It starts as the default table, and
        // Update changes it when the hero crouches.
        EXPECT_EQ(c.activeActions[r.slot], r.defaultClip);
    }
    EXPECT_FLOAT_EQ(c.viewLimits[0], 1.0f);
    EXPECT_FLOAT_EQ(c.viewLimits[1], -1.5f);
    EXPECT_EQ(c.channelA.anim, 0);
    EXPECT_EQ(c.channelB.anim, 0);

    // A missing attribute keeps its value, a missing element keeps them all.
    Write("persons/mhero.xml", Text(R"(<player><DynamicDamage Damage="9"/></player>)"));
    // Init does not reset the settings before reading, so Damage becomes 9 while NumQuickLoad
    // keeps the 3 of the first file. Code that wants defaults must assign DynamicDamage() itself,
    // as done above.
    c.Init();
    EXPECT_FLOAT_EQ(c.dynamicDamage.Damage, 9.0f);
    EXPECT_EQ(c.dynamicDamage.NumQuickLoad, 3);
    Write("persons/mhero.xml", Text("<player/>"));
    c.Init();
    EXPECT_FLOAT_EQ(c.dynamicDamage.Damage, 9.0f);
}

// Holds a set of keys for one Update per row and checks the move state, the movement kind, the
// input vector and the clip of channel B. Actions 0 and 1 add 13 and -6 along z; actions 2 and 3
// add -10 and 10 along x.
TEST_F(HeroControllerTest, MovementKeysChooseInputStateAndClips)
{
    // state is compared with HeroMoveState, kind with movementKind, x and z with HeroMoveInput,
    // and clipB with the clip of channel B.
    struct Row {
        std::initializer_list<int> actions;
        bool crouched;
        float stamina;
        int state, kind;
        float x, z;
        int clipB;
    };
    // Action 35 with forward multiplies the 13 by 2.5, giving 32.5, and changes state, kind and
    // clip. Action 43 with forward changes only the state to 3; vector and clip stay those of the
    // walk. Crouching swaps clip 9 for 265 and clip 16 for 272 through the crouch table.
    const Row rows[] = {
        { {}, false, 100, 0, 0, 0, 0, 0 },
        { { 0 }, false, 100, 1, 1, 0, 13, 9 },
        { { 1 }, false, 100, 1, 6, 0, -6, 9 },
        { { 2 }, false, 100, 1, 4, -10, 0, 16 },
        { { 3 }, false, 100, 1, 5, 10, 0, 17 },
        { { 2, 3 }, false, 100, 1, 5, 0, 0, 17 }, // opposite keys cancel in the vector
        { { 0, 2 }, false, 100, 1, 1, -10, 13, 9 }, // forward overrides the step's kind
        { { 0, 35 }, false, 100, 2, 2, 0, 32.5f, 13 },
        { { 0, 35 }, false, 0, 1, 1, 0, 13, 9 }, // no stamina: no run
        { { 1, 35 }, false, 100, 1, 6, 0, -6, 9 }, // only forward runs
        { { 0, 43 }, false, 100, 3, 1, 0, 13, 9 },
        { { 0, 35 }, true, 100, 1, 1, 0, 13, 265 }, // crouched: no run, the crouched walk
        { { 2 }, true, 100, 1, 4, -10, 0, 272 },
    };
    for (const Row& r : rows) {
        // The pointer difference is the row's index, so a failure names its row.
        SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
        // Puts both channels back on the idle, so the clip of the previous row cannot influence
        // this one.
        c.Init();
        HeroStamina = r.stamina;
        c.crouched = r.crouched;
        // The change of posture is played out before the keys go down. Otherwise the row's single
        // Update would also be the one that switches tables.
        if (r.crouched) {
            c.Update(); // enters the crouch table
            FinishChannels(true, true);
        }
        HoldActions(r.actions);
        c.Update();
        EXPECT_EQ(HeroMoveState, r.state);
        EXPECT_EQ(c.movementKind, r.kind);
        EXPECT_FLOAT_EQ(HeroMoveInput.x, r.x);
        EXPECT_FLOAT_EQ(HeroMoveInput.z, r.z);
        EXPECT_EQ(c.channelB.anim, r.clipB);
    }
}

// The two channels split the body: while a movement key is held, firing puts clip 98 on channel A
// only and leaves the walk clip 9 on B. The three phases are firing on the move, firing at a
// stand, and the return to the walk.
TEST_F(HeroControllerTest, FireWhileWalkingKeepsTheLegsWalking)
{
    HoldActions({ 0 });
    c.Update();
    ASSERT_EQ(c.channelB.anim, 9);
    HoldActions({ 0, 6 });
    c.Update();
    EXPECT_EQ(c.channelA.anim, 98);
    EXPECT_EQ(c.channelB.anim, 9);
    EXPECT_EQ(c.shotCount, 1);

    // Standing still, the whole body follows the fire clip; once it ends channel A falls back to B's clip.
    HoldActions({ 6 });
    c.Update();
    EXPECT_EQ(c.channelA.anim, 98);
    EXPECT_EQ(c.channelB.anim, 98);
    HoldActions({ 0 });
    // Only A is reported as ended. On the next Update with forward held, B leaves the fire clip
    // for the walk clip 9 and A takes the same clip.
    FinishChannels(true, false);
    c.Update();
    EXPECT_EQ(c.channelA.anim, c.channelB.anim);
    EXPECT_EQ(c.channelB.anim, 9);
}

// Action 34 sets aiming as soon as its clip starts, and the key is ignored until that clip is
// reported finished. A held key therefore toggles once per clip and not once per update. Two
// fields of view show that the zoom limit is derived from Fov.
TEST_F(HeroControllerTest, AimTogglesOncePerFinishedClipAndZoomStopsAtTwentyDegrees)
{
    for (float fov : { 60.0f, 70.0f }) {
        SCOPED_TRACE(fov);
        c.Init();
        Fov = fov;
        ZoomAmount = 0.0f;
        HoldActions({ 34 });
        c.Update();
        EXPECT_TRUE(c.aiming);
        EXPECT_EQ(c.channelA.anim, 18);
        EXPECT_EQ(c.zoomState, 2);
        // ApplyChannels is left out on purpose here: the clip is not reported finished, while
        // forty updates are enough for the zoom to reach its limit.
        for (int frame = 0; frame < 40; ++frame)
            c.Update(); // the key stays held: no toggle while the clip runs
        EXPECT_TRUE(c.aiming);
        // The zoom is subtracted from the field of view and leaves 20 degrees: 60 gives a limit of
        // 40, 70 gives 50.
        EXPECT_FLOAT_EQ(ZoomAmount, fov - 20.0f);

        FinishChannels(true, false);
        c.Update(); // held on: toggles back out with the clip of slot 21
        EXPECT_FALSE(c.aiming);
        EXPECT_EQ(c.channelA.anim, 147);
        // zoomState is 2 while aiming zooms in and 1 once the hero lowers the weapon.
        EXPECT_EQ(c.zoomState, 1);
    }
    // The loop leaves Fov at 70 and some zoom behind; both are global and are put back.
    Fov = 60.0f;
    ZoomAmount = 0.0f;

    // Crouched, the aim key does nothing.
    c.Init();
    // The crouch is entered and finished with no key held, so that the aim key is the only thing
    // the last Update has to react to.
    c.crouched = 1;
    HoldActions({});
    c.Update();
    FinishChannels(true, true);
    HoldActions({ 34 });
    c.Update();
    EXPECT_FALSE(c.aiming);
}

// The strong attack, clip 99, needs more than 25 stamina and costs 10: 30 becomes 20 and 26
// becomes 16. At exactly 25 or below, the hero falls back to clip 100, which costs nothing.
TEST_F(HeroControllerTest, SecondaryAttackCostsStaminaOnlyForTheStrongAttack)
{
    struct Row {
        float stamina;
        bool strongPlaying;
        int clip;
        float after;
    };
    for (const Row& r : { Row { 30, false, 99, 20 }, Row { 25, false, 100, 25 }, Row { 30, true, 99, 30 },
             Row { 26, false, 99, 16 }, Row { 5, false, 100, 5 } }) {
        SCOPED_TRACE(r.stamina);
        c.Init();
        HeroStamina = r.stamina;
        // Stands for a strong attack already running. Holding the key must not charge for it
        // again, so stamina stays at 30 in that row.
        if (r.strongPlaying)
            c.channelA.anim = 99;
        HoldActions({ 7 });
        c.Update();
        EXPECT_EQ(c.channelA.anim, r.clip);
        EXPECT_FLOAT_EQ(HeroStamina, r.after);
    }
}

// TryReload returns false when the clip is full or a reload is already playing. With an empty
// reserve it returns true and yet starts nothing, so callers cannot take true to mean that a
// reload clip is running; primaryBusy tells that.
TEST_F(HeroControllerTest, ReloadPlaysOnlyWhenTheClipCanBeFilled)
{
    HeroWeaponSlot& slot = HeroWeaponSlots.slots[0][0];
    slot.clip[0] = 30; // full
    EXPECT_FALSE(c.TryReload(false));
    slot.clip[0] = 5;
    slot.reserve[0] = 0;
    EXPECT_TRUE(c.TryReload(false));
    EXPECT_EQ(c.channelA.anim, 0);
    EXPECT_FALSE(c.primaryBusy);
    slot.reserve[0] = 40;
    // The zoom is switched on first to show that starting a reload drops it, both the flag and the
    // amount.
    ZoomActive = 1;
    ZoomAmount = 30.0f;
    EXPECT_TRUE(c.TryReload(false));
    EXPECT_EQ(c.channelA.anim, 124);
    EXPECT_TRUE(c.primaryBusy);
    EXPECT_EQ(ZoomActive, 0);
    EXPECT_FLOAT_EQ(ZoomAmount, 0.0f);
    EXPECT_FALSE(c.TryReload(false)); // already reloading
    // A pending weapon switch is added on top of the running reload, and TryFire returns 0.
    HeroSwitchPending = 1;
    EXPECT_EQ(c.TryFire(false), 0);
}

// Action slots run from 0 to 63. -1, 64 and 1000 lie outside; 28 is a valid slot whose entry is
// -1. Each is refused with false.
TEST_F(HeroControllerTest, PlayActionRefusesBadSlotsAndMissingClips)
{
    for (int slot : { -1, 64, 1000, 28 })
        EXPECT_FALSE(c.PlayAction(slot)) << slot;
    EXPECT_FALSE(c.SetAnimation(2000, false));
    EXPECT_FALSE(c.SetAnimation(5, false)); // not in the set
    EXPECT_TRUE(c.SetAnimation(97, false));
    EXPECT_EQ(c.channelA.anim, 97);
    // Clip 97 starts at frame 97 * 10 = 970. Finding channel B there shows that SetAnimation
    // places both channels.
    EXPECT_FLOAT_EQ(c.channelB.frame, 970.0f);
    // Slot 14 does have a clip, so the refusal comes from there being no main hero to play it.
    MainHeroIndex = -1;
    EXPECT_FALSE(c.PlayActionPrimary(14, false));
}

// The settings are written directly, so no file is involved: three quick loads raise
// DamageReduction by 2, and it falls again when 100 has passed without one.
TEST_F(HeroControllerTest, QuickLoadsRaiseTheDamageReductionThatLaterFalls)
{
    c.dynamicDamage = DynamicDamage();
    DynamicDamage& d = c.dynamicDamage;
    d.NumQuickLoad = 3;
    d.TimePeriod1 = 10.0f;
    d.Damage = 2.0f;
    d.TimePeriod2 = 100.0f;
    // The GameTime of each quick load, with the reduction and the counter expected after it.
    const struct {
        float time;
        float reduction;
        int counter;
    } steps[] = { { 50, 0, 1 }, { 55, 0, 2 }, { 60, 2, 0 }, { 65, 2, 1 }, { 70, 2, 2 }, { 75, 4, 0 },
        { 90, 4, 1 } }; // the last after a longer pause: the count starts again at 1
    // The loads at 50 and 55 only count. The third, at 60, adds 2 and clears the counter, and 65,
    // 70 and 75 repeat this up to 4. The load at 90 comes 15 after the previous one, longer than
    // TimePeriod1.
    for (const auto& s : steps) {
        GameTime = s.time;
        // A free function that works on the settings of the global controller, which is why d sees
        // the counter change.
        DynamicDamageCountQuickLoad();
        EXPECT_FLOAT_EQ(DamageReduction, s.reduction) << s.time;
        EXPECT_EQ(d.counter, s.counter) << s.time;
    }
    GameTime = 190.0f; // exactly TimePeriod2 after the last event: nothing yet
    d.Update();
    EXPECT_FLOAT_EQ(DamageReduction, 4.0f);
    // The last load was at 90, so the limit is 190 and must be exceeded. From then on each Update
    // takes off 2 even though the time stands still: 4, 2, 0, and then it stays at 0.
    GameTime = 190.5f;
    for (float expected : { 2.0f, 0.0f, 0.0f }) {
        d.Update();
        EXPECT_FLOAT_EQ(DamageReduction, expected);
    }
    // 1 - 2 would be negative; Decrease stops at 0.
    DamageReduction = 1.0f;
    d.Decrease();
    EXPECT_FLOAT_EQ(DamageReduction, 0.0f);
}

// setMainHeroFonarikEnable decides whether the key works at all, while isMainHeroFonarikEnable
// reports whether the lantern is lit: it turns false after the third press although the switch is
// still enabled.
TEST_F(HeroControllerTest, LanternSwitchesOnlyWhileEnabled)
{
    EXPECT_EQ(FlashlightAvailable, 0); // Init disables the switch
    FlashlightOn = 0;
    // A press takes two input updates, one with the key down and one with it up; without the
    // release the next press would not be a new one. The controller's Update is not needed, as
    // UpdateActionInput works the switch itself.
    auto press = [] {
        HoldActions({ 44 });
        UpdateActionInput();
        HoldActions({});
        UpdateActionInput();
    };
    press();
    EXPECT_FALSE(isMainHeroFonarikEnable());
    setMainHeroFonarikEnable(true);
    press();
    EXPECT_TRUE(isMainHeroFonarikEnable());
    press();
    EXPECT_FALSE(isMainHeroFonarikEnable());
    press();
    setMainHeroFonarikEnable(false); // disabling puts a lit lantern out
    EXPECT_FALSE(isMainHeroFonarikEnable());
    press();
    EXPECT_FALSE(isMainHeroFonarikEnable());
}

// UpdateTurnSway picks side and rate from the turn, and ApplyTurnSway moves swayValue by one step.
// Side 1, for positive yaw, drives the value negative; side 2 belongs to negative yaw, and side 0
// lets it return to rest.
TEST_F(HeroControllerTest, TurnSwayFollowsStrongTurnsAndSettles)
{
    c.UpdateTurnSway(0.2f); // a strong turn to positive yaw
    EXPECT_EQ(c.swaySide, 1);
    EXPECT_FLOAT_EQ(c.swayRate, 0.015f);
    for (int i = 0; i < 3; ++i)
        c.ApplyTurnSway();
    EXPECT_FLOAT_EQ(c.swayValue, -0.045f);
    // A fourth step would lead from -0.045 to -0.06, so it is cut off at -0.05.
    c.ApplyTurnSway();
    EXPECT_FLOAT_EQ(c.swayValue, -0.05f); // the limit
    // A turn ten times as strong gives a rate of only 0.075, not 0.15.
    c.UpdateTurnSway(-2.0f);
    EXPECT_EQ(c.swaySide, 2);
    EXPECT_FLOAT_EQ(c.swayRate, 0.075f); // capped
    // A weak turn clears the side only when enough time has passed since the last strong one.
    // 0.005 is too soon, 0.02 is enough.
    GameTime = 0.005f;
    c.UpdateTurnSway(0.01f); // weak, too soon after the strong one: the side stays
    EXPECT_EQ(c.swaySide, 2);
    GameTime = 0.02f;
    c.UpdateTurnSway(0.01f);
    EXPECT_EQ(c.swaySide, 0);
    float last = c.swayValue;
    // Steps that shrink with the value need not land exactly on 0, so the count of 200 bounds the
    // loop. On the way the value may neither grow nor change its sign.
    for (int i = 0; i < 200 && c.swayValue != 0.0f; ++i) {
        c.ApplyTurnSway();
        EXPECT_LE(std::fabs(c.swayValue), std::fabs(last));
        EXPECT_LE(c.swayValue, 0.0f); // never overshoots
        last = c.swayValue;
    }
    EXPECT_LT(std::fabs(c.swayValue), 1e-6f); // the step shrinks with the value: it settles, not snaps
}

namespace {

// Needs only render states and no person, so it builds on the recording device. Init is not run
// here; SetUp writes the splat fields itself.
class HeroSplatTest : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        GameTime = 10.0f;
        c.splatActive = 0;
        c.splatLast = 0;
        // The highest picture index, inclusive: splatCurrent may be anything from 0 to 6.
        c.splatMaxIndex = 6;
        c.splatBaseStrength = 16.0f;
        NightVision = 0;
        // -1 stands for no texture. Drawing still sets the states and the blur that the test
        // reads.
        std::fill(std::begin(c.splatTextures), std::end(c.splatTextures), -1);
    }
    MainHeroController& c = MainHero_Controller;
};

} // namespace

// A splat lasts one unit of GameTime. A new one is refused while the running one is in its first
// half, at 0.4 for example, and accepted at 0.6.
TEST_F(HeroSplatTest, SplatFadesOverASecondAndRestartsOnlyAfterHalfOfIt)
{
    ASSERT_TRUE(c.StartDamageSplat());
    const int first = c.splatCurrent;
    EXPECT_EQ(DamageBlur, 1);
    EXPECT_FLOAT_EQ(BlurSize, 16.0f);
    GameTime = 10.4f;
    EXPECT_FALSE(c.StartDamageSplat());
    EXPECT_EQ(c.splatCurrent, first);

    struct Row {
        float time;
        uint32_t alpha;
        float blur;
        uint8_t active;
    };
    // Blur falls evenly over the whole time, 16 * (1 - 0.25) = 12. Alpha falls twice as fast, 255
    // * (1 - 0.5) = 127 after rounding down, and reaches 0 at the half. At exactly 11.0 the splat
    // still counts as active; the first draw after that ends it.
    for (const Row& r : { Row { 10.25f, 127, 12.0f, 1 }, Row { 10.5f, 0, 8.0f, 1 }, Row { 11.0f, 0, 0.0f, 1 },
             Row { 11.01f, 0, 0.0f, 0 } }) {
        SCOPED_TRACE(r.time);
        GameTime = r.time;
        c.DrawDamageSplat();
        // Alpha sits in the top byte of the factor, above a plain red.
        EXPECT_EQ(State(gfx::RS_TEXTUREFACTOR), (r.alpha << 24) | 0x00FF0000u);
        EXPECT_NEAR(BlurSize, r.blur, 1e-3f);
        EXPECT_EQ(c.splatActive, r.active);
        // Blending must be off again after the draw, or whatever is drawn next would inherit it.
        EXPECT_EQ(State(gfx::RS_ALPHABLENDENABLE), 0u);
    }
    EXPECT_EQ(DamageBlur, 0);

    GameTime = 20.0f;
    ASSERT_TRUE(c.StartDamageSplat());
    const int second = c.splatCurrent;
    GameTime = 20.6f;
    ASSERT_TRUE(c.StartDamageSplat()); // past half of the running one
    // A restart must choose a picture other than the one on screen.
    EXPECT_NE(c.splatCurrent, second);
    EXPECT_GE(c.splatCurrent, 0);
    EXPECT_LE(c.splatCurrent, 6);

    // With night vision the factor is green instead of red. GameTime equals the splat's start, so
    // alpha is still the full 255.
    NightVision = 1;
    GameTime = 20.6f;
    c.DrawDamageSplat();
    EXPECT_EQ(State(gfx::RS_TEXTUREFACTOR), 0xFF00FF00u);
    NightVision = 0;
}

// Checks that Init loads the two lantern sounds and keeps their voices in FlashlightOnVoice and
// FlashlightOffVoice, as 3D samples with a range of 1000.
TEST_F(HeroControllerTest, LanternVoicesAreTheLanternSoundsAndPlayOnTheSwitch)
{
    // Must be set before InitDSound, which would otherwise not open the recording device.
    audio::SetDeviceFactory(
        [](bool) -> std::unique_ptr<audio::SoundDevice> { return std::make_unique<audio::RecordingDevice>(); });
    SoundOn = 1;
    InitDSound();
    // 2205 samples at 22050 Hz make a tenth of a second of constant level.
    const std::vector<int16_t> click(2205, 3000);
    for (const char* name : { "sounds/OBJECTS/LANTERN/lantern_on.wav", "sounds/OBJECTS/LANTERN/lantern_off.wav" })
        Write(name, audio::EncodeWav(click, 1, 22050, 16));
    // The Init in SetUp ran before sound and files existed, so the voices are only found by this
    // second call.
    c.Init();
    const SoundSample* on = GetSoundSample(FlashlightOnVoice);
    const SoundSample* off = GetSoundSample(FlashlightOffVoice);
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    EXPECT_STREQ(on->name, "sounds/OBJECTS/LANTERN/lantern_on.wav");
    EXPECT_STREQ(off->name, "sounds/OBJECTS/LANTERN/lantern_off.wav");
    EXPECT_TRUE(on->is3D);
    EXPECT_FLOAT_EQ(on->maxDistance, 1000.0f);
    // The samples go before the device, and the factory is reset last so that later tests do not
    // get a recording device.
    ReleaseAllSamples();
    ReleaseDirectSound();
    audio::SetDeviceFactory(nullptr);
}

// Unlike the tests with FinishChannels, this one lets clips run frame by frame and end on their
// own, with Update and ApplyChannels called in turn as in a game frame.
TEST_F(HeroControllerTest, ActionsPlayToTheirEndThroughTheChannelAdvance)
{
    AnimationFileSet& set = *Animations[0];
    // Large enough for the highest clip of the fixture, 354, which ends at frame 3549.
    set.frameCount = 4000;
    for (AnimClip& clip : set.clips) {
        clip.speed = 1.0f;
        clip.holdFrame = -1.0f;
    }
    set.clips[0].holdFrame = 0.0f; // the idle loops
    CreatePersonMotion(kHero);
    Person& hero = *Models[kHero];

    // Standing, the fire clip takes the whole body; at its end both channels go back to the idle.
    HoldActions({ 6 });
    c.Update();
    c.ApplyChannels();
    ASSERT_EQ(c.channelA.anim, 98);
    ASSERT_EQ(c.channelB.anim, 98);
    EXPECT_EQ(hero.channels[kChannelA].anim, 98);
    HoldActions({});
    // One step was made above and eight follow: 980 + 9 = 989, the last frame of clip 98.
    for (int frame = 0; frame < 8; ++frame) {
        c.Update();
        c.ApplyChannels();
    }
    EXPECT_EQ(c.channelA.anim, 98); // on the clip's last frame, 989
    c.Update();
    c.ApplyChannels(); // the tenth frame unit runs past it
    EXPECT_EQ(c.channelA.anim, 0);
    EXPECT_EQ(c.channelB.anim, 0);
    EXPECT_TRUE(c.channelA.fading);
    // The ended clip moves to A's fade channel, so that the idle blends in instead of jumping.
    EXPECT_EQ(hero.channels[kChannelAFade].anim, 98);
    EXPECT_EQ(hero.channels[kChannelB].anim, 0);

    // Aiming while walking: channel A keeps the aim clip, channel B walks; once raised, A holds no clip.
    HoldActions({ 0, 34 });
    c.Update();
    c.ApplyChannels();
    EXPECT_EQ(c.channelA.anim, 18);
    EXPECT_EQ(c.channelB.anim, 9);
    HoldActions({ 0 });
    // Clip 18 runs from 180 to 189, so ten steps carry it past its end. B must go on walking
    // throughout, and aiming outlasts the clip that raised the weapon.
    for (int frame = 0; frame < 10; ++frame) {
        c.Update();
        c.ApplyChannels();
        EXPECT_EQ(c.channelB.anim, 9);
    }
    EXPECT_TRUE(c.aiming);
    EXPECT_FALSE(c.primaryBusy);
    EXPECT_EQ(c.channelA.anim, -1);
}

// The person's channels are ahead of the controller's after posing. Taking them back copies frame
// and fade values but leaves the choice of clip with the controller, so the 55 set below is not
// adopted.
TEST_F(HeroControllerTest, HeroControlTakesBackThePosedFramesAndReadsTheLimits)
{
    PersonAnimChannel& posedA = Models[kHero]->channels[kChannelA];
    PersonAnimChannel& posedB = Models[kHero]->channels[kChannelB];
    // Starting from the controller's own channels, the copies differ only in the fields changed
    // below.
    posedA = c.channelA;
    posedB = c.channelB;
    posedA.frame = 12.5f;
    posedA.fadeWeight = 0.4f;
    posedA.fading = 1;
    posedB.frame = 7.0f;
    posedB.anim = 55; // only frames and fades come back
    TakeBackMainHeroControllerChannels();
    EXPECT_FLOAT_EQ(c.channelA.frame, 12.5f);
    EXPECT_FLOAT_EQ(c.channelA.fadeWeight, 0.4f);
    EXPECT_EQ(c.channelA.fading, 1);
    EXPECT_FLOAT_EQ(c.channelB.frame, 7.0f);
    EXPECT_EQ(c.channelB.anim, 0);

    float limits[4] = {};
    ASSERT_TRUE(GetHeroViewLimits(limits));
    EXPECT_FLOAT_EQ(limits[0], 1.0f);
    EXPECT_FLOAT_EQ(limits[1], -1.5f);
    // The second pair is plus and minus a full turn, 2 pi.
    EXPECT_FLOAT_EQ(limits[2], 6.2831855f);
    EXPECT_FLOAT_EQ(limits[3], -6.2831855f);
}

// Two separate answers are tested. Input is refused for a head camera, a pending weapon switch or
// clip 96 on channel B. Zooming is impossible during clip 124, with no tool, or with a tool id
// that has no description.
TEST_F(HeroControllerTest, ZoomInputOfTheHeroForTheMapScene)
{
    // SetUp's rifle has no zoom set; without this the first rows could not report canZoom.
    ToolShotViews[kRifle].zoom = 1;
    struct Row {
        int32_t headCamera;
        uint8_t switching;
        int32_t channelB;
        int32_t tool;
        bool inputAllowed, canZoom;
    };
    for (const Row& r : { Row { 0, 0, 0, kRifle, true, true }, Row { 1, 0, 0, kRifle, false, true },
             Row { 0, 1, 0, kRifle, false, true }, Row { 0, 0, 96, kRifle, false, true },
             Row { 0, 0, 124, kRifle, true, false }, Row { 0, 0, 0, 0, true, false },
             Row { 0, 0, 0, 12345, true, false } }) {
        SCOPED_TRACE(testing::Message() << r.headCamera << " " << int(r.switching) << " " << r.channelB);
        Person& hero = *Models[kHero];
        hero.headCamera = r.headCamera;
        hero.channels[kChannelB].anim = r.channelB;
        hero.toolState.toolId = r.tool;
        hero.animBank = 128;
        HeroSwitchPending = r.switching;
        HeroZoomInput in;
        ASSERT_TRUE(GetHeroZoomInput(&in));
        EXPECT_EQ(in.inputAllowed, r.inputAllowed);
        EXPECT_EQ(in.canZoom, r.canZoom);
        EXPECT_EQ(in.animationBank, 128);
        EXPECT_EQ(in.channelBAnimation, r.channelB);
    }
    // Without a main hero the call fails, whether or not it is given somewhere to write.
    MainHeroIndex = -1;
    HeroZoomInput in;
    EXPECT_FALSE(GetHeroZoomInput(&in));
    EXPECT_FALSE(GetHeroZoomInput(nullptr));
}

namespace {

// The controller's part of a saved game, byte by byte: lantern switch, kept position, control lock, car view,
// car heading, view limits, channel A, channel B (56 bytes each, pads zero) and the saved view limits.
const std::vector<uint8_t> kSavedController = {
    0x01, // lanternEnabled
    0x00,
    0x00,
    0x80,
    0x3F,
    0x00,
    0x00,
    0x00,
    0xC0,
    0x00,
    0x00,
    0x00,
    0x3F, // keptPosition (1, -2, 0.5)
    0x01, // controlLocked
    0x01, // carView
    0x00,
    0x00,
    0x80,
    0x3E, // carHeading 0.25
    0x00,
    0x00,
    0x80,
    0x3F,
    0x00,
    0x00,
    0xC0,
    0xBF,
    0xDB,
    0x0F,
    0xC9,
    0x40,
    0xDB,
    0x0F,
    0xC9,
    0xC0, // viewLimits
    // channel A: anim 98, prevAnim -1, frame 12.5, lastFrame 12, blending 1, from 2, to 4, blendOnChange 0,
    // weight 0.5, rate 0.1, fading 1, fadeRunning 1, fadeWeight 0.75, fadeRate 0.2, finished 2
    0x62,
    0x00,
    0x00,
    0x00,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0x00,
    0x00,
    0x48,
    0x41,
    0x00,
    0x00,
    0x40,
    0x41,
    0x01,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x40,
    0x00,
    0x00,
    0x80,
    0x40,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x3F,
    0xCD,
    0xCC,
    0xCC,
    0x3D,
    0x01,
    0x01,
    0x00,
    0x00,
    0x00,
    0x00,
    0x40,
    0x3F,
    0xCD,
    0xCC,
    0x4C,
    0x3E,
    0x02,
    0x00,
    0x00,
    0x00,
    // channel B: anim 9, prevAnim 9, frame 90, everything else 0
    0x09,
    0x00,
    0x00,
    0x00,
    0x09,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0xB4,
    0x42,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    // savedViewLimits: the car's limits
    0xDB,
    0x0F,
    0x49,
    0x3F,
    0xDB,
    0x0F,
    0x49,
    0xBF,
    0xF3,
    0x66,
    0x5F,
    0x3F,
    0xDB,
    0x0F,
    0xC9,
    0xBF,
};

} // namespace

// Reads the byte image, checks the fields, and writes them out again. The written bytes are
// compared with the image whose pads are zero, so padding is neither kept from the input nor
// written with leftovers.
TEST_F(HeroControllerTest, SavedPartIsReadFieldByFieldAndWrittenBackTheSame)
{
    // 35 bytes before the channels, two channels of 56 and 16 for the saved limits make 163.
    ASSERT_EQ(kSavedController.size(), kHeroControllerSavedBytes);
    // Pad bytes of the channels carry whatever the game's memory held: they are skipped.
    std::vector<uint8_t> padded = kSavedController;
    // 1 + 12 + 1 + 1 + 4 + 16 = 35. The local name hides the channel number of the same name used
    // by other tests.
    constexpr size_t kChannelA = 35; // channel A's offset in the part
    // The gaps after one-byte fields: blending at 16, blendOnChange at 28, fading and fadeRunning
    // at 40 and 41, and finished at 52. Each is filled up to the next multiple of four.
    for (size_t pad : { 17u, 18u, 19u, 29u, 30u, 31u, 42u, 43u, 53u, 54u, 55u })
        padded[kChannelA + pad] = 0xAA;
    ASSERT_TRUE(c.ReadSavedState(padded.data(), padded.size()));
    // The lantern switch and the control lock live in globals, not in the controller, so reading a
    // saved state changes those too.
    EXPECT_EQ(FlashlightAvailable, 1);
    EXPECT_TRUE(c.keptPosition == vector3(1.0f, -2.0f, 0.5f));
    EXPECT_EQ(MainHeroControlDisabled, 1);
    EXPECT_EQ(c.carView, 1);
    EXPECT_FLOAT_EQ(c.carHeading, 0.25f);
    EXPECT_FLOAT_EQ(c.viewLimits[1], -1.5f);
    EXPECT_FLOAT_EQ(c.viewLimits[3], -6.2831855f);
    EXPECT_EQ(c.channelA.anim, 98);
    EXPECT_EQ(c.channelA.prevAnim, -1);
    EXPECT_FLOAT_EQ(c.channelA.frame, 12.5f);
    EXPECT_FLOAT_EQ(c.channelA.lastFrame, 12.0f);
    EXPECT_EQ(c.channelA.blending, 1);
    EXPECT_FLOAT_EQ(c.channelA.blendToFrame, 4.0f);
    EXPECT_EQ(c.channelA.blendOnChange, 0);
    EXPECT_FLOAT_EQ(c.channelA.blendRate, 0.1f);
    EXPECT_EQ(c.channelA.fading, 1);
    EXPECT_EQ(c.channelA.fadeRunning, 1);
    EXPECT_FLOAT_EQ(c.channelA.fadeWeight, 0.75f);
    EXPECT_FLOAT_EQ(c.channelA.fadeRate, 0.2f);
    EXPECT_EQ(c.channelA.finished, 2);
    EXPECT_EQ(c.channelB.anim, 9);
    EXPECT_FLOAT_EQ(c.channelB.frame, 90.0f);
    // 45 degrees in radians; the two checks below are 50 and -90 degrees.
    EXPECT_FLOAT_EQ(c.savedViewLimits[0], 0.785398185f);
    EXPECT_FLOAT_EQ(c.savedViewLimits[2], 0.87266463f);
    EXPECT_FLOAT_EQ(c.savedViewLimits[3], -1.57079637f);

    std::vector<uint8_t> written;
    c.WriteSavedState(&written);
    ASSERT_EQ(written.size(), kSavedController.size());
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(written[i], kSavedController[i]) << "byte " << i;
    // Reading has changed two globals and the shared controller, so they are put back for the
    // tests that follow.
    FlashlightAvailable = 0;
    MainHeroControlDisabled = 0;
    c = MainHeroController();
}

// Round trip through a real file, followed by inputs that must be refused without touching the
// controller.
TEST_F(HeroControllerTest, SavedPartSurvivesTheFileAndAShortOneChangesNothing)
{
    c.carView = 0;
    c.keptPosition = vector3(5.0f, 6.0f, 7.0f);
    c.carHeading = 1.5f;
    c.channelB.anim = 13;
    c.channelB.frame = 131.25f;
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(c.SaveState(file));
    // SaveState writes exactly the fixed size, with no header or length of its own.
    EXPECT_EQ(std::ftell(file), long(kHeroControllerSavedBytes));
    // A copy by value, since the controller itself is overwritten before loading.
    const MainHeroController saved = c;
    c.keptPosition = vector3();
    c.carHeading = 0.0f;
    c.channelB = PersonAnimChannel();
    std::rewind(file);
    ASSERT_TRUE(c.LoadState(file));
    EXPECT_TRUE(c.keptPosition == saved.keptPosition);
    EXPECT_FLOAT_EQ(c.carHeading, 1.5f);
    EXPECT_EQ(c.channelB.anim, 13);
    EXPECT_FLOAT_EQ(c.channelB.frame, 131.25f);
    std::fclose(file);

    // Cut one byte short, or nothing at all: refused, the controller keeps what it had.
    for (size_t size : { kHeroControllerSavedBytes - 1, size_t(0) }) {
        EXPECT_FALSE(c.ReadSavedState(kSavedController.data(), size));
        // The image holds clip 9 and car view 1, so the 13 and the cleared flag prove that nothing
        // was taken over, not even the early fields.
        EXPECT_EQ(c.channelB.anim, 13);
        EXPECT_FALSE(c.carView);
    }
    EXPECT_FALSE(c.ReadSavedState(nullptr, kHeroControllerSavedBytes));
    FILE* shortFile = std::tmpfile();
    // 100 bytes end inside channel B, which starts at 91. LoadState must have the whole part
    // before it assigns anything.
    std::fwrite(kSavedController.data(), 1, 100, shortFile);
    std::rewind(shortFile);
    EXPECT_FALSE(c.LoadState(shortFile));
    EXPECT_EQ(c.channelB.anim, 13);
    std::fclose(shortFile);
}
