/*
 * Turns the player's movement, fire, reload, aim and crouch keys into animation clips for the main
 * hero, and runs the quick-load damage relief, the damage splat and the turn sway. Actions are
 * slot numbers that the active table maps to clips, played on channel A, channel B or both. Each
 * frame the input step picks the table and starts clips; the channel step then advances both
 * channels, clears the busy flags of finished clips and copies the channels into the person
 * record. After posing, frame and fade values are taken back from that record. Init must run
 * first, since it fills the tables.
 */
#include "persons/hero_controller.h"

#include "core/action_input.h"
#include "core/app_window.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/xml_tree.h"
#include "effects/console_vars.h"
#include "effects/post_effects.h"
#include "effects/render_passes.h"
#include "persons/anim_channels.h"
#include "persons/anim_files.h"
#include "persons/console_vars.h"
#include "persons/hero_frame.h"
#include "persons/hero_globals.h"
#include "persons/hero_state.h"
#include "persons/hero_zoom_input.h"
#include "persons/level_reset.h"
#include "persons/level_start.h"
#include "persons/person_motion.h"
#include "persons/person_parts.h"
#include "persons/person_random.h"
#include "persons/persons.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/texture_tables.h"
#include "sound/sound.h"
#include "weapons/hero_weapons.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

MainHeroController MainHero_Controller;
// Raised by DynamicDamage::CountQuickLoad and lowered by Update and Decrease, which both stop at
// 0. Nothing here limits it upward.
float DamageReduction = 0.0f;

namespace {

constexpr float kCrossfadeRate = 0.2f;
// Slots whose clip claims channel A: while one plays there, PlayAction sends other actions to
// channel B, apart from 14, 22 and 24, which may replace it.
constexpr int kExclusiveSlots[5] = { 14, 16, 24, 22, 27 };

// One slot's clips for standing, crouching and aiming. A clip of -1 means the slot cannot be
// played from that table.
struct ActionEntry {
    int slot;
    int32_t defaultClip, crouchClip, aimClip;
};
// The hero's action tables as a level starts; every other slot has no clip.
constexpr ActionEntry kActionTable[] = {
    { 0, 0, 256, 128 },
    { 1, 1, -1, -1 },
    { 5, 9, 265, -1 },
    { 6, 13, -1, -1 },
    { 7, 16, 272, -1 },
    { 8, 17, 273, -1 },
    { 9, 43, -1, -1 },
    { 12, 96, -1, -1 },
    { 13, 97, -1, -1 },
    { 14, 98, 354, 226 },
    { 15, 101, -1, -1 },
    { 16, 124, -1, -1 },
    { 17, 21, -1, -1 },
    { 18, -1, 276, -1 },
    { 19, 9, 265, -1 },
    { 20, 18, -1, -1 },
    { 21, -1, -1, 147 },
    { 22, 101, -1, -1 },
    { 23, 102, -1, -1 },
    { 24, 99, -1, -1 },
    { 25, 111, 111, -1 },
    { 26, 110, 110, -1 },
    { 27, 100, -1, -1 },
};

constexpr const char* kLanternOnSound = "sounds/OBJECTS/LANTERN/lantern_on.wav";
constexpr const char* kLanternOffSound = "sounds/OBJECTS/LANTERN/lantern_off.wav";
// TryFire checks the first clip for this tool whichever fire key was pressed.
constexpr int kGrenadeToolId = 9970;
// Secondary fire of this tool looks at reserve[0], not reserve[1], to decide whether its empty
// second clip can be reloaded.
constexpr int kDoubleClipToolId = 9972;

bool ValidSlot(int slot)
{
    return slot >= 0 && slot < kHeroActionSlots;
}

// May be null, so callers must check before use.
Person* Hero()
{
    return GetPerson(MainHeroIndex);
}

const AnimClip* HeroClip(int clip)
{
    const Person* hero = Hero();
    return hero ? PersonClip(*hero, clip) : nullptr;
}

// Marks the channel as fading in from weight 0. It does not save the outgoing pose: the caller
// must copy the old channel to fadeA before changing the clip, or there is nothing right to fade
// from.
void StartCrossfade(PersonAnimChannel& channel)
{
    channel.fadeWeight = 0.0f;
    channel.fading = 1;
    channel.fadeRunning = 1;
    channel.fadeRate = kCrossfadeRate;
}

// The weapon change under way brings group 3, slot 1.
bool SwitchingToGroup3Slot1()
{
    return HeroSwitchPending && HeroSwitchGroup == 3 && HeroSwitchSlot == 1;
}

bool ControlsLocked()
{
    return MainHeroControlDisabled != 0 || ControlDisabled != 0;
}

// ZoomAmount is also driven by the aiming zoom through zoomState, so it is cleared here just when
// ZoomActive says the scope is in use.
void LeaveScopeZoom()
{
    if (ZoomActive) {
        ZoomAmount = 0.0f;
        ZoomActive = 0;
    }
}

// The fallback covers a missing attribute alone; text that is no number reads as 0, as atof does.
float AttributeFloat(const XmlNode& node, const char* name, float fallback)
{
    const XmlAttribute* a = node.FindAttribute(name);
    return a ? float(std::atof(a->value.c_str())) : fallback;
}

// The frame tags of the hero's clip set: an ".anm" set's tags, or the event table of its mesh.
const uint8_t* HeroFrameTags(const Person& hero, const AnimationSet* set)
{
    return PersonFrameMarkers(hero, set);
}

} // namespace

