/*
 * Builds each frame's view matrix by trying the special views in a fixed order and taking the
 * first that applies, with a plain look-at from the current eye and target as the last resort. The
 * special views also move CameraPosition and CameraLookAt, so these globals agree with the matrix.
 * CameraBeginFrame must run before CameraUpdateView, as it clears the flag that lets the two bone
 * views be reused within a frame. Script cameras take over field of view and player control
 * through Activate and Deactivate, and showCameraView keeps one on at a time.
 */
#include "persons/camera.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/SimClock.h"
#include "LUA/HeroStateAbilities.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/math_helpers.h"
#include "persons/console_vars.h"
#include "persons/hero_frame.h"
#include "persons/hero_globals.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/level_physics.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/persons.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using gfx::Matrix;
using gfx::Vector3;

gfx::Matrix ViewMatrix = gfx::Matrix::Identity();
gfx::Matrix InverseViewMatrix = gfx::Matrix::Identity();
gfx::Matrix InverseViewRotation = gfx::Matrix::Identity();

vector3 Camera::eye;
vector3 Camera::target;
gfx::Matrix Camera::view = gfx::Matrix::Identity();
uint8_t Camera::computed = 0;

std::map<uint32_t, std::unique_ptr<ScriptCamera>> ScriptCameras;
uint8_t ScriptCameraActive = 0;
float SavedFieldOfView = 0.0f;
vector3 DeathLookAt;

float CameraViewDirection[3] = { 0.0f, 0.0f, 1.0f };
float CameraUpVector[3] = { 0.0f, 1.0f, 0.0f };
// While set, a bone view kept earlier in the frame is computed again instead of reused.
uint8_t CameraRecompute = 0;
CameraOverrideTable CameraOverrides;

void SetCameraEye(const Vector3& v)
{
    CameraPosition[0] = v.x;
    CameraPosition[1] = v.y;
    CameraPosition[2] = v.z;
}

void SetCameraLookAt(const Vector3& v)
{
    CameraLookAt[0] = v.x;
    CameraLookAt[1] = v.y;
    CameraLookAt[2] = v.z;
}

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kToDegrees = 57.2957764f;
constexpr float kHalfPi = 1.57079637f;

vector3 Eye()
{
    return vector3(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
}
vector3 LookAt()
{
    return vector3(CameraLookAt[0], CameraLookAt[1], CameraLookAt[2]);
}

Matrix Inverse(const Matrix& m)
{
    Matrix out;
    gfx::MatrixInverse(&out, nullptr, &m);
    return out;
}

void LookAtView(Matrix* out)
{
    const vector3 eye = Eye(), at = LookAt();
    const Vector3 up(CameraUpVector[0], CameraUpVector[1], CameraUpVector[2]);
    MatrixLookAtRoll(out, &eye, &at, &up);
}

// The bone view of rules 4 and 5 was already computed this frame: the same eye, target and view again.
bool ReuseBoneView(Matrix* out)
{
    if (!Camera::computed || CameraRecompute)
        return false;
    // The globals go back together with the matrix, so eye and target fit the view even if they
    // were moved after it was kept.
    SetCameraLookAt(Camera::target);
    SetCameraEye(Camera::eye);
    *out = Camera::view;
    return true;
}

// Call this after the new eye and look-at point are set: both are read back from the globals.
void KeepBoneView(const Matrix& view)
{
    Camera::computed = 1;
    Camera::eye = Eye();
    Camera::target = LookAt();
    Camera::view = view;
}

// Model-space matrix of bone `bone` of a person's last pose; false without a pose or outside its bones.
bool PosedBone(const Person& p, int bone, Matrix* out)
{
    const PersonMotion* motion = p.personMotion;
    if (!motion || !motion->m_pBoneModel || bone < 0 || bone >= motion->BufferBones())
        return false;
    // The buffer may have room for more bones than the mesh has, so the index must pass both
    // limits.
    if (motion->m_pMesh && bone >= int(motion->m_pMesh->boneCount))
        return false;
    *out = motion->m_pBoneModel[bone];
    return true;
}

// Without an entity manager, a player or the ability the hero counts as alive, and the other views
// stay in use.
bool PlayerIsDead()
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    const CRpgAb* rpg = player ? player->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    return rpg && rpg->IsDead();
}

