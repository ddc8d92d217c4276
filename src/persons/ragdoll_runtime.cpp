// The ragdoll table and the operations on built ragdolls.
#include "Entity/Ability/MoverAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "persons/person.h"
#include "persons/person_parts.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "render/mesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Holds one ragdoll record per person slot and carries each from start to release. StartRagdoll
// has the parts built, makes them collide and marks the meshes as ragdoll driven;
// PoseMeshFromRagdoll then copies the actors' places back into the bones. In between, other calls
// push, move or freeze the actors, mostly finding them through LiveRagdoll, which treats a record
// without parts as no ragdoll. Physics works in metres and the meshes in centimetres, so positions
// are scaled by 100 at each crossing. ClearRagdoll gives up all actors, joints and owner records
// of a slot.
Ragdoll Ragdolls[kRagdollSlots];
uint8_t RagdollsEnabled = 1;

namespace {

constexpr uint16_t kRagdollKinematicGroup = 13;
constexpr uint16_t kRagdollFreeGroup = 26;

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

// Null also when the mesh slot itself is empty, so callers need this one test for person, index
// and mesh.
Mesh* BaseMesh(int person)
{
    if (person < 0 || person >= kMaxPersons || !Models[person])
        return nullptr;
    int32_t index = Models[person]->meshIndex;
    return index >= 0 && index < kMeshSlots ? Meshes[index] : nullptr;
}

// The result tells whether there is a ragdoll with parts, not whether an actor was reached: parts
// without actors still give true.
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

// The actor goes first, since its userData points to the owner record. Both pointers are cleared,
// so a second call on the same part does nothing.
void ReleasePart(RagdollPart& part)
{
    if (part.actor)
        part.actor->getScene().releaseActor(*part.actor);
    part.actor = nullptr;
    delete part.owner;
    part.owner = nullptr;
}

} // namespace

void ClearRagdoll(int person)
{
    if (!InTable(person))
        return;
    Ragdoll& r = Ragdolls[person];
    r.started = 0;
    r.awake = 0;
    // Joints must go before the actors: releasing an actor also releases the joints on it, and the
    // pointers listed here would then be dangling.
    for (RagdollJoint& j : r.joints)
        if (j.joint)
            j.joint->getScene().releaseJoint(*j.joint);
    for (RagdollPart& p : r.parts)
        ReleasePart(p);
    // Empties the part list too, after which LiveRagdoll returns null and a repeated call finds
    // nothing to release.
    r = Ragdoll();
}

void ReleasePersonRagdoll(int slot)
{
    ClearRagdoll(slot);
}

// Cuts the parts of the given bones out of a ragdoll and releases them, keeping the rest in their
// order. A ragdoll with a single part is left whole.
void DetachRagdollParts(Ragdoll& ragdoll, const std::vector<int32_t>& bones)
{
    if (bones.empty() || ragdoll.parts.size() < 2)
        return;
    // The copies share the actor and owner pointers with the original list. Each part lands in
    // just one of the two lists, so each actor is released at most once.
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
    // Done only after the parent pointers were compared above, while those actors still existed.
    for (RagdollPart& p : removed)
        ReleasePart(p);
    // Joints between two kept parts stay in the scene but are no longer listed; they end when
    // their actors are released.
    ragdoll = Ragdoll();
    ragdoll.started = kept.empty() ? 0 : 1;
    ragdoll.parts = std::move(kept);
}

