// Segment hit tests of shots that do not fly: persons' bone boxes, the map's static meshes and Nak models.
#include "weapons/hit_tests.h"

#include "Entity/Misc/AIObjectManager.h"
#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"
#include "Vehicles/vehicles.h"
#include "core/math_helpers.h"
#include "persons/camera.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "world/ground_queries.h"
#include "world/level_map.h"
#include "world/material_table.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>

namespace {

using gfx::Vector3;

// Corners (a, b, c, d) of the six faces of a box whose corners are numbered x 4 + y 2 + z (bit set: + side);
// each face is the triangles (a, b, c) and (d, c, b).
constexpr int kBoxFaces[6][4]
    = { { 3, 1, 2, 0 }, { 6, 7, 2, 3 }, { 6, 4, 7, 5 }, { 5, 4, 1, 0 }, { 2, 0, 6, 4 }, { 7, 5, 3, 1 } };

float Length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vector3 Unit(const Vector3& v)
{
    Vector3 out;
    gfx::Vec3Normalize(&out, &v);
    return out;
}

// The nearest entry into one box along the ray within `best` (updated); false when the box is not entered
// nearer. With facing, only faces turned towards the ray count (a ray starting inside hits none of the faces
// behind it); normal gets the entered face's outward unit normal.
bool RayEntersBox(
    const Vector3* corners, const Vector3& start, const Vector3& dir, bool facing, float& best, Vector3* normal)
{
    bool hit = false;
    for (const auto& f : kBoxFaces) {
        const Vector3& a = corners[f[0]];
        const Vector3& b = corners[f[1]];
        const Vector3& c = corners[f[2]];
        const Vector3& d = corners[f[3]];
        // The face table winds inwards: (c - a) x (b - a) points out of the box.
        Vector3 ca = c - a, ba = b - a, n;
        gfx::Vec3Cross(&n, &ca, &ba);
        n = Unit(n);
        if (facing && gfx::Vec3Dot(&n, &dir) >= 0.0f)
            continue;
        float u = 0.0f, v = 0.0f, t = 0.0f;
        const bool first = gfx::IntersectTri(&a, &b, &c, &start, &dir, &u, &v, &t) && t <= best;
        if (first) {
            best = t;
        } else if (!(gfx::IntersectTri(&d, &c, &b, &start, &dir, &u, &v, &t) && t <= best)) {
            continue;
        } else {
            best = t;
        }
        if (normal)
            *normal = n;
        hit = true;
    }
    return hit;
}

// A person that shots can reach at all: created, drawn, enabled and not excluded.
const Person* ShootablePerson(int i)
{
    const Person* p = GetPerson(i);
    if (!p || !p->inUse || !p->draw || !p->enabled || p->excluded)
        return nullptr;
    return p;
}

bool SegmentMeetsPersonBox(const RaySegment& s, const Person& p)
{
    const Vector3 lo = p.position + p.boxMin, hi = p.position + p.boxMax;
    const float centre[3] = { (lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f };
    const float half[3]
        = { std::fabs(hi.x - lo.x) * 0.5f, std::fabs(hi.y - lo.y) * 0.5f, std::fabs(hi.z - lo.z) * 0.5f };
    return SegmentMeetsBox(s, centre, half);
}

// The person's bone boxes against the ray: the index of the box entered nearest within best, or -1. With
// filtered, the person's box filter leaves out the boxes of flagged bones, unless the mesh has every box tested.
int RayHitsBoneBoxes(const Person& p, const Mesh& mesh, const Vector3& start, const Vector3& dir, float& best,
    Vector3* normal, bool filtered)
{
    if (!mesh.hitBoxes)
        return -1;
    const uint32_t boxes = std::min<uint32_t>(mesh.boneCount, uint32_t(p.boneCorners.size() / 8));
    const bool skipFlagged = filtered && p.hitBoxFilter && !mesh.hitTest;
    int found = -1;
    for (uint32_t b = 0; b < boxes; ++b) {
        if (!mesh.hitBoxes[b].hasBox || (skipFlagged && mesh.hitBoxes[b].boneFlag == 1))
            continue;
        if (RayEntersBox(&p.boneCorners[size_t(b) * 8], start, dir, true, best, normal))
            found = int(b);
    }
    return found;
}

} // namespace

int RayTestPersons(const vector3& start, const vector3& dir, const vector3& end, vector3* outPoint, int* outMaterial,
    int shooter, vector3* outNormal, int)
{
    float best = Length(end - start);
    RaySegment segment;
    InitRaySegment(&segment, start, end);
    const Person* shooterPerson = GetPerson(shooter);
    int person = -1, box = -1;
    Vector3 normal;
    for (int i = 0; i < PersonCount; ++i) {
        if (i == shooter || i == HeroAuxIndex || (i == MainHeroIndex && ScriptCameraActive))
            continue;
        const Person* p = ShootablePerson(i);
        if (!p)
            continue;
        // Friends do not shoot each other; the hero's models are never anyone's friends. Group 0 is no group.
        if (shooterPerson && !shooterPerson->partyMember && !p->partyMember && p->group != 0
            && p->group == shooterPerson->group)
            continue;
        const Mesh* mesh = GetMesh(p->meshIndex);
        if (!mesh || !SegmentMeetsPersonBox(segment, *p))
            continue;
        const int b = RayHitsBoneBoxes(*p, *mesh, start, dir, best, &normal, true);
        if (b < 0)
            continue;
        person = i;
        box = b;
        // The persons behind are tested against the shortened segment.
        InitRaySegment(&segment, start, start + dir * best);
    }
    if (person < 0)
        return -1;
    Person* p = GetPerson(person);
    const vector3 point = start + dir * best;
    if (outPoint)
        *outPoint = point;
    if (outNormal)
        *outNormal = vector3(normal);
    if (outMaterial) {
        const Mesh* mesh = GetMesh(p->meshIndex);
        *outMaterial = mesh ? mesh->gameMaterial : -1;
    }
    p->lastHitBox = box;
    return person;
}

int SegmentHitsPerson(const vector3& from, const vector3& to, bool testBoxes, int skipA, int skipB)
{
    const float reach = Length(to - from) + 30.0f;
    const Vector3 dir = Unit(to - from);
    RaySegment segment;
    InitRaySegment(&segment, from, to);
    for (int i = 0; i < PersonCount; ++i) {
        if (i == skipA || i == skipB)
            continue;
        const Person* p = ShootablePerson(i);
        if (!p || !SegmentMeetsPersonBox(segment, *p))
            continue;
        const Mesh* mesh = GetMesh(p->meshIndex);
        if (!mesh)
            continue;
        if (!testBoxes && i != MainHeroIndex) {
            const Vector3 centre = p->position + (p->boxMin + p->boxMax) * 0.5f;
            return Length(centre - from) < reach ? i : -1;
        }
        float best = reach;
        if (RayHitsBoneBoxes(*p, *mesh, from, dir, best, nullptr, false) >= 0)
            return i;
    }
    return -1;
}

namespace {

// The physics ray of a shot against Nak models and dynamic objects.
int TraceNakBodies(const vector3& start, const vector3& dir, float length, vector3* outPoint, int* outMaterial,
    vector3* outNormal, int* outSurface)
{
    constexpr uint32_t kShotGroups = (1u << 2) | (1u << 4) | (1u << 7) | (1u << 11) | (1u << 15);
    phys::RaycastHit hit;
    phys::Shape* shape = RayCastClosest(start, dir, length, hit, kShotGroups, phys::kAllShapes);
    if (!shape)
        return -1;
    phys::Actor& actor = shape->getActor();
    int index = -1;
    switch (actor.getGroup()) {
    case kActorGroupDynamic: {
        const auto* object = static_cast<const GameObject*>(actor.userData);
        if (!object || (object->objType != 1 && object->objType != 6 && object->objType != 8))
            return -1;
        index = object->objIndex;
        break;
    }
    case kActorGroupVehicle: {
        const auto* vehicle = static_cast<const Vehicle*>(actor.userData);
        index = vehicle ? VehicleNakIndex(*vehicle) : -1;
        if (!GetNakModel(index))
            return -1;
        break;
    }
    case kActorGroupAIObject: // a mine trap's trigger: the shot sets it off and hits nothing else
        AIMineTrapShot(actor.userData);
        return -1;
    default:
        return -1;
    }
    if (outPoint)
        *outPoint = vector3(hit.worldImpact.x * 100.0f, hit.worldImpact.y * 100.0f, hit.worldImpact.z * 100.0f);
    if (outNormal)
        *outNormal = vector3(hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z);
    if (outMaterial)
        *outMaterial = hit.materialIndex;
    if (outSurface) {
        const NakModel* nak = GetNakModel(index);
        const Mesh* mesh = nak ? GetMesh(nak->meshIndex()) : nullptr;
        *outSurface = mesh ? mesh->gameMaterial : -1;
    }
    return index;
}

// Without physics: the segment against the collision boxes of the Nak models.
int TraceNakBoxes(const vector3& start, const vector3& dir, float length, vector3* outPoint, int* outMaterial,
    vector3* outNormal, int* outSurface, int only)
{
    float best = length;
    int found = -1;
    Vector3 normal;
    RaySegment segment;
    InitRaySegment(&segment, start, start + dir * length);
    const int first = only < 0 ? 0 : only, last = only < 0 ? NakModelCount : only + 1;
    for (int n = first; n < last; ++n) {
        NakModel* nak = GetNakModel(n);
        if (!nak || !nak->active() || !nak->drawFlag() || !nak->loaded() || nak->bytes[nakoff::kExcluded]
            || size_t(n) >= NakBuffers.size())
            continue;
        const Mesh* mesh = GetMesh(nak->meshIndex());
        const std::vector<Vector3>& corners = NakBuffers[size_t(n)].worldBoxCorners;
        if (!mesh || corners.size() < 8)
            continue;
        const Vector3 centre = nak->boxCentre(), half = nak->halfExtent();
        const float c[3] = { centre.x, centre.y, centre.z }, h[3] = { half.x, half.y, half.z };
        if (!SegmentMeetsBox(segment, c, h))
            continue;
        bool hit = false;
        for (size_t k = 0; k + 8 <= corners.size(); k += 8)
            hit |= RayEntersBox(&corners[k], start, dir, false, best, &normal);
        if (hit) {
            found = n;
            InitRaySegment(&segment, start, start + dir * best);
        }
    }
    if (found < 0)
        return -1;
    const Mesh* mesh = GetMesh(GetNakModel(found)->meshIndex());
    if (outPoint)
        *outPoint = start + dir * best;
    if (outNormal)
        *outNormal = vector3(normal);
    if (outMaterial)
        *outMaterial = mesh->gameMaterial;
    if (outSurface)
        *outSurface = mesh->gameMaterial;
    return found;
}

} // namespace

int TraceBulletRay(const vector3& start, const vector3& dir, const vector3& end, vector3* outPoint, int* outMaterial,
    vector3* outNormal, int* outSurface, int nak)
{
    const float length = Length(end - start);
    if (Physics::current())
        return TraceNakBodies(start, dir, length, outPoint, outMaterial, outNormal, outSurface);
    return TraceNakBoxes(start, dir, length, outPoint, outMaterial, outNormal, outSurface, nak);
}

namespace {

constexpr size_t kStaticMeshCollides = 0x265; // the instance's collides byte

// The world corners (numbered x 4 + y 2 + z) of a mesh's collision box placed by the instance's matrix.
void PlacedBoxCorners(const ColliderShape& shape, const gfx::Matrix& world, Vector3 out[8])
{
    gfx::Matrix rotation;
    gfx::MatrixRotationYawPitchRoll(&rotation, shape.rotation.y, shape.rotation.x, shape.rotation.z);
    for (int c = 0; c < 8; ++c) {
        const Vector3 corner(c & 4 ? shape.size.x : -shape.size.x, c & 2 ? shape.size.y : -shape.size.y,
            c & 1 ? shape.size.z : -shape.size.z);
        Vector3 turned;
        gfx::Vec3TransformCoord(&turned, &corner, &rotation);
        turned = turned + shape.position;
        gfx::Vec3TransformCoord(&out[c], &turned, &world);
    }
}

// Whether the ray from start along dir meets the instance's collision geometry within length.
bool RayHitsStaticMesh(
    const StaticMeshInstance& s, const Mesh& mesh, const Vector3& start, const Vector3& dir, float length, int leaves)
{
    gfx::Matrix world;
    s.Placement(&world.m[0][0]);
    const Mesh* collision = mesh.hasCollisionMesh ? GetMesh(mesh.collisionMeshIndex) : nullptr;
    if (collision) {
        if (!collision->positions || !collision->indices)
            return false;
        const uint32_t vertices = std::max(collision->vertexCount, collision->reservedVertexCount);
        for (uint32_t t = 0; t < collision->triangleCount; ++t) {
            Vector3 c[3];
            bool valid = true;
            for (int k = 0; k < 3 && valid; ++k) {
                const uint16_t i = collision->indices[t * 3 + uint32_t(k)];
                valid = i < vertices;
                if (!valid)
                    break;
                const Vector3 local(collision->positions[i].x, collision->positions[i].y, collision->positions[i].z);
                gfx::Vec3TransformCoord(&c[k], &local, &world);
            }
            float u = 0.0f, v = 0.0f, d = 0.0f;
            if (valid && gfx::IntersectTri(&c[0], &c[1], &c[2], &start, &dir, &u, &v, &d) && d >= 0.0f && d <= length)
                return true;
        }
        return false;
    }
    const int32_t boxes = std::min(mesh.colliderCount, kMeshColliderCount);
    for (int32_t k = 0; k < boxes; ++k) {
        const ColliderShape& shape = mesh.colliders[k];
        const int material = shape.hasOwnMaterial ? shape.gameMaterial : mesh.gameMaterial;
        if (!shape.used || (leaves >= 0 && material == leaves))
            continue;
        Vector3 corners[8];
        PlacedBoxCorners(shape, world, corners);
        float best = length;
        if (RayEntersBox(corners, start, dir, false, best, nullptr))
            return true;
    }
    return false;
}

} // namespace

int SegmentHitsLevel(const vector3& from, const vector3& to)
{
    const LevelMap& map = LevelMaps[0];
    const Vector3 start = from;
    const float length = Length(to - from);
    const Vector3 dir = Unit(to - from);
    const int leaves = Materials.FindByName("LEAVES");
    // The instances are tested on their own geometry: neither the node boxes nor an instance box is known to
    // enclose an instance's collision geometry, so none is used to skip one.
    for (int n = 0; n < kMapNodeCount; ++n) {
        for (uint32_t index : map.nodes[n].staticMeshList) {
            if (index >= map.staticMeshes.size())
                continue;
            const StaticMeshInstance& s = map.staticMeshes[index];
            const Mesh* mesh = GetMesh(s.meshIndex);
            if (!s.enabled || !s.bytes[kStaticMeshCollides] || s.NoMesh() || !mesh)
                continue;
            if (RayHitsStaticMesh(s, *mesh, start, dir, length, leaves))
                return int(index);
        }
    }
    return -1;
}
