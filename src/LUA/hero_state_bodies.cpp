// The hero state's death-camera body and the shot effect of weapons fired from Nak models.
#include "LUA/HeroStateAbilities.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "effects/smoke_emitters.h"
#include "persons/hero_state.h"
#include "persons/persons.h"
#include "persons/scene_state.h"
#include "platform/physics/physics.h"
#include "render/mesh.h"
#include "weapons/person_weapon_events.h"
#include "weapons/tool_desc.h"

#include <cmath>

namespace {
// Pi / 180, so 90 degrees become about 1.5708.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint16_t kShieldCollisionGroup = 9;
constexpr float kShieldHalfExtent = 0.5f; // metres
} // namespace

// Replaces any earlier body with a box of 1 metre edge at the given pose. The members are set only
// at the end, so without a physics scene, or when the description or the creation fails, both stay
// null and GetShieldPose falls back to the hero's position.
void HeroStateAbilities::CreateShieldActor(const gfx::Matrix& pose)
{
    ReleaseShieldActor();
    Physics* physics = Physics::current();
    if (!physics || !physics->m_scene)
        return;
    phys::BoxShapeDesc box;
    box.dimensions = phys::Vec3(kShieldHalfExtent, kShieldHalfExtent, kShieldHalfExtent);
    // The shape and body descriptions are linked by pointer, so they have to stay alive until
    // createActor has returned.
    phys::BodyDesc body;
    phys::ActorDesc desc;
    desc.shapes.push_back(&box);
    desc.body = &body;
    desc.density = 1.0f;
    phys::Mat33 rotation;
    D3DMatrixToNxMat33(rotation, pose);
    // Engine positions are centimetres and physics works in metres: 250 becomes 2.5.
    desc.globalPose = phys::Mat34(rotation, phys::Vec3(pose._41 * 0.01f, pose._42 * 0.01f, pose._43 * 0.01f));
    if (!desc.isValid())
        return;
    phys::Actor* actor = physics->m_scene->createActor(desc);
    if (!actor)
        return;
    deathCameraSkeleton = CreateActorCCDSkeleton(actor);
    SetActorCCDSkeleton(actor, deathCameraSkeleton);
    SetActorCollisionGroup(actor, kShieldCollisionGroup);
    deathCameraBody = actor;
}

// May be called with no body, and again after a release, since both pointers end up null.
// CreateShieldActor relies on this.
void HeroStateAbilities::ReleaseShieldActor()
{
    if (deathCameraBody) {
        // Scene and SDK are fetched while the actor still exists, because they are reached through
        // it.
        phys::Scene& scene = deathCameraBody->getScene();
        phys::PhysicsSdk& sdk = scene.getPhysicsSDK();
        // The skeleton is detached, then the actor released, then the skeleton itself, so the
        // actor never refers to a freed skeleton.
        SetActorCCDSkeleton(deathCameraBody, nullptr);
        scene.releaseActor(*deathCameraBody);
        if (deathCameraSkeleton)
            sdk.releaseCCDSkeleton(*deathCameraSkeleton);
    }
    deathCameraBody = nullptr;
    deathCameraSkeleton = nullptr;
}

// The result tells whether the pose comes from a body. On false with a valid pointer the matrix is
// still filled, with no rotation and the hero's position; a null pointer gives false and nothing
// is written.
bool HeroStateAbilities::GetShieldPose(gfx::Matrix* pose) const
{
    if (!pose)
        return false;
    if (!deathCameraBody) {
        *pose = gfx::Matrix::Identity();
        pose->_41 = HeroPoint[0];
        pose->_42 = HeroPoint[1];
        pose->_43 = HeroPoint[2];
        return false;
    }
    *pose = PoseToEngineMatrix(deathCameraBody->getGlobalPose());
    return true;
}

