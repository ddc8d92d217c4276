// The main hero's view angles and per-frame control.
#include "persons/hero_control.h"

#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "LUA/HeroStateAbilities.h"
#include "LUA/console_vars.h"
#include "LUA/hero_state_queries.h"
#include "PhysX/Physics.h"
#include "Vehicles/vehicles.h"
#include "core/ClipThread.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "effects/screen_quake.h"
#include "menu/menu_state.h"
#include "persons/anim_channels.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_state.h"
#include "persons/hero_view.h"
#include "persons/level_physics.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_motion_update.h"
#include "persons/person_movement.h"
#include "persons/person_sounds.h"
#include "persons/persons.h"
#include "persons/scene_state.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "sound/sound.h"
#include "weapons/hero_damage.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_start.h"
#include "weapons/person_tools.h"
#include "world/ground_queries.h"
#include "world/hero_volumes.h"
#include "world/level_map.h"
#include "world/load3d.h"
#include "world/nak_motion.h"
#include "world/pvolumes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

vector3 HeroPosition;
float HeroCameraDistance = 500.0f;
// The hero's point: its height is the one other persons aim at when they target the hero.
float HeroPoint[3] = { 0.0f, 150.0f, 0.0f };
uint8_t HeroCloseCombat = 0;
float HeroYaw = 0.0f;
float HeroPitch = 0.0f;
float HeroYawAccumulator = 0.0f;
float HeroPitchAccumulator = 0.0f;
float HeroYawKick = 0.0f, HeroPitchKick = 0.0f;
SweepBody HeroBody;
uint8_t HeroCanMove = 1;
int32_t ControlDisabled = 0;
vector3 HeroMotion;
vector3 HeroMoveInput, HeroLastMoveInput, HeroImpulse;
int32_t HeroMoveState = kHeroStill;
uint8_t HeroCrouched = 0;
float CrouchBlend = 0.0f;
uint8_t LandingDip = 0;
float LandingDipTimer = 0.0f;
uint8_t JumpState = 0;
uint8_t HeroLanded = 0;
uint8_t HeroDeadlyContact = 0;
float LastJumpTime = 0.0f;
// A jump the hero control started and the player's walking has not taken yet.
static bool JumpRequested = false;
uint8_t HeroInWater = 0, HeroUnderwater = 0;
float HeroStamina = 100.0f, HeroHealth = 100.0f, HeroArmor = 100.0f;
float HeroSpeedFactor = 1.3f, HeroSpeedMultiplier = 1.0f;
float MotionScale = 1.0f;
float StandBox[6] = { -30.0f, 0.0f, -30.0f, 30.0f, 180.0f, 30.0f };
float CrouchTop[3] = { 30.0f, 100.0f, 30.0f };
float ThirdPersonDistanceMax = 350.0f;
float BobPhase = 0.0f, BobAmount = 0.0f;
vector3 ViewShake, QuakeOffset;
uint8_t DeathCamera = 0;
int32_t CameraPathPlaying = 0;
uint8_t CameraPathPaused = 0;
int32_t CurrentCameraPath = 0;
int32_t FixedCamera = 0, FixedCameraEyeVolume = 0, FixedCameraTargetVolume = 0;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
// Key codes of the follow-camera and fly keys.
constexpr int kKeyHome = 0xC7, kKeyPageUp = 0xC9, kKeyEnd = 0xCF, kKeyPageDown = 0xD1;
// Actions the control reads.
constexpr int kActionForward = 0, kActionBack = 1, kActionLeft = 2, kActionRight = 3, kActionCrouch = 4,
              kActionJump = 5, kActionReload = 15, kActionRun = 35, kActionSneak = 43;
constexpr int kFireClip = 98, kAltFireClip = 101;

bool FirstRun = true;
uint8_t HeroWasInWater = 0;
// The eye and look-at point of the camera path this frame.
vector3 PathEye, PathLookAt;

bool KeyDown(int code)
{
    return (KeyboardState[code] & 0x80) != 0;
}

Person* Hero()
{
    return GetPerson(MainHeroIndex);
}

// The vehicle record of the car the hero sits in; null on foot or for a car outside the table.
const Vehicle* HeroCar()
{
    const Physics* physics = Physics::current();
    if (PlayerVehicleNak < 0 || !physics || size_t(PlayerVehicleNak) >= physics->Vehicles.size())
        return nullptr;
    return &physics->Vehicles[size_t(PlayerVehicleNak)];
}

// v turned about the vertical axis by yaw (forward z, right x).
vector3 TurnByYaw(const vector3& v, float yaw)
{
    const float c = std::cos(yaw), s = std::sin(yaw);
    return { v.x * c + v.z * s, v.y, -v.x * s + v.z * c };
}

