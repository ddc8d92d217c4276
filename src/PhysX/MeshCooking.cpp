/*
 * Turns model collision data into physics shape descriptions and builds the main map's static
 * actors from them. MakeActorDescFromMesh gathers the shapes of one model, calling CookMeshShape
 * for a separate collision model, and CreateStaticMeshActor adds the pose and hands the result to
 * the scene. Model sizes are in hundredths of a metre, so lengths pass through a factor of 0.01 on
 * the way in. Shape descriptions and cooked source data are handed to the physics manager and its
 * level, because the actor description holds only plain pointers. DrawMeshAtPose goes the other
 * way and draws a model at a physics pose.
 */
#include "PhysX/MeshCooking.h"

#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/LevelPhysics.h"
#include "PhysX/MeshBodyInfo.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/draw_queues.h"
#include "render/mesh.h"
#include "world/culling.h"
#include "world/level_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A collider at this index is skipped even when it is marked as used.
constexpr int kLastColliderNotUsed = 63;
// Colliders of these two game materials get no shape, though a pusher among them is still
// reported.
constexpr int kMaterialNoShape1 = 12;
constexpr int kMaterialNoShape2 = 26;
constexpr int kModelTypeSensorSpheres = 21;
constexpr uint32_t kSensorSphereFlags = 0x1050;

// The model's game material as a scene material index; out-of-range numbers take material 0.
uint16_t SceneMaterial(const Physics& physics, int gameMaterial)
{
    // The guard matches the 64 entries of the index table, so a negative or too large material
    // cannot read outside it.
    if (gameMaterial < 0 || gameMaterial >= 64)
        return 0;
    return physics.m_materialIndex[gameMaterial];
}

void ResetDesc(phys::ActorDesc& desc)
{
    // Drops the shape pointers without freeing the shapes, which belong to the physics manager
    // once registered.
    desc = phys::ActorDesc {};
}

} // namespace

// Every triangle gets three points of its own, so T triangles give 3T points and the index list
// simply counts up. shapeDesc is written only after cooking has succeeded.
bool CookMeshShape(int mesh, const phys::Vec3& scale, phys::TriangleMeshShapeDesc& shapeDesc)
{
    Physics* physics = Physics::current();
    const Mesh* m = GetMesh(mesh);
    if (!m || !physics || !physics->m_physSDK || !physics->m_levelPhysic || m->triangleCount == 0 || !m->positions
        || !m->indices)
        return false;
    const uint32_t T = m->triangleCount;
    // Indices may reach into the reserved vertices as well, so the larger of the two counts is the
    // limit.
    const uint32_t vertexLimit = std::max(m->vertexCount, m->reservedVertexCount);
    auto data = std::make_unique<CookedMeshData>();
    data->points.resize(size_t(T) * 9);
    data->indices.resize(size_t(T) * 3);
    // One material entry per triangle, all taken from the model's own material.
    data->materials.assign(T, SceneMaterial(*physics, m->gameMaterial));
    for (uint32_t t = 0; t < T; ++t) {
        for (int c = 0; c < 3; ++c) {
            // Corners are read back to front, which flips the winding: source indices 3, 4, 5 are
            // written as 5, 4, 3.
            const uint16_t v = m->indices[t * 3 + uint32_t(2 - c)];
            if (v >= vertexLimit) {
                LOG_ERROR("triangle %u of [%s] names vertex %u past the mesh", t, m->fileName, unsigned(v));
                return false;
            }
            const gfx::Vector4& p = m->positions[v];
            // Three floats per corner and three corners per triangle: triangle 2, corner 1 starts
            // at float (2 * 3 + 1) * 3 = 21.
            float* out = &data->points[(size_t(t) * 3 + size_t(c)) * 3];
            out[0] = p.x * scale.x * 0.01f;
            out[1] = p.y * scale.y * 0.01f;
            out[2] = p.z * scale.z * 0.01f;
            data->indices[size_t(t) * 3 + size_t(c)] = t * 3 + uint32_t(c);
        }
    }
    phys::TriangleMeshDesc desc;
    desc.numVertices = T * 3;
    desc.numTriangles = T;
    // 12 bytes are three floats for a point and three 32-bit indices for a triangle; the material
    // stride of 2 below is one uint16_t. These must change together with the element types of
    // CookedMeshData.
    desc.pointStrideBytes = 12;
    desc.triangleStrideBytes = 12;
    desc.points = data->points.data();
    desc.triangles = data->indices.data();
    desc.flags = 0;
    desc.materialIndexStride = 2;
    desc.materialIndices = data->materials.data();
    if (!desc.isValid())
        return false;
    MemoryWriteBuffer buffer;
    if (!phys::CookTriangleMesh(desc, buffer)) {
        LogWrite(3, "NxCookTriangleMesh failed", __FILE__, __LINE__);
        return false;
    }
    phys::TriangleMesh* cooked
        = physics->m_physSDK->createTriangleMesh(MemoryReadBuffer(buffer.data(), buffer.currentSize()));
    if (!cooked)
        return false;
    shapeDesc.meshData = cooked;
    // The level takes over the source arrays, so they outlive this call. On the earlier failure
    // returns the unique_ptr frees them instead.
    physics->m_levelPhysic->m_cookedMeshes.push_back(std::move(data));
    return true;
}

