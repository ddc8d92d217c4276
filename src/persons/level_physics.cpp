#include "persons/level_physics.h"

#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "effects/emitter_slots.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "render/mesh.h"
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

void ResetNakLinks()
{
    for (int n = 0; n < NakModelCount && NakModels; ++n) {
        NakModel& r = NakModels[n];
        if (!r.active() || r.meshIndex() == -1)
            continue;
        r.set<int32_t>(nakoff::kLinkFirst, -1);
        r.set<int32_t>(nakoff::kLinkSecond, 0);
    }
}

namespace {

// The box around the mesh's enabled tagged boxes becomes the mesh's box centre and bounding radius, and the
// object's eight local corners about that centre.
void SetupNakBounds(NakModel& r, Mesh& mesh)
{
    gfx::Vector3 lo, hi;
    const bool any = TaggedBoxBounds(mesh, &lo, &hi);
    const gfx::Vector3 centre = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
    mesh.boundCentre = centre;
    mesh.visibilityRadius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
    // Without an enabled tagged box the empty box would put the corners a billion units out, and the object's
    // world box would span the whole level: such an object keeps its corners.
    if (!any)
        return;
    for (int i = 0; i < 8; ++i)
        r.setLocalCorner(i,
            gfx::Vector3(i & 4 ? centre.x + half.x : centre.x - half.x, i & 2 ? centre.y + half.y : centre.y - half.y,
                i & 1 ? centre.z + half.z : centre.z - half.z));
}

} // namespace

void InitPhisic()
{
    // The per-level tables of the set-up are owned by the physics manager and the ragdoll records here: there
    // is nothing left over from a previous set-up to free.
    for (int n = 0; n < NakModelCount && NakModels; ++n) {
        NakModel& r = NakModels[n];
        if (!r.active())
            continue;
        r.setWorldMatrix(gfx::Matrix::Identity());
        if (Mesh* mesh = GetMesh(r.meshIndex()))
            SetupNakBounds(r, *mesh);
    }
    for (int n = 0; n < NakModelCount && NakModels; ++n)
        SetupNakModelPose(n);
    InitRagdolls();
}

void SetupNakModelPose(int nak)
{
    NakModel* r = GetNakModel(nak);
    if (!r || !r->active())
        return;
    const Mesh* mesh = GetMesh(r->meshIndex());
    if (!mesh)
        return;
    const bool hasBody = r->get<uint8_t>(nakoff::kHasBody) != 0;
    gfx::Vector3 factor(1.0f, 1.0f, 1.0f);
    gfx::Matrix body = r->get<gfx::Matrix>(nakoff::kBodyPose);
    if (hasBody) {
        // The body pose's axes carry the scale: it moves into the object's scale, the pose keeps unit axes.
        float* lengths[3] = { &factor.x, &factor.y, &factor.z };
        for (int row = 0; row < 3; ++row) {
            const float length = std::sqrt(
                body.m[row][0] * body.m[row][0] + body.m[row][1] * body.m[row][1] + body.m[row][2] * body.m[row][2]);
            *lengths[row] = length;
            if (length > 0.0f)
                for (int c = 0; c < 3; ++c)
                    body.m[row][c] /= length;
        }
        r->set(nakoff::kBodyPose, body);
    }
    const gfx::Vector3 angles = r->vec3(nakoff::kRotation), position = r->position();
    gfx::Matrix world;
    if (hasBody) {
        world = body;
        world._41 = position.x;
        world._42 = position.y;
        world._43 = position.z;
    } else {
        gfx::Matrix rotation, translation;
        gfx::MatrixRotationYawPitchRoll(&rotation, angles.y, angles.x, angles.z);
        if (PhysXOption == 0) {
            // Without physics the model turns about its box centre.
            gfx::Matrix toCentre, turned;
            gfx::MatrixTranslation(&toCentre, mesh->boundCentre.x, mesh->boundCentre.y, mesh->boundCentre.z);
            gfx::MatrixMultiply(&turned, &toCentre, &rotation);
            rotation = turned;
        }
        gfx::MatrixTranslation(&translation, position.x, position.y, position.z);
        gfx::MatrixMultiply(&world, &rotation, &translation);
    }
    const gfx::Matrix spin = NakRotation(r->vec3(nakoff::kSpin));
    gfx::Matrix spun;
    gfx::MatrixMultiply(&spun, &spin, &world);
    const gfx::Vector3 scale = r->scale();
    r->setScale(gfx::Vector3(scale.x * factor.x, scale.y * factor.y, scale.z * factor.z));
    r->set<int32_t>(nakoff::kOwnIndex, nak);
    // The knock and impact state of a previous level or a saved game does not carry over.
    r->set<uint8_t>(nakoff::kKnocked, 0);
    r->set<uint8_t>(nakoff::kPendingImpact, 0);
    r->setVec3(nakoff::kKnockOrigin, gfx::Vector3());
    r->setKnockDirection(gfx::Vector3());
    r->setVec3(nakoff::kPendingImpactAt, gfx::Vector3());
    r->set<float>(nakoff::kKnockPower, 0.0f);
    r->set<float>(nakoff::kKnockTime, 0.0f);
    r->setWorldMatrix(spun);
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
