/*
 * Draws one view of the level and steps the hero input that belongs to it. RenderMapScene first
 * applies zoom and attack keys, so that BuildSceneProjection already sees the new ZoomAmount, then
 * culls the map and draws geometry, models, persons and effects in a fixed order. In the main view
 * it can hand the game tick to a worker before culling; it waits once for the static models and
 * once for the end of the tick before drawing what depends on them. The globals below carry zoom,
 * selection and attack state from one frame to the next.
 */
#include "render/map_scene.h"

#include "core/ClipThread.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/draw_queues.h"
#include "core/frame_timing.h"
#include "effects/map_drawing.h"
#include "effects/mesh_queue.h"
#include "effects/sun_light.h"
#include "persons/anim_channels.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_zoom_input.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "persons/scene_drawing.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/mesh.h"
#include "render/static_models.h"
#include "render/video.h"
#include "weapons/hero_weapons.h"
#include "weapons/scene_drawing.h"
#include "weapons/world_tools.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <algorithm>

using namespace gfx;

float ScopeFov = 45.0f;
Matrix ProjectionMatrix = Matrix::Identity();
Matrix BaseWorldMatrix = Matrix::Identity();
// RenderMapScene treats pass 0 as the main map, and as the main view only while
// ClipVolumeFirstPlane is 1 too; input, the worker and the emitter simulation depend on the
// latter.
int32_t CurrentMapPass = 0;
int32_t ClipVolumeFirstPlane = 1;
Matrix SavedViewMatrix = Matrix::Identity();
Vector3 ViewSideVector = { 1.0f, 0.0f, 0.0f };
// Degrees taken off the field of view, so a larger value means a closer view.
float ZoomAmount = 0.0f;
int32_t ZoomActive = 0;
float ZoomStartTime = 0.0f;
float ZoomDelay = 0.0f;
uint8_t ViewDirty = 0;
uint8_t SunBlockedByVolume = 0;
int32_t ActiveModel = -1;
int32_t PointedObject = -1;
uint32_t SceneCullMode = CULL_CCW;
uint8_t FireKeyBlocked = 0;
float ChargedShotSpeed = ChargedShotBase;
uint8_t AttackReleased = 0;

int32_t ActiveNakModel = -1;

namespace {
constexpr int kActionZoom = 34;
constexpr int kActionPrimary = 6, kActionSecondary = 7, kActionDrop = 36;
constexpr int kPrimaryAttackClip = 98, kChargedReleaseClip = 100, kSecondaryAttackClip = 101,
              kSecondaryReleaseClip = 103, kBlockedAttackClip = 13;
constexpr float kClickSelectSeconds = 0.4f;

bool IsAlternateForm(int32_t tool)
{
    return tool == MainHeroGrenadeToolNum || tool == MainHeroGrenadeToolNum2;
}

// The charge of an alternate-form weapon grows while the attack clip holds on its charge frame.
void StepChargedShot(const Person& hero, int32_t clip, float speedFactor)
{
    const PersonAnimChannel& b = hero.channels[kChannelB];
    // Leaving the attack clip or changing to another kind of tool loses the charge at once.
    if (b.anim != clip || !IsAlternateForm(hero.toolState.toolId)) {
        ChargedShotSpeed = ChargedShotBase;
        return;
    }
    const Mesh* mesh = hero.meshIndex >= 0 ? GetMesh(hero.meshIndex) : nullptr;
    // The charge grows only on the clip's hold frame, scaled by the speed factor and capped at
    // ChargedShotMax.
    if (mesh && b.frame == mesh->embeddedSet.clips[clip].holdFrame)
        ChargedShotSpeed = std::min(ChargedShotSpeed + ChargedShotStep * speedFactor, ChargedShotMax);
}
} // namespace