// ---- DynamicDamage ----

void DynamicDamage::Load()
{
    std::unique_ptr<XmlNode> root = LoadXmlFile(kHeroDescriptionPath);
    const XmlNode* node = root ? root->FindChild("DynamicDamage") : nullptr;
    // Without the file or its node the fields keep their present values, and the same holds below
    // for each single attribute that is missing.
    if (!node)
        return;
    if (const XmlAttribute* a = node->FindAttribute("NumQuickLoad"))
        NumQuickLoad = std::atoi(a->value.c_str());
    TimePeriod1 = AttributeFloat(*node, "TimePeriod1", TimePeriod1);
    Damage = AttributeFloat(*node, "Damage", Damage);
    TimePeriod2 = AttributeFloat(*node, "TimePeriod2", TimePeriod2);
    Minimum_Damage = AttributeFloat(*node, "Minimum_Damage", Minimum_Damage);
}

void DynamicDamage::Reset()
{
    lastEventTime = 0.0f;
    counter = 0;
}

// The gap is measured from the previous quick load, not from the first of the series. With
// NumQuickLoad 3 and TimePeriod1 10, loads at 100, 105 and 110 count 1, 2 and 3; the third adds
// Damage to DamageReduction and the count restarts from 0. A load at 130 would begin a new series
// at 1.
void DynamicDamage::CountQuickLoad()
{
    ++counter;
    if (GameTime - lastEventTime < TimePeriod1) {
        if (counter >= NumQuickLoad) {
            DamageReduction += Damage;
            counter = 0;
        }
    } else {
        counter = 1;
    }
    lastEventTime = GameTime;
}

void DynamicDamage::Update()
{
    // lastEventTime is not moved here, so once TimePeriod2 has passed each call takes off another
    // Damage until the clamp below holds the value at 0.
    if (GameTime - lastEventTime > TimePeriod2)
        DamageReduction -= Damage;
    if (DamageReduction < 0.0f)
        DamageReduction = 0.0f;
}

void DynamicDamage::Decrease()
{
    DamageReduction = std::max(0.0f, DamageReduction - Damage);
}

// ---- MainHeroController ----