// Records a shot for DrawEffects to show over the following frames. A tool without a flash model
// in its first fire mode starts no effect. A new shot overwrites the record of the one before, so
// one effect is held at a time.
void HeroStateAbilities::StartShotEffect(int nak, int32_t toolId, const vector3& start)
{
    shotFireMode = 0;
    const ToolDesc* d = GetToolDesc(toolId);
    if (!d || d->modeA.flashModelSlot < 0)
        return;
    const FireModeDesc& mode = d->modeA;
    shotEffectActive = 1;
    shotStartTime = GameTime;
    if (!mode.flashRandomRoll) {
        shotFlashRoll = 0.0f;
    } else if (mode.flashRollStep != 0) {
        const int steps = int(float(GameRand()) / 32767.0f * 100.0f);
        // A draw of 16384 gives 50 steps; with a step of 30 that is 1500 degrees, which looks the
        // same as 60. The roll therefore falls on multiples of the step.
        shotFlashRoll = float(steps) * float(mode.flashRollStep) * kDegreesToRadians;
    } else {
        // With no step the roll is free, about half a turn either way (-3.14 to 3.14).
        shotFlashRoll = float(GameRand() - GameRand()) / 65535.0f * 6.28f;
    }
    // Raised once for each shot and cleared by DrawEffects, so that the casings do not come out
    // again every frame.
    shellsPending = mode.ejectsShells ? 1 : 0;
    shotNakModel = nak;
    shotToolId = toolId;
    shotOrigin[0] = start.x;
    shotOrigin[1] = start.y;
    shotOrigin[2] = start.z;
}

namespace {

// A random value in [-0.5, 0.5] from two draws of the game's generator.
float RandomHalf()
{
    // The difference of two draws makes values near 0 more frequent than those near the ends.
    return float(GameRand() - GameRand()) / 65535.0f;
}

void HideEmitter(int32_t slot)
{
    if (SmokeEmitter* e = GetSmokeEmitter(slot))
        e->active = 0;
}

// Restarts the emitter as well as placing it: the finished mark and the spawn timer are cleared,
// so one that had run out works again.
void ShowEmitter(int32_t slot, const gfx::Vector3& position, const gfx::Vector3& velocity)
{
    SmokeEmitter* e = GetSmokeEmitter(slot);
    if (!e)
        return;
    e->position = position;
    e->velocity = velocity;
    e->finished = 0;
    e->active = 1;
    e->spawnTimer = 0.0f;
}

} // namespace