// Turns held attack keys into clips on the hero. The secondary key is handled first, since the
// primary part returns early when its key is up.
void StepHeroAttackKeys(float speedFactor)
{
    Person* hero = GetPerson(MainHeroIndex);
    if (!hero)
        return;
    if (IsActionDown(kActionDrop))
        DropHeroWeapon(MainHeroIndex);
    if (IsActionDown(kActionSecondary)) {
        if (hero->attackSwallow) {
            hero->attackSwallow = 0;
            FireKeyBlocked = 1;
        } else if (FireKeyBlocked == 0) {
            if (hero->channels[kChannelB].anim != kChargedReleaseClip && TryHeroReload(true))
                SetPersonAnim(MainHeroIndex, kSecondaryAttackClip, 1, 0.5f, 0, 0, 0);
            StepChargedShot(*hero, kSecondaryAttackClip, speedFactor);
        }
    }
    // With the primary key up, the block ends and AttackReleased records that the next press is a
    // new one, which may restart the clip.
    if (!IsActionDown(kActionPrimary)) {
        AttackReleased = 1;
        FireKeyBlocked = 0;
        return;
    }
    // A swallowed press stays blocked while the key is held; the block is lifted above once the
    // key is up.
    if (hero->attackSwallow) {
        FireKeyBlocked = 1;
        return;
    }
    if (FireKeyBlocked != 0)
        return;
    const int bank = int(hero->animBank);
    const int32_t channelB = hero->channels[kChannelB].anim;
    // TryHeroReload stands first in the condition, so it is also called while the blocked clip is
    // playing.
    if (TryHeroReload(false) && channelB != bank + kBlockedAttackClip) {
        if (!IsAlternateForm(hero->toolState.toolId)) {
            HeroWeaponSlot* slot = CurrentHeroWeaponSlot();
            // An attack that begins from another clip starts counting its shots from zero and
            // needs no forced restart.
            if (hero->channels[kChannelA].anim != kPrimaryAttackClip) {
                if (slot)
                    slot->shotCounter = 0;
                AttackReleased = 0;
            }
            // The running clip is restarted only for a fresh press, after at least one counted
            // shot, and with a tool whose repeat word is not zero. Holding the key therefore does
            // not restart it.
            const uint8_t restart
                = AttackReleased && slot && slot->shotCounter != 0 && GetToolRepeatWord(hero->toolState.toolId) != 0;
            SetPersonAnim(MainHeroIndex, bank + kPrimaryAttackClip, 1, 0.5f, 0, 0, restart);
            AttackReleased = 0;
        } else if (channelB != bank + kChargedReleaseClip && channelB != bank + kSecondaryReleaseClip) {
            SetPersonAnim(MainHeroIndex, bank + kPrimaryAttackClip, 1, 0.5f, 0, 0, 0);
        }
    }
    StepChargedShot(*hero, kPrimaryAttackClip, speedFactor);
}

// A click clears the hero's selections that have no active counterpart and notes the time. In
// later frames, a person recorded in clickedPerson becomes the active model if it turns up soon
// enough: after a click at 10.0, before 10.4 seconds.
void StepPointerSelection(bool mainView, bool clicked, float gameTime)
{
    Person* hero = GetPerson(MainHeroIndex);
    if (!hero || HeroSwitchPending || (PointedObject == -1 && ActiveModel == -1))
        return;
    if (clicked) {
        if (!mainView || MainHeroControlDisabled != 0)
            return;
        if (ActiveModel == -1)
            hero->activePerson = -1;
        if (ActiveTool == -1)
            hero->activeItem = -1;
        if (ActiveNakModel == -1)
            hero->activeNakModel = -1;
        hero->clickedPerson = -1;
        hero->clickTime = gameTime;
        return;
    }
    if (!mainView || gameTime - hero->clickTime >= kClickSelectSeconds)
        return;
    const Person* clickedPerson = GetPerson(hero->clickedPerson);
    // Persons with an active ragdoll cannot be selected.
    if (clickedPerson && clickedPerson->ragdollActive == 0)
        ActiveModel = hero->clickedPerson;
}

// The key works as a switch: a new press while zoomed drops the zoom, and letting go leaves
// ZoomActive as it is. ViewDirty is set when the view has to follow.
void StepHeroZoom(
    const HeroZoomInput& hero, bool keyHeld, bool pressEdge, bool latch, float fov, float speedFactor, float gameTime)
{
    if (!hero.inputAllowed)
        return;
    if (hero.canZoom && keyHeld && !hero.swallow && hero.animationBank == 0 && FireKeyBlocked == 0) {
        if ((pressEdge && ZoomActive == 1) || !latch) {
            if (ZoomActive == 1) {
                // Dropping the zoom jumps back at once and starts a delay of 0.1 seconds before it
                // can be entered again.
                ZoomAmount = 0.0f;
                ZoomStartTime = gameTime;
                ZoomDelay = 0.1f;
            }
            ZoomActive = 0;
            ViewDirty = 1;
        } else if ((pressEdge && ZoomActive == 0) || (latch && !pressEdge && ZoomActive == 1)) {
            if (gameTime - ZoomStartTime > ZoomDelay) {
                ZoomAmount += 5.0f * speedFactor;
                ZoomActive = 1;
                // The key's zoom stops at a field of view of 20 degrees: with 60, ZoomAmount ends
                // at 40.
                if (fov - ZoomAmount < 20.0f)
                    ZoomAmount = fov - 20.0f;
                ViewDirty = 1;
            }
        } else {
            ViewDirty = 1; // held after a drop: the zoom stays off
        }
    }
    const float before = ZoomAmount;
    // This bank or clip zooms without the key, at half the speed and only down to 40 degrees. Once
    // it ends, the amount runs back to zero unless the key's zoom is active.
    if (hero.animationBank == 128 || hero.channelBAnimation == 18) {
        ZoomAmount += 2.5f * speedFactor;
        if (fov - ZoomAmount < 40.0f)
            ZoomAmount = fov - 40.0f;
    } else if (ZoomAmount != 0.0f && ZoomActive == 0) {
        ZoomAmount -= 2.5f * speedFactor;
        if (ZoomAmount < 0.0f)
            ZoomAmount = 0.0f;
    }
    if (ZoomAmount != before)
        ViewDirty = 1;
}