void StartRagdoll(int person)
{
    if (!RagdollsEnabled || person < 0 || person >= PersonCount || person >= kRagdollSlots || !Models[person])
        return;
    Person* p = Models[person];
    // Leaves before any mesh flag or ragdoll record is touched.
    if (p->noRagdoll) {
        p->isDead = 0;
        return;
    }
    Mesh* base = BaseMesh(person);
    // The mesh of the current level of detail, or the base mesh at level 0 or when that level has
    // no mesh. When both are the same mesh, the loops below merely write the same value twice.
    Mesh* lod = base;
    if (p->currentLod > 0 && p->currentLod < kPersonLodCount) {
        const int32_t index = p->lodMeshes[p->currentLod];
        if (index >= 0 && index < kMeshSlots && Meshes[index])
            lod = Meshes[index];
    }
    // Without a scene nothing is rebuilt, and the record already in the slot decides what follows.
    const bool physics = Physics::current() && Physics::current()->m_scene;
    if (physics)
        CreateRagdoll(person, false);
    Ragdoll& r = Ragdolls[person];
    // No parts means the person must not be drawn from a ragdoll, so the flags an earlier ragdoll
    // may have left on the person and both meshes are cleared.
    if (r.parts.empty()) {
        p->ragdollActive = 0;
        p->ragdollBuilt = 0;
        for (Mesh* m : { base, lod })
            if (m) {
                m->ragdollDriven = 0;
                m->useExtraTransform = 0;
            }
    } else {
        p->ragdollActive = 1;
        for (Mesh* m : { base, lod })
            if (m)
                m->ragdollDriven = 1;
    }
    // Whole ragdolls are built inert; from here on the parts collide and respond.
    if (physics)
        for (RagdollPart& part : r.parts)
            if (part.actor) {
                part.actor->clearActorFlag(phys::kActorDisableCollision);
                part.actor->clearActorFlag(phys::kActorDisableResponse);
            }
    r.started = 1;
    r.awake = 1;
}

// Tells, without changing anything, which parts would have an actor after StartRagdoll. The
// condition repeats the tests of StartRagdoll, so a change to one must be made in the other as
// well.
std::vector<bool> RagdollActorsOnStart(int person)
{
    const Physics* physics = Physics::current();
    if (RagdollsEnabled && person >= 0 && person < PersonCount && InTable(person) && Models[person]
        && !Models[person]->noRagdoll && physics && physics->m_scene)
        return PlannedRagdollActors(person);
    // No build: the record keeps what it holds.
    std::vector<bool> actors;
    if (InTable(person))
        for (const RagdollPart& part : Ragdolls[person].parts)
            actors.push_back(part.actor != nullptr);
    return actors;
}

// ragdollActive is cleared only when there was a ragdoll to release; otherwise the person is left
// as it is and the result is false.
bool ReleaseRagdoll(int person)
{
    if (!LiveRagdoll(person))
        return false;
    ClearRagdoll(person);
    if (Models[person])
        Models[person]->ragdollActive = 0;
    return true;
}

bool WakeRagdoll(int person)
{
    return ForEachActor(person, [](phys::Actor& a) { a.wakeUp(0.4f); });
}

// Touches the collision flag alone; the response flag keeps the state it had.
bool DisableRagdollCollision(int person)
{
    return ForEachActor(person, [](phys::Actor& a) { a.raiseActorFlag(phys::kActorDisableCollision); });
}

bool EnableRagdollCollision(int person)
{
    return ForEachActor(person, [](phys::Actor& a) { a.clearActorFlag(phys::kActorDisableCollision); });
}

// Body flag and shape group change together: kinematic parts go to group 13, free ones to 26.
// Other shape groups that parts may have had are overwritten.
bool SetRagdollKinematic(int person, bool kinematic)
{
    const uint16_t group = kinematic ? kRagdollKinematicGroup : kRagdollFreeGroup;
    return ForEachActor(person, [&](phys::Actor& a) {
        if (kinematic)
            a.raiseBodyFlag(phys::kBodyKinematic);
        else
            a.clearBodyFlag(phys::kBodyKinematic);
        for (uint32_t i = a.getNbShapes(); i-- > 0;)
            a.getShapes()[i]->setGroup(group);
    });
}

