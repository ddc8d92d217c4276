// Building a person's ragdoll: one actor per ragdoll part of the mesh, D6 joints from the ".rgd" file.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "render/mesh.h"

#include <algorithm>

namespace {

constexpr float kHalfPi = 1.57079632679489662f;
constexpr float kDegToRad = 0.0174532925199432958f;
// New parts start in this shape group whether kinematic or not; SetRagdollKinematic later moves
// their shapes to 13 or 26.
constexpr uint16_t kRagdollCollisionGroup = 13;
constexpr uint16_t kRagdollActorGroup = 3;
constexpr uint16_t kRagdollDominanceGroup = 3;
constexpr int32_t kRagdollObjectKind = 9;
constexpr uint16_t kSplitRagdollActorGroup = 22;
constexpr int32_t kSplitRagdollObjectKind = 11;

// Row-vector rotation matrix to the physics form (transposed).
phys::Mat33 ToPhysRotation(const gfx::Matrix& m)
{
    phys::Mat33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m.m[j][i];
    return r;
}

// With two settings for the same bone the first one in the file wins. Null means the bone has no
// setting, which callers treat as a normal case.
const RagdollSetting* FindSetting(const std::vector<RagdollSetting>& settings, int32_t bone)
{
    for (const RagdollSetting& s : settings)
        if (s.bone == bone)
            return &s;
    return nullptr;
}

// The actor of the bone's part: its collider placed on the bone, its body and its build pose from the bone's
// setting (when there is one). Null when the bone's record gives no collider; the description is then unused.
std::unique_ptr<phys::ShapeDesc> DescribePart(
    const Mesh& mesh, const RagdollBone& rb, const RagdollSetting* s, phys::ActorDesc& desc, phys::BodyDesc& body)
{
    // Worked on as a copy, since the bone record belongs to the mesh and is read again by later
    // builds. A capsule gets an extra quarter turn about x, so a stored angle of 0 becomes -pi/2;
    // boxes and spheres keep their stored angles.
    gfx::Vector3 rotation = rb.rotation;
    if (rb.colliderKind == 2)
        rotation.x -= kHalfPi;
    // Mesh lengths are in centimetres and physics lengths in metres, hence the factor: a radius of
    // 12 becomes 0.12. The size floors are applied after this scaling.
    std::unique_ptr<phys::ShapeDesc> shape
        = CreateRagdollShapeDesc(rb.colliderKind, mesh.fileName, rb.size * 0.01f, rb.radius * 0.01f, rb.height * 0.01f);
    if (!shape)
        return nullptr;
    gfx::Matrix rot;
    gfx::MatrixRotationYawPitchRoll(&rot, rotation.y, rotation.x, rotation.z);
    shape->localPose = phys::Mat34(
        ToPhysRotation(rot), phys::Vec3(rb.position.x * 0.01f, rb.position.y * 0.01f, rb.position.z * 0.01f));
    // The description keeps plain pointers to the shape and the body, so both must outlive the
    // createActor call. That is why the caller declares the body and receives the shape.
    desc.shapes.push_back(shape.get());
    desc.body = &body;
    // Not the final weight: BuildRagdoll sets the mass from the bone's record once the actor
    // exists.
    desc.density = 0.0001f;
    if (s)
        desc.globalPose = phys::Mat34(
            ToPhysRotation(s->pose), phys::Vec3(s->pose._41 * 0.01f, s->pose._42 * 0.01f, s->pose._43 * 0.01f));
    return shape;
}

} // namespace