// Rule 2: the eye rides the death body and keeps looking at the point the hero looked at when he died.
bool DeathView(Matrix* out)
{
    // A script camera that is on goes before the death view.
    if (ScriptCameraActive || !PlayerIsDead() || !game.m_pHeroState)
        return false;
    Matrix pose;
    if (!game.m_pHeroState->GetShieldPose(&pose))
        return false;
    SetCameraEye(Vector3(pose._41, pose._42, pose._43));
    SetCameraLookAt(DeathLookAt);
    LookAtView(out);
    return true;
}

bool ScriptCameraView(Matrix* out)
{
    ScriptCamera* c = ScriptCameraActive ? FindActiveScriptCamera() : nullptr;
    if (!c)
        return false;
    // The sweep advances inside the view computation, one frame step per call, so a second call in
    // the same frame would turn the camera twice as far.
    ScriptCamera::UpdateSweep(*c, GetSimClock().frameStep);
    Matrix sweep;
    gfx::MatrixRotationY(&sweep, c->sweepYaw * kDegrees);
    // With row vectors the right-hand factor acts last: the sweep turns the already pitched and
    // rolled camera about the vertical axis, not about the camera's own tilted one.
    const Matrix r = YawPitchRollMatrix(c->yaw * kDegrees, c->pitch * kDegrees, c->roll * kDegrees) * sweep;
    const Vector3 forward(0.0f, 0.0f, 1.0f), up(0.0f, 1.0f, 0.0f);
    Vector3 dir, turnedUp;
    gfx::Vec3TransformCoord(&dir, &forward, &r);
    gfx::Vec3TransformCoord(&turnedUp, &up, &r);
    const vector3 eye(c->position[0], c->position[1], c->position[2]);
    SetCameraEye(eye);
    SetCameraLookAt(eye + vector3(dir));
    CameraUpVector[0] = turnedUp.x;
    CameraUpVector[1] = turnedUp.y;
    CameraUpVector[2] = turnedUp.z;
    Fov = c->fieldOfView;
    Aspect = c->aspect;
    LookAtView(out);
    return true;
}

// Rule 4: the debug camera on the head of person "camera2pers".
bool PersonHeadView(Matrix* out)
{
    // Mended: the index is checked against both ends of the table (-1, the default, means none), and an empty
    // slot or a person without a posed head gives no view.
    const int index = CameraToPerson;
    if (index < 0 || index >= PersonCount || index >= kMaxPersons || !Models[index])
        return false;
    const Person& p = *Models[index];
    const Mesh* mesh = p.personMotion ? p.personMotion->m_pMesh : nullptr;
    Matrix b;
    if (!mesh || !PosedBone(p, mesh->named.head, &b))
        return false;
    if (ReuseBoneView(out))
        return true;
    // Taken before the eye moves, so the look-at point can be shifted along with it. With eye (0,
    // 0, 0), look-at (0, 0, 5) and the head at (10, 160, 0) in the world, the eye becomes (10,
    // 175, 0) and the look-at point (10, 175, 5).
    const vector3 d = LookAt() - Eye();
    const vector3 eye = vector3(b._41, b._42, b._43) + p.position + vector3(0.0f, 15.0f, 0.0f);
    SetCameraEye(eye);
    // Only the bone's rotation is wanted here; the first factor below already moves the eye to the
    // origin, and the bone's translation would shift the view a second time.
    b._41 = b._42 = b._43 = 0.0f;
    // Read from left to right: world to eye, into the bone's axes, a quarter turn of roll, then
    // the hero's yaw and pitch taken off.
    const Matrix v = TranslationMatrix(-eye.x, -eye.y, -eye.z) * Inverse(b) * YawPitchRollMatrix(0.0f, 0.0f, kHalfPi)
        * Inverse(YawPitchRollMatrix(HeroYaw, HeroPitch, 0.0f));
    SetCameraLookAt(d + eye);
    *out = v;
    KeepBoneView(v);
    return true;
}