namespace {

// The waits of the main view use the event's own generous bound, which logs a stall.
void WaitForWorker(os::AutoResetEvent& event, const char* what)
{
    event.Wait(os::kWaitInfinite, what);
}

// Turns the view direction a quarter turn about the Y axis: looking along (0, 0, 1) gives (1, 0,
// 0), the initial value of ViewSideVector.
void ComputeViewSideVector()
{
    // The view direction is the third column of the (row-vector) view matrix.
    Vector3 dir { ViewMatrix.m[0][2], ViewMatrix.m[1][2], ViewMatrix.m[2][2] };
    Vec3Normalize(&dir, &dir);
    Matrix turn;
    MatrixRotationY(&turn, 1.5707964f);
    Vec3TransformNormal(&ViewSideVector, &dir, &turn);
}

} // namespace

// A non-zero TriggerFov replaces Fov. The angle is in degrees up to the conversion: 60 less a zoom
// of 20 gives 40 degrees, about 0.698 radians.
Matrix BuildSceneProjection(bool subtractZoom)
{
    float fov = TriggerFov != 0.0f ? TriggerFov : Fov;
    if (subtractZoom)
        fov -= ZoomAmount;
    Matrix m;
    MatrixPerspectiveFovLH(&m, fov * 0.017453292f, Aspect, ZNear, ZFar);
    return m;
}