void MainHeroController::Init()
{
    dynamicDamage.Load();
    dynamicDamage.Reset();

    // In the order pitch max, pitch min, yaw max, yaw min that GetHeroViewLimits hands out; the
    // yaw limits are one full turn either way.
    const float limits[4] = { 1.0f, -1.5f, 6.2831855f, -6.2831855f };
    std::copy(std::begin(limits), std::end(limits), viewLimits);
    switchOutClip = 96;
    switchInClip = 95;
    weaponDrawn = 1;
    primaryBusy = secondaryBusy = zoomState = aiming = crouched = tableMode = movementKind = 0;
    MainHeroControlDisabled = 0;
    FlashlightAvailable = 0;
    DisableMainHeroModel = 0;
    frameTag = 0;

    // Everything starts at -1 so that slots absent from kActionTable have no clip. Clip 0 is a
    // real clip, so zero could not mark an empty slot.
    for (int32_t* table : { defaultActions, crouchActions, spareActions, aimActions })
        std::fill(table, table + kHeroActionSlots, -1);
    for (const ActionEntry& e : kActionTable) {
        defaultActions[e.slot] = e.defaultClip;
        crouchActions[e.slot] = e.crouchClip;
        aimActions[e.slot] = e.aimClip;
    }
    std::copy(std::begin(defaultActions), std::end(defaultActions), activeActions);

    for (PersonAnimChannel* c : { &channelA, &channelB }) {
        c->anim = 0;
        c->blending = c->blendOnChange = c->fading = 0;
    }

    // The file names count from 1 and the indices from 0, so splatMaxIndex below is 6 for seven
    // pictures. Entries past those stay -1, which DrawDamageSplat skips.
    std::fill(std::begin(splatTextures), std::end(splatTextures), -1);
    for (int i = 0; i < 7; ++i) {
        const std::string name = "textures/damage/Damage_splat_" + std::to_string(i + 1) + ".dds";
        splatTextures[i] = CreateMdlTexture(name.c_str(), 0, 0.0f, 0, gfx::FMT_UNKNOWN, false, false, 0, false);
    }
    splatMaxIndex = 6;
    splatBaseStrength = 16.0f;
    splatActive = 0;

    std::fill(std::begin(extraVoices), std::end(extraVoices), -1);
    FlashlightOnVoice = LoadSample(kLanternOnSound, 0.0f, 1000.0f, 0, 1, CameraPosition, 0, 0, 0, 0, 0);
    FlashlightOffVoice = LoadSample(kLanternOffSound, 0.0f, 1000.0f, 0, 1, CameraPosition, 0, 0, 0, 0, 0);
}

bool MainHeroController::PlayActionPrimary(int slot, bool force)
{
    if (!ValidSlot(slot))
        return false;
    // Keeps clip 96, the switch-out clip set in Init, from being replaced while that weapon change
    // is under way.
    if (SwitchingToGroup3Slot1() && channelA.anim == 96)
        return false;
    // While aiming, the aim table replaces the active one, so a slot without an aim clip is
    // refused. The busy flag refuses every slot until ApplyChannels sees the clip on channel A
    // finish.
    const int32_t clip = aiming ? aimActions[slot] : activeActions[slot];
    if (clip == -1 || primaryBusy)
        return false;
    channelA.finished = 0;
    // The old channel must be saved before anim and frame change below. Asking again for the clip
    // already playing skips the fade and, without force, keeps its frame, which lets movement
    // actions be requested every frame.
    if (clip != channelA.anim) {
        fadeA = channelA;
        StartCrossfade(channelA);
    }
    const AnimClip* c = HeroClip(clip);
    if (!c)
        return false; // the cross-fade begun above stays
    if (clip != channelA.anim || force) {
        channelA.anim = clip;
        channelA.frame = c->startFrame;
    }
    channelA.blending = 0;
    channelA.blendOnChange = 0;
    return true;
}

bool MainHeroController::PlayActionSecondary(int slot, bool force)
{
    if (!ValidSlot(slot))
        return false;
    // Unlike the primary channel, this one reads the active table even while aiming.
    const int32_t clip = activeActions[slot];
    if (clip == -1 || secondaryBusy)
        return false;
    channelB.finished = 0;
    fadeB = channelA;
    const AnimClip* c = HeroClip(clip);
    if (!c)
        return false;
    if (clip != channelB.anim || force) {
        channelB.anim = clip;
        channelB.frame = c->startFrame;
    }
    // The fade flags are cleared, so channel B changes to the new clip at once, without a
    // cross-fade.
    channelB.blending = channelB.blendOnChange = channelB.fading = channelB.fadeRunning = 0;
    return true;
}

// Puts one clip on both channels directly by number. It bypasses the slot tables, neither tests
// nor changes the busy flags, and starts no fade.
bool MainHeroController::SetAnimation(int clip, bool force)
{
    channelA.finished = channelB.finished = 0;
    const AnimClip* c = HeroClip(clip);
    if (!c)
        return false;
    for (PersonAnimChannel* ch : { &channelA, &channelB }) {
        if (clip != ch->anim || force) {
            ch->anim = clip;
            ch->frame = ch->lastFrame = c->startFrame;
        }
        ch->blending = ch->blendOnChange = ch->fading = 0;
    }
    return true;
}

