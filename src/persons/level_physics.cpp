#include "persons/level_physics.h"

#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "effects/emitter_slots.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "world/nak_model_table.h"
#include "world/nak_motion.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kHalfPi = 1.57079632679489662f;
} // namespace

bool MatrixToEulerAngles(const gfx::Matrix& m, float& yaw, float& pitch, float& roll)
{
    const float s = std::clamp(-m._32, -1.0f, 1.0f);
    pitch = std::asin(s);
    if (pitch > -kHalfPi && pitch < kHalfPi) {
        yaw = std::atan2(m._31, m._33);
        roll = std::atan2(m._12, m._22);
        return true;
    }
    roll = 0.0f;
    if (pitch >= kHalfPi)
        yaw = std::atan2(-m._12, m._11);
    else
        yaw = -std::atan2(-m._22, m._11);
    return false;
}

gfx::Vector3 OffsetInNormalPlane(const gfx::Vector3& n, float a, float b)
{
    gfx::Vector3 p, q;
    if (std::fabs(n.z) > 0.7071067811865476f) {
        const float len2 = n.y * n.y + n.z * n.z;
        const float k = 1.0f / std::sqrt(len2);
        p = gfx::Vector3(0.0f, -n.z * k, n.y * k);
        q = gfx::Vector3(len2 * k, -n.x * p.z, n.x * p.y);
    } else {
        const float len2 = n.x * n.x + n.y * n.y;
        const float k = 1.0f / std::sqrt(len2);
        p = gfx::Vector3(-n.y * k, n.x * k, 0.0f);
        q = gfx::Vector3(-n.z * p.y, n.z * p.x, len2 * k);
    }
    return gfx::Vector3(n.x + a * p.x + b * q.x, n.y + a * p.y + b * q.y, n.z + a * p.z + b * q.z);
}

void NxMat34ToD3DMatrixRaw(gfx::Matrix& out, const phys::Mat34& pose)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = pose.M.m[c][r];
        out.m[r][3] = 0.0f;
    }
    out.m[3][0] = pose.t.x;
    out.m[3][1] = pose.t.y;
    out.m[3][2] = pose.t.z;
    out.m[3][3] = 1.0f;
}

void ReleaseLevelPhysicsData()
{
    for (int i = 0; i < kRagdollSlots; ++i)
        ClearRagdoll(i);
}

void InitPhisic()
{
    InitRagdolls();
}

void InitRagdolls()
{
    // Releasing rather than zeroing: a record still holding actors must not leak them into the new level.
    for (int i = 0; i < kRagdollSlots; ++i)
        ClearRagdoll(i);
    // The level's scene is built later in the load: with physics on, the actors come when a ragdoll starts.
    const bool physics = PhysXOption != 0;
    for (int i = 0; i < PersonCount && i < kMaxPersons && i < kRagdollSlots; ++i) {
        Person* p = Models[i];
        if (!p || !p->inUse)
            continue;
        if (physics) {
            p->ragdollBuilt = 1;
            continue;
        }
        CreateRagdoll(i, false);
        if (!Ragdolls[i].parts.empty())
            Ragdolls[i].dropSmokeEmitter = LoadEmitter("emitters/drop_smoke.emt", 0, 0);
    }
}

void MoverSetPosition(int nak, const gfx::Vector3& position, const gfx::Matrix& orientation)
{
    Physics* physics = Physics::current();
    if (!physics || nak < 0 || nak >= NakModelCount || !NakModels || size_t(nak) >= physics->NakBodyRows.size())
        return;
    phys::Actor* actor = physics->NakBodyRows[size_t(nak)].actor;
    if (!actor || !actor->isDynamic() || NakModels[nak].get<uint8_t>(nakoff::kHold)
        || !actor->readBodyFlag(phys::kBodyKinematic))
        return;
    const phys::Vec3 at(position.x * 0.01f, position.y * 0.01f, position.z * 0.01f);
    phys::Mat33 rotation;
    D3DMatrixToNxMat33(rotation, orientation);
    // A pose that is not finite is logged and not applied: the body keeps its last pose.
    if (!at.isFinite()) {
        LogWritef(4, "ODEutils", __LINE__, true, "MoverSetPosition !nxVec.isFinite()");
        return;
    }
    if (!rotation.isFinite()) {
        LogWritef(4, "ODEutils", __LINE__, true, "MoverSetPosition !nxMat.isFinite()");
        return;
    }
    actor->moveGlobalPosition(at);
    actor->moveGlobalOrientation(rotation);
    float bounds[6];
    GetActorWorldBounds(actor, bounds);
    SyncNakFromActor(nak, actor->getGlobalPose(), bounds);
}
