// The level physics build: terrain chunks from the map, PVolume actors, static mesh actors, Nak model
// bodies and joints, vehicles.
#include "PhysX/LevelPhysics.h"

#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "Vehicles/vehicles.h"
#include "core/LogMgr.h"
#include "render/mesh.h"
#include "weapons/tool_tables.h"
#include "world/joint_nak_setup.h"
#include "world/level_map.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"

#include <cmath>
#include <cstring>

namespace {

// Either bit alone, 0x2000 or 0x0100, is enough to keep a polygon out of the terrain.
constexpr uint32_t kPolySkipTerrain = 0x2100;
constexpr float kDegToRad = 0.017453292f;

// Goes from the polygon's pair number through the map's used-material table to the material
// record. Answers null for a pair number at or past kMaxUsedPairs and for a material index past
// the map's list.
const MapMaterial* PolygonMaterial(const LevelMap& map, const MapPolygon& p)
{
    if (p.usedMaterial >= kMaxUsedPairs)
        return nullptr;
    const uint32_t m = map.usedMaterials[p.usedMaterial].material;
    return m < map.materials.size() ? &map.materials[m] : nullptr;
}

void FreeChunkArrays(TerrainMeshChunk& c)
{
    c.vertices = {};
    c.indices = {};
    c.triangleMaterials = {};
    c.triangleSurfaces = {};
}

// Adds one triangle with three vertices of its own, so the second triangle of a chunk gets indices
// 3, 4, 5. The corners count from the polygon's firstVertex and their order sets the winding. Map
// centimetres become metres: 250 is stored as 2.5.
void AppendTriangle(TerrainMeshChunk& chunk, const MapObject& object, const MapPolygon& p, const int corners[3],
    uint16_t material, uint32_t surface)
{
    for (int c = 0; c < 3; ++c) {
        const float* pos = object.vertices[p.firstVertex + uint32_t(corners[c])].position;
        chunk.vertices.push_back(pos[0] * 0.01f);
        chunk.vertices.push_back(pos[1] * 0.01f);
        chunk.vertices.push_back(pos[2] * 0.01f);
        chunk.indices.push_back(int32_t(chunk.indices.size()));
    }
    chunk.triangleMaterials.push_back(material);
    chunk.triangleSurfaces.push_back(surface);
    chunk.triangleCount = uint32_t(chunk.triangleMaterials.size());
    chunk.vertexCount = chunk.indexCount = uint32_t(chunk.indices.size());
    chunk.materialCount = chunk.triangleCount;
}

// Walks the polygons that take part in the terrain in the build's order.
template <typename F> void ForEachTerrainPolygon(const LevelMap& map, F&& visit)
{
    // Both passes of LevelPhysics::create depend on this walk giving the same polygons in the same
    // order, because the second must meet the chunk borders found by the first. An object listed
    // under two nodes is visited twice.
    for (int n = 0; n < kMapNodeCount; ++n) {
        const MapNode& node = map.nodes[n];
        for (uint32_t k = 0; k < node.objectCount && k < node.objectList.size(); ++k) {
            const uint32_t o = node.objectList[k];
            if (o >= map.objects.size())
                continue;
            const MapObject& object = map.objects[o];
            for (const MapPolygon& p : object.polygons) {
                uint32_t triangles = 0;
                if (!TerrainPolygonTriangles(map, p, triangles))
                    continue;
                // A polygon whose corners lie past its object's vertices never reaches the terrain.
                if (p.firstVertex + p.CornerCount() > object.vertices.size())
                    continue;
                visit(object, p, triangles);
            }
        }
    }
}

// The Nak model's static rule: its static-body flag or model kind 0 or 1.
bool NakIsStatic(NakModel& nak, const Mesh* mesh)
{
    const int kind = mesh ? mesh->objectType : -1;
    return nak.get<uint8_t>(1744) != 0 || kind == 0 || kind == 1;
}

// The script API's kinematic switch and collision hide of a Nak model's actor, done here directly.
void SetNakActorKinematic(Physics& physics, int nak)
{
    // A static actor is left as it is: the kinematic flag belongs to a body, and a static actor
    // has none.
    phys::Actor* a = physics.NakBodyRows[size_t(nak)].actor;
    if (a && a->isDynamic())
        a->raiseBodyFlag(phys::kBodyKinematic);
}

void HideNakActor(Physics& physics, int nak)
{
    if (phys::Actor* a = physics.NakBodyRows[size_t(nak)].actor)
        a->raiseActorFlag(phys::kActorDisableCollision);
}

} // namespace