// A clip of -1 stands for "no clip" and never counts as playing.
bool MainHeroController::IsExclusive(int clip, bool slot27FromActive) const
{
    if (clip == -1)
        return false;
    // While aiming, slot 16 is compared through the clip of slot 14, and slot 27 may still be read
    // from the active table. With the starting tables, standing and aiming, clip 226 is exclusive,
    // and clip 100 as well if slot27FromActive is set.
    for (int slot : kExclusiveSlots) {
        int32_t c;
        if (!aiming || (slot == 27 && slot27FromActive))
            c = activeActions[slot];
        else
            c = aimActions[slot == 16 ? 14 : slot];
        if (c == clip)
            return true;
    }
    return false;
}

// Routes an action to the channels. Standing still, slot 14 puts clip 98 on both; walking, it puts
// 98 on channel A and leaves the walk clip 9 on B. The result tells whether the last channel tried
// took the clip, so callers may set that channel's busy flag from it.
bool MainHeroController::PlayAction(int slot)
{
    if (!ValidSlot(slot) || activeActions[slot] == -1)
        return false;
    const bool moving = movementKind != 0;
    if (IsExclusive(channelA.anim, false)) {
        if (moving && activeActions[slot] == channelB.anim)
            return false;
        if (slot != 14 && slot != 22 && slot != 24)
            return PlayActionSecondary(slot, false);
    }
    if (moving && (slot == 14 || slot == 16 || slot == 24 || slot == 27))
        return PlayActionPrimary(slot, false);
    // The result for channel A is dropped: when both channels are tried, success means that
    // channel B took the clip.
    PlayActionPrimary(slot, false);
    return PlayActionSecondary(slot, false);
}

// Runs every unlocked frame and again when channel B finishes. A kind without a case here starts
// nothing.
void MainHeroController::PlayMovementAction()
{
    switch (movementKind) {
    case 0:
        PlayAction(0);
        break;
    case 1:
        PlayAction(5);
        break;
    case 2:
        PlayAction(6);
        break;
    case 4:
        PlayAction(7);
        break;
    case 5:
        PlayAction(8);
        break;
    case 6:
        PlayAction(19);
        break;
    default:
        break;
    }
}

void MainHeroController::UpdateMovementInput()
{
    HeroMoveInput = vector3();
    HeroMoveState = 0;
    movementKind = 0;
    struct Key {
        int action;
        uint8_t kind;
        float x, z;
    };
    // Inputs add up while the kind comes from the last key held, so the order matters: left with
    // forward gives x -10, z 13 and the forward kind 1; forward with back gives z 7 and the back
    // kind 6. Left with right cancels x but still counts as moving.
    static constexpr Key kKeys[]
        = { { 2, 4, -10.0f, 0.0f }, { 3, 5, 10.0f, 0.0f }, { 0, 1, 0.0f, 13.0f }, { 1, 6, 0.0f, -6.0f } };
    for (const Key& k : kKeys) {
        if (!IsActionDown(k.action))
            continue;
        HeroMoveState = 1;
        movementKind = k.kind;
        HeroMoveInput.x += k.x;
        HeroMoveInput.z += k.z;
    }
    // Running needs the forward kind, a standing hero and stamina left. The whole vector is
    // scaled, so forward 13 becomes 32.5 and a sideways -10 becomes -25.
    if (tableMode == 0 && movementKind == 1 && IsActionDown(35) && HeroStamina > 0.0f) {
        HeroMoveState = 2;
        movementKind = 2;
        HeroMoveInput *= 2.5f;
    }
    // Applies to walking alone; a hero already running keeps state 2. The input vector is not
    // changed here.
    if (IsActionDown(43) && HeroMoveState == 1)
        HeroMoveState = 3;
    PlayMovementAction();
}

