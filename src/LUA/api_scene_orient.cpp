// Scene script functions on sizes and orientation: the bounding sizes of models and persons, the side and angle
// at which a point lies as seen from a person or a model, the orientation of a model's actor read and set as
// yaw-pitch-roll angles or turned towards a direction, vector transforms (also onto the screen) and the test for
// numbers that are not finite. A bad index answers the function's failure value with one warning.
#include "LUA/HeroStateAbilities.h"
#include "LUA/api_nak.h"
#include "LUA/api_scene.h"
#include "LUA/bind/bind.h"
#include "LUA/script_tables.h"
#include "PhysX/PhysXUtils.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "persons/console_vars.h"
#include "persons/level_physics.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegreesPerRadian = 57.295776f;

vector3 FromGfx(const gfx::Vector3& v)
{
    return vector3(v.x, v.y, v.z);
}
gfx::Vector3 Normalised(const gfx::Vector3& v)
{
    gfx::Vector3 out;
    gfx::Vec3Normalize(&out, &v);
    return out;
}

float getNakModelRadius(int32_t nak)
{
    const NakModel* r = ScriptNakModel("getNakModelRadius", uint32_t(nak));
    if (!r)
        return -1.0f;
    const gfx::Vector3 size = r->halfExtent();
    return gfx::Vec3Length(&size);
}
vector3 getNakModelBoundSize(int32_t nak)
{
    const NakModel* r = ScriptNakModel("getNakModelBoundSize", uint32_t(nak));
    return r ? FromGfx(r->halfExtent()) : vector3();
}
vector3 getPersonBoundSize(uint32_t person)
{
    const Person* p = FindScriptPerson("getPersonBoundSize", person);
    return p && p->partyMember == 0 ? vector3(p->boxMax - p->boxMin) : vector3();
}

// ---- sectors

// The side (1 on the left of the forward f, -1 on the right) and the angle in degrees between the unit vectors.
// The cosine is clamped: rounding may take the dot product of two equal unit vectors just past 1.
int32_t SectorOf(const gfx::Vector3& f, const gfx::Vector3& t, float& angle)
{
    const float c = std::clamp(gfx::Vec3Dot(&f, &t), -1.0f, 1.0f);
    angle = std::acos(c) * kDegreesPerRadian;
    return t.z * f.x - t.x * f.z >= 0.0f ? 1 : -1;
}
gfx::Vector3 FlatDirection(const vector3& from, const vector3& to)
{
    return Normalised(gfx::Vector3(to.x - from.x, 0.0f, to.z - from.z));
}

int32_t getPersonTargetSector(uint32_t person, const vector3& point, float& angle)
{
    const Person* p = FindScriptPerson("getPersonTargetSector", person);
    if (!p || !IsActivePerson(*p) || p->excluded != 0 || !PassesPartyRule(int(person), *p))
        return 0;
    gfx::Vector3 f;
    if (game.m_pHeroState && game.m_pHeroState->IsFreeLook()) {
        const gfx::Vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
        const gfx::Vector3 at(CameraLookAt[0], CameraLookAt[1], CameraLookAt[2]);
        f = Normalised(at - eye);
    } else {
        f = gfx::Vector3(std::cos(p->yaw), 0.0f, -std::sin(p->yaw));
    }
    return SectorOf(f, FlatDirection(p->position, point), angle);
}
} // namespace

int32_t getNakModelTargetSector(uint32_t nak, const vector3& forward, const vector3& point, float& angle)
{
    const NakModel* r = ScriptNakModel("getNakModelTargetSector", nak);
    if (!r)
        return 0;
    const gfx::Matrix world = r->worldMatrix();
    gfx::Vector3 f;
    gfx::Vec3TransformNormal(&f, &forward, &world);
    return SectorOf(Normalised(f), FlatDirection(vector3(world._41, world._42, world._43), point), angle);
}