LevelPhysics::LevelPhysics() { }

LevelPhysics::~LevelPhysics()
{
    // The terrain actors and their shapes hold pointers into these chunks as user data, which must
    // not be followed after this.
    for (TerrainMeshChunk* c : m_chunks)
        delete c;
    m_chunks.clear();
}

// The filling pass must append exactly the number of triangles given here. A two-sided quad gives
// 1 * 2 * 2 = 4, a one-sided triangle 1, and a refused polygon leaves 0.
bool TerrainPolygonTriangles(const LevelMap& map, const MapPolygon& p, uint32_t& triangles)
{
    triangles = 0;
    if (p.flags & kPolySkipTerrain)
        return false;
    const MapMaterial* m = PolygonMaterial(map, p);
    if (!m)
        return false;
    const uint8_t collisionMode = m->Byte(mapmat::kCollisionMode);
    if (collisionMode == 1)
        return false;
    // An overlay material with collision mode 0 stays out unless the polygon itself carries
    // kPolyForceCollide. Modes above 1 let the overlay in.
    if (m->Byte(mapmat::kOverlay) != 0 && collisionMode == 0 && !(p.flags & kPolyForceCollide))
        return false;
    triangles = 1;
    if (m->Byte(mapmat::kOneSided) == 0)
        triangles *= 2;
    if (p.flags & kPolyQuad)
        triangles *= 2;
    return true;
}