// Rule 5: the main hero's head-bone camera.
bool HeroHeadBoneView(Matrix* out)
{
    if (RendererMode != 1 || CameraPathPlaying || SlowMotion || FixedCamera)
        return false;
    // The driver looks out from the seat's eye point, not from his head bone.
    if (game.m_pHeroState && game.m_pHeroState->vehicleCamera)
        return false;
    const Person* p = GetPerson(MainHeroIndex);
    Matrix b;
    if (!p || p->headCamera == 0 || !PosedBone(*p, p->headCameraBone, &b))
        return false;
    if (ReuseBoneView(out))
        return true;
    const vector3 d = LookAt() - Eye();
    const vector3& angles = p->headCameraAngles;
    const Matrix a = YawPitchRollMatrix(angles.y * kDegrees, angles.x * kDegrees, angles.z * kDegrees);
    const vector3& offset = p->headCameraOffset;
    // The pose is relative to the person, so his position is added before the matrix is inverted
    // into a world-to-bone transform.
    b._41 += p->position.x;
    b._42 += p->position.y;
    b._43 += p->position.z;
    // The offset comes after the angles and so shifts the view along the turned camera's axes, not
    // along the bone's.
    Matrix v = Inverse(b) * a * TranslationMatrix(-offset.x, -offset.y, -offset.z);
    if (IsHeroCarView())
        v = v * Inverse(YawPitchRollMatrix(HeroYaw, HeroPitch, 0.0f));
    *out = v;
    // The eye is the translation row of the inverted view; reading it there takes in the angles
    // and the offset without working them out separately.
    const Matrix back = Inverse(v);
    const vector3 eye(back._41, back._42, back._43);
    SetCameraEye(eye);
    SetCameraLookAt(d + eye);
    KeepBoneView(v);
    return true;
}

} // namespace

void Camera::BeginFrame()
{
    // Cleared before the early return, so the bone views are computed anew even when no position
    // was kept.
    computed = 0;
    vector3 kept;
    if (!GetHeroKeptPosition(&kept))
        return;
    HeroPosition = kept;
    // The person's own position must follow HeroPosition, because the head-bone view is placed
    // from the person's.
    if (Person* hero = GetPerson(MainHeroIndex))
        hero->position = kept;
}

void Camera::UpdateView(Matrix* out)
{
    if (CaptureActive)
        return;
    if (DeathView(out) || ScriptCameraView(out) || PersonHeadView(out) || HeroHeadBoneView(out))
        return;
    LookAtView(out);
}

void ScriptCamera::Activate(ScriptCamera& c)
{
    // A second call would otherwise store the camera's own field of view in SavedFieldOfView, and
    // Deactivate could no longer bring back the earlier one.
    if (c.active)
        return;
    c.active = 1;
    SavedFieldOfView = Fov;
    Aspect = c.aspect;
    Fov = c.fieldOfView;
    FixedCamera = 1;
    ScriptCameraActive = 1;
    ControlDisabled = 1;
    HeroMoveState = 0;
}

void ScriptCamera::Deactivate(ScriptCamera& c)
{
    // Hiding a camera that is already off must not release the control lock and FixedCamera while
    // another camera is on.
    if (!c.active)
        return;
    c.active = 0;
    Fov = SavedFieldOfView;
    FixedCamera = 0;
    ScriptCameraActive = 0;
    ControlDisabled = 0;
}