bool IsZero(const vector3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

float Approach(float value, float target, float step)
{
    if (value < target)
        return std::fmin(value + step, target);
    return std::fmax(value - step, target);
}

vector3 Eye()
{
    return { CameraPosition[0], CameraPosition[1], CameraPosition[2] };
}

vector3 LookAt()
{
    return { CameraLookAt[0], CameraLookAt[1], CameraLookAt[2] };
}

// The centre of a volume; false for an index outside the table (either side).
bool VolumeCentre(int32_t index, vector3* centre)
{
    // Volume indices come from level triggers and scripts: both bounds are checked.
    if (index < 0 || size_t(index) >= PVolumes.size())
        return false;
    const PVolume& v = PVolumes[size_t(index)];
    *centre = vector3(v.centre[0], v.centre[1], v.centre[2]);
    return true;
}

// Steps 2 f and g: the crouch key, standing up only where the standing box fits, and the crouch blend. The
// player's walking asks the capsule for the crouch while HeroCrouched is set, and the mover tells the
// controller. The head-bone model reads its keys through the controller, which only follows the mover's
// crouch: it takes this step too, or nothing would ever ask for the crouch.
void ReadCrouchInput()
{
    // f. Standing up only where the standing box fits.
    if ((HeroCrouched || CrouchBlend != 0.0f) && !IsActionDown(kActionCrouch) && !HeroInWater) {
        SweepBody probe = HeroBody;
        probe.position = HeroPosition;
        probe.motion = gfx::Vector3();
        probe.boxMin = gfx::Vector3(StandBox[0], StandBox[1], StandBox[2]);
        probe.boxMax = gfx::Vector3(StandBox[3], StandBox[4], StandBox[5]);
        if (!SweepBoxAgainstMap(&probe, kSweepSingleStep, 0, MainHeroIndex))
            HeroCrouched = 0;
    }
    if (IsActionDown(kActionCrouch))
        HeroCrouched = 1;
    // g. Crouch blend and the landing dip.
    const float step = FrameUnits * 0.15f;
    if (HeroCrouched || HeroInWater) {
        CrouchBlend = std::fmin(CrouchBlend + step, 1.0f);
    } else if (LandingDip) {
        LandingDipTimer += step;
        CrouchBlend = LandingDipTimer;
        if (LandingDipTimer > 0.35f) {
            LandingDipTimer = 0.0f;
            LandingDip = 0;
            CrouchBlend = 0.35f;
        }
    } else {
        CrouchBlend = std::fmax(CrouchBlend - step, 0.0f);
    }
}

// Step 2, without the head-bone model: keys to input, crouch, inertia and speed.
void ReadMovementInput(Person* hero)
{
    // a. Follow-camera distance.
    HeroCameraDistance += float(MouseState.z) * 0.2f;
    if (KeyDown(kKeyPageUp))
        HeroCameraDistance += 10.0f;
    if (KeyDown(kKeyPageDown))
        HeroCameraDistance -= 10.0f;
    if (KeyDown(kKeyEnd))
        HeroCameraDistance = ThirdPersonDistanceMax;
    HeroCameraDistance = std::fmax(100.0f, std::fmin(HeroCameraDistance, ThirdPersonDistanceMax));
    // b.
    if (IsActionDown(kActionReload))
        StartHeroReload(false);
    // c. and d.
    HeroMoveInput = vector3();
    if (NoClip || SlowMotion) {
        if (KeyDown(kKeyHome))
            HeroMoveInput.y = 10.0f;
        if (KeyDown(kKeyEnd))
            HeroMoveInput.y -= 10.0f;
    }
    HeroMoveState = kHeroStill;
    const struct {
        int action;
        float vector3::*axis;
        float amount;
    } keys[] = { { kActionForward, &vector3::z, 13.0f }, { kActionBack, &vector3::z, -6.0f },
        { kActionLeft, &vector3::x, -10.0f }, { kActionRight, &vector3::x, 10.0f } };
    for (const auto& k : keys) {
        if (IsActionDown(k.action)) {
            HeroMoveInput.*k.axis += k.amount;
            HeroMoveState = kHeroWalking;
        }
    }
    // e.
    if (ControlDisabled == 0 && MainHeroControlDisabled == 0 && !HeroMovementForbidden() && !HeroSitsInCar()) {
        HeroCanMove = 1;
    } else {
        HeroMoveInput = HeroMotion = HeroImpulse = vector3();
        HeroCanMove = 0;
    }
    ReadCrouchInput();
    // h. Inertia: a key released on the ground keeps last frame's value for one push.
    if (hero && hero->groundCounter != 0) {
        vector3 kept = HeroMoveInput;
        if (kept.x == 0.0f && HeroLastMoveInput.x != 0.0f)
            kept.x = HeroLastMoveInput.x;
        if (kept.y == 0.0f && HeroLastMoveInput.y != 0.0f)
            kept.y = HeroLastMoveInput.y;
        if (kept.z == 0.0f && HeroLastMoveInput.z != 0.0f)
            kept.z = HeroLastMoveInput.z;
        if (!(kept == HeroMoveInput)) // a key was released
            HeroImpulse += TurnByYaw(kept, HeroYaw) * 0.5f;
    }
    // i. Speed.
    HeroLastMoveInput = HeroMoveInput;
    HeroMoveInput *= HeroSpeedMultiplier * HeroSpeedFactor;
    if (HeroCrouched || HeroInWater)
        HeroMoveInput *= 0.5f;
    // j. Running costs stamina.
    const bool moving = !IsZero(HeroMoveInput);
    if (moving && hero && hero->animBank == 0 && IsActionDown(kActionRun) && HeroStamina > 0.0f) {
        HeroStamina -= AnimFrameUnits * 0.3f;
        HeroMoveState = kHeroRunning;
        if (HeroStamina > 0.0f)
            HeroMoveInput *= 2.5f;
        else
            HeroStamina = 0.0f;
    }
    // k. Sneaking.
    if (moving && IsActionDown(kActionCrouch) && HeroMoveState == kHeroWalking)
        HeroMoveState = kHeroSneaking;
    if (moving && IsActionDown(kActionSneak)) {
        HeroMoveInput *= 0.5f;
        if (HeroMoveState == kHeroWalking)
            HeroMoveState = kHeroSneaking;
    }
}

// Step 5: a scripted camera path; true while it plays.
bool PlayCameraPath()
{
    if (CurrentCameraPath < 0 || CurrentCameraPath >= kCameraPathCount)
        return false;
    CameraPath& path = CameraPaths[CurrentCameraPath];
    const uint32_t keys = path.frameCount;
    if (keys == 0 || !CameraPathPlaying || path.positions.size() < size_t(keys) * 3
        || path.quaternions.size() < size_t(keys) * 4)
        return false;
    ZoomActive = 0;
    if (!CameraPathPaused)
        path.playback += AnimFrameUnits;
    const float t = path.playback;
    const uint32_t i = std::min(uint32_t(std::max(0.0f, std::floor(t))), keys - 1);
    const uint32_t j = std::min(uint32_t(std::max(0.0f, std::ceil(t))), keys - 1);
    const float* pi = &path.positions[size_t(i) * 3];
    const float* pj = &path.positions[size_t(j) * 3];
    const float* qi = &path.quaternions[size_t(i) * 4];
    const float* qj = &path.quaternions[size_t(j) * 4];
    const gfx::Quaternion a(qi[0], qi[1], qi[2], qi[3]), b(qj[0], qj[1], qj[2], qj[3]);
    const vector3 ki(pi[0], pi[1], pi[2]), kj(pj[0], pj[1], pj[2]);
    const vector3 d = kj - ki;
    vector3 eye = kj;
    gfx::Quaternion rotation = b;
    if (d.x * d.x + d.y * d.y + d.z * d.z <= 10000.0f) {
        const float f = t - std::floor(t);
        eye = ki + d * f;
        gfx::QuaternionSlerp(&rotation, &a, &b, f);
    }
    gfx::Matrix r, axes = gfx::Matrix::Identity(), product;
    gfx::MatrixRotationQuaternion(&r, &rotation);
    axes._22 = 0.0f;
    axes._23 = -1.0f;
    axes._32 = 1.0f;
    axes._33 = 0.0f;
    gfx::MatrixMultiply(&product, &r, &axes);
    const gfx::Vector3 up(0.0f, 1.0f, 0.0f);
    gfx::Vector3 at;
    gfx::Vec3TransformNormal(&at, &up, &product);
    PathEye = eye;
    PathLookAt = eye + vector3(at.x, at.y, at.z);
    SetCameraEye(PathEye);
    SetCameraLookAt(PathLookAt);
    CameraRoll = -std::asin(std::fmax(-1.0f, std::fmin(1.0f, product._12)));
    if (t >= float(keys) - 2.0f) {
        CameraPathPlaying = 0;
        path.playback = 0.0f;
    }
    // The listener follows the path at once, unless the second thread runs the frame or a menu is up.
    if (!(ClipThreadControl.active && RendererMode == 1) && MenuState == 0)
        UpdateSound();
    return true;
}

// The hero model's motion step, with the frame's motion scaled for the call.
void AdvanceHeroMotion(Person* hero)
{
    if (!hero || DeathCamera)
        return;
    const float savedUnits = AnimFrameUnits;
    AnimFrameUnits *= MotionScale;
    UpdatePersonMotion(hero, MainHeroIndex, &hero->channels[kChannelB], 0);
    AnimFrameUnits = savedUnits;
}

bool IsHeroGrenadeTool(int32_t id)
{
    return id == MainHeroGrenadeToolNum || id == MainHeroGrenadeToolNum2;
}

// Hands the hero over from the person of the old weapon to the person of the new one.
void FinishWeaponChange(Person* old)
{
    HeroWeaponState& w = HeroWeaponSlots;
    MainHeroController& c = MainHero_Controller;
    c.primaryBusy = c.secondaryBusy = 0;
    StopPersonToolEmitters(MainHeroIndex, 2);
    StopPersonToolEmitters(MainHeroIndex, 4);
    w.group = HeroSwitchGroup;
    w.slot = HeroSwitchSlot;
    MergeHeroAmmo();
    const int32_t next = HeroSwitchTarget;
    Person* hero = next != MainHeroIndex ? GetPerson(next) : nullptr;
    if (!hero) {
        // The weapon's person went away while its switch-out clip played: the old person stays the hero.
        LOG_WARNING("The weapon change found no hero person %d: the hero keeps its person", int(next));
        HeroSwitchPending = 0;
        return;
    }
    hero->heroEffect = old->heroEffect;
    hero->heroEffectValue = old->heroEffectValue;
    old->inUse = 0;
    hero->inUse = 1;
    hero->position = old->position;
    hero->highestPoint = old->highestPoint;
    hero->yaw = old->yaw;
    hero->channels[kChannelB].anim = old->channels[kChannelB].anim;
    hero->groundNak = old->groundNak;
    hero->groundCounter = HeroLanded;
    std::copy(std::begin(old->toolEntries), std::end(old->toolEntries), std::begin(hero->toolEntries));
    MainHeroIndex = next;
    // The player's entity follows the hero to the new person.
    if (game.m_pEM && game.m_pEM->GetPlayer() && !game.m_pEM->MovePlayerTo(next))
        LOG_WARNING("The weapon change could not move the player's entity to person %d", int(next));
    SetPersonAnim(next, c.switchInClip, 0, 0.2f, 0, 0, 0);
    if (Mesh* mesh = GetMesh(hero->meshIndex)) {
        mesh->yaw = hero->yaw;
        mesh->worldPosition = hero->position;
        mesh->clipBase = int32_t(hero->animBank);
    }
    hero->secondUpdate = 1;
    AdvanceHeroMotion(hero);
}

// Step 8: the end of a weapon change whose switch-out clip has played.
void CompleteWeaponChange(Person* hero)
{
    MainHeroController& c = MainHero_Controller;
    if (HeroSwitchPending) {
        c.aiming = 0;
        c.primaryBusy = 0;
        const int32_t clipB = hero ? hero->channels[kChannelB].anim : -1;
        if ((clipB == 0 || clipB == -1) && MainHeroIndex != HeroPreviousPerson)
            HeroSwitchPending = 0;
    }
    const HeroWeaponSlot* slot = CurrentHeroWeaponSlot();
    if (hero && (!slot || !slot->owned))
        hero->channels[kChannelB].anim = 0;
    if (!HeroSwitchPending || !hero)
        return;
    AdvanceHeroMotion(hero);
    const bool emptyGrenade = slot && IsHeroGrenadeTool(slot->toolId) && slot->clip[0] == 0 && slot->reserve[0] == 0;
    const int32_t clipB = hero->channels[kChannelB].anim;
    if (!emptyGrenade && clipB != 0 && clipB != -1)
        return;
    if (MainHeroIndex == HeroPreviousPerson)
        FinishWeaponChange(hero);
    else
        HeroSwitchPending = 0;
}

// Steps 10 to 13: the volumes, gravity, water and ladders.
void ApplyVolumes(Person* hero)
{
    ApplyDamageZoneVolumes(MainHeroIndex);
    ApplyType15DamageVolumes(MainHeroIndex);
    const bool onLadder = IsPersonOnLadder(MainHeroIndex, HeroMotion);
    // Whether the hero was in water before this frame's volumes: as the last frame left it, so a change
    // made between frames counts as well.
    const uint8_t wasInWater = HeroWasInWater;
    if (!onLadder) {
        HeroUnderwater = UpdateUnderwater();
        if (!HeroInWater) {
            if (!HeroCanMove || DeathCamera) {
                HeroMotion *= 5.0f;
                HeroImpulse = vector3();
            } else if (!ApplyGravityVolumes(MainHeroIndex)) {
                HeroImpulse.y -= AnimFrameUnits * 2.5f;
            }
        } else {
            if (hero)
                hero->highestPoint = HeroPosition;
            const float damping
                = HeroImpulse.x * HeroImpulse.x + HeroImpulse.y * HeroImpulse.y + HeroImpulse.z * HeroImpulse.z
                    > 5625.0f
                ? 0.9f
                : 0.95f;
            HeroImpulse *= damping;
            for (float* c : { &HeroImpulse.x, &HeroImpulse.y, &HeroImpulse.z })
                if (std::fabs(*c) < 0.001f)
                    *c = 0.0f;
            if (HeroCrouched || IsActionDown(kActionCrouch))
                HeroImpulse = vector3(0.0f, -10.0f, 0.0f);
            if (IsActionDown(kActionJump))
                HeroImpulse = vector3(0.0f, 10.0f, 0.0f);
            JumpState = 2;
            HeroCrouched = 0;
            // The under-water loop keeps playing while the hero is in water.
            const vector3 eye = Eye();
            if (HeroLevelSounds[2] != -1)
                PlayVoice3D(HeroLevelSounds[2], 1, 0, &eye.x);
        }
    } else {
        if (hero)
            hero->highestPoint = HeroPosition;
        if (!ApplyGravityVolumes(MainHeroIndex))
            HeroImpulse.y = std::fmax(HeroImpulse.y - AnimFrameUnits * 2.5f, 0.0f);
        HeroImpulse *= 0.9f;
        for (float* c : { &HeroImpulse.x, &HeroImpulse.y, &HeroImpulse.z })
            if (std::fabs(*c) < 0.05f)
                *c = 0.0f;
        JumpState = 1;
        HeroMoveInput = HeroLadderClimbInput(HeroMoveInput, HeroPitch, !HeroLanded);
        HeroMotion = TurnByYaw(HeroMoveInput, HeroYaw);
        if (HeroImpulse.y < 0.0f) {
            HeroImpulse.y /= AnimFrameUnits * 6.0f;
            if (HeroImpulse.y > -2.0f)
                HeroImpulse.y = 0.0f;
        }
    }
    // 13. Out of the water: one splash, and the under-water loop stops.
    if (!HeroInWater) {
        const vector3 eye = Eye();
        if (wasInWater && HeroLevelSounds[1] != -1)
            PlayVoice3D(HeroLevelSounds[1], 0, 1, &eye.x);
        if (HeroLevelSounds[2] != -1)
            StopSample(HeroLevelSounds[2]);
    }
    HeroWasInWater = HeroInWater;
}

// Steps 16 to 19: jump, frame motion, landing and falling damage. True when the landing sound is due.
bool JumpAndLand(Person* hero)
{
    if (LastJumpTime > GameTime)
        LastJumpTime = 0.0f;
    const uint8_t groundCounter = hero ? hero->groundCounter : 0;
    if (IsAction5Pressed() && JumpState == 0 && HeroCanMove && GameTime - LastJumpTime > 0.5f && groundCounter != 0) {
        LastJumpTime = GameTime;
        if (hero)
            PlayPersonSound(&hero->voiceSets[kVoiceJump], MainHeroIndex, false, false);
        ++JumpState;
        // The hero leaves the ground now: the landing below waits for the mover's next ground contact. The
        // player's capsule alone moves the hero up and down, on its jump curve; the impulse below is the
        // control's own account of that motion (the hero's parameters give the capsule the same take-off
        // speed and fall), read by the body clips and the falling damage.
        JumpRequested = true;
        HeroLanded = 0;
        HeroImpulse.y += HeroCrouched ? 14.0f : 20.0f;
        if (JumpState == 1 && !IsZero(HeroMoveInput))
            HeroImpulse += TurnByYaw(HeroMoveInput, HeroYaw) * 0.5f;
    }
    // 17.
    const vector3 impulseBefore = HeroImpulse;
    HeroMotion = (HeroMotion + HeroImpulse) * ((SlowMotion ? FrameUnits : AnimFrameUnits) * MotionScale);
    HeroBody.motion = HeroMotion;
    if (NoClip || !hero)
        return false;
    // 18.
    hero->groundNak = -1;
    if (HeroDeadlyContact)
        DamageMainHero(100000.0f, 1);
    bool landingSound = false;
    if (HeroLanded) {
        hero->groundCounter = 4;
        // The collision move stopped the fall: the ground holds what gravity added.
        if (HeroImpulse.y < 0.0f)
            HeroImpulse.y = 0.0f;
        if (JumpState > 0 && !HeroUnderwater) {
            // A single jump lands with the dip and the landing sound.
            if (JumpState == 1) {
                LandingDip = 1;
                LandingDipTimer = 0.0f;
                landingSound = true;
            }
            JumpState = 0;
        }
    } else {
        if (hero->groundCounter > 0)
            --hero->groundCounter;
        if (hero->groundCounter > 0 && HeroImpulse.y < 0.0f)
            HeroImpulse.y = -0.5f; // keeps the hero on slopes
        if (JumpState > 1) {
            JumpState = 0;
            landingSound = true;
        }
    }
    // 19. Falling damage from the highest point of the fall.
    if (HeroLanded) {
        const float fall = hero->highestPoint.y - HeroPosition.y;
        if (fall > 45.0f)
            landingSound = true;
        const float speed2
            = impulseBefore.x * impulseBefore.x + impulseBefore.y * impulseBefore.y + impulseBefore.z * impulseBefore.z;
        if (fall > 500.0f && speed2 > 2500.0f)
            DamageMainHero((fall - 500.0f) / 3.0f, 1);
        hero->highestPoint = HeroPosition;
    } else if (HeroPosition.y > hero->highestPoint.y) {
        hero->highestPoint = HeroPosition;
    }
    return landingSound;
}

// What the step sounds read of the hero this frame; the ground is probed only when a step may sound.
void ShareHeroSteps(bool stepping)
{
    // A hero whose weapon slot has no model of its own (bare hands) steps with the main hero's sounds.
    const HeroWeaponSlot* slot = CurrentHeroWeaponSlot();
    HeroSteps.person = slot && slot->person >= 0 ? slot->person : MainHeroIndex;
    HeroSteps.moveMode = HeroMoveState;
    HeroSteps.crouching = HeroCrouched;
    HeroSteps.position[0] = HeroPosition.x;
    HeroSteps.position[1] = HeroPosition.y;
    HeroSteps.position[2] = HeroPosition.z;
    HeroSteps.materialBelow = stepping ? GetMaterialBelow(HeroPosition) : 255;
}

// Step 22: step sounds and the walk, run and idle clips of the body.
void PlayBodyClips(int index, bool landed, bool mainHero)
{
    Person* p = GetPerson(index);
    if (!p)
        return;
    const bool moving = !IsZero(HeroMoveInput);
    if (mainHero) {
        p->actionState = 0;
        ShareHeroSteps(moving || landed);
        if (landed)
            PlayHeroStepSound(2);
        if (moving)
            PlayHeroStepSound(0);
    }
    if (mainHero ? HeroSwitchPending != 0 : p->switchPending != 0)
        return;
    const int playing = p->channels[kChannelB].anim;
    if (!moving) {
        if (playing == 9 || playing == 13 || playing == 137 || playing == 141)
            SetPersonAnim(index, kClipIdle, 1, 0.2f, 0, 0, 0);
        return;
    }
    const bool running = IsActionDown(kActionRun) && HeroStamina > 0.0f && p->animBank == 0;
    if (running && !HeroViewsFromHeadBone()) {
        if (playing != kClipRun)
            SetPersonAnim(index, kClipRun, 1, 0.2f, 0, 0, 0);
    } else if (playing <= kClipRun && playing != kClipWalk) {
        SetPersonAnim(index, kClipWalk, 1, 0.2f, 0, 0, 0);
    }
    if (mainHero)
        p->actionState = 1;
}

// Steps 21 and 23 to 25: eye, look-at, bob, shake and the death camera.
void PlaceEye(Person* hero)
{
    // The head-bone camera is the shader renderer's: with the legacy renderer a hero model that views from its head
    // bone sees from his controller's eye like any other, or the view would stay at his feet.
    if (!HeroViewsFromHeadBone() || RendererMode != 1) {
        // HeroPosition is the feet: the eye stands where the player's controller has its eye.
        vector3 eye = HeroPosition;
        HeroEyeFromMover(&eye);
        SetCameraEye(eye);
    }
    vector3 bob;
    ComputeHeroViewMatrix(MainHeroIndex, &bob);
    if (HeroAuxIndex != -1) {
        vector3 auxBob;
        ComputeHeroViewMatrix(HeroAuxIndex, &auxBob);
    }
    if (SlowMotion)
        SetCameraEye(vector3(FreeCameraPosition[0], FreeCameraPosition[1], FreeCameraPosition[2]));
    SetCameraLookAt(HeroLookOffset(HeroYaw, HeroPitch) + Eye());
    // 24.
    const bool quaking = UpdateScreenQuake();
    if (WeaponBob && !NoClip) {
        if (!IsZero(HeroMoveInput)) {
            BobPhase += 0.3f * AnimFrameUnits * (HeroCrouched ? 0.5f : 1.0f);
            BobAmount = std::fmin(BobAmount + 2.0f * AnimFrameUnits, 5.0f);
        } else {
            BobAmount = std::fmax(BobAmount - 2.0f * AnimFrameUnits, 0.0f);
        }
        SetCameraEye(Eye() + bob);
        SetCameraLookAt(LookAt() + bob);
    }
    SetCameraEye(Eye() + ViewShake);
    SetCameraLookAt(LookAt() + ViewShake);
    ViewShake.x = Approach(ViewShake.x, 0.0f, FrameUnits);
    ViewShake.y = Approach(ViewShake.y, 0.0f, FrameUnits);
    ViewShake.z = Approach(ViewShake.z, 0.0f, FrameUnits);
    if (quaking) {
        SetCameraEye(Eye() + QuakeOffset);
        SetCameraLookAt(LookAt() + QuakeOffset);
        if (hero)
            hero->viewRoot += QuakeOffset;
    }
}

// Step 27: the head-bone model takes this frame's clips and is posed with the view pitch.
void PoseHeadBoneHero(Person* hero)
{
    PersonMotion* motion = hero ? hero->personMotion : nullptr;
    if (!motion)
        return;
    hero->secondUpdate = 1;
    hero->channels[kChannelAFade] = PersonAnimChannel();
    hero->channels[kChannelA].anim = hero->channels[kChannelB].anim;
    const float savedUnits = AnimFrameUnits;
    AnimFrameUnits *= MotionScale * (SlowMotion ? SlowMotionMult : 1.0f);
    RunMainHeroControllerChannels();
    AnimFrameUnits = savedUnits;
    motion->SetupMeshState();
    if (Mesh* mesh = motion->m_pMesh) {
        mesh->headPitch = 0.0f;
        mesh->overrideA = 0.0f;
    }
    if (!SlowMotion)
        motion->m_input.viewPitch = MainHero_Controller.carView ? 0.0f : HeroPitch;
    motion->m_poseMode = RendererMode == 1 && HwSkinning ? 1 : 0;
    motion->UpdatePose();
    TakeBackMainHeroControllerChannels();
}

} // namespace