namespace {

// ---- orientation of a model's actor

// Applies an orientation, as a kinematic move for a kinematic body. An orientation that is not finite is
// logged and not applied: it would spread through the solver's contacts.
bool ApplyOrientation(phys::Actor& a, const phys::Mat33& m, const char* message)
{
    if (!m.isFinite()) {
        LOG_CRITICAL("%s", message);
        return false;
    }
    if (a.isDynamic() && a.readBodyFlag(phys::kBodyKinematic))
        a.moveGlobalOrientation(m);
    else
        a.setGlobalOrientation(m);
    return true;
}

int32_t getNakOrientationYXZ(uint32_t nak, vector3& angles)
{
    const phys::Actor* a = ScriptNakActor("getNakOrientationYXZ", nak);
    if (!a)
        return -1;
    gfx::Matrix m;
    NxMat34ToD3DMatrixRaw(m, phys::Mat34(a->getGlobalOrientation(), phys::Vec3()));
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    const bool ok = MatrixToEulerAngles(m, yaw, pitch, roll);
    angles = vector3(pitch, yaw, roll);
    return ok ? 1 : 0;
}
int32_t setNakOrientationYXZ(uint32_t nak, const vector3& angles)
{
    phys::Actor* a = ScriptNakActor("setNakOrientationYXZ", nak);
    if (!a)
        return -1;
    const phys::Mat33 m = YawPitchRollToNxMat33(angles.y, angles.x, angles.z);
    return ApplyOrientation(*a, m, "setNakOrientationYXZ !nxmat.isFinite()") ? 1 : 0;
}

// Turns the actor so that its axes are those of a left-handed look-at frame from its position towards a point
// 1000 along `sense` x direction: the frame's x, y and z axes become the rows of the orientation in the
// engine's row-vector form.
int32_t TurnTowards(const char* function, const char* message, uint32_t nak, const vector3& direction, float sense)
{
    phys::Actor* a = ScriptNakActor(function, nak);
    if (!a)
        return -1;
    const phys::Vec3 p = a->getGlobalPosition();
    const gfx::Vector3 eye(p.x * 100.0f, p.y * 100.0f, p.z * 100.0f);
    const gfx::Vector3 target = eye + direction * (sense * 1000.0f);
    const gfx::Vector3 up(0.0f, 1.0f, 0.0f);
    gfx::Matrix view, frame;
    gfx::MatrixLookAtLH(&view, &eye, &target, &up);
    gfx::MatrixIdentity(&frame);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            frame.m[r][c] = view.m[c][r];
    phys::Mat33 m;
    D3DMatrixToNxMat33(m, frame);
    return ApplyOrientation(*a, m, message) ? 1 : 0;
}
int32_t setNakDirection(uint32_t nak, const vector3& direction)
{
    return TurnTowards("setNakDirection", "setNakDirection !orient.isFinite()", nak, direction, -1.0f);
}
int32_t setNakDirection2(uint32_t nak, const vector3& direction)
{
    return TurnTowards("setNakDirection2", "setNakDirection2 !orient.isFinite()", nak, direction, 1.0f);
}

// ---- vectors and numbers

vector3 vec3TransformCoordByYXZ(const vector3& v, const vector3& angles)
{
    gfx::Matrix m;
    gfx::MatrixRotationYawPitchRoll(&m, angles.y, angles.x, angles.z);
    gfx::Vector3 out;
    gfx::Vec3TransformCoord(&out, &v, &m);
    return FromGfx(out);
}
vector3 vec3TransformCoordByBodyRotation(const vector3& v, uint32_t nak)
{
    const phys::Actor* a = ScriptNakActor("vec3TransformCoordByBodyRotation", nak);
    if (!a)
        return vector3();
    const phys::Vec3 r = a->getGlobalOrientation() * phys::Vec3(v.x, v.y, v.z);
    return vector3(r.x * 100.0f, r.y * 100.0f, r.z * 100.0f);
}

// The point projected with the device's current viewport and transforms; 0, 0, 0 without a device.
bool ProjectToScreen(const vector3& p, gfx::Vector3& out)
{
    gfx::Device* d = D3DDevice;
    if (!d) {
        LOG_WARNING("vec3TransformToScreen: no render device");
        return false;
    }
    gfx::Viewport viewport;
    gfx::Matrix projection, view, world;
    d->GetViewport(&viewport);
    d->GetTransform(gfx::TS_PROJECTION, &projection._11);
    d->GetTransform(gfx::TS_VIEW, &view._11);
    d->GetTransform(gfx::TS_WORLD, &world._11);
    gfx::Vec3Project(&out, &p, &viewport, &projection, &view, &world);
    return true;
}
vector3 vec3TransformToScreen(const vector3& p)
{
    gfx::Vector3 s;
    return ProjectToScreen(p, s) ? FromGfx(s) : vector3();
}
vector3 vec3TransformToScreenRel(const vector3& p)
{
    gfx::Vector3 s;
    if (!ProjectToScreen(p, s))
        return vector3();
    return vector3(s.x / ScreenWidth, s.y / ScreenHeight, 0.0f);
}

bool isIncorrectNumber(float x)
{
    return !std::isfinite(x);
}

} // namespace

void RegisterSceneOrientationFunctions(luab::Module& m)
{
    m.def("getNakModelRadius", getNakModelRadius)
        .def("getNakModelBoundSize", getNakModelBoundSize)
        .def("getPersonBoundSize", getPersonBoundSize)
        .def("getPersonTargetSector", getPersonTargetSector, luab::out_values<3> {})
        .def("getNakModelTargetSector", getNakModelTargetSector, luab::out_values<4> {})
        .def("getNakOrientationYXZ", getNakOrientationYXZ)
        .def("setNakOrientationYXZ", setNakOrientationYXZ)
        .def("setNakDirection", setNakDirection)
        .def("setNakDirection2", setNakDirection2)
        .def("vec3TransformCoordByYXZ", vec3TransformCoordByYXZ)
        .def("vec3TransformCoordByBodyRotation", vec3TransformCoordByBodyRotation)
        .def("vec3TransformToScreen", vec3TransformToScreen)
        .def("vec3TransformToScreenRel", vec3TransformToScreenRel)
        .def("isIncorrectNumber", isIncorrectNumber);
}
