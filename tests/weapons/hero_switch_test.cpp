// The hero's weapon cycling and switch start, the release of a charged attack, the attack keys of the map
// scene, the muzzle-flash records and what the weapon drawing does with them, and the pointer selection.
#include "core/action_input.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "person_fixture.h"
#include "persons/hero_controller.h"
#include "platform/input/input.h"
#include "render/map_scene.h"
#include "test_tools.h"
#include "weapons/hero_switch.h"
#include "weapons/hero_weapons.h"
#include "weapons/person_weapon_events.h"
#include "weapons/tool_desc.h"
#include "weapons/world_tools.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr int kHero = 0, kOther = 1;
constexpr int32_t kRifle = 9910, kGrenade = 9960, kTorch = 9999, kSteady = 9931;
constexpr uint8_t kPrimaryKey = 0x1E, kSecondaryKey = 0x1F;

// Two persons on one in-memory animation set in which every clip exists; tool descriptions by hand; the
// attack keys bound to two keys of a snapshot keyboard.
class HeroSwitchTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        m_set = new AnimationFileSet();
        m_set->frameCount = 20;
        for (AnimClip& c : m_set->clips) {
            c.exists = 1;
            c.endFrame = 19;
            c.holdFrame = 5;
            c.speed = 1.0f;
        }
        m_set->frameTags.assign(20, 0);
        Animations[0] = m_set;
        AnimationCount = 1;
        for (int i = 0; i < 2; ++i) {
            Person* p = AllocPerson(i);
            p->inUse = 1;
            p->usesAnimFile = 1;
            p->animFileIndex = 0;
            p->fixedAnimSet = 1;
            p->channels[kChannelA].anim = p->channels[kChannelB].anim = 0;
        }
        PersonCount = 2;
        MainHeroIndex = kHero;
        HeroWeaponSlots = HeroWeaponState();
        std::fill(std::begin(HeroGroupSlotCount), std::end(HeroGroupSlotCount), 0);
        HeroWeaponSet = 0;
        HeroSelectedGroup = HeroSelectedSlot = -1;
        HeroSwitchPending = 0;
        FireKeyBlocked = 0;
        ToolShotViews.clear();
        ToolDescTable.assign(1, ToolDesc {});
        ToolDescCount = 1;
        std::fill(std::begin(ToolIdMap), std::end(ToolIdMap), 0);

        ResetActionInputForTests();
        ActionKeyTable[6] = kPrimaryKey;
        ActionKeyTable[7] = kSecondaryKey;
        auto backend = std::make_unique<input::SnapshotBackend>();
        m_keys = backend.get();
        input::SetBackend(std::move(backend));
        ASSERT_EQ(InitDirectInput(), 0);
    }
    void TearDown() override
    {
        input::SetBackend(nullptr);
        ResetActionInputForTests();
        HeroWeaponSlots = HeroWeaponState();
        std::fill(std::begin(HeroGroupSlotCount), std::end(HeroGroupSlotCount), 0);
        HeroSelectedGroup = HeroSelectedSlot = -1;
        HeroSwitchPending = 0;
        FireKeyBlocked = 0;
        ToolShotViews.clear();
        ToolDescTable.clear();
        ToolDescCount = 0;
        std::fill(std::begin(ToolIdMap), std::end(ToolIdMap), 0);
        PersonFixture::TearDown();
    }
    // One frame of input with the two attack keys as given.
    void Keys(bool primary, bool secondary)
    {
        m_keys->ClearKeys();
        m_keys->SetKey(kPrimaryKey, primary);
        m_keys->SetKey(kSecondaryKey, secondary);
        PollInputDevices();
        UpdateActionInput();
    }
    static ToolDesc& AddTool(int32_t id) { return AddTestToolDesc(id); }
    // A usable weapon in (group, slot) carried by a hero model of its own.
    static void Give(int group, int slot, bool usable = true)
    {
        HeroWeaponSlot& s = HeroWeaponSlots.slots[group][slot];
        s.person = 100 + group * 10 + slot;
        s.toolId = 1; // no description: no ammunition needed
        s.owned = usable;
        HeroGroupSlotCount[group] = std::max(HeroGroupSlotCount[group], slot + 1);
    }
    Person& P(int i) { return *Models[i]; }

    AnimationFileSet* m_set = nullptr;
    input::SnapshotBackend* m_keys = nullptr;
};