gfx::Matrix* MatrixFromMat33(gfx::Matrix* out, const float m33[9])
{
    *out = gfx::Matrix::Identity();
    for (int k = 0; k < 9; ++k)
        out->m[k % 3][k / 3] = m33[k];
    return out;
}

void SetHeroSpeedFromStartup(int32_t speedPercent)
{
    // The start-up value is a percentage: taken as such it made walking 100 times too fast.
    HeroSpeedFactor = float(speedPercent) * 0.01f;
}

void ResetHeroControl()
{
    FirstRun = true;
    HeroWasInWater = 0;
    JumpRequested = false;
}

bool IsHeroCrouchRequested()
{
    return HeroCrouched != 0;
}

bool TakeHeroJumpRequest()
{
    const bool requested = JumpRequested;
    JumpRequested = false;
    return requested;
}

void SetHeroLanded(bool landed)
{
    HeroLanded = landed ? 1 : 0;
}

vector3 HeroLadderClimbInput(const vector3& input, float pitch, bool inAir)
{
    const vector3 down(input.x, -10.0f, 0.0f), up(input.x, 10.0f, 0.0f);
    if (pitch > 0.7f) // looking down: forward climbs down in the air and walks on the ground
        return input.z > 0.0f && inAir ? down : input;
    if (input.z < 0.0f && inAir)
        return down;
    return input.z > 0.0f ? up : input;
}