// Counts vertices to size the chunks, fills them, then cooks each one and gives it an actor. New
// chunks go after those m_chunks already holds, and the later steps start at `first`, so earlier
// chunks are left alone.
void LevelPhysics::create(const char*)
{
    LogWrite(1, "Creating terrain triangle mesh", __FILE__, __LINE__);
    Physics* physics = Physics::current();
    const LevelMap& map = LevelMaps[2].objectCount > 0 ? LevelMaps[2] : LevelMaps[0];

    // Counting pass: the vertex count of each chunk.
    std::vector<uint32_t> chunkVertices;
    uint32_t count = 0;
    ForEachTerrainPolygon(map, [&](const MapObject&, const MapPolygon&, uint32_t triangles) {
        count += triangles * 3;
        // The test comes after the polygon is added, so a polygon is never split and the one that
        // crosses the limit still belongs to the chunk it closes. From 64998 vertices, a one-sided
        // triangle brings 65001 and ends the chunk there.
        if (count > kTerrainChunkVertexLimit) {
            chunkVertices.push_back(count);
            count = 0;
        }
    });
    if (count > 0)
        chunkVertices.push_back(count);
    const size_t first = m_chunks.size();
    for (uint32_t v : chunkVertices) {
        auto* chunk = new TerrainMeshChunk();
        chunk->vertices.reserve(size_t(v) * 3);
        chunk->indices.reserve(v);
        chunk->triangleMaterials.reserve(v / 3);
        chunk->triangleSurfaces.reserve(v / 3);
        m_chunks.push_back(chunk);
    }

    // Filling pass in the same order.
    size_t current = first;
    ForEachTerrainPolygon(map, [&](const MapObject& object, const MapPolygon& p, uint32_t) {
        // As long as both passes count alike, no polygon arrives after the last chunk has closed.
        // If they drifted apart, the surplus polygons would be dropped here.
        if (current >= m_chunks.size())
            return;
        TerrainMeshChunk& chunk = *m_chunks[current];
        const MapMaterial& m = *PolygonMaterial(map, p);
        const uint16_t material = m.Byte(mapmat::kGameMaterial);
        const uint32_t surface = RecordGet<uint32_t>(m.bytes, mapmat::kAverageColour);
        const bool twoSided = m.Byte(mapmat::kOneSided) == 0;
        // A quad's corners run like a triangle strip, with 1-2 as the shared edge. The two front
        // triangles cross that edge in opposite directions, which gives them the same winding, and
        // each back order is its front order reversed.
        static const int kFront[3] = { 2, 1, 0 }, kBack[3] = { 0, 1, 2 };
        static const int kQuadFront[3] = { 1, 2, 3 }, kQuadBack[3] = { 3, 2, 1 };
        AppendTriangle(chunk, object, p, kFront, material, surface);
        if (p.flags & kPolyQuad)
            AppendTriangle(chunk, object, p, kQuadFront, material, surface);
        if (twoSided) {
            AppendTriangle(chunk, object, p, kBack, material, surface);
            if (p.flags & kPolyQuad)
                AppendTriangle(chunk, object, p, kQuadBack, material, surface);
        }
        // This has to be the same comparison as in the counting pass, made after the whole
        // polygon, or the two passes would close their chunks at different polygons.
        if (chunk.vertexCount > kTerrainChunkVertexLimit)
            ++current;
    });

    // Cooking and actors.
    for (size_t i = first; i < m_chunks.size(); ++i) {
        TerrainMeshChunk& chunk = *m_chunks[i];
        if (chunk.triangleCount == 0)
            continue;
        // The description lives in the chunk and not on the stack because the shape's user data
        // still points at it after this loop. It points in turn into the chunk's arrays, so they
        // must not be resized while it is in use.
        phys::TriangleMeshDesc& d = chunk.meshDesc;
        d.numVertices = chunk.vertexCount;
        d.numTriangles = chunk.triangleCount;
        d.pointStrideBytes = 12;
        d.triangleStrideBytes = 12;
        d.points = chunk.vertices.data();
        d.triangles = chunk.indices.data();
        d.flags = phys::kMeshHardwareMesh;
        d.materialIndexStride = 2;
        d.materialIndices = chunk.triangleMaterials.data();
        d.heightFieldVerticalAxis = 255;
        d.convexEdgeThreshold = 0.001f;
        if (!d.isValid())
            continue;
        MemoryWriteBuffer buffer;
        phys::TriangleMesh* mesh = nullptr;
        // A mesh can exist only when physics and its SDK do, so the code after the failure test
        // uses physics without testing it again. The scene still needs its own test.
        if (physics && physics->m_physSDK && phys::CookTriangleMesh(d, buffer))
            mesh = physics->m_physSDK->createTriangleMesh(MemoryReadBuffer(buffer.data(), buffer.currentSize()));
        if (!mesh) {
            LogWrite(3, "NxCookTriangleMesh failed", __FILE__, __LINE__);
            FreeChunkArrays(chunk);
            // A failed cook ends the whole build: later chunks get no actor, while earlier actors
            // stay. An invalid description or a refused actor costs just its own chunk.
            break;
        }
        phys::TriangleMeshShapeDesc shape;
        shape.localPose = phys::Mat34::identity();
        shape.shapeFlags = phys::kShapeVisualization;
        shape.group = 0;
        shape.materialIndex = 0;
        shape.meshData = mesh;
        shape.meshFlags = phys::kMeshSmoothSphereCollisions;
        shape.userData = &chunk.meshDesc;
        phys::ActorDesc desc;
        desc.shapes.push_back(&shape);
        desc.name = "terrain";
        phys::Actor* actor = physics->m_scene ? physics->m_scene->createActor(desc) : nullptr;
        if (!actor)
            continue;
        m_terrainActors.push_back(actor);
        SetActorCollisionGroup(actor, 0);
        actor->setGroup(kActorGroupStatic);
        actor->userData = &chunk;
        LogWritef(
            2, __FILE__, __LINE__, true, "PhysX terrain actor created of [%d] triangles", int(chunk.triangleCount));
    }
    LogWritef(
        1, __FILE__, __LINE__, true, "PhysX terrain triangle mesh created of [%d] parts", int(m_chunks.size() - first));
}

