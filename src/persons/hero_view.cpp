#include "persons/hero_view.h"

#include "Entity/Misc/person_aim.h"
#include "LUA/HeroStateAbilities.h"
#include "PhysX/Physics.h"
#include "Vehicles/vehicles.h"
#include "core/GameMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/level_flow.h"
#include "effects/emitter_slots.h"
#include "effects/gbuffer.h"
#include "effects/render_passes.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_motion_update.h"
#include "persons/persons.h"
#include "persons/scene_drawing.h"
#include "platform/gfx/device.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "weapons/hero_weapons.h"
#include "weapons/person_weapon_events.h"
#include "world/level_map.h"
#include "world/level_portals.h"
#include "world/map_visibility.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using gfx::Matrix;
using gfx::Vector3;

float ModelFieldOfView = 45.0f;
uint8_t GrenadeHandReady = 1;
LanternSpread HeroLanternSpread;

namespace {

constexpr float kDegrees = 0.017453292f;

Matrix Translation(const Vector3& v)
{
    Matrix m;
    gfx::MatrixTranslation(&m, v.x, v.y, v.z);
    return m;
}

Matrix Projection(float fovDegrees, float zNear)
{
    Matrix m;
    gfx::MatrixPerspectiveFovLH(&m, fovDegrees * kDegrees, Aspect, zNear, ZFar);
    return m;
}

bool IsHeroGrenadeTool(int32_t id)
{
    return id != 0 && (id == MainHeroGrenadeToolNum || id == MainHeroGrenadeToolNum2);
}

float SceneFieldOfView()
{
    return (TriggerFov != 0.0f ? TriggerFov : Fov) - ZoomAmount;
}

} // namespace

void ComputeHeroViewMatrix(int index, vector3* bobOut)
{
    vector3 bob;
    if (bobOut)
        *bobOut = bob;
    Person* p = GetPerson(index);
    if (!p)
        return;
    Matrix y;
    MatrixRotateY(&y, HeroYaw);
    const Vector3 offset(-p->eyeOffset.z, p->eyeOffset.y, p->eyeOffset.x);
    Vector3 v;
    TransformPoint(&v, &offset, &y);

    if (index == MainHeroIndex && HeroSitsInCar() && game.m_pHeroState && game.m_pHeroState->vehicleCamera) {
        // The driver's seat is the eye point the vehicle's description gives: the eye sits there, not a
        // standing man's eye height or his head bone above it (which put it over the walls of a room).
        SetCameraEye(HeroPosition);
    } else if (index == MainHeroIndex && HeroSitsInCar()) {
        // In a car the eye sits 20 below the top of the hero's box, turned with the car's body.
        Vector3 o(0.0f, HeroBody.boxMax.y - 20.0f, 0.0f);
        const Physics* physics = Physics::current();
        const size_t car = size_t(PlayerVehicleNak);
        const phys::Actor* body
            = physics && car < physics->Vehicles.size() ? VehicleBodyActor(physics->Vehicles[car]) : nullptr;
        if (body) {
            float rows[9];
            body->getGlobalOrientation().getRowMajor(rows);
            Matrix turn;
            MatrixFromMat33(&turn, rows);
            TransformPoint(&o, &o, &turn);
        }
        if (p->headCamera == 0)
            SetCameraEye(HeroPosition + vector3(o));
    } else if (index == MainHeroIndex) {
        // On foot the player's controller gives the eye.
        vector3 eye;
        if (p->headCamera == 0 && HeroEyeFromMover(&eye)) {
            CameraPosition[0] = eye.x;
            CameraPosition[1] = eye.y;
            CameraPosition[2] = eye.z;
        }
    }
    const vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    p->viewRoot = eye - vector3(v);
    p->position = HeroPosition;

    Matrix angles;
    gfx::MatrixRotationYawPitchRoll(
        &angles, -p->viewAngles.y * kDegrees, -p->viewAngles.x * kDegrees, -p->viewAngles.z * kDegrees);
    Matrix pitch;
    gfx::MatrixRotationZ(&pitch, -HeroPitch);
    const Matrix m = Translation(-p->eyeOffset) * angles * pitch;

    if (WeaponBob && !NoClip) {
        bob = vector3(0.0f, std::cos(BobPhase) * BobAmount, 0.0f);
        Vector3 turned;
        TransformNormal(&turned, &bob, &y);
        bob = turned;
        p->viewRoot.y += bob.y;
    }
    p->viewMatrix = m * Translation(p->viewRoot);
    if (bobOut)
        *bobOut = bob;
}

void UpdatePersonHitBoxes(int index)
{
    Person* p = GetPerson(index);
    Mesh* mesh = p ? GetMesh(p->meshIndex) : nullptr;
    if (!mesh)
        return;
    const Vector3 h = (p->boxMax - p->boxMin) * 0.5f;
    const Vector3 c = (p->boxMin + p->boxMax) * 0.5f;
    Vector3 local[8];
    for (int i = 0; i < 8; ++i)
        local[i] = Vector3((i & 4) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 1) ? h.z : -h.z);
    if (mesh->hitBoxes && mesh->boneCount > 0) {
        mesh->hitBoxes[0].hasBox = 1;
        mesh->hitBoxes[0].halfExtents = h;
        for (int i = 0; i < 8; ++i)
            mesh->hitBoxes[0].corners[i] = local[i];
    }
    if (p->boneCorners.size() < 8)
        p->boneCorners.resize(8);
    const Vector3 shift = c + HeroPosition;
    for (int i = 0; i < 8; ++i)
        p->boneCorners[size_t(i)] = local[i] + shift;
}