void MainHeroController::UpdateWeaponActions()
{
    dynamicDamage.Update();
    if (IsActionDown(15))
        TryReload(false);

    // State 2 zooms in and stays at its limit, state 1 zooms out and ends in 0. With Fov 70 the
    // amount stops at 50, leaving a view of 20.
    if (zoomState == 2) {
        ZoomAmount = std::min(ZoomAmount + FrameUnits * 2.5f, Fov - 20.0f);
    } else if (zoomState == 1) {
        ZoomAmount -= FrameUnits * 2.5f;
        if (ZoomAmount <= 0.0f) {
            ZoomAmount = 0.0f;
            zoomState = 0;
        }
    }

    // The clip must start before aiming changes, because PlayActionPrimary chooses its table by
    // that flag: slot 20 has clip 18 in the standing table, slot 21 has clip 147 in the aim table.
    // primaryBusy then blocks another toggle until the clip ends.
    if (IsActionDown(34) && !secondaryBusy && !primaryBusy) {
        if (!aiming) {
            if (PlayActionPrimary(20, false)) {
                zoomState = 2;
                aiming = 1;
                primaryBusy = 1;
            }
        } else if (PlayActionPrimary(21, false)) {
            zoomState = 1;
            aiming = 0;
            primaryBusy = 1;
        }
    }

    // A set FireKeyBlocked holds off both fire modes until the main fire key is seen released.
    const bool fireHeld = IsActionDown(6);
    if (!fireHeld)
        FireKeyBlocked = 0;

    const Person* hero = Hero();
    const ToolShotView* held = hero ? FindToolDesc(hero->toolState.toolId) : nullptr;
    if (!held || !held->modes[0].usesAmmo)
        return;

    if (IsActionDown(7) && FireKeyBlocked == 0 && TryFire(true) != 0) {
        // Slot 24 costs 10 stamina when it begins, not again while it plays. At 30 the cost leaves
        // 20, and the next attempt takes slot 27, which costs nothing; exactly 25 also takes slot
        // 27.
        if (HeroStamina > 25.0f) {
            if (!IsPlayingAction24())
                HeroStamina = std::max(0.0f, HeroStamina - 10.0f);
            PlayAction(24);
        } else {
            PlayAction(27);
        }
    }

    if (fireHeld) {
        if (FireKeyBlocked || TryFire(false) == 0)
            return;
        // A fire clip not yet on channel A means a new burst, so the weapon's shot counter
        // restarts. This must be tested before PlayAction puts the clip there.
        const int32_t fireClip = aiming ? aimActions[14] : activeActions[14];
        if (channelA.anim != fireClip) {
            if (HeroWeaponSlot* slot = CurrentHeroWeaponSlot())
                slot->shotCounter = 0;
            fireReleased = 0;
        }
        PlayAction(14);
        fireReleased = 0;
        // Counts the updates in which firing was allowed, not rounds used.
        ++shotCount;
    } else {
        fireReleased = 1;
        FireKeyBlocked = 0;
    }
}

// Returns the rounds in the clip to be fired, or 1 for a tool that needs none; 0 means no shot. It
// takes no round itself, but an empty clip with a reserve can make it start a reload.
int32_t MainHeroController::TryFire(bool secondary)
{
    if (HeroSwitchPending)
        return 0;
    HeroWeaponSlot* slot = CurrentHeroWeaponSlot();
    if (!slot)
        return 0;
    const ToolShotView* tool = FindToolDesc(slot->toolId);
    if (!tool)
        return 1; // a tool nothing is known of uses no ammunition
    if (HeroInWater && tool->modes[0].usesAmmo)
        return 0;
    // When both modes share one ammunition type, the secondary request is checked against the
    // first clip.
    if (secondary && tool->modes[0].usesAmmo && tool->modes[1].usesAmmo
        && tool->modes[0].ammoType == tool->modes[1].ammoType)
        secondary = false;
    const int32_t id = slot->toolId;
    if (id == kGrenadeToolId || id == MainHeroGrenadeToolNum || id == MainHeroGrenadeToolNum2) {
        if (slot->clip[0] != 0)
            return int32_t(slot->clip[0]);
        // Refilled at once without a clip being played, so the count read afterwards can allow the
        // throw in this same call.
        ReloadHeroClip(secondary);
        return int32_t(slot->clip[0]);
    }
    if (!tool->modes[secondary ? 1 : 0].usesAmmo)
        return 1;
    if (secondary) {
        if (id == kDoubleClipToolId) {
            if (slot->clip[1] == 0 && slot->reserve[0] != 0)
                if (const Person* hero = Hero())
                    SetPersonAnim(MainHeroIndex, int(hero->animBank) + kClipReload2, 1, 0.3f, 0, 0, 0);
            return int32_t(slot->clip[1]);
        }
        if (slot->clip[1] == 0 && slot->reserve[1] != 0)
            LeaveScopeZoom();
        return int32_t(slot->clip[1]);
    }
    // If slot 16 cannot play, the clip is refilled directly. That is the case when crouched with
    // the starting tables, where the slot has no clip. The count is read again below, so a direct
    // refill counts immediately.
    if (slot->clip[0] == 0 && slot->reserve[0] != 0) {
        LeaveScopeZoom();
        if (!PlayAction(16))
            ReloadHeroClip(false);
    }
    return int32_t(slot->clip[0]);
}

