// Bodies from models: the dynamic body of a mesh and the body of a level Nak model, with the model's
// settings file.
#include "Entity/CVar.h"
#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/MeshBodyInfo.h"
#include "PhysX/MeshCooking.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "core/xml_tree.h"
#include "render/mesh.h"
#include "world/nak_model_table.h"

#include <cstdio>
#include <cstring>

namespace {

// Values for m_object.objType. They also decide how objIndex is read: the model's index for the
// two Nak types, the mesh's index for debris.
constexpr int kTypeNak = 1;
constexpr int kTypeNakOnPath = 6;
constexpr int kTypeDebris = 7;
constexpr size_t kBoneAttached = 1789; // Nak record: byte, the model hangs on a bone
constexpr size_t kAttachmentMatrix = 1792; // Nak record: 16 floats

// Impact class 0, 1, 2 give dominance groups 1, 2, 4; any other class leaves 0.
uint16_t DominanceOfImpactClass(int impactClass)
{
    switch (impactClass) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 4;
    default:
        return 0;
    }
}

// A missing mesh or a negative material falls back to material 0.
int ModelGameMaterial(const Mesh* m)
{
    return m && m->gameMaterial >= 0 ? m->gameMaterial : 0;
}

} // namespace

// Creates the actor from the mesh's shapes, then ties it to this object through userData, which is
// how ContactReport gets back to m_object and its body. The actor keeps a pointer into this
// object, so the object must not move while the actor is in use. No member is written before
// createActor succeeds, so a false return leaves the object as it was.
bool GameDynamicBody::createFromMesh(int mesh, const float scale[3], const phys::Vec3& position,
    const gfx::Matrix& rotation, uint16_t collisionGroup, bool)
{
    Physics* physics = Physics::current();
    const Mesh* m = GetMesh(mesh);
    if (!m || !physics || !physics->m_scene)
        return false;
    phys::ActorDesc desc;
    phys::BodyDesc body;
    const phys::Vec3 s(scale[0], scale[1], scale[2]);
    if (!MakeActorDescFromMesh(mesh, s, desc) || desc.density < 0 || !desc.isValid())
        return false;
    // A body description is what makes the actor dynamic; without one the SDK creates a static
    // actor.
    desc.body = &body;
    // Only a starting density, so that the actor can be created; updateMassFromShapes below sets
    // the real mass.
    desc.density = 0.0001f;
    phys::Mat33 r;
    D3DMatrixToNxMat33(r, rotation);
    // Game positions are 100 units to one physics unit: x = 250 becomes 2.5.
    desc.globalPose = phys::Mat34(r, position * 0.01f);
    phys::Actor* actor = physics->m_scene->createActor(desc);
    if (!actor)
        return false;
    m_object.material = ModelGameMaterial(m);
    m_object.objType = kTypeDebris;
    m_object.objIndex = mesh;
    m_object.meshIndex = mesh;
    for (int i = 0; i < 3; ++i)
        m_object.scale[i] = scale[i];
    m_object.body = this;
    char name[512];
    std::snprintf(name, sizeof name, "CracksType [%s][%d]", m->fileName, mesh);
    m_object.name = name;
    actor->setName("CracksType");
    actor->userData = &m_object;
    m_actor = actor;
    const MeshBodyInfo* info = GetMeshBodyInfo(mesh);
    const float mass = info && info->mass > 0 ? info->mass : 1.0f;
    // With a density of 0 the SDK takes the second argument as the total mass and derives the
    // inertia from the shapes.
    actor->updateMassFromShapes(0.0f, mass);
    SetActorCollisionGroup(actor, collisionGroup);
    // In this group ContactReport casts userData to GameObject, so userData must point to one.
    actor->setGroup(kActorGroupDynamic);
    m_impactClass = info ? info->impactClass : 0;
    actor->setDominanceGroup(DominanceOfImpactClass(m_impactClass));
    return true;
}