void PlaceHeroLantern(int index)
{
    LanternSpread& l = HeroLanternSpread;
    const uint8_t near = TraceAimRay(index, 100.0f) != 0 ? 1 : 0;
    if (near != l.near) {
        l.near = near;
        l.start = l.angle;
        l.target = near ? 20.0f : 0.0f;
        l.fraction = 0.0f;
    }
    l.angle = l.start + (l.target - l.start) * l.fraction;
    l.fraction = std::min(1.0f, l.fraction + AnimFrameUnits * 0.1f);

    const Vector3 view(CameraViewDirection[0], CameraViewDirection[1], CameraViewDirection[2]);
    const Vector3 side(-view.z, view.y, view.x);
    const Vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    const Vector3 from = eye + side * 25.0f - Vector3(0.0f, 10.0f, 0.0f);
    const Vector3 aim = eye + side * 10.0f + view * 3000.0f;
    Vector3 d = aim - from;
    gfx::Vec3Normalize(&d, &d);
    Matrix spread;
    gfx::MatrixRotationY(&spread, l.angle * kDegrees + MainHero_Controller.swayValue);
    gfx::Vec3TransformNormal(&d, &d, &spread);
    const float position[3] = { from.x, from.y, from.z };
    const float direction[3] = { d.x, d.y, d.z };
    constexpr float kCone = 0.610865235f; // 35 degrees
    MainHero_Controller.lanternLight
        = AddDynamicLight(position, 3000.0f, 0xFFFFFFFFu, 0, 3, kCone, kCone, direction, MainHeroIndex, 0.0f);
}

