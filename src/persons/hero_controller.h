// The main hero's first-person controller: action tables that turn what the player does into clips on the
// hero person's two channels, the weapon keys, the screen damage splat, the weapon model's turn sway and the
// damage reduction that grows with repeated reloads of a level. Main thread only.
//
// Several of its switches are console variables that live with the console (persons/console_vars.h): the
// hidden weapon model ("disable_mh", DisableMainHeroModel), the lantern switch ("fonarik",
// FlashlightAvailable), the lit lantern (FlashlightOn), the lantern voices (FlashlightOnVoice,
// FlashlightOffVoice) and the script lock of the hero's control (MainHeroControlDisabled).
#pragma once

#include "core/math_helpers.h"
#include "persons/person.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr int kHeroActionSlots = 64;
constexpr int kHeroSplatSlots = 16;
// 1 + 12 + 1 + 1 + 4 + 16 + 2 x 56 + 16: the controller's part of a saved game.
constexpr size_t kHeroControllerSavedBytes = 163;
constexpr const char* kHeroDescriptionPath = "persons/mhero.xml";

// Damage reduction that grows when a level is reloaded again and again ("DynamicDamage" of
// "persons/mhero.xml"); it adjusts DamageReduction.
struct DynamicDamage {
    float lastEventTime = 0.0f; // GameTime
    int32_t counter = 0;
    int32_t NumQuickLoad = 0;
    float TimePeriod1 = 0.0f; // seconds
    float Damage = 0.0f;
    float TimePeriod2 = 0.0f; // seconds
    float Minimum_Damage = 0.0f;

    // Reads the settings; a missing file, element or attribute keeps the value it had.
    void Load();
    void Reset();
    // Every frame: after TimePeriod2 without a counted reload the reduction falls by Damage, not below 0.
    void Update();
    // One reload of the running level.
    void CountQuickLoad();
    void Decrease();
};

class MainHeroController {
public:
    // Per level load: settings, tables, channels, splat textures and lantern sounds.
    void Init();
    // Once per frame from the hero control: crouch changes, table, movement and weapon keys, reconciliation.
    void Update();
    // Advances both channels through the hero's motion controller and hands them to the hero person.
    void ApplyChannels();

    // Each false when the slot is outside 0..63, has no clip, its channel is busy or the clip does not exist.
    bool PlayActionPrimary(int slot, bool force);
    bool PlayActionSecondary(int slot, bool force);
    bool PlayAction(int slot);
    // Puts a clip on both channels; false when the hero's set has no such clip.
    bool SetAnimation(int clip, bool force);

    void PlayMovementAction();
    void UpdateMovementInput();
    void UpdateWeaponActions();
    // The ammunition loaded for the attack; 0: the attack does not start.
    int32_t TryFire(bool secondary);
    bool TryReload(bool secondary);

    // Channel A plays the clip of that slot of activeActions.
    bool IsPlayingAction14() const { return IsPlayingSlot(14); }
    bool IsPlayingAction22() const { return IsPlayingSlot(22); }
    bool IsPlayingAction24() const { return IsPlayingSlot(24); }
    bool IsPlayingAction14_24_27() const { return IsPlayingSlot(14) || IsPlayingSlot(24) || IsPlayingSlot(27); }
    bool IsPlayingAction25Or26() const { return IsPlayingSlot(25) || IsPlayingSlot(26); }
    // While channel A plays the clip of slot 22: the frame tag of the set at channel A's whole frame; else 0.
    uint8_t GetFrameMarker() const;
    bool IsMainHeroAnimFrameInRange(float frame) const;

    // False while a splat runs and less than half its duration has passed.
    bool StartDamageSplat();
    void DrawDamageSplat();
    // rate: the yaw change of this frame's mouse look.
    void UpdateTurnSway(float rate);
    void ApplyTurnSway();

    // The controller's part of a saved game: the lantern switch, the kept position, the control lock, the car
    // view and heading, the view limits, channels A and B and the saved view limits, in this order, each in its
    // width in the game's memory (kHeroControllerSavedBytes in all). Reading refuses a short part and changes
    // nothing then; the file forms log and return false on a failed write or read.
    void WriteSavedState(std::vector<uint8_t>* out) const;
    bool ReadSavedState(const uint8_t* data, size_t size);
    bool SaveState(FILE* file) const;
    bool LoadState(FILE* file);

    float viewLimits[4] = {}; // pitch max, pitch min, yaw max, yaw min
    float savedViewLimits[4] = {};
    uint8_t fireReleased = 0;
    uint8_t primaryBusy = 0;
    uint8_t secondaryBusy = 0;
    uint8_t zoomState = 0; // 0 idle, 1 zooming out of aim, 2 zooming into aim
    int32_t lanternLight = -1;
    PersonAnimChannel channelA, channelB, fadeA, fadeB;
    uint8_t aiming = 0;
    uint8_t crouched = 0; // written by the player's mover
    uint8_t tableMode = 0; // 0 default, 1 crouch, 2 aim table copied into activeActions
    uint8_t movementKind = 0; // 0 still, 1 forward, 2 run, 4 left, 5 right, 6 backward
    int32_t activeActions[kHeroActionSlots] = {};
    int32_t splatMaxIndex = 6;
    int32_t splatTextures[kHeroSplatSlots] = {};
    uint8_t splatActive = 0;
    int32_t splatCurrent = 0, splatLast = 0;
    float splatStart = 0.0f, splatDuration = 1.0f;
    float splatBaseStrength = 16.0f, splatStrength = 0.0f;
    int32_t switchOutClip = 96;
    int32_t switchInClip = 95;
    float gaugeValue = 0.0f;
    uint8_t carView = 0;
    float carHeading = 0.0f;
    uint8_t weaponDrawn = 1;
    vector3 keptPosition;
    DynamicDamage dynamicDamage;
    int32_t defaultActions[kHeroActionSlots] = {};
    int32_t crouchActions[kHeroActionSlots] = {};
    int32_t spareActions[kHeroActionSlots] = {};
    int32_t aimActions[kHeroActionSlots] = {};
    int32_t extraVoices[30] = {};
    uint8_t swaySide = 0; // 0 none, 1 after a turn to positive yaw, 2 to negative yaw
    float swayValue = 0.0f; // radians added to the weapon model's heading
    float swayLimit = 0.05f;
    float swayRate = 0.0f;
    float swayLastTurn = 0.0f; // GameTime of the last strong turn
    uint8_t frameTag = 0; // the hero motion's frame tag of this update (0 none)
    int32_t shotCount = 0; // hero shots started, read by the battle behaviour

private:
    bool IsPlayingSlot(int slot) const;
    bool IsExclusive(int clip, bool slot27FromActive) const;
    void FallBackToMovementClip();
};

extern MainHeroController MainHero_Controller;
extern float DamageReduction; // subtracted from every hit the hero takes, 0 at start

// The hero control's calls while the hero model views from its head bone: the controller's input step
// (Update), its channel step (ApplyChannels), and, after the model was posed, taking back from the hero person
// the frames, fade weights and fade flags of channels A and B.
void RunMainHeroControllerInput();
void RunMainHeroControllerChannels();
void TakeBackMainHeroControllerChannels();
// The controller's view limits: pitch max, pitch min, yaw max, yaw min; always true.
bool GetHeroViewLimits(float limits[4]);

// Scripts: setMainHeroFonarikEnable sets the lantern switch and, when false, puts the lantern out;
// isMainHeroFonarikEnable answers whether the lantern is lit.
void setMainHeroFonarikEnable(bool enable);
bool isMainHeroFonarikEnable();
