// What hangs on the weapon a person holds, placed once per drawn person after its meshes are posed: the muzzle
// points, the muzzle flash and its light, the fire modes' emitters, the shell casings, and the start points of
// the bullets fired this frame. The hero's torch carries a light instead of a flash. Main thread.
#include "core/app_window.h"
#include "core/game_rand.h"
#include "effects/emitter_slots.h"
#include "effects/smoke_emitters.h"
#include "menu/multiplayer.h"
#include "persons/camera.h"
#include "persons/hero_control.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "weapons/hero_switch.h"
#include "weapons/person_weapon_events.h"
#include "weapons/tool_desc.h"
#include "world/map_visibility.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace gfx;

namespace {

constexpr int32_t kTorchTool = 9999;
constexpr int kSecondHandMarker = 9; // the tool is held in the second hand slot and the left hand
constexpr int32_t kLeftHandState = 31;
constexpr float kDegrees = 0.017453292f;
constexpr uint32_t kMuzzleLightColour = 0xFFA59A73, kTorchLightColour = 0xFFC08040;

bool IsMounted(const Person& p)
{
    return p.relationClass >= 42 && p.relationClass <= 44;
}

// (a - b) / 65534 with two fresh draws: a float in (-0.5, 0.5) that leans to 0.
float Triangular()
{
    const int a = GameRand();
    const int b = GameRand();
    return float(a - b) / 65534.0f;
}

Matrix Translate(const float* v)
{
    Matrix m;
    MatrixTranslation(&m, v[0], v[1], v[2]);
    return m;
}

// The hand bone that carries the weapon mesh, in the person's current level of detail; -1 for none.
int32_t WeaponHandBone(const Person& p, const Mesh& body)
{
    int32_t bone = body.named.rightHand;
    if (p.isDead) {
        // A dead body keeps the bone of its handedness, in the bones of its full mesh.
        if (p.handedness == 1 || (p.handedness == 3 && p.lastAnimEvent == kSecondHandMarker))
            bone = body.named.leftHand;
        else if (p.handedness == 2)
            bone = body.named.root;
        return bone >= 0 && bone < kPersonBoneTableSize ? bone : -1;
    }
    if (p.lastAnimEvent == kSecondHandMarker || p.relationClass == kLeftHandState)
        bone = body.named.leftHand;
    if (bone < 0 || bone >= kPersonBoneTableSize)
        return -1;
    return p.lodBoneMap[std::clamp(p.currentLod, 0, kPersonLodCount - 1)][bone];
}

Mesh* HeldWeaponMesh(const Person& p)
{
    const Mesh* body = MeshOrNull(p.meshIndex);
    if (!body)
        return nullptr;
    const int32_t bone = WeaponHandBone(p, *body);
    if (bone < 0 || bone >= kPersonBoneTableSize)
        return nullptr;
    return MeshOrNull(p.boneAttachedMesh[bone]);
}

// The bone frame W of a fire mode: the mesh's posed bone matrix times its rotation (its position is the
// origin the caller adds).
Matrix BoneFrame(const Mesh& mesh, int32_t bone)
{
    if (!mesh.model || bone < 0 || uint32_t(bone) >= mesh.boneCount)
        return mesh.worldRotation;
    return mesh.model[bone] * mesh.worldRotation;
}

vector3 OriginPlus(const vector3& origin, const Matrix& m)
{
    return vector3(origin.x + m._41, origin.y + m._42, origin.z + m._43);
}

vector3 BonePoint(const vector3& origin, const Matrix& W, const float* p)
{
    return OriginPlus(origin, Translate(p) * W);
}

Matrix FlashFrame(const FireModeDesc& d, float roll, const Matrix& W)
{
    Matrix rx, ry, rz;
    MatrixRotationX(&rx, d.flashRotation[0] * kDegrees + roll);
    MatrixRotationY(&ry, d.flashRotation[1] * kDegrees);
    MatrixRotationZ(&rz, d.flashRotation[2] * kDegrees);
    return rx * ry * rz * Translate(d.flashOffset) * W;
}

// The main hero's weapon is drawn with a projection of its own: a point on it is moved to where the scene's
// projection shows the same screen position, so what starts there appears at the drawn muzzle.
vector3 FirstPersonPoint(int person, const vector3& point)
{
    Device* d = D3DDevice;
    if (person != MainHeroIndex || !d)
        return point;
    Viewport viewport;
    Matrix projection, view;
    d->GetViewport(&viewport);
    d->GetTransform(TS_PROJECTION, projection.data());
    d->GetTransform(TS_VIEW, view.data());
    Vector3 screen;
    Vec3Project(&screen, &point, &viewport, &projection, &view, nullptr);
    const float fov = (TriggerFov != 0.0f ? TriggerFov : Fov) - ZoomAmount;
    Matrix scene;
    MatrixPerspectiveFovLH(&scene, fov * kDegrees, Aspect, ZNear, ZFar);
    Vector3 out = point;
    Vec3Unproject(&out, &screen, &viewport, &scene, &view, nullptr);
    return out;
}

void StopEmitter(int32_t slot)
{
    if (SmokeEmitter* e = GetSmokeEmitter(slot))
        e->finished = 1;
}

void StartEmitter(int32_t slot, const vector3& position, const Vector3& velocity)
{
    SmokeEmitter* e = GetSmokeEmitter(slot);
    if (!e)
        return;
    e->position = position;
    e->velocity = velocity;
    e->finished = 0;
    e->active = 1;
    e->alwaysOn = 1;
    e->alwaysVisible = 1;
    e->ownerVisible = 1;
    e->spawnTimer = 0.0f;
}

// Starts a mode's emitter from the offset towards offset + aim; false when the slot holds no emitter.
bool StartModeEmitter(
    int32_t slot, const vector3& origin, const Matrix& W, const float* offset, const float* aim, Vector3* velocityOut)
{
    SmokeEmitter* e = GetSmokeEmitter(slot);
    if (!e)
        return false;
    const float tip[3] = { offset[0] + aim[0], offset[1] + aim[1], offset[2] + aim[2] };
    const vector3 from = BonePoint(origin, W, offset);
    Vector3 dir = BonePoint(origin, W, tip) - from;
    Vec3Normalize(&dir, &dir);
    *velocityOut = dir * e->initialSpeed;
    StartEmitter(slot, from, *velocityOut);
    return true;
}

void StopFirstEmitters(int32_t tool)
{
    if (const ToolDesc* d = GetToolDesc(tool)) {
        StopEmitter(d->modeA.emitterSlot1);
        StopEmitter(d->modeB.emitterSlot1);
    }
}

// The flash mesh drawn once as a static model at F, relative to the origin. Its subsets are all added to the
// picture: the shader renderer queues it for its translucent stage (drawn at once, it would go to the G-buffer,
// which takes no blended subset).
void DrawFlashMesh(int32_t slot, const vector3& origin, const Matrix& F)
{
    Mesh* m = MeshOrNull(slot);
    if (!m)
        return;
    m->worldPosition = origin;
    m->worldRotation = Matrix::Identity();
    m->useExtraTransform = 1;
    m->extraTransform = F;
    m->channelA = m->channelB = nullptr;
    m->previousA = m->previousB = nullptr;
    m->personDriven = 0;
    m->poseSource = 0;
    DrawMesh(m, false, false, false);
}

// Moves the start points of this frame's bullets to the flash point.
void MoveBulletsToMuzzle(Person& p, const vector3& point)
{
    for (float* anchor : p.bulletAnchors)
        if (anchor) {
            anchor[0] = point.x;
            anchor[1] = point.y;
            anchor[2] = point.z;
        }
}

void AddMuzzleLight(const vector3& point)
{
    const float radius = 300.0f + 50.0f * Triangular();
    AddDynamicLight(&point.x, radius, kMuzzleLightColour, 0, 0, 0.0f, 0.0f, nullptr, -1, 0.0f);
}

void EjectShells(const FireModeDesc& d, const vector3& origin, const Matrix& W, int person)
{
    const vector3 from = BonePoint(origin, W, d.shellOrigin);
    const vector3 aim = BonePoint(origin, W, d.shellAim);
    for (int i = 0; i < d.shellCount; ++i) {
        const float jx = 5.0f * Triangular();
        const float jy = 10.0f * Triangular();
        const float jz = 5.0f * Triangular();
        const float ds = 4.0f * Triangular();
        SpawnShellCasing(from, vector3(aim.x + jx, aim.y + jy, aim.z + jz), d.shellSpeed + ds, d.shellKind, person);
    }
}

// One fire mode of a held weapon; false when the drawing of this person ends here (the torch).
bool DrawHeldMode(
    Person& p, int person, int m, int32_t tool, const FireModeDesc& d, const Mesh& weapon, const vector3& origin)
{
    const Matrix W = BoneFrame(weapon, d.attachBone);
    Matrix F = FlashFrame(d, p.flashRoll[m], W);
    p.muzzlePoints[m] = FirstPersonPoint(person, OriginPlus(origin, F));
    const bool torch = tool == kTorchTool;
    if (!p.flashOn[m] && !p.ejectShells[m] && !torch)
        return true;
    if (p.ejectShells[m]) {
        p.ejectShells[m] = 0;
        EjectShells(d, origin, W, person);
    }
    const bool shotNow = torch || p.shotTime[m] == FrameClockMs();
    bool started = false;
    Vector3 velocity;
    if (d.emitterSlot1 != -1) {
        StopEmitter(d.emitterSlot1);
        if (shotNow)
            started |= StartModeEmitter(d.emitterSlot1, origin, W, d.emitterOffset1, d.emitterAim1, &velocity);
    }
    if (d.emitterSlot2 != -1) {
        StopEmitter(d.emitterSlot2);
        if (shotNow && StartModeEmitter(d.emitterSlot2, origin, W, d.emitterOffset2, d.emitterAim2, &velocity)) {
            started = true;
            // The second emitter blows along the hero's view heading.
            Matrix turn;
            MatrixRotationY(&turn, HeroYaw);
            const Vector3 ahead { 0.0f, 0.0f, Vec3Length(&velocity) };
            Vec3TransformNormal(&GetSmokeEmitter(d.emitterSlot2)->velocity, &ahead, &turn);
        }
    }
    if (!torch && FrameClockMs() - p.shotTime[m] >= float(d.flashTime)) {
        if (!started)
            p.flashOn[m] = 0;
        return true;
    }
    F = FlashFrame(d, p.flashRoll[m], W);
    const vector3 flashPoint = FirstPersonPoint(person, OriginPlus(origin, F));
    if (torch) {
        if (!HeroUnderwater)
            AddDynamicLight(
                &flashPoint.x, 250.0f + 50.0f * Triangular(), kTorchLightColour, 0, 0, 0.0f, 0.0f, nullptr, -1, 0.0f);
        return false;
    }
    if (d.flashModelSlot != -1)
        DrawFlashMesh(d.flashModelSlot, origin, F);
    MoveBulletsToMuzzle(p, flashPoint);
    AddMuzzleLight(flashPoint);
    return true;
}

void DrawHeldWeapon(Person& p, int person, const vector3& origin)
{
    StopFirstEmitters(p.toolState.secondToolId);
    StopFirstEmitters(p.toolState.toolId);
    const bool secondHand = p.lastAnimEvent == kSecondHandMarker;
    const int32_t tool = secondHand ? p.toolState.secondToolId : p.toolState.toolId;
    const int32_t count = secondHand ? p.toolState.hasSecondTool : p.toolState.toolCount;
    const Mesh* weapon = count != 0 ? HeldWeaponMesh(p) : nullptr;
    const ToolDesc* desc = GetToolDesc(tool);
    for (int m = 0; m < 2; ++m) {
        if (!weapon || !desc) {
            // Nothing to hang the effects on: the requests of this shot are dropped.
            p.flashOn[m] = 0;
            p.ejectShells[m] = 0;
            continue;
        }
        if (!DrawHeldMode(p, person, m, tool, m == 0 ? desc->modeA : desc->modeB, *weapon, origin))
            return;
    }
}

// At a mounted weapon the person's own attachment records describe the flash, on the person's own mesh.
void DrawMountedWeapon(Person& p, int person, const vector3& origin)
{
    const Mesh* body = MeshOrNull(p.meshIndex);
    for (int m = 0; m < 2; ++m) {
        if (!p.flashOn[m])
            continue;
        FireModeDesc d;
        PersonFireMode(p, m, 0, &d);
        if (!body || FrameClockMs() - p.shotTime[m] >= float(d.flashTime)) {
            p.flashOn[m] = 0;
            continue;
        }
        int32_t bone = d.attachBone;
        if (bone >= 0 && bone < kPersonBoneTableSize)
            bone = p.lodBoneMap[std::clamp(p.currentLod, 0, kPersonLodCount - 1)][bone];
        const Matrix F = FlashFrame(d, p.flashRoll[m], BoneFrame(*body, bone));
        if (d.flashModelSlot != -1)
            DrawFlashMesh(d.flashModelSlot, origin, F);
        const vector3 flashPoint = FirstPersonPoint(person, OriginPlus(origin, F));
        if (MultiplayerSwitches[0] == 0 && MultiplayerSwitches[1] == 0)
            MoveBulletsToMuzzle(p, flashPoint);
        AddMuzzleLight(flashPoint);
    }
}

} // namespace

void DrawPersonWeapons(int person, const vector3& origin)
{
    Person* p = GetPerson(person);
    if (!p)
        return;
    if (IsMounted(*p))
        DrawMountedWeapon(*p, person, origin);
    else
        DrawHeldWeapon(*p, person, origin);
    // Whether or not a flash took them, this frame's anchors are spent: a later flash must not move whatever
    // bullet then occupies a pool record.
    std::fill(std::begin(p->bulletAnchors), std::end(p->bulletAnchors), nullptr);
}

float** FreeBulletAnchor(int person)
{
    Person* p = GetPerson(person);
    if (!p)
        return nullptr;
    for (float*& anchor : p->bulletAnchors)
        if (!anchor)
            return &anchor;
    return nullptr;
}