bool HeroSitsInCar()
{
    return PlayerVehicleNak != -1;
}

bool HeroViewsFromHeadBone()
{
    const Person* hero = GetPerson(MainHeroIndex);
    return hero && hero->headCamera != 0;
}

void UpdateHeroViewAngles()
{
    if (!MainHeroRotDisabled) {
        HeroYaw = HeroYawAccumulator + HeroYawKick;
        HeroPitch = HeroPitchAccumulator + HeroPitchKick;
        const Person* hero = Hero();
        const int fireClip = hero ? hero->channels[kChannelB].anim : -1;
        if (fireClip != kFireClip && fireClip != kAltFireClip) {
            HeroYawKick = Approach(HeroYawKick, 0.0f, FrameUnits * 0.01f);
            HeroPitchKick = Approach(HeroPitchKick, 0.0f, FrameUnits * 0.01f);
        }
    }
    // pitch max, pitch min, yaw max, yaw min
    float limits[4] = { 1.53f, -1.5f, 0.87266463f, -1.5f };
    bool clamp = true;
    if (HeroViewsFromHeadBone()) {
        HeroYaw = std::fmod(HeroYaw, kTwoPi);
        if (HeroYaw > kPi)
            HeroYaw -= kTwoPi;
        else if (HeroYaw <= -kPi)
            HeroYaw += kTwoPi;
        HeroYawAccumulator = HeroYaw;
        clamp = GetHeroViewLimits(limits);
    }
    // 3. A created car lets the view look less far up and down.
    if (const Vehicle* car = HeroCar(); car && car->created) {
        limits[0] = 0.8f;
        limits[1] = -0.5f;
    }
    if (!clamp)
        return;
    const auto limit = [](float& angle, float& target, float low, float high) {
        if (angle < low)
            angle = target = low;
        else if (angle > high)
            angle = target = high;
    };
    limit(HeroPitch, HeroPitchAccumulator, limits[1], limits[0]);
    limit(HeroYaw, HeroYawAccumulator, limits[3], limits[2]);
}