// Adds the cooked collision model first, then the colliders in index order. A collision model that
// fails to cook is passed over and the colliders still count, but one that cooks into an invalid
// description ends the call.
bool MakeActorDescFromMesh(int mesh, const phys::Vec3& scale, phys::ActorDesc& desc, uint8_t* pusherFound)
{
    Physics* physics = Physics::current();
    const Mesh* m = GetMesh(mesh);
    if (pusherFound)
        *pusherFound = 0;
    if (!m || !physics || !physics->m_physSDK)
        return false;
    const uint16_t modelMaterial = SceneMaterial(*physics, m->gameMaterial);

    if (m->hasCollisionMesh) {
        auto tri = std::make_unique<phys::TriangleMeshShapeDesc>();
        if (CookMeshShape(m->collisionMeshIndex, scale, *tri)) {
            if (!tri->isValid()) {
                LogWritef(3, __FILE__, __LINE__, true, "Wrong NxTriangleMeshShapeDesc createg from [%s]", m->fileName);
                return false;
            }
            tri->localPose = phys::Mat34::identity();
            tri->materialIndex = modelMaterial;
            // desc gets the plain pointer while registerShapeDesc receives the ownership, so the
            // shape stays alive after tri goes out of scope.
            desc.shapes.push_back(tri.get());
            physics->registerShapeDesc(tri.release());
        }
    }

    // PhysX lets touching shapes sink into each other by the skin width, so box half sizes, radii
    // and heights are enlarged by it.
    const float s = physics->m_physSDK->getParameter(phys::Parameter::SkinWidth);
    const int count = std::min(m->colliderCount, kMeshColliderCount);
    for (int i = 0; i < count; ++i) {
        const ColliderShape& c = m->colliders[i];
        if (!c.used || i == kLastColliderNotUsed)
            continue;
        // Tested before the material check below, so a pusher without a shape is reported too.
        if (ColliderIsPusher(c) && pusherFound)
            *pusherFound = 1;
        // Example with skin 0.02: size 50 at scale 2 gives 50 * 2 * 0.01 + 0.02 = 1.02 m.
        const phys::Vec3 half(
            c.size.x * scale.x * 0.01f + s, c.size.y * scale.y * 0.01f + s, c.size.z * scale.z * 0.01f + s);
        // Radius and height take the unit factor and the skin but not the scale, unlike box sizes
        // and positions.
        const float radius = c.radius * 0.01f + s;
        const float height = c.height * 0.01f + s;
        const phys::Vec3 local(
            c.position.x * scale.x * 0.01f, c.position.y * scale.y * 0.01f, c.position.z * scale.z * 0.01f);
        // A collider's own material wins over the model's.
        const int material = c.hasOwnMaterial ? int(c.gameMaterial) : m->gameMaterial;
        if (material == kMaterialNoShape1 || material == kMaterialNoShape2)
            continue;
        float pitch = c.rotation.x;
        // A PhysX capsule runs along its local Y axis; the quarter turn about X lays it along Z
        // when the collider's angles are zero.
        if (c.kind == 2)
            pitch -= 1.5707964f;
        const phys::Mat34 pose(YawPitchRollToNxMat33(c.rotation.y, pitch, c.rotation.z), local);

        std::unique_ptr<phys::ShapeDesc> shape;
        // A continue inside this switch leaves the whole collider, so the code after it is reached
        // only with a filled shape.
        switch (c.kind) {
        case 0: {
            // The raw sizes are tested because the skin width already added to half would hide a
            // zero.
            if (c.size.x == 0 || c.size.y == 0 || c.size.z == 0) {
                LogWritef(3, __FILE__, __LINE__, true, "Wrong box collider from [%s] with x=%d,y=%d,z=%d", m->fileName,
                    int(c.size.x), int(c.size.y), int(c.size.z));
                continue;
            }
            auto box = std::make_unique<phys::BoxShapeDesc>();
            box->shapeFlags = phys::kShapeVisualization;
            box->dimensions = half;
            box->localPose = pose;
            if (!box->isValid()) {
                LogWritef(3, __FILE__, __LINE__, true, "Wrong NxBoxShapeDesc createg from [%s]", m->fileName);
                continue;
            }
            shape = std::move(box);
            break;
        }
        case 1:
            LogWritef(3, __FILE__, __LINE__, true, "Cylindrical collider not support in PhysX [%s]", m->fileName);
            continue;
        case 2: {
            if (c.radius == 0 || c.height == 0) {
                LogWritef(3, __FILE__, __LINE__, true, "Wrong capsule collider from [%s] with radius=%d,height=%d",
                    m->fileName, int(c.radius), int(c.height));
                continue;
            }
            auto capsule = std::make_unique<phys::CapsuleShapeDesc>();
            capsule->radius = radius;
            capsule->height = height;
            capsule->localPose = pose;
            if (!capsule->isValid()) {
                LogWritef(3, __FILE__, __LINE__, true, "Wrong NxCapsuleShapeDesc createg from [%s]", m->fileName);
                continue;
            }
            shape = std::move(capsule);
            break;
        }
        case 3: {
            if (c.radius == 0) {
                LogWritef(3, __FILE__, __LINE__, true, "Wrong sphere collider from [%s] with radius=%d", m->fileName,
                    int(c.radius));
                continue;
            }
            auto sphere = std::make_unique<phys::SphereShapeDesc>();
            sphere->radius = radius;
            sphere->localPose = pose;
            if (!sphere->isValid()) {
                LogWritef(3, __FILE__, __LINE__, true, "Wrong NxSphereShapeDesc createg from [%s]", m->fileName);
                continue;
            }
            // The flags are added to the sphere's default ones, whereas the box above has its
            // flags replaced.
            if (m->objectType == kModelTypeSensorSpheres)
                sphere->shapeFlags |= kSensorSphereFlags;
            shape = std::move(sphere);
            break;
        }
        default:
            continue;
        }
        shape->materialIndex = SceneMaterial(*physics, material);
        desc.shapes.push_back(shape.get());
        physics->registerShapeDesc(shape.release());
    }
    // Shapes that the caller had already put into desc count here too.
    return !desc.shapes.empty() && desc.isValid();
}