namespace {

// A whole ragdoll (`partial` null: inert parts of kind 9 in actor group 3) or only the parts of the bones
// in `partial` (kind 11 in actor group 22, live at once, never kinematic).
void BuildRagdoll(int person, Person* p, Mesh* mesh, Ragdoll& r, bool kinematic, const std::vector<int32_t>* partial)
{
    // Shared by counting, building and joining, so all three passes agree on which bones take
    // part.
    auto wanted = [&](uint32_t b) {
        return mesh->ragdoll[b].hasPart
            && (!partial || std::find(partial->begin(), partial->end(), int32_t(b)) != partial->end());
    };
    size_t partCount = 0;
    for (uint32_t b = 0; b < mesh->boneCount; ++b)
        if (wanted(b))
            ++partCount;
    // Leaves before r is touched: when no bone matches, a partial build keeps whatever its target
    // held.
    if (partCount == 0)
        return;
    LOG_INFO("create ragdoll [%s]", p->meshPath);
    std::vector<RagdollSetting> settings;
    // The result is not needed: a failed load leaves no settings, and every lookup below copes
    // with that.
    LoadRagdollSettings(settings, RagdollSettingsPath(mesh->fileName));

    if (!partial)
        p->ragdollBuilt = 1;
    // Overwrites the old entries without releasing their actors, so r has to be empty beforehand.
    // CreateRagdoll ensures this by calling ClearRagdoll first.
    r.parts.assign(partCount, RagdollPart());
    r.joints.clear();
    Physics* physics = Physics::current();
    phys::Scene* scene = physics ? physics->m_scene : nullptr;

    // Advances only when an actor was made, so the used parts are packed at the front. With five
    // wanted bones and the third one failing, slots 0 to 3 are used and slot 4 stays an empty
    // default entry.
    size_t next = 0;
    for (uint32_t b = 0; b < mesh->boneCount; ++b) {
        RagdollBone& rb = mesh->ragdoll[b];
        if (!wanted(b) || !scene)
            continue;
        const RagdollSetting* s = FindSetting(settings, int32_t(b));
        phys::ActorDesc desc;
        phys::BodyDesc body;
        std::unique_ptr<phys::ShapeDesc> shape = DescribePart(*mesh, rb, s, desc, body);
        if (!shape)
            continue;
        physics->registerShapeDesc(shape.release()); // the manager frees it with the level's physics
        if (!desc.isValid())
            continue;
        // Without a setting the part gets value 1 and material 0. Only the low byte of the
        // material counts: 0x0103 gives 3.
        const float partValue = s ? s->partValue : 1.0f;
        const uint16_t material = s ? uint16_t(s->material & 0xFF) : 0;
        phys::Actor* actor = scene->createActor(desc);
        if (!actor)
            continue;
        if (actor->getNbShapes() > 0)
            actor->getShapes()[0]->setMaterial(material);
        actor->setName("ragdoll");
        // With a density of 0 the total mass alone decides, and the inertia follows from the
        // shapes.
        actor->updateMassFromShapes(0.0f, rb.mass);
        // The unsigned index is tested before it is lowered, so the loop reaches shape 0 and then
        // stops without wrapping.
        for (uint32_t i = actor->getNbShapes(); i-- > 0;)
            actor->getShapes()[i]->setGroup(kRagdollCollisionGroup);
        // The actor only points to this record through userData; the part owns it, and ReleasePart
        // deletes it after the actor is gone. extra[0] tells which bone a touched actor stands
        // for.
        auto* owner = new GameObject;
        owner->objType = partial ? kSplitRagdollObjectKind : kRagdollObjectKind;
        owner->objIndex = person;
        owner->extra[0] = int32_t(b);
        owner->material = material;
        owner->name = mesh->fileName;
        actor->userData = owner;
        if (partial) {
            actor->setGroup(kSplitRagdollActorGroup);
        } else {
            actor->setGroup(kRagdollActorGroup);
            // A whole ragdoll can be built ahead of its use: it neither collides nor responds
            // until StartRagdoll clears both flags.
            actor->raiseActorFlag(phys::kActorDisableCollision);
            actor->raiseActorFlag(phys::kActorDisableResponse);
        }
        actor->setLinearDamping(2.5f);
        actor->setAngularDamping(2.5f);
        if (kinematic && !partial)
            actor->raiseBodyFlag(phys::kBodyKinematic);
        actor->setDominanceGroup(kRagdollDominanceGroup);

        RagdollPart& part = r.parts[next];
        part.used = 1;
        part.meshIndex = p->meshIndex;
        part.colliderKind = rb.colliderKind;
        part.bone = int32_t(b);
        part.actor = actor;
        part.partValue = partValue;
        part.owner = owner;
        // Stored in the mesh so that later calls can go from a bone to its part without a search.
        rb.partIndex = int32_t(next);
        ++next;
    }

    // Joints to the parents' parts.
    auto partOf = [&](int32_t bone) -> RagdollPart* {
        if (bone < 0 || uint32_t(bone) >= mesh->boneCount || !wanted(uint32_t(bone)))
            return nullptr;
        for (RagdollPart& part : r.parts)
            if (part.used && part.bone == bone)
                return &part;
        return nullptr;
    };
    for (uint32_t b = 0; b < mesh->boneCount; ++b) {
        const RagdollBone& rb = mesh->ragdoll[b];
        if (!wanted(b))
            continue;
        RagdollPart* part = partOf(int32_t(b));
        // Only the direct parent bone is looked at. If it has no part, or its part failed, this
        // part becomes a root and gets no joint, even when a bone further up has one.
        RagdollPart* parent = rb.hasParent ? partOf(rb.parentBone) : nullptr;
        // Set before the setting is checked, so parts without a joint still know their parent. The
        // pair filter below and DetachRagdollParts both depend on it.
        if (part && part->actor)
            part->parentActor = parent ? parent->actor : nullptr;
        const RagdollSetting* s = FindSetting(settings, int32_t(b));
        if (!s || !scene || !part || !part->actor || !parent || !parent->actor)
            continue;
        // A copy, because the actors and global values filled in below belong to this one ragdoll.
        phys::D6JointDesc joint = s->joint;
        // Both actors must be set before the global axis and anchor, which PhysX converts into
        // each actor's own frame.
        joint.actor[0] = parent->actor;
        joint.actor[1] = part->actor;
        gfx::Matrix rot;
        gfx::MatrixRotationYawPitchRoll(
            &rot, s->axisAngles.y * kDegToRad, s->axisAngles.x * kDegToRad, s->axisAngles.z * kDegToRad);
        // The joint axis is straight down, turned by the setting's angles in degrees: angles of 0
        // keep (0, -1, 0), and 180 about x gives (0, 1, 0).
        const gfx::Vector3 down(0.0f, -1.0f, 0.0f);
        gfx::Vector3 axis;
        gfx::Vec3TransformNormal(&axis, &down, &rot);
        joint.setGlobalAxis(phys::Vec3(axis.x, axis.y, axis.z));
        // Passed on without the 0.01 factor, unlike the part positions, so the file's anchor has
        // to be in metres already.
        joint.setGlobalAnchor(phys::Vec3(s->anchor.x, s->anchor.y, s->anchor.z));
        joint.projectionMode = phys::JointProjectionMode::None;
        if (!joint.isValid())
            continue;
        if (phys::Joint* j = scene->createJoint(joint))
            r.joints.push_back(RagdollJoint { j });
    }

    // Parts hanging from the same parent never collide with each other.
    for (RagdollPart& a : r.parts)
        for (RagdollPart& b : r.parts)
            if (&a != &b && a.actor && b.actor && a.parentActor && a.parentActor == b.parentActor)
                scene->setActorPairFlags(*a.actor, *b.actor, phys::kIgnorePair);
}

} // namespace