// True does not mean a reload began: it is also returned for tools without ammunition and for an
// empty reserve. A full clip, a pending weapon change or a reload already playing gives false.
bool MainHeroController::TryReload(bool secondary)
{
    if (HeroSwitchPending || (activeActions[16] != -1 && channelA.anim == activeActions[16]))
        return false;
    HeroWeaponSlot* slot = CurrentHeroWeaponSlot();
    if (!slot)
        return false;
    const ToolShotView* tool = FindToolDesc(slot->toolId);
    if (!tool)
        return true; // a tool nothing is known of uses no ammunition
    if (HeroInWater && tool->modes[0].usesAmmo)
        return false;
    const int mode = secondary && HeroWeaponSlots.group == 3 && HeroWeaponSlots.slot == 2 ? 1 : 0;
    if (!tool->modes[mode].usesAmmo)
        return true;
    if (slot->clip[mode] >= tool->modes[mode].clipSize)
        return false;
    if (slot->reserve[mode] == 0)
        return true;
    LeaveScopeZoom();
    // The flag is set after the action starts, because PlayActionPrimary refuses while it is set.
    // ApplyChannels clears it when channel A finishes.
    if (PlayAction(16))
        primaryBusy = 1;
    return true;
}

// Channel A takes over channel B's state. Callers save the old channel A in fadeA first, so the
// fade starts just when the clip really differs.
void MainHeroController::FallBackToMovementClip()
{
    if (channelA.frame != channelB.frame)
        channelA = channelB;
    if (fadeA.anim != channelA.anim)
        StartCrossfade(channelA);
}

void MainHeroController::Update()
{
    if (ControlsLocked()) {
        HeroMoveState = 0;
        return;
    }
    // The transition must play before the table is copied below: slot 17 has a clip in the
    // standing table alone, slot 18 in the crouching table alone. secondaryBusy keeps movement
    // clips off channel B until the transition ends.
    if (crouched && tableMode == 0) {
        tableMode = 1;
        if (PlayAction(17))
            secondaryBusy = 1;
    } else if (tableMode == 1 && !crouched) {
        tableMode = 0;
        if (PlayAction(18))
            secondaryBusy = 1;
    }
    const int32_t* table = tableMode == 0 ? defaultActions
        : tableMode == 1                  ? crouchActions
        : tableMode == 2                  ? aimActions
                                          : nullptr;
    // Copied on every unlocked update, so an entry written straight into activeActions lasts no
    // longer than the next one; lasting changes belong in the source tables.
    if (table)
        std::copy(table, table + kHeroActionSlots, activeActions);

    UpdateMovementInput();
    UpdateWeaponActions();

    bool exclusive = IsExclusive(channelA.anim, true);
    if (SwitchingToGroup3Slot1() && channelA.anim == 96)
        exclusive = true;
    const bool moving = movementKind != 0;
    // Once the hero moves and no exclusive clip holds channel A, it joins the movement clip on B.
    // In the opposite case, an exclusive clip while standing, B copies A so that both show the
    // same action.
    if (!exclusive && moving && !aiming && !primaryBusy && !channelA.fading) {
        fadeA = channelA;
        FallBackToMovementClip();
    } else if (exclusive && !moving && !secondaryBusy && !aiming) {
        channelB = channelA;
    }
}

void MainHeroController::ApplyChannels()
{
    Person* hero = Hero();
    if (!hero)
        return;
    if (PersonMotion* motion = hero->personMotion) {
        motion->AdvanceChannel(channelA, 0, nullptr);
        motion->AdvanceChannel(channelB, 1, nullptr);
    }
    // Channel B comes first: it gets its movement clip back here, and channel A may then copy that
    // clip when it has finished too.
    if (channelB.finished) {
        channelB.anim = -1;
        secondaryBusy = 0;
        if (!ControlsLocked())
            PlayMovementAction();
    }
    if (channelA.finished) {
        fadeA = channelA;
        channelA.anim = -1;
        primaryBusy = 0;
        if (!ControlsLocked() && !aiming)
            FallBackToMovementClip();
    }
    // Whole channels overwrite those of the person record, so changes made there are lost except
    // for the four fields TakeBackMainHeroControllerChannels copies.
    hero->channels[kChannelA] = channelA;
    hero->channels[kChannelB] = channelB;
    hero->channels[kChannelAFade] = fadeA;
    hero->channels[kChannelBFade] = fadeB;
}