void DrawHeroModel(int index)
{
    MainHero_Controller.lanternLight = -1;
    Person* p = GetPerson(index);
    if (!p)
        return;
    if (RendererMode == 1 && FlashlightOn && !CameraPathPlaying && !FindActiveScriptCamera())
        PlaceHeroLantern(index);
    if (HeroHandsDisabled != 0 || !game.m_pHeroState || game.m_pHeroState->vehicleCamera || CaptureActive
        || ClipVolumePlanes.empty() || LevelName[0] == 0)
        return;
    gfx::Device* d = D3DDevice;
    Mesh* mesh = GetMesh(p->meshIndex);
    if (!d || !mesh)
        return;
    d->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);

    mesh->yaw = p->yaw;
    mesh->worldPosition = p->viewRoot;
    mesh->clipBase = int32_t(p->animBank);
    p->secondUpdate = 1;
    p->channels[kChannelA].anim = p->channels[kChannelB].anim;
    const HeroWeaponSlot* slot = CurrentHeroWeaponSlot();
    const bool slotEmpty = !slot || !slot->owned;
    const int32_t weapon = slotEmpty ? 0 : slot->toolId;
    // A model that does not view from its head bone is animated here; the controller animates the others.
    if (!HeroSwitchPending && !slotEmpty && !DeathCamera && p->headCamera == 0) {
        const float savedUnits = AnimFrameUnits;
        AnimFrameUnits *= MotionScale;
        UpdatePersonMotion(p, index, &p->channels[kChannelB], 0);
        AnimFrameUnits = savedUnits;
    }
    // The portals are tested once per frame, also while no weapon is in hand: the weapons hand none out yet,
    // and the level's exits must work without one.
    if (!HeroSwitchPending && !DeathCamera)
        CheckLevelPortals();
    ++FrameStats.modelsDrawn;
    p->currentLod = 0;

    PersonMotion* motion = p->personMotion;
    if (motion) {
        motion->SetupMeshState();
        PersonPoseInput& in = motion->m_input;
        in.lodLevel = 0;
        // The weapon model sways after strong turns; in a car it keeps the car's heading.
        MainHeroController& c = MainHero_Controller;
        c.ApplyTurnSway();
        if (!SlowMotion)
            in.heading = c.carView ? c.carHeading : p->yaw + c.swayValue;
        mesh->yaw = p->yaw;
        in.controlPitch = in.controlYaw = in.controlRoll = 0.0f;
        in.channels[0] = in.channels[1] = &p->channels[kChannelB];
        in.channels[2] = in.channels[3] = nullptr;
        in.skinReady = 1;
        in.keepLocal = 0;
        in.drawRange = 40000.0f;
        in.owner = index;
        in.bodyOffset = p->viewMatrix;
        std::fill(std::begin(in.aimAngles), std::end(in.aimAngles), 0.0f);
        in.pitchAxis = Vector3(0.0f, 0.0f, 0.0f);
        mesh->worldPosition = p->viewRoot;
    }

    const bool ownProjection = index == MainHeroIndex && p->headCamera == 0;
    if (ownProjection) {
        ProjectionMatrix = Projection(ModelFieldOfView, 10.0f);
        d->SetTransform(gfx::TS_PROJECTION, &ProjectionMatrix.m[0][0]);
    }

    // The death camera starts once, with the physics body that carries it.
    if (HeroHealth <= 0.0f && !DeathCamera) {
        DeathLookAt = vector3(CameraLookAt[0], CameraLookAt[1], CameraLookAt[2]);
        if (PhysXOption && game.m_pHeroState) {
            game.m_pHeroState->CreateShieldActor(
                Translation(vector3(CameraPosition[0], CameraPosition[1], CameraPosition[2])));
            DeathCamera = 1;
        }
    }

    // The grenade hand: hidden while the throw clip plays after a throw, ready again once it has ended.
    bool drawModel = true;
    if (IsHeroGrenadeTool(weapon) && !GrenadeHandReady) {
        const int32_t clipB = p->channels[kChannelB].anim;
        if (clipB == 101 || clipB == 103)
            drawModel = false;
        else
            GrenadeHandReady = 1;
    }

    if (!slotEmpty && !DeathCamera && !CameraPathPlaying && !FixedCamera && motion) {
        if (RendererMode == 1) {
            d->SetRenderTarget(1, SceneSurfaces[kGBufferNormalSlot]);
            d->SetRenderTarget(2, SceneSurfaces[kGBufferDepthSlot]);
        }
        // A grenade with nothing left to throw is not shown.
        if (IsHeroGrenadeTool(weapon) && slot->clip[0] == 0 && slot->reserve[0] == 0)
            drawModel = false;
        mesh->colorOverride = 0;
        // The scope view poses the plain model without drawing it; a head-bone model is drawn by its motion.
        mesh->drawMode = ZoomActive ? 3 : 0;
        const bool headModel = index == MainHeroIndex && p->headCamera != 0 && RendererMode == 1;
        if (headModel && drawModel && !DisableMainHeroModel) {
            // A head-bone model was posed by the hero control in world space; it draws with the scene's field
            // of view and a nearer plane kept off its own head, then its attachments and weapons (skipped once
            // after the item belt changed the held item).
            p->viewMatrix = p->worldMatrix = Matrix::Identity();
            const Matrix saved = ProjectionMatrix;
            if (!MainHeroControlDisabled && ControlDisabled == 0)
                ProjectionMatrix = Projection(SceneFieldOfView(), ZNear * 2.0f);
            motion->Draw(false);
            if (MainHero_Controller.weaponDrawn) {
                motion->DrawAttachments();
                DrawPersonWeapons(index, p->position);
            }
            if (CurrentEffectSlot != -1)
                EndEffectPass(CurrentEffectSlot);
            ProjectionMatrix = saved;
            MainHero_Controller.weaponDrawn = 1;
        }
        if (!headModel)
            motion->UpdatePose();
        if (!headModel && !ZoomActive && !SlowMotion && drawModel && !DisableMainHeroModel) {
            // The view matrix carries the model from its posed bones to the view; the person's own position
            // and world matrix stand aside for the draw.
            const Matrix savedWorld = p->worldMatrix;
            p->worldMatrix = p->viewMatrix;
            p->position = vector3(0.0f, 0.0f, 0.0f);
            motion->Draw(false);
            p->worldMatrix = savedWorld;
            if (CurrentEffectSlot != -1)
                EndEffectPass(CurrentEffectSlot);
        }
        mesh->drawMode = 0;
        if (RendererMode == 1)
            for (uint32_t t = 1; t < 4; ++t)
                d->SetRenderTarget(t, nullptr);
    }
    // The hit box follows the hero in every drawn frame, also while no model is shown: without a weapon in
    // hand, under the death camera or a fixed camera, shots must still find the hero where he stands.
    UpdatePersonHitBoxes(index);
    // A scope view still shows a held tool whose first fire mode shoots ammunition of type 5.
    if (ZoomActive && p->toolState.toolId != 0 && p->toolState.toolCount != 0) {
        const ToolShotView* tool = FindToolDesc(p->toolState.toolId);
        if (tool && tool->modes[0].ammoType == 5)
            DrawPersonWeapons(index, p->viewRoot);
    }

    ProjectionMatrix = Projection(SceneFieldOfView(), ZNear);
    d->SetTransform(gfx::TS_PROJECTION, &ProjectionMatrix.m[0][0]);

    // The hero person mirrors the hero's values; the armour keeps whole points.
    p->position = p->viewRoot;
    // The centre of the hero's box, as a world point: the camera distance of the person pass reads it.
    p->viewPoint = HeroPosition + vector3((HeroBody.boxMin + HeroBody.boxMax) * 0.5f);
    p->armor = int32_t(HeroArmor);
    p->health = HeroHealth;
    HeroArmor = float(p->armor);
    HeroHealth = p->health;
    p->position = HeroPosition;
}

void DrawMainHeroView(int hero)
{
    DrawHeroModel(hero);
}