// The record list grows only when an actor is created, so an index valid for the map can still lie
// past its end or hit an empty entry.
StaticMeshActorRecord* GetStaticMeshActorRecord(int index)
{
    Physics* physics = Physics::current();
    if (!physics || !physics->m_levelPhysic || index < 0)
        return nullptr;
    auto& records = physics->m_levelPhysic->m_staticMeshes;
    if (size_t(index) >= records.size())
        return nullptr;
    return records[size_t(index)].get();
}

bool CreateStaticMeshActor(int index, bool second, phys::ActorDesc& desc, bool fill)
{
    Physics* physics = Physics::current();
    LevelMap& map = LevelMaps[0];
    if (!physics || !physics->m_scene || !physics->m_levelPhysic || index < 0
        || size_t(index) >= map.staticMeshes.size())
        return false;
    StaticMeshInstance& instance = map.staticMeshes[size_t(index)];
    if (instance.meshIndex < 0)
        return false;
    auto& records = physics->m_levelPhysic->m_staticMeshes;
    // Records are held by pointer, so growing the list does not move them and the user data of
    // existing actors stays valid.
    if (records.size() < map.staticMeshes.size())
        records.resize(map.staticMeshes.size());
    std::unique_ptr<StaticMeshActorRecord>& record = records[size_t(index)];
    if (!record)
        record = std::make_unique<StaticMeshActorRecord>();
    // Points into the map's own array, so the instance has to stay in place while the record is in
    // use.
    record->instance = &instance;
    record->meshIndex = instance.meshIndex;
    if (fill) {
        float placement[16];
        instance.Placement(placement);
        gfx::Matrix world;
        std::memcpy(&world, placement, sizeof world);
        // A physics pose holds only rotation and translation, so the scale is taken out of the
        // matrix here and built into the shapes.
        gfx::Vector3 axisScale;
        MatrixAxisLengths(world, axisScale);
        record->scale[0] = axisScale.x;
        record->scale[1] = axisScale.y;
        record->scale[2] = axisScale.z;
        gfx::Matrix rotation = world;
        NormalizeMatrixAxes(rotation);
        if (!MakeActorDescFromMesh(instance.meshIndex, phys::Vec3(axisScale.x, axisScale.y, axisScale.z), desc)) {
            // Leaves the caller an empty description instead of one with some of the shapes.
            ResetDesc(desc);
            return false;
        }
        if (desc.density < 0 || !desc.isValid())
            return false;
        // Without a body PhysX creates a static actor.
        desc.body = nullptr;
        phys::Mat33 r;
        D3DMatrixToNxMat33(r, rotation);
        // Row 3 of the engine matrix is the translation: 250 units become 2.5 m.
        desc.globalPose
            = phys::Mat34(r, phys::Vec3(world.m[3][0] * 0.01f, world.m[3][1] * 0.01f, world.m[3][2] * 0.01f));
    }
    phys::Actor* actor = physics->m_scene->createActor(desc);
    if (!actor)
        return false;
    actor->setName(second ? "StaticType1" : "StaticType0");
    SetActorCollisionGroup(actor, 1);
    actor->setGroup(kActorGroupStaticMesh);
    // Set on both paths, so contact and query code can get from the actor to its instance.
    actor->userData = record.get();
    record->index = index;
    // With fill false the new actor still refers to the record, but the record keeps the actor it
    // had.
    if (fill)
        record->actor = actor;
    return true;
}