void UpdateHeroControl()
{
    Person* hero = Hero();
    // 1.
    if (FirstRun) {
        FirstRun = false;
        HeroLastMoveInput = vector3();
        // The start-up script's "speed" replaces the factor; no script sets it yet but the console.
        SetHeroSpeedFromStartup(GameSpeedPercent);
    }
    // 2.
    if (HeroViewsFromHeadBone()) {
        RunMainHeroControllerInput();
        ReadCrouchInput();
    } else {
        ReadMovementInput(hero);
    }
    // 3. and 4.
    HeroMotion = TurnByYaw(HeroMoveInput, HeroYaw);
    HeroBody.position = HeroPosition;
    HeroBody.boxMin = gfx::Vector3(-25.0f, 0.0f, -25.0f);
    HeroBody.boxMax = gfx::Vector3(25.0f, 170.0f, 25.0f);
    // 5.
    bool pathPlaying = PlayCameraPath();
    if (!pathPlaying) {
        CameraRoll = 0.0f;
        if (SlowMotion) {
            const vector3 step = HeroMotion * (FrameUnits * MotionScale);
            for (int i = 0; i < 3; ++i)
                FreeCameraPosition[i] += (&step.x)[i];
            SetCameraEye(vector3(FreeCameraPosition[0], FreeCameraPosition[1], FreeCameraPosition[2]));
            HeroMoveInput = vector3();
        }
    }
    // 6.
    if (FixedCamera) {
        ZoomActive = 0;
        vector3 centre;
        if (VolumeCentre(FixedCameraEyeVolume, &centre))
            SetCameraEye(centre);
        if (VolumeCentre(FixedCameraTargetVolume, &centre))
            SetCameraLookAt(centre);
    } else {
        // 7. and 8.
        CompleteWeaponChange(hero);
        hero = Hero();
        // 9.
        HeroBody.boxMin = gfx::Vector3(StandBox[0], StandBox[1], StandBox[2]);
        HeroBody.boxMax = gfx::Vector3(StandBox[3], StandBox[4], StandBox[5]);
        // 10. to 13.
        ApplyVolumes(hero);
        // 14. and 15.
        if (NoClip)
            HeroImpulse = vector3();
        if (HeroCrouched || HeroInWater) {
            HeroMotion *= 0.5f;
            HeroBody.boxMax.x = CrouchTop[0];
            HeroBody.boxMax.z = CrouchTop[2];
        }
        HeroBody.boxMax.y = StandBox[4] - (StandBox[4] - CrouchTop[1]) * CrouchBlend;
        // 16. to 19.
        const bool landed = JumpAndLand(hero);
        // 20. The shield view and the car seat turn the view with the shield body; the driver looks out of his
        // car, the mouse moving his view about the seat's rest angles.
        gfx::Matrix pose;
        float carYaw = 0.0f, carPitch = 0.0f;
        if (HeroSitsInCar() && DriverViewAngles(HeroYawAccumulator, HeroPitchAccumulator, carYaw, carPitch)) {
            HeroYaw = carYaw;
            HeroPitch = carPitch;
        } else if ((HeroShieldViewOn() || HeroSitsInCar()) && game.m_pHeroState
            && game.m_pHeroState->GetShieldPose(&pose)) {
            float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
            MatrixToEulerAngles(pose, yaw, pitch, roll);
            HeroYaw = yaw;
            HeroPitch = -pitch;
        }
        if (hero) {
            hero->yaw = HeroYaw - kPi / 2.0f;
            hero->motionVector = HeroMotion;
        }
        if (Person* aux = GetPerson(HeroAuxIndex))
            aux->yaw = HeroYaw - kPi / 2.0f;
        // 21. The shield view holds the hero where he stands, before the body clips read the input.
        if (HeroShieldViewOn()) {
            HeroMoveInput = HeroMotion = HeroImpulse = vector3();
            HeroCanMove = 0;
            NoClip = 1;
        }
        // 22. to 24.
        PlayBodyClips(MainHeroIndex, landed, true);
        if (HeroAuxIndex != -1 && HeroAuxIndex != MainHeroIndex)
            PlayBodyClips(HeroAuxIndex, landed, false);
        PlaceEye(hero);
    }
    // 25.
    if (DeathCamera) {
        ZoomActive = 0;
        if (hero)
            hero->isDead = 1;
        SetCameraEye(HeroPosition);
        // The eye rides the death body and keeps looking where the hero looked when he died.
        gfx::Matrix pose;
        if (PhysXOption && game.m_pHeroState && game.m_pHeroState->GetShieldPose(&pose)) {
            SetCameraEye(vector3(pose._41, pose._42, pose._43));
            SetCameraLookAt(DeathLookAt);
        }
    }
    // 26.
    if (CameraPathPlaying && pathPlaying) {
        SetCameraEye(PathEye);
        SetCameraLookAt(PathLookAt);
    }
    // 27.
    if (HeroViewsFromHeadBone())
        PoseHeadBoneHero(hero);
}

void UpdateMainHeroControl()
{
    UpdateHeroControl();
}

int32_t GetHeroGroundNak()
{
    const Person* hero = GetPerson(MainHeroIndex);
    return hero ? hero->groundNak : -1;
}

SweepBody* GetHeroSweepBody()
{
    if (!GetPerson(MainHeroIndex))
        return nullptr;
    HeroBody.position = HeroPosition;
    return &HeroBody;
}

void TurnHeroViewYaw(float delta)
{
    HeroYawAccumulator += delta;
    HeroYaw += delta;
}