TEST_F(HeroSwitchTest, SelectionCyclesThroughUsableWeaponsOfTheSet)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> usable, unusable;
        int set;
        std::pair<int, int> current;
        std::vector<std::pair<int, int>> expected; // selections of successive calls; (-1,-1) = none found
    };
    const Case cases[] = {
        { "every other slot empty or unowned: the weapon in hand stays", { { 1, 0 } }, { { 1, 1 }, { 3, 0 } }, 0,
            { 1, 0 }, { { -1, -1 } } },
        { "slots in order, then round to group 0", { { 1, 0 }, { 1, 2 }, { 4, 0 }, { 0, 1 } }, {}, 0, { 1, 0 },
            { { 1, 2 }, { 4, 0 }, { 0, 1 }, { 1, 0 } } },
        { "groups 7 to 9 are never reached", { { 6, 0 }, { 7, 0 }, { 9, 3 }, { 2, 0 } }, {}, 0, { 2, 0 },
            { { 6, 0 }, { 2, 0 } } },
        { "weapon set 1 reaches groups 0 to 2 only", { { 0, 0 }, { 2, 1 }, { 3, 0 }, { 5, 0 } }, {}, 1, { 0, 0 },
            { { 2, 1 }, { 0, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeroWeaponSlots = HeroWeaponState();
        std::fill(std::begin(HeroGroupSlotCount), std::end(HeroGroupSlotCount), 0);
        for (auto [g, s] : c.usable)
            Give(g, s);
        for (auto [g, s] : c.unusable)
            Give(g, s, false);
        HeroWeaponSet = c.set;
        HeroWeaponSlots.group = c.current.first;
        HeroWeaponSlots.slot = c.current.second;
        HeroSelectedGroup = HeroSelectedSlot = -1;
        for (auto [g, s] : c.expected) {
            EXPECT_EQ(SelectNextHeroWeapon(), g != -1);
            EXPECT_EQ(HeroSelectedGroup, g);
            EXPECT_EQ(HeroSelectedSlot, s);
        }
    }
    HeroWeaponSet = 0;
}

TEST_F(HeroSwitchTest, CycleStartsTheSwitchOnlyWhenANewWeaponWasFound)
{
    // The only weapon dropped: nothing changes hands, nothing is indexed with the empty selection.
    Give(1, 0, false);
    HeroWeaponSlots.group = 1;
    CycleHeroWeapon();
    EXPECT_EQ(HeroSwitchPending, 0);
    EXPECT_EQ(HeroSelectedGroup, -1);

    // A second weapon whose hero model is person 1: the switch-out clip starts on the hero.
    HeroWeaponSlot& pistol = HeroWeaponSlots.slots[2][0];
    Give(2, 0);
    pistol.person = kOther;
    P(kOther).toolState.toolId = kRifle;
    P(kHero).animBank = 128;
    ZoomAmount = 12.0f;
    ZoomActive = 1;
    CycleHeroWeapon();
    EXPECT_EQ(HeroSwitchPending, 1);
    EXPECT_EQ(HeroSwitchTarget, kOther);
    EXPECT_EQ(HeroSwitchGroup, 2);
    EXPECT_EQ(HeroSwitchSlot, 0);
    EXPECT_EQ(HeroPreviousPerson, kHero);
    EXPECT_EQ(pistol.toolId, kRifle) << "the slot takes its hero model's tool";
    EXPECT_EQ(P(kHero).animBank, 0u);
    EXPECT_EQ(P(kHero).channels[kChannelA].anim, MainHero_Controller.switchOutClip);
    EXPECT_EQ(ZoomAmount, 0.0f);
    EXPECT_EQ(ZoomActive, 0);
    EXPECT_EQ(FireKeyBlocked, 1);
    // While it is pending neither a new selection nor a second switch starts.
    EXPECT_FALSE(SelectNextHeroWeapon());
    HeroSwitchTarget = -1;
    CycleHeroWeapon();
    EXPECT_EQ(HeroSwitchTarget, -1);
}

TEST_F(HeroSwitchTest, AttackReleaseDecidesBetweenHoldingReleasingAndEnding)
{
    struct Case {
        const char* name;
        int person;
        int32_t anim, tool, count;
        bool primaryHeld, secondaryHeld, pending;
        int result;
        int32_t animAfter;
        float spreadAfter;
    };
    const Case cases[] = {
        { "held charge goes on", kHero, 98, kGrenade, 1, true, false, false, 1, 98, 0.3f },
        { "98 released with 9960 starts the release clip", kHero, 98, kGrenade, 1, false, false, false, 2, 100, 0.3f },
        { "99 released just ends the charge", kHero, 99, kGrenade, 1, false, false, false, 0, 99, 0.0f },
        { "98 released with no grenade left ends it", kHero, 98, kGrenade, 0, false, false, false, 0, 98, 0.0f },
        { "a rifle's 226 released ends it", kHero, 226, kRifle, 1, false, false, false, 0, 226, 0.0f },
        { "101 released with the torch starts 103", kHero, 101, kTorch, 1, false, false, false, 2, 103, 0.3f },
        { "secondary held with 9931 steadies the aim", kHero, 102, kSteady, 1, false, true, false, 1, 102, 0.0f },
        { "secondary held with another tool", kHero, 230, kRifle, 1, false, true, false, 1, 230, 0.3f },
        { "any other clip goes on", kHero, 40, kGrenade, 1, false, false, false, 1, 40, 0.3f },
        { "nothing goes on during a weapon change", kHero, 98, kGrenade, 1, true, false, true, 0, 98, 0.3f },
        { "another person always goes on", kOther, 98, kGrenade, 1, false, false, false, 1, 98, 0.3f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Person& p = P(c.person);
        p.channels[kChannelA].anim = p.channels[kChannelB].anim = c.anim;
        p.channels[kChannelA].blending = p.channels[kChannelB].blending = 0;
        p.toolState.toolId = c.tool;
        p.toolState.toolCount = c.count;
        p.spreadAccum = 0.3f;
        HeroSwitchPending = c.pending;
        Keys(c.primaryHeld, c.secondaryHeld);
        EXPECT_EQ(CheckHeroAttackRelease(c.person), c.result);
        EXPECT_EQ(p.channels[kChannelA].anim, c.animAfter);
        EXPECT_FLOAT_EQ(p.spreadAccum, c.spreadAfter);
    }
}

// The primary key through the map scene's hero input: a press starts the attack clip, holding on the charge
// frame grows the charged shot speed by 10 per speed-factor unit up to 400, letting go unblocks the fire key.
TEST_F(HeroSwitchTest, AttackKeysChargeTheShotAtAnyFrameRate)
{
    Give(0, 0);
    HeroWeaponSlots.group = HeroWeaponSlots.slot = 0;
    Meshes[0] = new Mesh();
    Meshes[0]->embeddedSet.clips[98].holdFrame = 5.0f;
    Meshes[0]->embeddedSet.clips[101].holdFrame = 7.0f;
    Person& hero = P(kHero);
    hero.meshIndex = 0;
    // The animation advance ends a clip's blend-in; no clip starts while both channels still blend.
    auto blendEnds = [&hero] { hero.channels[kChannelA].blending = hero.channels[kChannelB].blending = 0; };
    for (float speedFactor : { 1.0f, 2.0f }) {
        SCOPED_TRACE(speedFactor);
        hero.toolState.toolId = kGrenade;
        hero.channels[kChannelA].anim = hero.channels[kChannelB].anim = 0;
        blendEnds();
        ChargedShotSpeed = ChargedShotBase;
        Keys(true, false);
        StepHeroAttackKeys(speedFactor);
        EXPECT_EQ(hero.channels[kChannelB].anim, 98);
        EXPECT_EQ(ChargedShotSpeed, ChargedShotBase) << "not on the charge frame yet";
        hero.channels[kChannelB].frame = 5.0f; // the clip holds on its charge frame
        const int frames = int(10.0f / speedFactor);
        for (int i = 0; i < frames; ++i) {
            Keys(true, false);
            StepHeroAttackKeys(speedFactor);
        }
        EXPECT_FLOAT_EQ(ChargedShotSpeed, 200.0f) << "a third of a second of charge";
        for (int i = 0; i < 60; ++i) {
            Keys(true, false);
            StepHeroAttackKeys(speedFactor);
        }
        EXPECT_FLOAT_EQ(ChargedShotSpeed, ChargedShotMax);
        FireKeyBlocked = 1;
        Keys(false, false);
        StepHeroAttackKeys(speedFactor);
        EXPECT_EQ(AttackReleased, 1);
        EXPECT_EQ(FireKeyBlocked, 0);

        // The secondary key: a rifle's attack drops the charge, a grenade's charges on its own charge frame.
        hero.toolState.toolId = kRifle;
        blendEnds();
        Keys(false, true);
        StepHeroAttackKeys(speedFactor);
        EXPECT_EQ(hero.channels[kChannelB].anim, 101);
        EXPECT_EQ(ChargedShotSpeed, ChargedShotBase);
        hero.toolState.toolId = kGrenade;
        hero.channels[kChannelB].frame = 7.0f;
        Keys(false, true);
        StepHeroAttackKeys(speedFactor);
        EXPECT_FLOAT_EQ(ChargedShotSpeed, ChargedShotBase + ChargedShotStep * speedFactor);
    }

    // A swallowed press only blocks the fire key; with the key blocked no attack starts.
    hero.channels[kChannelA].anim = hero.channels[kChannelB].anim = 0;
    hero.attackSwallow = 1;
    Keys(true, false);
    StepHeroAttackKeys(1.0f);
    EXPECT_EQ(FireKeyBlocked, 1);
    EXPECT_EQ(hero.channels[kChannelB].anim, 0);
    hero.attackSwallow = 0;
    Keys(true, false);
    StepHeroAttackKeys(1.0f);
    EXPECT_EQ(hero.channels[kChannelB].anim, 0);
}

TEST_F(HeroSwitchTest, FlashRollsAreWholeStepsOrAnyAngle)
{
    ToolDesc& d = AddTool(kRifle);
    d.modeA.hasEffects = 1;
    d.modeA.flashRandomRoll = 1;
    d.modeA.flashRollStep = 30;
    d.modeB.ejectsShells = 1; // the second mode throws casings but has no flash
    GameSrand(7);
    for (int i = 0; i < 50; ++i) {
        StartMuzzleFlash(kOther, false, kRifle);
        const float steps = P(kOther).flashRoll[0] / (30.0f * 3.14159265f / 180.0f);
        EXPECT_NEAR(steps, std::round(steps), 1e-3f);
        EXPECT_GE(steps, -0.001f);
        EXPECT_LE(steps, 100.001f);
    }
    EXPECT_FLOAT_EQ(FlashRollFromDraws(30, 32767, 0), 100.0f * 30.0f * 3.14159265f / 180.0f);
    EXPECT_FLOAT_EQ(FlashRollFromDraws(0, 32767, 0), 3.14f);
    d.modeA.flashRollStep = 0;
    StartMuzzleFlash(kOther, false, kRifle);
    EXPECT_LE(std::fabs(P(kOther).flashRoll[0]), 3.14f);
    d.modeA.flashRandomRoll = 0;
    StartMuzzleFlash(kOther, false, kRifle);
    EXPECT_EQ(P(kOther).flashRoll[0], 0.0f);
    EXPECT_EQ(P(kOther).flashOn[0], 1);

    StartMuzzleFlash(kOther, true, kRifle);
    EXPECT_EQ(P(kOther).ejectShells[1], 1);
    EXPECT_EQ(P(kOther).flashOn[1], 0);
    StartMuzzleFlash(kOther, false, 1234); // an unknown tool records nothing
}

// A person holding a rifle whose model hangs on the right hand: the flash lasts flashTime milliseconds of the
// frame clock and moves the bullets fired while it shows to the muzzle.
TEST_F(HeroSwitchTest, FlashShowsForItsTimeAndTakesTheBulletsToTheMuzzle)
{
    ToolDesc& d = AddTool(kRifle);
    d.modeA.hasEffects = 1;
    d.modeA.flashTime = 50;
    d.modeA.flashOffset[0] = 30.0f;
    Meshes[0] = new Mesh();
    Meshes[0]->named.rightHand = 2;
    Meshes[1] = new Mesh(); // the rifle's model
    Person& p = P(kOther);
    p.meshIndex = 0;
    p.lodBoneMap[0][2] = 2;
    p.boneAttachedMesh[2] = 1;
    p.toolState.toolId = kRifle;
    p.toolState.toolCount = 1;
    const vector3 origin(100.0f, 10.0f, -5.0f);

    UpdateFrameTiming(FrameTiming, 1000.0, false, 1.0f, false);
    StartMuzzleFlash(kOther, false, kRifle);
    float bullet[3] = {};
    *FreeBulletAnchor(kOther) = bullet;
    struct Frame {
        double clockMs;
        bool flashOn;
    };
    for (const Frame& f : { Frame { 1000.0, true }, Frame { 1049.0, true }, Frame { 1050.0, false } }) {
        SCOPED_TRACE(f.clockMs);
        UpdateFrameTiming(FrameTiming, f.clockMs, false, 1.0f, false);
        DrawPersonWeapons(kOther, origin);
        EXPECT_EQ(p.flashOn[0], f.flashOn);
        EXPECT_FLOAT_EQ(p.muzzlePoints[0].x, 130.0f);
    }
    EXPECT_FLOAT_EQ(bullet[0], 130.0f) << "the bullet starts at the drawn muzzle";
    EXPECT_FLOAT_EQ(bullet[1], 10.0f);

    // Anchors of a frame without a flash are spent too: a later flash moves nothing.
    float stale[3] = {};
    *FreeBulletAnchor(kOther) = stale;
    DrawPersonWeapons(kOther, origin);
    StartMuzzleFlash(kOther, false, kRifle);
    DrawPersonWeapons(kOther, origin);
    EXPECT_EQ(stale[0], 0.0f);
    float spots[kPersonBulletAnchors][3] = {};
    for (float* spot : spots)
        *FreeBulletAnchor(kOther) = spot;
    EXPECT_EQ(FreeBulletAnchor(kOther), nullptr) << "all 16 taken";
    DrawPersonWeapons(kOther, origin);
    EXPECT_EQ(FreeBulletAnchor(kOther), &p.bulletAnchors[0]);
    EXPECT_EQ(FreeBulletAnchor(-1), nullptr);

    // No weapon model on the hand: the pending flash and casings are dropped.
    p.boneAttachedMesh[2] = -1;
    StartMuzzleFlash(kOther, false, kRifle);
    p.ejectShells[0] = 1;
    DrawPersonWeapons(kOther, origin);
    EXPECT_EQ(p.flashOn[0], 0);
    EXPECT_EQ(p.ejectShells[0], 0);
}

TEST_F(HeroSwitchTest, AClickSelectsTheClickedPersonWithinFourTenthsOfASecond)
{
    Person& hero = P(kHero);
    hero.activePerson = 1;
    hero.activeItem = 3;
    hero.activeNakModel = 2;
    ActiveModel = -1;
    ActiveTool = 3;
    ActiveNakModel = -1;
    PointedObject = 5;
    StepPointerSelection(true, true, 10.0f);
    EXPECT_EQ(hero.activePerson, -1);
    EXPECT_EQ(hero.activeItem, 3);
    EXPECT_EQ(hero.activeNakModel, -1);
    EXPECT_EQ(hero.clickTime, 10.0f);
    hero.clickedPerson = kOther; // the person code names what the click hit
    struct Case {
        float time;
        uint8_t ragdoll;
        int32_t selected;
    };
    for (const Case& c : { Case { 10.35f, 1, -1 }, Case { 10.35f, 0, kOther }, Case { 10.45f, 0, -1 } }) {
        SCOPED_TRACE(c.time);
        ActiveModel = -1;
        PointedObject = 5;
        P(kOther).ragdollActive = c.ragdoll;
        StepPointerSelection(true, false, c.time);
        EXPECT_EQ(ActiveModel, c.selected);
    }
    // Outside the main view nothing is selected.
    ActiveModel = -1;
    StepPointerSelection(false, false, 10.1f);
    EXPECT_EQ(ActiveModel, -1);
    PointedObject = -1;
    ActiveTool = -1;
}

} // namespace