bool MainHeroController::IsPlayingSlot(int slot) const
{
    return activeActions[slot] != -1 && channelA.anim == activeActions[slot];
}

uint8_t MainHeroController::GetFrameMarker() const
{
    const Person* hero = Hero();
    // A negative frame is refused here because converting it to unsigned below would be undefined.
    if (!hero || !IsPlayingAction22() || channelA.frame < 0.0f)
        return 0;
    const AnimationSet* set = PersonClipSet(*hero);
    const uint8_t* tags = HeroFrameTags(*hero, set);
    const uint32_t frame = uint32_t(channelA.frame);
    return tags && frame < set->frameCount ? tags[frame] : 0;
}

// Tests the frame passed in, not the channel's current one, against the clip on channel A; both
// ends count as inside.
bool MainHeroController::IsMainHeroAnimFrameInRange(float frame) const
{
    const AnimClip* clip = HeroClip(channelA.anim);
    return clip && frame >= clip->startFrame && frame <= clip->endFrame;
}

// ---- damage splat ----

bool MainHeroController::StartDamageSplat()
{
    // A hit in the first half of a running splat is ignored. With duration 1 and a start at 10.0,
    // a hit at 10.3 does nothing and one at 10.6 starts a new splat.
    if (splatActive && GameTime - splatStart < splatDuration * 0.5f)
        return false;
    splatActive = 1;
    splatStart = GameTime;
    splatDuration = 1.0f;
    // With a single picture there is none other to choose; it is shown again.
    int pick = PersonRandomInt(float(splatMaxIndex + 1));
    for (int tries = 0; splatMaxIndex > 0 && pick == splatLast && tries < 64; ++tries)
        pick = PersonRandomInt(float(splatMaxIndex + 1));
    // After 64 unlucky draws the next picture is taken, so the loop ends and the same picture
    // still does not follow itself.
    if (splatMaxIndex > 0 && pick == splatLast)
        pick = (splatLast + 1) % (splatMaxIndex + 1);
    splatCurrent = splatLast = pick;
    DamageBlur = 1;
    splatStrength = splatBaseStrength;
    BlurSize = splatStrength;
    return true;
}

void MainHeroController::DrawDamageSplat()
{
    if (!splatActive)
        return;
    float t = (GameTime - splatStart) / splatDuration;
    if (t > 1.0f) {
        splatActive = 0;
        DamageBlur = 0;
        t = 1.0f;
    } else {
        DamageBlur = 1;
    }
    BlurSize = splatStrength * (1.0f - t);
    // The picture fades twice as fast as the blur: at t 0.25 its alpha is 127 and a blur of 16 is
    // down to 12; at t 0.5 the picture is gone while the blur runs on to t 1.
    const float a = std::min(2.0f * t, 1.0f);
    const uint32_t alpha = uint32_t((1.0f - a) * 255.0f);
    const bool vision = NightVision != 0 || IsNightVisionActive();
    // Alpha sits in the top byte; the tint below it is green under night vision and red otherwise.
    const uint32_t factor = (alpha << 24) | (vision ? 0x0000FF00u : 0x00FF0000u);

    gfx::Device* d = D3DDevice;
    if (!d)
        return;
    using namespace gfx;
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_TFACTOR);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    d->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
    // The texture stage states above work in the fixed-function pipeline, so no shader may stay
    // bound.
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetRenderState(RS_TEXTUREFACTOR, factor);
    const int32_t texture = splatCurrent >= 0 && splatCurrent < kHeroSplatSlots ? splatTextures[splatCurrent] : -1;
    if (texture != -1) {
        SetMdlTexture(0, texture);
        DrawFullScreenQuad(0.0f, 0.0f, 1.0f, 1.0f);
    }
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
}

// ---- turn sway ----

void MainHeroController::UpdateTurnSway(float rate)
{
    swayLimit = 0.05f;
    // Turns below 0.05 count as none, but the side is kept until 0.01 of game time has passed
    // since the last real turn.
    if (std::fabs(rate) < 0.05f) {
        if (GameTime - swayLastTurn > 0.01f)
            swaySide = 0;
        return;
    }
    // A turn of 0.4 asks for a rate of 0.03, and from 1.0 on the cap of 0.075 holds. A higher rate
    // already stored is kept.
    swayRate = std::min(std::max(swayRate, std::fabs(rate) * 0.075f), 0.075f);
    swayLastTurn = GameTime;
    swaySide = rate > 0.0f ? 1 : 2;
}