// The durations of a fire mode are milliseconds; the effect compares them with the game time since the shot.
void HeroStateAbilities::DrawEffects()
{
    if (!shotEffectActive)
        return;
    Physics* physics = Physics::current();
    const GameDynamicBody* body
        = physics && shotNakModel >= 0 ? physics->findNakDynamicBody(unsigned(shotNakModel)) : nullptr;
    phys::Actor* actor = body ? body->getActor() : nullptr;
    const ToolDesc* d = GetToolDesc(shotToolId);
    // If the firing body or its tool is gone, the frame does nothing, not even the hiding below.
    if (!actor || !d)
        return;
    const FireModeDesc& mode = shotFireMode == 0 ? d->modeA : d->modeB;
    gfx::Matrix B = PoseToEngineMatrix(actor->getGlobalPose());
    const gfx::Vector3 bodyPosition(B._41, B._42, B._43);
    // With the translation removed, B only turns directions; positions add bodyPosition or use the
    // shot origin.
    B._41 = B._42 = B._43 = 0.0f;
    // Game time is in seconds: 0.05 s after the shot gives 50.
    const float elapsedMs = (GameTime - shotStartTime) * 1000.0f;
    auto turned = [&B](const float* v) {
        const gfx::Vector3 local(v[0], v[1], v[2]);
        gfx::Vector3 out;
        gfx::Vec3TransformNormal(&out, &local, &B);
        return out;
    };

    // 1. The first emitters of both fire modes stay hidden but for this effect.
    HideEmitter(d->modeA.emitterSlot1);
    HideEmitter(d->modeB.emitterSlot1);

    // 2. The shell casings, once.
    if (shellsPending && d->modelSlot >= 0) {
        for (int i = 0; i < mode.shellCount; ++i) {
            // The tool's offsets are fixed to the body, so they are turned with it before its
            // position is added.
            const gfx::Vector3 from = bodyPosition + turned(mode.shellOrigin);
            gfx::Vector3 aim = bodyPosition + turned(mode.shellAim);
            // The scatter is up to 2.5 either way in x and z and up to 5 in y; the speed below
            // varies by up to 2.
            aim.x += RandomHalf() * 5.0f;
            aim.y += RandomHalf() * 10.0f;
            aim.z += RandomHalf() * 5.0f;
            SpawnShellCasing(
                vector3(from), vector3(aim), mode.shellSpeed + RandomHalf() * 4.0f, mode.shellKind, MainHeroIndex);
        }
        shellsPending = 0;
    }

    // 3. The two emitters while their time runs.
    const gfx::Vector3 origin(shotOrigin[0], shotOrigin[1], shotOrigin[2]);
    const int32_t slots[2] = { mode.emitterSlot1, mode.emitterSlot2 };
    const uint32_t times[2] = { mode.emitterTime1, mode.emitterTime2 };
    const float* aims[2] = { mode.emitterAim1, mode.emitterAim2 };
    for (int k = 0; k < 2; ++k) {
        SmokeEmitter* e = GetSmokeEmitter(slots[k]);
        if (!e)
            continue;
        // Hidden first in every frame, so an emitter whose time has run out stays off without a
        // separate step.
        HideEmitter(slots[k]);
        // The end is exclusive: with a time of 80, the emitter shows at 79 ms and not at 80.
        if (!(elapsedMs < float(times[k])))
            continue;
        gfx::Vector3 direction = turned(aims[k]);
        gfx::Vec3Normalize(&direction, &direction);
        gfx::Vector3 velocity = direction * e->initialSpeed;
        // The second emitter keeps only the speed of its own aim. It is sent level along the
        // hero's heading, where an angle of 0 points along +z.
        if (k == 1) {
            const float length = gfx::Vec3Length(&velocity);
            velocity = gfx::Vector3(std::sin(HeroPitch), 0.0f, std::cos(HeroPitch)) * length;
        }
        ShowEmitter(slots[k], origin, velocity);
    }

    // 4. The muzzle flash while its time runs, queued with the translucent meshes (its subsets are all blended).
    Mesh* flash = MeshOrNull(mode.flashModelSlot);
    if (!flash || !(elapsedMs < float(mode.flashTime)))
        return;
    gfx::Matrix rx, ry, rz, scale, shift;
    gfx::MatrixRotationX(&rx, mode.flashRotation[0] * kDegreesToRadians + shotFlashRoll);
    gfx::MatrixRotationY(&ry, -mode.flashRotation[1] * kDegreesToRadians);
    gfx::MatrixRotationZ(&rz, mode.flashRotation[2] * kDegreesToRadians);
    gfx::MatrixScaling(&scale, 4.0f, 4.0f, 4.0f);
    gfx::MatrixTranslation(&shift, mode.flashOffset[0], mode.flashOffset[1], 0.0f);
    // The flash stays at the recorded shot origin, while its turning follows the body's present
    // rotation through B.
    flash->worldPosition = vector3(origin);
    flash->worldRotation = gfx::Matrix::Identity();
    flash->useExtraTransform = 1;
    // Factors apply from left to right: the flash is rolled and turned, enlarged four times,
    // shifted, then turned with the body. The shift follows the scaling, so flashOffset is not
    // multiplied by 4.
    flash->extraTransform = rx * ry * rz * scale * shift * B;
    flash->channelA = flash->channelB = nullptr;
    flash->previousA = flash->previousB = nullptr;
    flash->personDriven = 0;
    flash->poseSource = 0;
    DrawMesh(flash, false, false, false);
}