// The same box descriptor is pushed shapeCount times, so the boxes coincide until a caller gives
// single shapes different flags. Removal is tested here but the enabled state is not; that is left
// to the callers.
phys::Actor* CreatePVolumeActor(int v, int shapeCount)
{
    Physics* physics = Physics::current();
    if (!physics || !physics->m_scene || v < 0 || size_t(v) >= PVolumes.size() || shapeCount < 1)
        return nullptr;
    const PVolume& volume = PVolumes[size_t(v)];
    if (volume.removed)
        return nullptr;
    phys::BoxShapeDesc box;
    box.dimensions = phys::Vec3(volume.halfSize[0] * 0.01f, volume.halfSize[1] * 0.01f, volume.halfSize[2] * 0.01f);
    box.shapeFlags = phys::kShapeVisualization;
    phys::ActorDesc desc;
    desc.globalPose = phys::Mat34(YawPitchRollToNxMat33(volume.yaw, volume.pitch, volume.roll),
        phys::Vec3(volume.centre[0] * 0.01f, volume.centre[1] * 0.01f, volume.centre[2] * 0.01f));
    for (int i = 0; i < shapeCount; ++i)
        desc.shapes.push_back(&box);
    return physics->m_scene->createActor(desc);
}

// ---- The builders of the level start ----

void Physics::createLevelPhysics(const char* sceneName)
{
    if (m_levelPhysic)
        m_levelPhysic->create(sceneName);
}

namespace {

constexpr uint32_t kTriggerAll = phys::kTriggerOnEnter | phys::kTriggerOnLeave | phys::kTriggerOnStay;
constexpr uint32_t kNoContact
    = phys::kShapeDisableCollision | phys::kShapeDisableRaycasting | phys::kShapeDisableResponse;

// setFlag is given one bit at a time. The inner loop ends when the shift pushes the bit out of the
// 32-bit value and leaves 0.
void SetAllShapeFlags(phys::Actor* actor, uint32_t flags)
{
    for (uint32_t i = 0; i < actor->getNbShapes(); ++i)
        for (uint32_t bit = 1; bit; bit <<= 1)
            if (flags & bit)
                actor->getShapes()[i]->setFlag(bit, true);
}

// One pass over the PVolumes of `type`: the actor gets its groups, name and user data and goes to `list`.
template <typename Extra>
void BuildVolumes(int type, uint16_t collisionGroup, uint16_t actorGroup, const char* name,
    std::vector<phys::Actor*>* list, Extra&& extra)
{
    // Disabled volumes get an actor too, and a builder that treats them differently does so in
    // `extra`. The user data is the address of the table entry, so the entry must stay in place
    // while the actor is in use.
    for (size_t v = 0; v < PVolumes.size(); ++v) {
        PVolume& volume = PVolumes[v];
        if (volume.type != type)
            continue;
        phys::Actor* actor = CreatePVolumeActor(int(v), 1);
        if (!actor)
            continue;
        extra(actor, volume);
        SetActorCollisionGroup(actor, collisionGroup);
        actor->setGroup(actorGroup);
        if (name)
            actor->setName(name);
        actor->userData = &volume;
        if (list)
            list->push_back(actor);
    }
}

} // namespace

void Physics::createType17Volumes()
{
    if (!m_scene)
        return;
    for (PVolume& volume : PVolumes) {
        if (volume.type != 17 || volume.removed || !volume.enabled)
            continue;
        phys::BoxShapeDesc box;
        box.dimensions = phys::Vec3(volume.halfSize[0] * 0.01f, volume.halfSize[1] * 0.01f, volume.halfSize[2] * 0.01f);
        box.shapeFlags = phys::kShapeVisualization;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34(YawPitchRollToNxMat33(volume.yaw, volume.pitch, volume.roll),
            phys::Vec3(volume.centre[0] * 0.01f, volume.centre[1] * 0.01f, volume.centre[2] * 0.01f));
        desc.shapes.push_back(&box);
        phys::Actor* actor = m_scene->createActor(desc);
        if (!actor)
            continue;
        // No enter trigger is set, so these volumes report staying and leaving. kNoContact takes
        // them out of collisions, ray casts and contact response.
        SetAllShapeFlags(actor, phys::kTriggerOnLeave | phys::kTriggerOnStay | kNoContact);
        SetActorCollisionGroup(actor, 18);
        actor->setGroup(kActorGroupVolume17);
        actor->userData = &volume;
    }
}