// Rebuilds the slot from scratch. The old ragdoll is released before the person and mesh are
// checked, so a slot without either ends up empty. ragdollBuilt turns 1 again only if the mesh has
// parts to build.
void CreateRagdoll(int person, bool kinematic)
{
    if (person < 0 || person >= kMaxPersons || person >= kRagdollSlots)
        return;
    ClearRagdoll(person);
    Person* p = Models[person];
    if (!p || p->meshIndex < 0 || p->meshIndex >= kMeshSlots || !Meshes[p->meshIndex])
        return;
    Mesh* mesh = Meshes[p->meshIndex];
    p->ragdollBuilt = 0;
    if (mesh->ragdoll)
        BuildRagdoll(person, p, mesh, Ragdolls[person], kinematic, nullptr);
}

// Builds the chosen bones into a ragdoll of the caller's, leaving the person's own table entry and
// its ragdollBuilt flag alone. Nothing happens without a person, a mesh or ragdoll bones.
void CreatePartialRagdoll(int person, const std::vector<int32_t>& bones, Ragdoll& target)
{
    if (person < 0 || person >= kMaxPersons || person >= kRagdollSlots)
        return;
    Person* p = Models[person];
    if (!p || p->meshIndex < 0 || p->meshIndex >= kMeshSlots || !Meshes[p->meshIndex])
        return;
    Mesh* mesh = Meshes[p->meshIndex];
    if (mesh->ragdoll)
        BuildRagdoll(person, p, mesh, target, false, &bones);
}

// A dry run of a whole build: it uses the same DescribePart and validity test but creates no
// actor. The result has one entry per part, with the successes first as in BuildRagdoll: four
// parts with one invalid collider give true, true, true, false.
std::vector<bool> PlannedRagdollActors(int person)
{
    const Person* p = person >= 0 && person < kMaxPersons && person < kRagdollSlots ? Models[person] : nullptr;
    if (!p || p->meshIndex < 0 || p->meshIndex >= kMeshSlots || !Meshes[p->meshIndex])
        return {};
    const Mesh& mesh = *Meshes[p->meshIndex];
    Physics* physics = Physics::current();
    if (!mesh.ragdoll)
        return {};
    std::vector<bool> actors;
    std::vector<RagdollSetting> settings;
    for (uint32_t b = 0; b < mesh.boneCount; ++b) {
        if (!mesh.ragdoll[b].hasPart)
            continue;
        // The list is still empty only at the first part, so the file is read once, and not at all
        // for a mesh without parts.
        if (actors.empty())
            LoadRagdollSettings(settings, RagdollSettingsPath(mesh.fileName));
        actors.push_back(false);
    }
    // The parts that get an actor come first, in bone order.
    size_t next = 0;
    // Without a physics scene the loop never runs and all entries stay false, matching a build
    // that makes no actors.
    for (uint32_t b = 0; b < mesh.boneCount && physics && physics->m_scene; ++b) {
        if (!mesh.ragdoll[b].hasPart)
            continue;
        phys::ActorDesc desc;
        phys::BodyDesc body;
        // Freed at the end of each round, as no actor is made that would need it.
        const std::unique_ptr<phys::ShapeDesc> shape
            = DescribePart(mesh, mesh.ragdoll[b], FindSetting(settings, int32_t(b)), desc, body);
        if (shape && desc.isValid())
            actors[next++] = true;
    }
    return actors;
}
