/*
 * Takes the game's ray queries in centimetres to the physics scene, which works in metres, and
 * converts the results back. A query builds its ray, fetches the current manager's scene, gives up
 * if there is none or ray casts are disabled, then raises a counter and asks the scene.
 * RayCastHitInfo goes through RayCastClosest and picks the type behind the hit actor's userData by
 * the actor's group, so the two must be kept in step.
 */
#include "PhysX/RayCast.h"

#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/LevelPhysics.h"
#include "PhysX/Physics.h"
#include "render/mesh.h"

#include <cmath>

namespace {

phys::Vec3 Direction(const gfx::Vector3& d)
{
    phys::Vec3 v(d.x, d.y, d.z);
    v.normalize(); // a zero direction stays zero
    return v;
}

phys::Ray MakeRay(const gfx::Vector3& origin, const gfx::Vector3& direction)
{
    // Only the origin is scaled: an x of 250 becomes 2.5, while the direction is normalized and
    // has no unit.
    return phys::Ray { phys::Vec3(origin.x * 0.01f, origin.y * 0.01f, origin.z * 0.01f), Direction(direction) };
}

phys::ShapesType Selection(uint32_t shapesType)
{
    // Bits outside kAllShapes are dropped before the cast to the enum.
    return phys::ShapesType(shapesType & phys::kAllShapes);
}

// A non-null scene implies a non-null manager, so callers must test the scene before they read
// `physics`.
phys::Scene* QueryScene(Physics*& physics)
{
    physics = Physics::current();
    return physics ? physics->m_scene : nullptr;
}

} // namespace

phys::Shape* RayCastClosest(const gfx::Vector3& origin, const gfx::Vector3& direction, float length,
    phys::RaycastHit& hit, uint32_t groups, uint32_t shapesType)
{
    const phys::Ray ray = MakeRay(origin, direction);
    // Written as a negation so that a NaN length is refused along with zero and negative ones.
    if (!(length > 0))
        return nullptr;
    Physics* physics = nullptr;
    phys::Scene* scene = QueryScene(physics);
    if (!scene || physics->m_raycastDisabled)
        return nullptr;
    ++physics->m_raycastClosestCount;
    return scene->raycastClosestShape(ray, Selection(shapesType), hit, groups, length * 0.01f, 0xFFFFFFFFu);
}

bool RayCastAny(
    const gfx::Vector3& origin, const gfx::Vector3& direction, float length, uint32_t groups, uint32_t shapesType)
{
    const phys::Ray ray = MakeRay(origin, direction);
    Physics* physics = nullptr;
    phys::Scene* scene = QueryScene(physics);
    if (!scene || physics->m_raycastDisabled)
        return false;
    ++physics->m_raycastAnyCount;
    return scene->raycastAnyShape(ray, Selection(shapesType), groups, length * 0.01f);
}

bool RayCastAnyBetween(const gfx::Vector3& from, const gfx::Vector3& to, uint32_t shapesType, uint32_t groups)
{
    const gfx::Vector3 d(to.x - from.x, to.y - from.y, to.z - from.z);
    // Measured before MakeRay normalizes the direction and loses the distance: (0,0,0) to
    // (300,400,0) gives 500, cast as 5 metres.
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const phys::Ray ray = MakeRay(from, d);
    Physics* physics = nullptr;
    phys::Scene* scene = QueryScene(physics);
    if (!scene || physics->m_raycastDisabled)
        return false;
    // Counted ahead of the length test, so a query between equal points still raises the counter.
    ++physics->m_raycastAnyCount;
    // Two equal points: nothing lies between them.
    if (!(len > 0))
        return false;
    return scene->raycastAnyShape(ray, Selection(shapesType), groups, len * 0.01f);
}

bool RayCastHitInfo(const gfx::Vector3& origin, const gfx::Vector3& direction, float length, RayHitInfo& out,
    uint32_t groups, uint32_t shapesType)
{
    // One record for every call of a thread: the main thread and the worker cast rays at the same time.
    thread_local phys::RaycastHit sharedHit;
    phys::Shape* shape = RayCastClosest(origin, direction, length, sharedHit, groups, shapesType);
    if (!shape)
        return false;
    phys::Actor& actor = shape->getActor();
    // From here `out` is written before the actor's record is checked, so after a false return it
    // may be partly filled.
    out.point = gfx::Vector3(
        sharedHit.worldImpact.x * 100.0f, sharedHit.worldImpact.y * 100.0f, sharedHit.worldImpact.z * 100.0f);
    out.normal = gfx::Vector3(sharedHit.worldNormal.x, sharedHit.worldNormal.y, sharedHit.worldNormal.z);
    out.shapeMaterial = sharedHit.materialIndex;
    out.distance = sharedHit.distance * 100.0f;
    out.collisionGroup = shape->getGroup();
    switch (actor.getGroup()) {
    case kActorGroupStatic: {
        const auto* chunk = static_cast<const TerrainMeshChunk*>(actor.userData);
        if (!chunk)
            return false;
        // The per-triangle array has one entry per triangle; a face past it has no colour.
        const uint32_t face = sharedHit.faceID;
        if (face < chunk->indexCount && face < chunk->triangleSurfaces.size()) {
            out.gameMaterial = int32_t(chunk->triangleSurfaces[face]);
        } else {
            out.gameMaterial = -1;
        }
        out.objectIndex = -1;
        return true;
    }
    case kActorGroupDynamic:
    case kActorGroupRagdoll: {
        // Both groups keep a GameObject in userData, so one cast serves them.
        const auto* object = static_cast<const GameObject*>(actor.userData);
        if (!object)
            return false;
        out.gameMaterial = object->material;
        out.objectIndex = object->objIndex;
        return true;
    }
    case kActorGroupStaticMesh: {
        const auto* record = static_cast<const StaticMeshActorRecord*>(actor.userData);
        if (!record)
            return false;
        const Mesh* mesh = GetMesh(record->meshIndex);
        out.gameMaterial = mesh ? mesh->gameMaterial : -1;
        out.objectIndex = record->index;
        return true;
    }
    default:
        // The type of userData is unknown for other groups, so it is left unread and the hit is
        // still reported, with -1 in both fields.
        out.gameMaterial = -1;
        out.objectIndex = -1;
        return true;
    }
}