void Physics::createType19And4Volumes()
{
    BuildVolumes(19, 21, kActorGroupVolume19, nullptr, &m_volumeActors, [](phys::Actor*, PVolume&) {});
    // A disabled type 4 volume keeps its actor and its place in the list, with collision switched
    // off; a disabled type 21 volume gets no actor at all.
    BuildVolumes(4, 25, kActorGroupVolume4, nullptr, &m_volumeActors, [](phys::Actor* a, PVolume& v) {
        if (!v.enabled)
            a->raiseActorFlag(phys::kActorDisableCollision);
    });
}

void Physics::createType21Volumes()
{
    for (size_t v = 0; v < PVolumes.size(); ++v) {
        if (PVolumes[v].type != 21 || !PVolumes[v].enabled)
            continue;
        phys::Actor* actor = CreatePVolumeActor(int(v), 1);
        if (!actor)
            continue;
        SetActorCollisionGroup(actor, 22);
        actor->setGroup(kActorGroupVolume21);
        actor->userData = &PVolumes[v];
        m_volumeActors.push_back(actor);
    }
}

void Physics::createWaterVolumes()
{
    BuildVolumes(5, 23, kActorGroupWater, "water", &m_waterActors, [](phys::Actor* a, PVolume&) {
        phys::Shape* const* shapes = a->getShapes();
        if (a->getNbShapes() > 0)
            for (uint32_t bit : { phys::kTriggerOnEnter, phys::kTriggerOnLeave, phys::kTriggerOnStay })
                shapes[0]->setFlag(bit, true);
        if (a->getNbShapes() > 1) {
            shapes[1]->setFlag(phys::kShapeDisableCollision, true);
            shapes[1]->setFlag(phys::kShapeDisableResponse, true);
        }
    });
}

void Physics::createLadderVolumes()
{
    // The ladder, gravity and damage zone builders use the same collision group 24 and the same
    // shape flags, so the actor group and the list are what tell them apart.
    BuildVolumes(3, 24, kActorGroupLadder, "ladder", &m_ladderActors,
        [](phys::Actor* a, PVolume&) { SetAllShapeFlags(a, kTriggerAll | kNoContact); });
}

void Physics::createGravityVolumes()
{
    BuildVolumes(0, 24, kActorGroupGravity, "gravity", &m_gravityActors,
        [](phys::Actor* a, PVolume&) { SetAllShapeFlags(a, kTriggerAll | kNoContact); });
}

void Physics::createDamageZoneVolumes()
{
    BuildVolumes(9, 24, kActorGroupDamageZone, "damage zone", &m_damageZoneActors,
        [](phys::Actor* a, PVolume&) { SetAllShapeFlags(a, kTriggerAll | kNoContact); });
}

void Physics::createStaticMeshActors()
{
    const LevelMap& map = LevelMaps[0];
    for (size_t i = 0; i < map.staticMeshes.size(); ++i) {
        const StaticMeshInstance& s = map.staticMeshes[i];
        if (s.NoMesh() || !s.enabled)
            continue;
        phys::ActorDesc desc;
        CreateStaticMeshActor(int(i), false, desc, true);
    }
}