void RenderMapScene(LevelMap* slot)
{
    Device* d = D3DDevice;
    // Done before the early return, so the side vector follows the view even when there is no map
    // to draw.
    ComputeViewSideVector();
    if (!slot || slot->objectCount == 0 || !d)
        return;
    d->SetRenderState(RS_COLORWRITEENABLE, 7);
    const bool mainMap = CurrentMapPass == 0;
    const bool mainView = mainMap && ClipVolumeFirstPlane == 1;
    // The game tick goes to the worker with the frame's own view only: a cube capture draws the map between
    // frames, and a tick handed over from it would run the game once more per face and take the done signal the
    // frame waits on. The capture's faces cull the static models here instead.
    const bool clipThread = ClipThreadControl.active != 0 && CaptureActive == 0;

    // Hero input of the main view: the weapon zoom.
    HeroZoomInput hero;
    // Input is taken in the main view alone; otherwise further views in the same frame would step
    // zoom and attacks again.
    if (mainView && MainHeroControlDisabled == 0 && GetHeroZoomInput(&hero) && hero.inputAllowed) {
        StepHeroZoom(hero, IsActionDown(kActionZoom), ZoomActionPressed != 0, ZoomActionLatch != 0, Fov,
            FrameTiming.speedFactor, GameTime);
        StepHeroAttackKeys(FrameTiming.speedFactor);
    }

    // Projection; a capture keeps the one it stored.
    if (!CaptureActive)
        ProjectionMatrix = BuildSceneProjection(mainMap && MainHeroControlDisabled == 0);
    d->SetTransform(TS_PROJECTION, &ProjectionMatrix.m[0][0]);
    d->SetTransform(TS_WORLD, &BaseWorldMatrix.m[0][0]);

    UpdateViewClipVolume();
    BuildOccluderVolumes();
    if (mainMap) {
        PrepareDynamicLights();
        UpdateLevelPortals();
    }
    SunBlockedByVolume = IsPersonInNoSunVolume(MainHeroIndex);

    // The game tick and the static-model visibility go to the worker while the map is culled and drawn.
    if (mainView && clipThread) {
        // Sun jobs started by the previous main view have to be settled before the worker is given
        // a new command.
        SettleSunVisibilityJobs();
        ClipThreadControl.command = kClipTickAndVisibility;
        KickClipThread();
    }
    if (mainView) {
        FindAimedUseVolume();
        UpdateAimInteraction();
    }

    d->SetRenderState(RS_CULLMODE, SceneCullMode);
    // Counts and lock flags start clean for CullMap. Both loops stop at kMaxDrawnMaterials, even
    // if the map uses more materials.
    for (uint32_t i = 0; i < slot->usedMaterialCount && i < uint32_t(kMaxDrawnMaterials); ++i) {
        UsedMaterialBuffers& b = slot->buffers[i];
        b.lockFlag = 0;
        b.primitiveCount = 0;
    }
    MapCullDistance = 2.0f * ZFar;
    CullMap(slot);
    for (uint32_t i = 0; i < slot->usedMaterialCount && i < uint32_t(kMaxDrawnMaterials); ++i) {
        UsedMaterialBuffers& b = slot->buffers[i];
        // Index buffers that were locked during culling must be unlocked before the geometry is
        // drawn from them.
        if (b.lockFlag && slot->indexBuffers[i])
            slot->indexBuffers[i]->Unlock();
        b.lockFlag = 0;
    }

    // The selection has to read PointedObject before it is reset just below.
    if (mainMap)
        StepPointerSelection(mainView, MouseClicked[0] != 0, GameTime);
    PointedObject = -1;

    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    for (uint32_t s = 0; s < 3; ++s) {
        d->SetSamplerState(s, SAMP_ADDRESSU, TADDRESS_WRAP);
        d->SetSamplerState(s, SAMP_ADDRESSV, TADDRESS_WRAP);
    }
    for (uint32_t s = 0; s < 2; ++s) {
        d->SetSamplerState(s, SAMP_MAGFILTER, TEXF_LINEAR);
        d->SetSamplerState(s, SAMP_MINFILTER, TEXF_LINEAR);
        d->SetSamplerState(s, SAMP_MIPFILTER, TEXF_LINEAR);
    }
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    SetEffectViewConstants(0);
    RenderMapGeometry(slot);
    for (uint32_t s = 1; s < 3; ++s) {
        d->SetSamplerState(s, SAMP_MAGFILTER, TEXF_LINEAR);
        d->SetSamplerState(s, SAMP_MINFILTER, TEXF_LINEAR);
        d->SetSamplerState(s, SAMP_MIPFILTER, TEXF_LINEAR);
    }
    d->SetRenderState(RS_CULLMODE, SceneCullMode);

    // Only the view that started the worker may wait; without a started command no signal would be
    // due.
    if (mainView && clipThread)
        WaitForWorker(ClipThreadControl.staticModelsReadyEvent, "the static models");
    DrawMapStaticModels(slot);
    DrawDecals();
    // From here the tick is over, so the drawing below no longer runs beside it.
    if (mainView && clipThread)
        WaitForWorker(ClipThreadControl.doneEvent, "the end of the tick");
    if (mainView)
        StartSunVisibilityJobs();

    game.Draw(getFrameTime());
    DrawAlphaDrawableObjects();
    d->SetTransform(TS_WORLD, &BaseWorldMatrix.m[0][0]);

    if (mainMap) {
        if (RendererMode == 0)
            DrawDecals();
        DrawGrass();
        if (!EnvCubeBuildActive) {
            DecodeUsedAviTextures();
            const bool slow = PauseSlowMotion || SlowMotion;
            const float speed = FrameTiming.speedFactor, smooth = FrameTiming.smoothSpeedFactor;
            // Slow motion scales the shared speed factors only around persons and tools. They are
            // put back before DrawNakModels, so the rest of the frame runs at normal speed.
            if (slow) {
                FrameTiming.speedFactor *= SlowMotionMult;
                FrameTiming.smoothSpeedFactor *= SlowMotionMult;
            }
            UpdatePersons(0);
            DrawTools();
            FrameTiming.speedFactor = speed;
            FrameTiming.smoothSpeedFactor = smooth;
            DrawNakModels(0);
        }
        d->SetTransform(TS_WORLD, &BaseWorldMatrix.m[0][0]);
    }
    // The one-bone meshes batched by the draws above, each drawn once with all its instances.
    if (RendererMode == 1)
        DrawInstancedMeshes();

    // The extra render targets are unbound so that the hero's view and the effects after it write
    // to target 0 alone.
    if (RendererMode == 1)
        for (uint32_t t = 1; t < 4; ++t)
            d->SetRenderTarget(t, nullptr);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_MODULATE2X);
    DrawMainHeroView(MainHeroIndex);
    d->SetRenderState(RS_STENCILENABLE, 0);

    if (mainMap) {
        DrawTracers();
        UpdateEmitterCycles();
        RandomizeParticleDrift(0.00025f, 0.0001f, 0.00025f);
        // Emitters are simulated in the main view alone, so additional views do not advance them
        // again.
        if (mainView) {
            SimulateEmitters();
            CommitDynamicLights();
        }
    }

    // Leaves alpha writes, alpha test and blending off and depth writes on, whatever the effects
    // above have set.
    d->SetRenderState(RS_COLORWRITEENABLE, 7);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
}
