// The ragdoll table and the operations on built ragdolls.
#include "core/LogMgr.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "render/mesh.h"

#include <algorithm>
#include <cmath>

Ragdoll Ragdolls[kRagdollSlots];

namespace {

bool InTable(int person)
{
    return person >= 0 && person < kRagdollSlots;
}

// The person's ragdoll when the index is a live person slot and the ragdoll has parts.
Ragdoll* LiveRagdoll(int person)
{
    if (person < 0 || person >= PersonCount || !InTable(person))
        return nullptr;
    Ragdoll& r = Ragdolls[person];
    return r.parts.empty() ? nullptr : &r;
}

Mesh* BaseMesh(int person)
{
    if (person < 0 || person >= kMaxPersons || !Models[person])
        return nullptr;
    int32_t index = Models[person]->meshIndex;
    return index >= 0 && index < kMeshSlots ? Meshes[index] : nullptr;
}

template <typename F> bool ForEachActor(int person, F&& f)
{
    Ragdoll* r = LiveRagdoll(person);
    if (!r)
        return false;
    for (RagdollPart& p : r->parts)
        if (p.actor)
            f(*p.actor);
    return true;
}

void ReleaseActor(phys::Actor*& actor)
{
    if (actor)
        actor->getScene().releaseActor(*actor);
    actor = nullptr;
}

} // namespace

void ClearRagdoll(int person)
{
    if (!InTable(person))
        return;
    Ragdoll& r = Ragdolls[person];
    r.started = 0;
    r.awake = 0;
    for (RagdollJoint& j : r.joints)
        if (j.joint)
            j.joint->getScene().releaseJoint(*j.joint);
    for (RagdollPart& p : r.parts)
        ReleaseActor(p.actor);
    r = Ragdoll();
}

void ReleasePersonRagdoll(int slot)
{
    ClearRagdoll(slot);
}

void DetachRagdollParts(Ragdoll& ragdoll, const std::vector<int32_t>& bones)
{
    if (bones.empty() || ragdoll.parts.size() < 2)
        return;
    std::vector<RagdollPart> kept, removed;
    for (const RagdollPart& p : ragdoll.parts)
        (std::find(bones.begin(), bones.end(), p.bone) != bones.end() ? removed : kept).push_back(p);
    // Releasing an actor releases the joints on it, so none of the joints listed may be used afterwards.
    // A kept part hanging from a removed one becomes a root.
    for (RagdollPart& p : kept)
        for (const RagdollPart& gone : ragdoll.parts)
            if (p.parentActor && p.parentActor == gone.actor
                && std::find(bones.begin(), bones.end(), gone.bone) != bones.end())
                p.parentActor = nullptr;
    for (RagdollPart& p : removed)
        ReleaseActor(p.actor);
    ragdoll = Ragdoll();
    ragdoll.started = kept.empty() ? 0 : 1;
    ragdoll.parts = std::move(kept);
}

bool WakeRagdoll(int person)
{
    return ForEachActor(person, [](phys::Actor& a) { a.wakeUp(0.4f); });
}

bool DisableRagdollCollision(int person)
{
    return ForEachActor(person, [](phys::Actor& a) { a.raiseActorFlag(phys::kActorDisableCollision); });
}

bool EnableRagdollCollision(int person)
{
    return ForEachActor(person, [](phys::Actor& a) { a.clearActorFlag(phys::kActorDisableCollision); });
}

bool PushRagdoll(int person, const gfx::Vector3& force)
{
    Ragdoll* r = LiveRagdoll(person);
    if (!r)
        return false;
    for (RagdollPart& p : r->parts)
        if (p.actor) {
            p.actor->addForce(phys::Vec3(force.x, force.y, force.z), phys::ForceMode::Impulse, true);
            break;
        }
    return true;
}

bool shiftRagdoll(int person, const gfx::Vector3& offset, bool onlyKinematic)
{
    Ragdoll* r = LiveRagdoll(person);
    if (!r || !BaseMesh(person))
        return false;
    const phys::Vec3 d(offset.x * 0.01f, offset.y * 0.01f, offset.z * 0.01f);
    for (RagdollPart& p : r->parts) {
        if (!p.actor || (onlyKinematic && !p.actor->readBodyFlag(phys::kBodyKinematic)))
            continue;
        const phys::Vec3 to = p.actor->getGlobalPosition() + d;
        if (!to.isFinite()) {
            LOG_CRITICAL("shiftRagdoll !nxVec.isFinite()");
            continue;
        }
        p.actor->moveGlobalPosition(to);
    }
    return true;
}

void GetRagdollBoneMatrix(int person, int bone, gfx::Matrix& out)
{
    Ragdoll* r = LiveRagdoll(person);
    Mesh* mesh = BaseMesh(person);
    if (!r || !mesh || !mesh->ragdoll || bone < 0 || uint32_t(bone) >= mesh->boneCount)
        return;
    const int32_t part = mesh->ragdoll[bone].partIndex;
    if (part < 0 || size_t(part) >= r->parts.size() || !r->parts[part].actor)
        return;
    const RagdollPart& p = r->parts[part];
    const phys::Mat33 o = p.actor->getGlobalOrientation();
    const phys::Vec3 t = p.actor->getGlobalPosition();
    gfx::Matrix m = gfx::Matrix::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = o.m[j][i];
    m._41 = t.x * 100.0f;
    m._42 = t.y * 100.0f;
    m._43 = t.z * 100.0f;
    if (p.scale.x == 0.0f || p.scale.y == 0.0f || p.scale.z == 0.0f) {
        gfx::Matrix s;
        gfx::MatrixScaling(&s, p.scale.x, p.scale.y, p.scale.z);
        m = m * s;
    }
    out = m;
}