// Has to run before createNakJoints, which looks up the bodies made here, and before
// createVehicles, which starts from the flag set here.
void Physics::createNakDynamicBodies()
{
    m_hasVehicleNaks = 0;
    for (int i = 0; i < NakModelCount && NakModels; ++i) {
        NakModel& nak = NakModels[i];
        nak.set<int32_t>(nakoff::kReservedSlot, -1);
        if (!nak.loaded() || nak.get<uint8_t>(1936) != 0 || nak.meshIndex() == -1 || !nak.active())
            continue;
        const Mesh* mesh = GetMesh(nak.meshIndex());
        const int kind = mesh ? mesh->objectType : -1;
        // Kinds 10, 12 and 13 set the vehicle flag and then get no body here, like kinds 11 and 15
        // to 19. Kind 14 goes on to an ordinary body.
        if (kind == 10 || kind == 12 || kind == 13)
            m_hasVehicleNaks = 1;
        if ((kind >= 10 && kind <= 13) || (kind >= 15 && kind <= 19))
            continue;
        if (nak.kinematic())
            nak.set<int32_t>(nakoff::kKinematicBody, 1);
        phys::ActorDesc desc;
        // Both branches below delete the body when createFromNak refuses it. After success the
        // pointer is dropped without a delete, so the body lives on past this loop.
        auto* body = new GameDynamicBody();
        if (NakIsStatic(nak, mesh)) {
            if (!body->createFromNak(i, 0, true, desc, false, true))
                delete body;
            continue;
        }
        if (!body->createFromNak(i, 0, false, desc, nak.kinematic() != 0, true)) {
            delete body;
            continue;
        }
        if (nak.kinematic()) {
            SetNakActorKinematic(*this, i);
            NakBodyRows[size_t(i)].angles = phys::Vec3(1.5707964f, 1.5707964f, 0.0f);
        }
        // With both bytes zero the model keeps its body, but as a kinematic one, which gravity and
        // impacts do not move.
        if (nak.get<uint8_t>(1196) == 0 && nak.get<uint8_t>(1198) == 0)
            SetNakActorKinematic(*this, i);
        if (!nak.active() || !nak.drawFlag())
            HideNakActor(*this, i);
    }
    const float unitScale[3] = { 1, 1, 1 };
    for (int t = 0; t < GetToolCount(); ++t) {
        if (!ToolLiesInWorld(t))
            continue;
        if (phys::Actor* actor = CreateToolBody(t, unitScale))
            actor->putToSleep();
    }
}