// The third argument, unnamed, is ignored: the push acts on the part's centre of mass and so adds
// no spin of its own. The force is multiplied by scale and applied as a single impulse that also
// wakes the actor.
bool AddRagdollForce(int person, int bone, const gfx::Vector3&, const gfx::Vector3& force, float scale)
{
    Ragdoll* r = LiveRagdoll(person);
    Mesh* mesh = BaseMesh(person);
    if (!r || !mesh || !mesh->ragdoll || bone < 0 || uint32_t(bone) >= mesh->boneCount)
        return false;
    int32_t part = mesh->ragdoll[bone].partIndex;
    if (part < 0 || size_t(part) >= r->parts.size())
        part = 0; // as the part of an unknown bone
    phys::Actor* a = r->parts[part].actor;
    // Still true: the ragdoll and bone exist, but a part without an actor or a kinematic one is
    // not pushed.
    if (!a || !a->isDynamic() || a->readBodyFlag(phys::kBodyKinematic))
        return true;
    a->addForce(phys::Vec3(force.x * scale, force.y * scale, force.z * scale), phys::ForceMode::Impulse, true);
    return true;
}

// Takes the part of the first bone in boneOrder. Unlike AddRagdollForce it does not fall back to
// part 0, so a root bone without a part gives false and leaves out unchanged.
bool GetRagdollRootPos(int person, gfx::Vector3& out)
{
    Ragdoll* r = LiveRagdoll(person);
    Mesh* mesh = BaseMesh(person);
    if (!r || !mesh || !mesh->ragdoll || !mesh->boneOrder || mesh->boneCount == 0)
        return false;
    const uint32_t root = mesh->boneOrder[0];
    if (root >= mesh->boneCount)
        return false;
    const int32_t part = mesh->ragdoll[root].partIndex;
    if (part < 0 || size_t(part) >= r->parts.size() || !r->parts[part].actor)
        return false;
    const phys::Vec3 p = r->parts[part].actor->getGlobalPosition();
    // Metres back to centimetres: a height of 1.8 becomes 180.
    out = gfx::Vector3(p.x * 100.0f, p.y * 100.0f, p.z * 100.0f);
    return true;
}

// Drives the parts towards the given bone matrices, indexed by bone and in centimetres. With
// onlyKinematic, parts already left to the simulation are passed over, so an animation does not
// fight it. Bones beyond the end of the list are skipped.
bool moveRagdoll(int person, const std::vector<gfx::Matrix>& boneMatrices, bool onlyKinematic)
{
    Ragdoll* r = LiveRagdoll(person);
    if (!r)
        return false;
    for (RagdollPart& p : r->parts) {
        if (!p.actor || (onlyKinematic && !p.actor->readBodyFlag(phys::kBodyKinematic)))
            continue;
        if (p.bone < 0 || size_t(p.bone) >= boneMatrices.size())
            continue;
        const gfx::Matrix& m = boneMatrices[size_t(p.bone)];
        phys::Mat34 pose;
        // The rotation is transposed, as the meshes use row vectors and the physics column
        // vectors.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                pose.M.m[i][j] = m.m[j][i];
        pose.t = phys::Vec3(m._41 * 0.01f, m._42 * 0.01f, m._43 * 0.01f);
        // Only the broken part is skipped; the others still move, and the result stays true.
        if (!pose.M.isFinite() || !pose.t.isFinite()) {
            LOG_CRITICAL("moveRagdoll !nxPose.isFinite()");
            continue;
        }
        p.actor->moveGlobalPose(pose);
    }
    return true;
}

bool PushRagdoll(int person, const gfx::Vector3& force)
{
    Ragdoll* r = LiveRagdoll(person);
    if (!r)
        return false;
    // Only the first part that has an actor gets the impulse; the rest follow through the joints.
    for (RagdollPart& p : r->parts)
        if (p.actor) {
            p.actor->addForce(phys::Vec3(force.x, force.y, force.z), phys::ForceMode::Impulse, true);
            break;
        }
    return true;
}

// Moves parts by an offset in centimetres and keeps their rotation: an offset of 50 shifts a part
// by 0.5 metres.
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

// The inverse of the conversion in moveRagdoll. Whenever the bone has no usable part, out keeps
// its old contents, which PoseMeshFromRagdoll relies on.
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