void MainHeroController::ApplyTurnSway()
{
    if (swaySide == 1) {
        swayValue = std::max(swayValue - swayRate * AnimFrameUnits, -swayLimit);
    } else if (swaySide == 2) {
        swayValue = std::min(swayValue + swayRate * AnimFrameUnits, swayLimit);
    } else if (swayValue != 0.0f) {
        // The return slows as the sway nears 0, since the sine shrinks with it: at 0.05 the step
        // is about 0.21 of the rate. The sign tests below stop it at exactly 0 instead of crossing
        // over.
        const float step = swayRate * AnimFrameUnits * std::sin(std::min(std::fabs(swayValue) * 33.0f, 1.0f)) * 0.25f;
        if (swayValue > 0.0f)
            swayValue = swayValue - step <= 0.0f ? 0.0f : swayValue - step;
        else
            swayValue = swayValue + step >= 0.0f ? 0.0f : swayValue + step;
    }
}

// ---- scripts and the frame's entry points ----

void setMainHeroFonarikEnable(bool enable)
{
    // Disabling also puts the light out; enabling makes it available without lighting it.
    FlashlightAvailable = enable ? 1 : 0;
    if (!enable)
        FlashlightOn = 0;
}

bool isMainHeroFonarikEnable()
{
    // Reports whether the light is burning, not whether it is available.
    return FlashlightOn != 0;
}

void RunMainHeroControllerInput()
{
    MainHero_Controller.Update();
}

void RunMainHeroControllerChannels()
{
    MainHero_Controller.ApplyChannels();
}

void TakeBackMainHeroControllerChannels()
{
    const Person* hero = Hero();
    if (!hero)
        return;
    MainHeroController& c = MainHero_Controller;
    // Just the frame and fade state come back from the posed record; clip numbers and finished
    // flags stay the controller's own.
    for (auto [own, posed] : { std::pair { &c.channelA, &hero->channels[kChannelA] },
             std::pair { &c.channelB, &hero->channels[kChannelB] } }) {
        own->frame = posed->frame;
        own->fadeWeight = posed->fadeWeight;
        own->fading = posed->fading;
        own->fadeRunning = posed->fadeRunning;
    }
}

bool GetHeroViewLimits(float limits[4])
{
    std::copy(std::begin(MainHero_Controller.viewLimits), std::end(MainHero_Controller.viewLimits), limits);
    return true;
}

void SetHeroKeptPosition(const vector3& position)
{
    MainHero_Controller.keptPosition = position;
}

bool IsHeroCarView()
{
    return MainHero_Controller.carView != 0;
}

void InitMainHeroController()
{
    MainHero_Controller.Init();
}

void DynamicDamageCountQuickLoad()
{
    MainHero_Controller.dynamicDamage.CountQuickLoad();
}

// The person records keep no per-slot effect table of their own beyond what ExtinguishAllPersons and the level
// load already reset, and no transient field that a restore in place would have to clear: the two level-flow
// resets find nothing to do.
void ResetPersonSlotTables() { }
void ResetPersonTransientFields() { }

// The frame hands over the mouse look's turn; the yaw change drives the sway.
void UpdateTurnSway(float dx, float)
{
    MainHero_Controller.UpdateTurnSway(dx);
}

void DrawDamageSplat()
{
    MainHero_Controller.DrawDamageSplat();
}

bool GetHeroZoomInput(HeroZoomInput* out)
{
    const Person* hero = Hero();
    // On failure the output is left untouched, so the caller must not read it.
    if (!out || !hero)
        return false;
    const int32_t tool = hero->toolState.toolId;
    const int32_t channelB = hero->channels[kChannelB].anim;
    const ToolShotView* desc = FindToolDesc(tool);
    // The controller drives the hero model that views from its head bone.
    out->inputAllowed = !HeroSwitchPending && channelB != 96 && hero->headCamera == 0;
    // Zoom needs a held tool with a known description that allows it, and is refused while channel
    // B plays the reload clip.
    out->canZoom = tool != 0 && desc && desc->zoom && channelB != kClipReload;
    out->swallow = hero->attackSwallow != 0;
    out->animationBank = int32_t(hero->animBank);
    out->channelBAnimation = channelB;
    return true;
}