// bounds holds the minimum corner in its first three floats and the maximum in the last three,
// both in world space.
void DrawMeshAtPose(int meshIndex, const float scale[3], const phys::Mat34& pose, const float bounds[6])
{
    Mesh* mesh = GetMesh(meshIndex);
    if (!mesh)
        return;
    const bool shaderRenderer = RendererMode != 0;
    const bool culled = IsBoxCulled(bounds, bounds + 3) != 0;
    // Only the renderer without shaders can stop here; the other one queues its second item for
    // culled models as well.
    if (!shaderRenderer && culled)
        return;
    gfx::Matrix s;
    gfx::MatrixScaling(&s, scale[0], scale[1], scale[2]);
    // Row vectors: the scale is applied first, in model space, then the pose.
    const gfx::Matrix W = s * PoseToEngineMatrix(pose);
    if (shaderRenderer) {
        // The model's own draw values (its special shader mode, frame and value) travel in the mesh record.
        DrawableObject item;
        item.set(meshIndex, W);
        if (!culled)
            drawableObjects.push_back(item);
        // The same item is queued a second time, now with bounds and kind 3, whether or not the
        // box was culled.
        for (int i = 0; i < 3; ++i) {
            item.boundsMin[i] = bounds[i];
            item.boundsMax[i] = bounds[3 + i];
        }
        item.kind = 3;
        drawableObjects.push_back(item);
        return;
    }
    // The matrix is written into the shared mesh record, so it must be set for each instance just
    // before drawing.
    mesh->world = W;
    mesh->ResetToRestPose();
    DrawMesh(mesh, false, false, false);
}