void ScriptCamera::UpdateSweep(ScriptCamera& c, float seconds)
{
    Matrix now, step;
    gfx::MatrixRotationY(&now, c.sweepYaw * kDegrees);
    gfx::MatrixRotationY(&step, seconds * c.sweepSpeed * kDegrees);
    float a = 0.0f, pitch = 0.0f, roll = 0.0f;
    MatrixToEulerAngles(now * step, a, pitch, roll);
    // With sweepYaw 29, limit 30, speed 20 and a step of 0.1 s the angle reaches 31, is cut to 30
    // and the speed becomes -20; the next such step gives 28. The cut keeps the angle from staying
    // beyond the limit and flipping the speed again.
    if (std::fabs(a * kToDegrees) > c.sweepLimit) {
        a = (a < 0.0f ? -1.0f : 1.0f) * c.sweepLimit * kDegrees;
        c.sweepSpeed = -c.sweepSpeed;
    }
    c.sweepYaw = a * kToDegrees;
}

ScriptCamera* FindActiveScriptCamera()
{
    for (auto& [number, camera] : ScriptCameras)
        if (camera && camera->active)
            return camera.get();
    return nullptr;
}

void showCameraView(uint32_t number, bool show)
{
    const auto it = ScriptCameras.find(number);
    if (it == ScriptCameras.end() || !it->second)
        return;
    if (show) {
        // The old camera goes off first, so its saved field of view is back in Fov before Activate
        // saves it again. Showing the camera that is already on switches it off and on.
        if (ScriptCamera* on = FindActiveScriptCamera())
            ScriptCamera::Deactivate(*on);
        ScriptCamera::Activate(*it->second);
    } else {
        ScriptCamera::Deactivate(*it->second);
    }
}

bool LoadScriptCameras(const uint8_t* data, uint32_t count, int32_t size)
{
    if (size < 0 || (count > 0 && !data)) {
        LOG_ERROR("Script cameras: record size %d refused", size);
        return false;
    }
    ScriptCameras.clear();
    // A record size of 60 gives a stride of 64 and copies 52 bytes; a size of 40 copies 40 and
    // leaves the last 12 at their zero defaults.
    const size_t stride = 4 + size_t(size);
    const size_t kept = std::min<size_t>(size_t(size), sizeof(ScriptCamera));
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + size_t(i) * stride;
        uint32_t number = 0;
        // Copied bytewise, since an arbitrary record size can put an entry at an unaligned
        // address.
        std::memcpy(&number, entry, 4);
        auto camera = std::make_unique<ScriptCamera>();
        std::memcpy(static_cast<void*>(camera.get()), entry + 4, kept);
        // A flag set in the data would make FindActiveScriptCamera return a camera that never went
        // through Activate.
        camera->active = 0;
        camera->reserved36 = 0;
        // When a number occurs twice, the later entry replaces the earlier one.
        ScriptCameras[number] = std::move(camera);
    }
    return true;
}

void CameraBeginFrame()
{
    Camera::BeginFrame();
}

void CameraUpdateView()
{
    if (CaptureActive)
        return; // the capture sets the view and its inverses itself
    Camera::UpdateView(&ViewMatrix);
    gfx::MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
    InverseViewRotation = InverseViewMatrix;
    // Without the translation row the matrix turns view directions into world directions and
    // leaves out the eye's position.
    InverseViewRotation._41 = InverseViewRotation._42 = InverseViewRotation._43 = 0.0f;
}

// Works only through the shared globals, so it has to run before the view is built from them. An
// inactive table or an entry index out of range changes nothing.
bool ApplyCameraOverride()
{
    const CameraOverrideTable& t = CameraOverrides;
    if (!t.active || t.current < 0 || t.current >= kCameraOverrideEntries)
        return false;
    const CameraOverrideEntry& e = t.entries[t.current];
    CameraPosition[0] = e.eye.x;
    CameraPosition[1] = e.eye.y;
    CameraPosition[2] = e.eye.z;
    CameraLookAt[0] = e.target.x;
    CameraLookAt[1] = e.target.y;
    CameraLookAt[2] = e.target.z;
    Fov = e.fieldOfView;
    return true;
}