// Writes the ragdoll's pose into the mesh of the current level of detail, first the bones with
// parts, then those hanging below them. A level above 0 without a mesh ends the call rather than
// falling back to the base mesh.
void PoseMeshFromRagdoll(int person)
{
    if (!RagdollsEnabled || person < 0 || person >= PersonCount || person >= kMaxPersons || !Models[person])
        return;
    Person& p = *Models[person];
    Mesh* base = BaseMesh(person);
    if (!base)
        return;
    const int level = std::clamp(p.currentLod, 0, kPersonLodCount - 1);
    Mesh* lod = base;
    if (level != 0) {
        const int32_t index = p.lodMeshes[level];
        if (index < 0 || index >= kMeshSlots || !Meshes[index])
            return;
        lod = Meshes[index];
    }
    if (!lod->bones || !lod->boneOrder || !lod->model || !lod->skinning)
        return;

    // Starts inside out, so the first bone sets both corners. Only bone origins are counted, not
    // the skin around them.
    gfx::Vector3 lo { 1e8f, 1e8f, 1e8f }, hi { -1e8f, -1e8f, -1e8f };
    auto grow = [&](const gfx::Matrix& m) {
        const gfx::Vector3 t { m._41, m._42, m._43 };
        gfx::Vec3Minimize(&lo, &lo, &t);
        gfx::Vec3Maximize(&hi, &hi, &t);
    };
    std::vector<uint8_t> posed(lod->boneCount, 0);

    // Bones with a ragdoll part take the part's world matrix.
    if (base->ragdoll) {
        // Kept within the bone table, since lodBoneMap is indexed by the base mesh's bone number.
        const uint32_t bones = std::min<uint32_t>(base->boneCount, uint32_t(kPersonBoneTableSize));
        for (uint32_t i = 0; i < bones; ++i) {
            if (!base->ragdoll[i].hasPart)
                continue;
            // Parts are numbered by the base mesh's bones, so each is translated to the drawn
            // mesh's bone; one without a counterpart there is skipped.
            const int32_t b = p.lodBoneMap[level][i];
            if (b < 0 || uint32_t(b) >= lod->boneCount)
                continue;
            GetRagdollBoneMatrix(person, int(i), lod->model[b]);
            // Row vectors apply the left matrix first: a vertex goes into bone space, then out to
            // the bone's present place.
            lod->skinning[b] = lod->bones[b].inverseBind * lod->model[b];
            posed[size_t(b)] = 1;
            grow(lod->model[b]);
        }
    }
    // The others hang below their parents with their last local matrices.
    for (uint32_t i = 0; i < lod->boneCount; ++i) {
        // boneOrder has to list parents before children, otherwise a child would be hung on its
        // parent's matrix from the previous pose.
        const uint32_t b = lod->boneOrder[i];
        if (b >= lod->boneCount || posed[b])
            continue;
        const MeshBone& bone = lod->bones[b];
        // The first bone in the order, or one without a valid parent, keeps the model matrix it
        // already had; only its skinning matrix is renewed.
        if (i != 0 && bone.parentIndex >= 0 && uint32_t(bone.parentIndex) < lod->boneCount)
            lod->model[b] = bone.lastLocal * lod->model[bone.parentIndex];
        lod->skinning[b] = bone.inverseBind * lod->model[b];
        grow(lod->model[b]);
    }

    lod->boundsMin = lo;
    lod->boundsMax = hi;
    // Cleared on both meshes, because the pose went into the detail mesh while the base mesh
    // supplied the parts.
    base->singlePoseCached = 0;
    lod->singlePoseCached = 0;
    p.position = {};
}

void ApplyRagdollPose(int32_t person)
{
    PoseMeshFromRagdoll(person);
}

// Takes an entity index, not a person index. Without an entity manager, an entity or a mover
// ability in that slot, nothing happens.
void SetPersonMoverPosition(int entityIndex, const gfx::Vector3& position)
{
    CEntity* entity = game.m_pEM ? game.m_pEM->GetEntity(entityIndex) : nullptr;
    if (auto* mover = entity ? entity->GetAbility<CMoverAb>(kMoverSlot) : nullptr)
        mover->SetPosition(vector3(position.x, position.y, position.z));
}