// With fill, desc is built here from the model's mesh, scale, rotation and position; without it,
// the caller's desc is used as it stands and the NakBodyRows entry is left alone. The kinematic
// argument matters only when isStatic is false.
bool GameDynamicBody::createFromNak(int n, int hwIndex, bool isStatic, phys::ActorDesc& desc, bool kinematic, bool fill)
{
    Physics* physics = Physics::current();
    if (!physics || !physics->m_scene || !NakModels || n < 0 || n >= NakModelCount)
        return false;
    NakModel& nak = NakModels[n];
    const Mesh* m = GetMesh(nak.meshIndex());
    if (!nak.loaded() || !m)
        return false;
    const gfx::Vector3 scale = nak.scale();
    if (fill) {
        desc = phys::ActorDesc {};
        if (!MakeActorDescFromMesh(nak.meshIndex(), phys::Vec3(scale.x, scale.y, scale.z), desc)) {
            // The caller gets an empty description back, not a half-filled one.
            desc = phys::ActorDesc {};
            return false;
        }
        if (desc.density < 0 || !desc.isValid())
            return false;
        const gfx::Vector3 rot = nak.vec3(nakoff::kRotation);
        gfx::Matrix rotation;
        // The arguments go yaw, pitch, roll, so the angles are passed in the order y, x, z.
        gfx::MatrixRotationYawPitchRoll(&rotation, rot.y, rot.x, rot.z);
        // A bone-attached model also turns by its attachment matrix (row-vector form).
        if (nak.get<uint8_t>(kBoneAttached)) {
            gfx::Matrix attachment;
            std::memcpy(&attachment, nak.bytes + kAttachmentMatrix, sizeof attachment);
            // With row vectors the left factor acts first: the model's own rotation, then the
            // attachment's.
            rotation = rotation * attachment;
        }
        phys::Mat33 r;
        D3DMatrixToNxMat33(r, rotation);
        const gfx::Vector3 p = nak.position();
        desc.globalPose = phys::Mat34(r, phys::Vec3(p.x * 0.01f, p.y * 0.01f, p.z * 0.01f));
    }
    phys::BodyDesc body;
    if (isStatic) {
        // No body description means a static actor; the density is then left as it came.
        desc.body = nullptr;
    } else {
        desc.body = &body;
        desc.density = 1.0f;
    }
    phys::Actor* actor = physics->m_scene->createActor(desc);
    desc.body = nullptr; // the local body description ends here
    if (!actor)
        return false;
    m_object.material = ModelGameMaterial(m);
    m_object.objType = kTypeNak;
    m_object.objIndex = n;
    m_object.meshIndex = nak.meshIndex();
    m_object.scale[0] = scale.x;
    m_object.scale[1] = scale.y;
    m_object.scale[2] = scale.z;
    m_object.body = this;
    m_object.flag = 0;
    char name[512];
    std::snprintf(name, sizeof name, "NakModelType [%s][%d]_HW_[%d]", m->fileName, n, hwIndex);
    m_object.name = name;
    actor->setName("testActorName");
    actor->userData = &m_object;
    m_actor = actor;
    const MeshBodyInfo* info = GetMeshBodyInfo(nak.meshIndex());
    if (isStatic) {
        SetActorCollisionGroup(actor, 1);
    } else {
        // Without a positive mass the actor keeps the one that density 1.0 gave it at creation. A
        // mass outside 1 to 100 is logged but still applied: 0.5 gives a log line and a body of
        // mass 0.5.
        const float mass = info ? info->mass : 0.0f;
        if (mass > 0) {
            actor->updateMassFromShapes(0.0f, mass);
            if (mass < 1.0f || mass > 100.0f)
                LogWritef(
                    3, __FILE__, __LINE__, true, "масса объекта НЕ ПРАВИЛЬНАЯ ( %s | %f )", m->fileName, double(mass));
        }
        SetActorCollisionGroup(actor, 2);
        // A model with a move type is told apart by its object type; objIndex stays the model's
        // index.
        if (nak.moveType() != 0) {
            m_object.objType = kTypeNakOnPath;
            m_object.meshIndex = nak.meshIndex();
        }
        if (kinematic)
            actor->raiseBodyFlag(phys::kBodyKinematic);
        attachPartRecords();
        if (nak.get<uint8_t>(1196) == 0 && nak.get<uint8_t>(1198) != 0)
            actor->putToSleep();
    }
    // Static models get this group too, so handler tables see them as group 2, but
    // ContactReport::dispatchActor leaves them out because they are not dynamic.
    actor->setGroup(kActorGroupDynamic);
    if (fill && size_t(n) < physics->NakBodyRows.size())
        physics->NakBodyRows[size_t(n)].actor = actor;
    // Both kinds are listed in m_gameDynBodies; only the non-static ones take an impact class, a
    // dominance group and a settings file.
    if (isStatic) {
        m_static = 1;
        physics->m_gameDynBodies.push_back(this);
    } else {
        physics->m_gameDynBodies.push_back(this);
        m_impactClass = info ? info->impactClass : 0;
        actor->setDominanceGroup(DominanceOfImpactClass(m_impactClass));
        readSettings(ModelSettingsFile(m->fileName));
    }
    bindNakLights(n);
    return true;
}

// Reads optional overrides: a missing file or attribute leaves the member's present value. Only
// the first token of cracks_collision counts.
void GameDynamicBody::readSettings(const std::string& fileName)
{
    std::unique_ptr<XmlNode> root = LoadXmlFile(fileName);
    if (!root)
        return;
    if (const XmlAttribute* a = root->FindAttribute("crack_sound"))
        m_crackSound = a->value;
    if (const XmlAttribute* a = root->FindAttribute("cracks_collision")) {
        std::vector<CVar> tokens;
        a->SplitValue(tokens);
        if (!tokens.empty())
            m_cracksCollision = tokens.front().boolValue ? 1 : 0;
    }
}