// Record i of Joint_Nak_Setup holds the joint slots of model i. The bodies have to exist already,
// since a model without one is skipped. A slot that fails a test is passed over alone and the
// following slots are still tried.
void Physics::createNakJoints()
{
    if (!Joint_Nak_Setup || !NakModels)
        return;
    for (int i = 0; i < NakModelCount; ++i) {
        GameDynamicBody* body = findNakDynamicBody(unsigned(i));
        if (!body || !body->getActor())
            continue;
        NakModel& nak = NakModels[i];
        const JointNakSetup& setup = Joint_Nak_Setup[i];
        const gfx::Vector3 rot = nak.vec3(nakoff::kRotation);
        gfx::Matrix orientation;
        gfx::MatrixRotationYawPitchRoll(&orientation, rot.y, rot.x, rot.z);
        const gfx::Vector3 position = nak.position();
        for (int m = 0; m < kJointNakSlots; ++m) {
            if (!setup.inUse(m))
                continue;
            const int partner = setup.partner(m);
            if (partner >= NakModelCount)
                continue;
            // Stays null for a slot tied to the world, as a null actor in a PhysX joint stands for
            // the fixed world frame. Such a slot may have a negative partner, but one at or past
            // NakModelCount has already been refused.
            phys::Actor* second = nullptr;
            if (!setup.tiesToWorld(m)) {
                if (partner < 0)
                    continue;
                GameDynamicBody* other = findNakDynamicBody(unsigned(partner));
                second = other ? other->getActor() : nullptr;
            }
            if (NakBodyRows[size_t(i)].actor)
                NakBodyRows[size_t(i)].jointed = 1;

            gfx::Vector3 anchor, axis;
            JointLinkFrame(setup, m, orientation, position, anchor, axis);

            // The limits are degrees, read at byte offsets with one float per slot: slot 3 has its
            // lower limit at 6924 and its upper limit at 7436.
            const float lower = setup.f32(6912 + 4 * m);
            const float upper = setup.f32(7424 + 4 * m);
            std::unique_ptr<phys::JointDesc> desc;
            const int kind = setup.bytes[640 + m];
            switch (kind) {
            case 0:
                desc = std::make_unique<phys::FixedJointDesc>();
                break;
            case 1: {
                auto s = std::make_unique<phys::SphericalJointDesc>();
                s->twistLimit.low.value = lower * kDegToRad;
                s->twistLimit.high.value = upper * kDegToRad;
                s->swingLimit.value = setup.f32(8064 + 4 * m) * kDegToRad;
                for (phys::JointLimitDesc* l : { &s->twistLimit.low, &s->twistLimit.high, &s->swingLimit }) {
                    l->restitution = 0.0f;
                    l->hardness = 0.5f;
                }
                s->twistSpring = phys::SpringDesc { 0.0f, 1.0f, 0.0f };
                s->swingSpring = phys::SpringDesc { 0.0f, 1.0f, 0.0f };
                s->flags = 0xF;
                s->projectionMode = phys::JointProjectionMode::PointMinDist;
                s->projectionDistance = 0.15f;
                // A lower twist limit above the upper one drops the slot, while equal limits pass.
                // The swing axis has not been set here, so this tests the descriptor's default; a
                // squared length of 0.9 is a length of about 0.95.
                if (s->swingAxis.magnitudeSquared() < 0.9f || s->twistLimit.low.value > s->twistLimit.high.value)
                    continue;
                desc = std::move(s);
                break;
            }
            case 2: {
                auto r = std::make_unique<phys::RevoluteJointDesc>();
                // A range of -180 to 180, within 0.001 at each end, means free turning and enables
                // no limit. For -180 to 90 the second test fails, so both limits are set, at about
                // -3.14 and 1.57 radians.
                const bool free = std::fabs(lower + 180.0f) < 0.001f && std::fabs(upper - 180.0f) < 0.001f;
                if (!free) {
                    r->flags |= phys::kRevoluteLimitEnabled;
                    r->limit.low.value = lower * kDegToRad;
                    r->limit.high.value = upper * kDegToRad;
                    r->limit.low.restitution = r->limit.high.restitution = 0.0f;
                    r->limit.low.hardness = r->limit.high.hardness = 0.5f;
                }
                r->flags |= phys::kRevoluteSpringEnabled;
                r->spring = phys::SpringDesc { 0.0f, 1.0f, 0.0f };
                const gfx::Vector3 motor = JointSetupVec3(setup, 3840 + 12 * m);
                // Any non-zero x, negative included, enables the motor and is its target speed. z
                // is cut to an integer first, so 0.5 leaves freeSpin off.
                if (motor.x != 0.0f) {
                    r->flags |= phys::kRevoluteMotorEnabled;
                    r->motor.velTarget = motor.x;
                    r->motor.maxForce = motor.y;
                    r->motor.freeSpin = int(motor.z) != 0;
                }
                r->projectionMode = phys::JointProjectionMode::PointMinDist;
                r->projectionDistance = 0.15f;
                r->projectionAngle = 0.0872f;
                desc = std::move(r);
                break;
            }
            default:
                continue;
            }
            // The actors go in before the anchor and axis because those setters turn global values
            // into each actor's local frame. The anchor is scaled to metres; the axis is a
            // direction and keeps its length.
            desc->actor[0] = body->getActor();
            desc->actor[1] = second;
            desc->setGlobalAnchor(phys::Vec3(anchor.x * 0.01f, anchor.y * 0.01f, anchor.z * 0.01f));
            desc->setGlobalAxis(phys::Vec3(axis.x, axis.y, axis.z));
            if (!desc->isValid())
                continue;
            phys::Joint* joint = GameDynamicBody::createJoint(kind, desc.get());
            // Both break limits sit in entries 12 bytes apart and are scaled by 0.01: slot 2 reads
            // at 8728 and 10264, and a stored 5000 becomes 50.
            if (joint && setup.bytes[8576 + m] != 0)
                joint->setBreakable(setup.f32(8704 + 12 * m) * 0.01f, setup.f32(10240 + 12 * m) * 0.01f);
        }
    }
}

// Without a vehicle kind among the models, as found by createNakDynamicBodies, not even the
// vehicle infos are loaded.
void Physics::createVehicles()
{
    if (!m_hasVehicleNaks || !NakModels)
        return;
    LoadVehicleInfos();
    for (int i = 0; i < NakModelCount && size_t(i) < Vehicles.size(); ++i) {
        NakModel& nak = NakModels[i];
        const Mesh* mesh = GetMesh(nak.meshIndex());
        const int kind = mesh ? mesh->objectType : -1;
        if (nak.loaded() && (kind == 10 || kind == 12 || kind == 13) && nak.get<uint8_t>(1744) == 0)
            CreateVehicle(i, Vehicles[size_t(i)]);
    }
    // The joints have a loop of their own so that the vehicles of all models exist before the
    // first joint is made. It covers each model, whatever its kind.
    for (int i = 0; i < NakModelCount; ++i)
        CreateVehicleJoints(i);
}
