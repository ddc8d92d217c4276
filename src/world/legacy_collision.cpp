/*
 * Moves a body through one step of motion and makes it slide along whatever stops it.
 * SweepBoxAgainstMap fills the shared Packet and calls CollideWithWorld, which runs CheckCollision
 * once per step; map polygons, Nak models, static meshes and contact volumes all go through
 * TestPolygon to CheckTriangle, which keeps the nearest contact in Packet. CollideWithWorld turns
 * that contact into a slide and calls itself until nothing is hit, no motion is left or the depth
 * limit is reached. Packet, the candidate list and the ground flags are file-wide state, so two
 * sweeps cannot overlap. The broadphase box must be set for a step's motion before that step runs.
 */
#include "world/legacy_collision.h"

#include "core/frame_timing.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "world/ground_queries.h"
#include "world/level_map.h"
#include "world/material_table.h"
#include "world/nak_model_table.h"
#include "world/nak_models.h"
#include "world/pvolumes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using gfx::Vector3;

// State of the sweep in progress. SweepBoxAgainstMap sets the world-space part once;
// CollideWithWorld resets the unit-sphere motion, found, nearest, planeNear and pushOut at each
// step. touchedNak is not reset between steps, so a Nak floor met in an early step is still
// reported at the end.
struct CollisionPacket {
    // Unit-sphere space.
    Vector3 velocity, direction, basePoint;
    float velocityLength = 0.0f;
    // World space.
    Vector3 worldBase, worldDirection, worldMotion;
    // Half sizes of the body's box. World values are divided by them to reach unit-sphere space,
    // so all three must be above zero before any test runs.
    Vector3 radii;
    Vector3 boxCentre, boxHalf; // broadphase box
    bool found = false;
    // Distance along the motion to the recorded contact, or the penetration depth when the sphere
    // already overlaps the polygon; meaningful only while found is true.
    float nearest = -1.0f;
    Vector3 contact, hitNormal, faceNormal;
    uint8_t hitKind = 0;
    // Set as soon as a polygon's nearest point is taken with its plane less than one unit from the
    // centre, even if that polygon is then rejected. CollideWithWorld picks its way of sliding by
    // it.
    bool planeNear = false;
    Vector3 planeNearPoint;
    bool pushOut = false;
    Vector3 pushDirection;
    float pushDepth = 0.0f;
    int32_t touchedNak = -1;
    SweepBody* body = nullptr;
    int person = -1;
    uint8_t flags = 0, mode = 0;
    uint8_t crushed = 0;
    uint8_t callHit = 0;
    uint8_t testKind = 0; // hit kind of the triangle being tested
    Vector3 testFaceNormal; // its face normal as the caller computed it
    uint8_t ignorePersons = 0, ignoreNak = 0;
};

namespace {

// Indices into the collision slot's objects and into that object's polygons, valid for the step
// that gathered them.
struct Candidate {
    uint32_t object, polygon;
};

CollisionPacket Packet;
Candidate Candidates[kSweepCandidateLimit];
// -1 tells CheckCollision that the list overflowed; it sets the count back to 0.
int CandidateCount = 0;
// Set for the length of a sweep. Every return after it is set has to clear it, or all later sweeps
// would return true at once.
uint8_t SweepGuard = 0;
bool FloorProbe = false;
// DepthCounter counts the CollideWithWorld calls of one sweep, the first included. The limit is 8
// for a normal sweep and 1 for a floor probe or single step.
int DepthLimit = 8, DepthCounter = 0;
// GroundSweep holds for the whole sweep once a floor is met, while GroundStep is cleared at the
// start of each step.
bool GroundSweep = false, GroundStep = false, Stuck = false;

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(const Vector3& v)
{
    return std::sqrt(Dot(v, v));
}
// A zero vector stays zero instead of dividing by zero, so a triangle without area gets a zero
// normal.
Vector3 Normalised(const Vector3& v)
{
    const float l = Length(v);
    return l > 0.0f ? v * (1.0f / l) : Vector3(0, 0, 0);
}
Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
Vector3 Div(const Vector3& a, const Vector3& b)
{
    return Vector3(a.x / b.x, a.y / b.y, a.z / b.z);
}
Vector3 Mul(const Vector3& a, const Vector3& b)
{
    return Vector3(a.x * b.x, a.y * b.y, a.z * b.z);
}
bool IsZero(const Vector3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Boxes that only touch count as overlapping: half sizes 2 and 3 with centres 5 apart pass on that
// axis.
bool BoxOverlaps(const Vector3& centre, const Vector3& half)
{
    return std::fabs(centre.x - Packet.boxCentre.x) <= half.x + Packet.boxHalf.x
        && std::fabs(centre.y - Packet.boxCentre.y) <= half.y + Packet.boxHalf.y
        && std::fabs(centre.z - Packet.boxCentre.z) <= half.z + Packet.boxHalf.z;
}

bool BoxOverlaps(const float* centre, const float* half)
{
    return BoxOverlaps(Vector3(centre[0], centre[1], centre[2]), Vector3(half[0], half[1], half[2]));
}

// The broadphase box around the body's ellipsoid at two world base points, grown by 10.
void SetBroadphase(const Vector3& a, const Vector3& b)
{
    const Vector3 r = Packet.radii;
    // With a.x = 0, b.x = 4 and a radius of 1, x runs from -11 to 15, which gives centre 2 and
    // half size 13.
    const Vector3 mn(std::min(a.x, b.x) - r.x - 10, std::min(a.y, b.y) - r.y - 10, std::min(a.z, b.z) - r.z - 10);
    const Vector3 mx(std::max(a.x, b.x) + r.x + 10, std::max(a.y, b.y) + r.y + 10, std::max(a.z, b.z) + r.z + 10);
    Packet.boxCentre = (mn + mx) * 0.5f;
    Packet.boxHalf = (mx - mn) * 0.5f;
}

bool InsidePolygon(const Vector3& point, const Vector3* corners, bool quad, const Vector3& n)
{
    const Vector3 direction = n * -1.0f;
    if (RayHitsTriangle(point, corners, direction))
        return true;
    // A quad is two triangles sharing the edge between corners 1 and 2: corners 0, 1, 2 and then
    // 1, 2, 3. This is why corner 3 has to lie opposite corner 0.
    return quad && RayHitsTriangle(point, corners + 1, direction);
}

Vector3 NearestEdgePoint(const Vector3* corners, bool quad, const Vector3& p)
{
    Vector3 out;
    if (quad)
        ClosestPointOnQuadEdges(&out, corners, p);
    else
        ClosestPointOnTriangleEdges(&out, corners, p);
    return out;
}

// Hands one polygon (world corners) to CheckTriangle in unit-sphere space.
bool TestPolygon(const Vector3* world, bool quad, const Vector3& faceNormal, uint8_t kind, bool twoSided, bool deep)
{
    Vector3 corners[4];
    for (int i = 0; i < (quad ? 4 : 3); ++i)
        corners[i] = Div(world[i], Packet.radii);
    Packet.testKind = kind;
    Packet.testFaceNormal = faceNormal;
    uint32_t flags = quad ? 1u : 0u;
    // A floor is judged by the caller's world-space normal, as the division by the radii tilts the
    // normal CheckTriangle computes. Above 0.7 means a slope of less than about 45.6 degrees.
    if (faceNormal.y > 0.7f)
        flags |= 4096u;
    return CheckTriangle(&Packet, corners, flags, twoSided, deep);
}

// With a depth limit of 1 there is no slide to work out, so any recorded contact is enough and the
// search for a nearer one stops. A normal sweep never ends early here.
bool EndEarly()
{
    return DepthLimit == 1 && Packet.found;
}

// Narrows the slot down by box tests on nodes, then objects, then polygons. An object listed under
// two overlapping nodes is gathered twice; that uses up room in the list but cannot change the
// result, since an equal distance does not replace a recorded contact.
void GatherMapCandidates(const LevelMap* slot)
{
    CandidateCount = 0;
    for (int n = 0; n < kMapNodeCount; ++n) {
        const MapNode& node = slot->nodes[n];
        if (node.objectList.empty() || !BoxOverlaps(slot->nodeCentre[n], slot->nodeHalfExtent[n]))
            continue;
        for (uint32_t oi : node.objectList) {
            if (oi >= slot->objects.size())
                continue;
            const MapObject& o = slot->objects[oi];
            if (!BoxOverlaps(o.centre, o.halfExtent))
                continue;
            const size_t count = std::min(o.polygons.size(), o.polygonBounds.size());
            for (size_t pi = 0; pi < count; ++pi) {
                const MapPolygon& p = o.polygons[pi];
                if (!BoxOverlaps(o.polygonBounds[pi].centre, o.polygonBounds[pi].halfExtent))
                    continue;
                if (p.usedMaterial < kMaxUsedPairs) {
                    const uint32_t m = slot->usedMaterials[p.usedMaterial].material;
                    if (m < slot->materials.size()) {
                        const MapMaterial& mat = slot->materials[m];
                        const uint8_t mode = mat.Byte(mapmat::kCollisionMode);
                        // Mode 1 never collides. An overlay material collides only if the polygon
                        // forces it or the mode is 2 or more. Polygons without a valid material
                        // skip this check and do collide.
                        if (mode == 1
                            || (mat.Byte(mapmat::kOverlay) != 0 && !(p.flags & kPolyForceCollide) && mode < 2))
                            continue;
                    }
                }
                if (CandidateCount >= kSweepCandidateLimit) {
                    // Too many polygons in one step's box let the step pass without collision.
                    CandidateCount = -1;
                    return;
                }
                Candidates[CandidateCount++] = { oi, uint32_t(pi) };
            }
        }
    }
}

// Faces of a box of eight corners (each bit of the corner number one axis), corner 3 opposite corner 0.
constexpr int kBoxFaces[6][4]
    = { { 0, 2, 4, 6 }, { 1, 5, 3, 7 }, { 0, 4, 1, 5 }, { 2, 3, 6, 7 }, { 0, 1, 2, 3 }, { 4, 6, 5, 7 } };

// Tests the six faces of a box, each wound so that (c1 - c2) x (c0 - c2) faces out of the box whatever the
// placement's handedness. After each face onFace(recorded, floor) runs; true when the phase must end at once.
template <class OnFace> bool TestBoxFaces(const Vector3* c, uint8_t kind, bool twoSided, bool deep, OnFace onFace)
{
    // Corners 0 and 7 differ in all three bits, so their midpoint is the box centre even after
    // rotation.
    const Vector3 centre = (c[0] + c[7]) * 0.5f;
    for (const auto& f : kBoxFaces) {
        Vector3 quad[4] = { c[f[0]], c[f[1]], c[f[2]], c[f[3]] };
        Vector3 normal = Normalised(Cross(quad[1] - quad[2], quad[0] - quad[2]));
        // CheckTriangle derives its own normal from the corner order, so the order must be turned
        // along with the normal. Swapping corners 1 and 2 reverses the winding and keeps corner 3
        // opposite corner 0. A mirrored placement is what makes the dot product negative.
        if (Dot(normal, (quad[0] + quad[3]) * 0.5f - centre) < 0.0f) {
            std::swap(quad[1], quad[2]);
            normal = normal * -1.0f;
        }
        const bool recorded = TestPolygon(quad, true, normal, kind, twoSided, deep);
        // Runs before the early end, so that a knock or volume damage still happens in a sweep
        // that stops at its first contact.
        onFace(recorded, normal.y > 0.7f);
        if (EndEarly())
            return true;
    }
    return false;
}

// The game material of a collision box: its own, else the model's.
int BoxMaterial(const Mesh& model, const ColliderShape& box)
{
    return box.hasOwnMaterial ? box.gameMaterial : model.gameMaterial;
}

// Sets off a mine record n when the body's person has come within its trigger radius.
void CheckMine(int n, NakModel& r)
{
    const uint8_t kind = r.bytes[nakoff::kMineKind];
    if (Packet.person < 0 || kind == 0 || r.bytes[nakoff::kMineJumpState] != 0)
        return;
    const Person* p = GetPerson(Packet.person);
    if (!p)
        return;
    // Measured from the person's own position to the record's box centre, not from the swept
    // ellipsoid.
    const Vector3 d = Vector3(p->position) - r.boxCentre();
    if (Length(d) >= r.get<float>(nakoff::kMineRadius))
        return;
    if (kind == 1)
        ExplodeNakModel(n);
    else if (kind == 2)
        JumpNakMine(n);
}

// What a recorded face of Nak model n does to it: the knock, the toucher and the touched Nak of a floor.
void KnockNakModel(int n, NakModel& r, bool floor)
{
    r.set(nakoff::kKnockPower, floor ? 20.0f : 200.0f);
    if (floor)
        Packet.touchedNak = n;
    if (Packet.person >= 0)
        r.set<int32_t>(nakoff::kToucher, Packet.person);
    Vector3 direction = Packet.worldDirection;
    // A sideways hit is tilted upwards: direction (1, 0, 0) becomes (1, 2, 0), normalised to about
    // (0.45, 0.89, 0).
    if (!floor)
        direction = Normalised(direction + Vector3(0, 2, 0));
    r.setKnockDirection(direction);
    // The contact is in unit-sphere space; multiplying by the radii gives the world point.
    r.setVec3(nakoff::kKnockOrigin, Mul(Packet.contact, Packet.radii));
    r.set(nakoff::kKnockTime, GameTime);
}

void TestNakModels()
{
    if (Packet.ignoreNak || !NakModels)
        return;
    const int leaves = Materials.FindByName("LEAVES");
    for (int n = 0; n < NakModelCount && size_t(n) < NakBuffers.size(); ++n) {
        NakModel& r = NakModels[n];
        if (!r.loaded() || !r.drawFlag() || !r.active() || r.bytes[nakoff::kExcluded])
            continue;
        // Comes before the kind filters and the box test, so a mine reacts to distance alone,
        // whichever skip flags the sweep has. It is checked again at each step, and a nonzero jump
        // state keeps it from being set off again.
        CheckMine(n, r);
        const Mesh* model = GetMesh(r.meshIndex());
        const int32_t kind = MeshKindCode(r.meshIndex());
        // A negative kind is skipped by neither this filter nor the next.
        if ((Packet.flags & kSweepSkipLooseNak) && kind >= 2)
            continue;
        if ((Packet.flags & kSweepSkipFixedNak) && kind >= 0 && kind <= 1)
            continue;
        if (!BoxOverlaps(r.boxCentre(), r.halfExtent()))
            continue;
        const NakModelBuffers& b = NakBuffers[size_t(n)];
        if (model && model->hasCollisionMesh) {
            // The skin model's triangles on the record's world vertices; without them the model is passed.
            const Mesh* skin = GetMesh(model->collisionMeshIndex);
            if (!skin || !skin->indices || b.skinWorldPositions.empty())
                continue;
            for (uint32_t t = 0; t < skin->triangleCount; ++t) {
                const uint16_t* i = skin->indices + 3 * size_t(t);
                if (i[0] >= b.skinWorldPositions.size() || i[1] >= b.skinWorldPositions.size()
                    || i[2] >= b.skinWorldPositions.size())
                    continue;
                const Vector3 tri[3]
                    = { b.skinWorldPositions[i[0]], b.skinWorldPositions[i[1]], b.skinWorldPositions[i[2]] };
                const Vector3 normal = Normalised(Cross(tri[1] - tri[2], tri[0] - tri[2]));
                // Models with a collision mesh are not knocked; only a recorded floor triangle is
                // noted, as the Nak the body stands on.
                if (TestPolygon(tri, false, normal, 2, false, true) && normal.y > 0.7f)
                    Packet.touchedNak = n;
                if (EndEarly())
                    return;
            }
            continue;
        }
        const bool pathMoving = r.moveType() != 0 && r.bytes[nakoff::kMoving];
        // False for models of kind 2 and above without a move type. CheckTriangle then drops faces
        // the body has sunk into by 0.075 or more, so such a model does not push out a body deep
        // inside it.
        const bool deep = !(kind >= 2 && r.moveType() == 0);
        const Vector3 towardBody = r.boxCentre() - Packet.boxCentre;
        const Vector3 pathStep = r.vec3(nakoff::kPathStep);
        const std::vector<Vector3>& corners = b.worldBoxCorners;
        // Each box takes eight consecutive corners; an incomplete group at the end is ignored.
        for (size_t box = 0; box + 8 <= corners.size(); box += 8) {
            const size_t k = box / 8;
            if (model && k < size_t(kMeshColliderCount)) {
                const ColliderShape& shape = model->colliders[k];
                if (!shape.used || (leaves >= 0 && BoxMaterial(*model, shape) == leaves))
                    continue;
            }
            // The mesh loader keeps no pusher byte of a collision box yet: every box is an ordinary one, so no
            // box takes hit kind 10 and none crushes.
            const bool pusher = false;
            const uint8_t hitKind = r.moveType() != 0 && pusher ? 10 : 2;
            const bool ended
                = TestBoxFaces(&corners[box], hitKind, pathMoving && pusher, deep, [&](bool recorded, bool floor) {
                      if (recorded)
                          KnockNakModel(n, r, floor);
                      if (Packet.callHit && pusher
                          && (kind == 7 || (pathMoving && towardBody.y > 0.0f && Dot(towardBody, pathStep) < 0.0f)))
                          Packet.crushed = 1;
                  });
            if (ended)
                return;
        }
    }
}

// Takes instances from the first level map, whatever slot the polygons come from, and builds each
// collider's corners anew at each step.
void TestStaticMeshes()
{
    const LevelMap& main = LevelMaps[0];
    const int leaves = Materials.FindByName("LEAVES");
    for (const StaticMeshInstance& s : main.staticMeshes) {
        const Mesh* model = GetMesh(s.meshIndex);
        if (!model || s.NoMesh() || model->colliderCount <= 0 || (leaves >= 0 && model->gameMaterial == leaves))
            continue;
        float placement[16];
        s.Placement(placement);
        gfx::Matrix world;
        std::memcpy(&world, placement, sizeof world);
        const int32_t boxes = std::min(model->colliderCount, kMeshColliderCount);
        for (int32_t k = 0; k < boxes; ++k) {
            const ColliderShape& shape = model->colliders[k];
            if (!shape.used || (leaves >= 0 && BoxMaterial(*model, shape) == leaves))
                continue;
            gfx::Matrix boxRotation;
            gfx::MatrixRotationYawPitchRoll(&boxRotation, shape.rotation.y, shape.rotation.x, shape.rotation.z);
            Vector3 c[8];
            Vector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
            for (int i = 0; i < 8; ++i) {
                // Bits 0, 1 and 2 of i choose the side on x, y and z, the order kBoxFaces relies
                // on: i = 5 gives (+x, -y, +z). size is used as a half size.
                const Vector3 corner(i & 1 ? shape.size.x : -shape.size.x, i & 2 ? shape.size.y : -shape.size.y,
                    i & 4 ? shape.size.z : -shape.size.z);
                Vector3 turned, placed;
                // The order matters: turn the box about its own centre, shift it to its place in
                // the model, then apply the instance's placement.
                gfx::Vec3TransformCoord(&turned, &corner, &boxRotation);
                turned = turned + shape.position;
                gfx::Vec3TransformCoord(&placed, &turned, &world);
                c[i] = placed;
                gfx::Vec3Minimize(&lo, &lo, &placed);
                gfx::Vec3Maximize(&hi, &hi, &placed);
            }
            if (!BoxOverlaps((lo + hi) * 0.5f, (hi - lo) * 0.5f))
                continue;
            if (TestBoxFaces(c, 1, false, true, [](bool, bool) {}))
                return;
        }
    }
}

// Tests the enabled volumes of types 4 and 16 as solid boxes. planeNear is set aside meanwhile, so
// that a volume which is near but records no contact does not change how the body slides.
void TestContactVolumes()
{
    const bool savedPlaneNear = Packet.planeNear;
    Packet.planeNear = false;
    bool volumeRecorded = false;
    const bool hero = Packet.person >= 0 && Packet.person == MainHeroIndex;
    for (size_t v = 0; v < PVolumes.size(); ++v) {
        PVolume& volume = PVolumes[v];
        if (volume.removed || !volume.enabled || (volume.type != 4 && volume.type != 16))
            continue;
        const uint8_t filter = volume.record[kPVolumeCollisionFilter];
        if ((filter == 1 && !hero) || (filter == 2 && hero))
            continue;
        if (!BoxOverlaps(volume.boundsCentre, volume.boundsHalf))
            continue;
        Vector3 c[8];
        for (int i = 0; i < 8; ++i)
            c[i] = Vector3(volume.corners[i][0], volume.corners[i][1], volume.corners[i][2]);
        const bool ended = TestBoxFaces(c, 3, false, true, [&](bool recorded, bool) {
            if (!recorded)
                return;
            volumeRecorded = true;
            // Damage is applied as soon as a face is recorded, so a volume can do damage even
            // though a later one turns out to be nearer, and more than once if several of its
            // faces are recorded in turn.
            if (volume.type == 16)
                ApplyContactDamageVolume(int(v), Packet.person);
        });
        if (ended)
            break;
    }
    if (!volumeRecorded)
        Packet.planeNear = savedPlaneNear;
}

void CheckCollision()
{
    const LevelMap* slot = CollisionSlot();
    if (!(Packet.flags & kSweepSkipMap)) {
        GatherMapCandidates(slot);
        // After an overflow the Nak models, static meshes and volumes are left untested too, and
        // CollideWithWorld applies the full motion.
        if (CandidateCount < 0) {
            CandidateCount = 0;
            return;
        }
    } else {
        CandidateCount = 0;
    }
    TestNakModels();
    if (EndEarly())
        return;
    const Vector3 worldBase = Mul(Packet.basePoint, Packet.radii);
    for (int i = 0; i < CandidateCount; ++i) {
        const MapObject& o = slot->objects[Candidates[i].object];
        const MapPolygon& p = o.polygons[Candidates[i].polygon];
        const uint32_t count = p.CornerCount();
        if (size_t(p.firstVertex) + count > o.vertices.size())
            continue;
        Vector3 world[4];
        for (uint32_t k = 0; k < count; ++k) {
            const float* v = o.vertices[p.firstVertex + k].position;
            world[k] = Vector3(v[0], v[1], v[2]);
        }
        bool twoSided = false;
        if (p.usedMaterial < kMaxUsedPairs) {
            const uint32_t m = slot->usedMaterials[p.usedMaterial].material;
            twoSided = m < slot->materials.size() && slot->materials[m].Byte(mapmat::kOneSided) == 0;
        }
        Vector3 normal(p.normal[0], p.normal[1], p.normal[2]);
        // A two-sided polygon is turned towards the body before it is judged as a floor. A sheet
        // with normal (0, 1, 0) met from below gets (0, -1, 0) and so counts as a ceiling.
        if (twoSided && Dot(normal, worldBase) + p.planeD < 0.0f)
            normal = normal * -1.0f;
        TestPolygon(world, count == 4, normal, 0, twoSided, true);
        if (EndEarly())
            return;
    }
    if (Packet.flags & kSweepSkipFixedNak)
        return;
    TestStaticMeshes();
    if (EndEarly())
        return;
    TestContactVolumes();
}

// Takes the centre p and motion v in unit-sphere space and returns the centre's end position. On a
// hit the body is not carried up to the contact: it stays at p, apart from any push-out, and only
// the slide w moves it on.
Vector3 CollideWithWorld(const Vector3& p, const Vector3& v)
{
    ++DepthCounter;
    // Probes go on with zero motion, because an overlap can be found without a direction.
    if (DepthLimit != 1 && IsZero(v))
        return p;
    Packet.velocity = v;
    Packet.velocityLength = Length(v);
    Packet.direction = Normalised(v);
    Packet.basePoint = p;
    Packet.found = false;
    Packet.nearest = -1.0f;
    Packet.planeNear = false;
    Packet.pushOut = false;
    GroundStep = false;
    CheckCollision();
    if (!Packet.found)
        return p + v;

    Vector3 base = p;
    // Faces that lean downwards, with normal y from -0.75 up to but not including 0, push nothing
    // out unless the hit kind is 10. The extra 0.01 leaves a small gap: a depth of 0.2 moves the
    // centre by 0.21.
    if (Packet.pushOut && (Packet.faceNormal.y >= 0.0f || Packet.faceNormal.y < -0.75f || Packet.hitKind == 10))
        base = p + Packet.pushDirection * (Packet.pushDepth + 0.01f);
    SweepBody* body = Packet.body;
    // The caller's list has room for 15 entries; contacts beyond that are dropped.
    if (body && body->contacts && body->contactCount && body->contactFlags && *body->contactCount >= 0
        && *body->contactCount < 15) {
        body->contacts[*body->contactCount] = Mul(Packet.contact, Packet.radii);
        body->contactFlags[*body->contactCount] = Packet.touchedNak >= 0 ? 1 : 0;
        ++*body->contactCount;
    }
    // The contact lies more than a quarter of the vertical radius below the centre, so under the
    // body rather than beside it.
    const bool above = p.y - Packet.contact.y > 0.25f;
    const bool into = Dot(v, Packet.hitNormal) < 0.0f;
    if (GroundStep && DepthLimit == 1 && above && into)
        Stuck = true;
    // A purely vertical motion that meets ground ends here without a slide, so a body dropping
    // straight down does not creep along a slope.
    if (GroundSweep && v.x == 0.0f && v.z == 0.0f) {
        if (GroundStep && above && into)
            Stuck = true;
        return base;
    }
    // The remaining motion is dropped at the limit, which bounds the recursion at eight steps.
    if (DepthCounter >= DepthLimit)
        return base;
    Vector3 w;
    if (Packet.planeNear && (Packet.worldMotion.x != 0.0f || Packet.worldMotion.z != 0.0f)) {
        // The normal runs from the near point to a spot one unit behind the centre along the
        // motion, and replaces the polygon's own.
        const Vector3 n = Normalised(p - Packet.direction - Packet.planeNearPoint);
        Packet.hitNormal = n;
        w = v - n * Dot(v, n);
        // A slide that keeps at least half of the motion is cut to a quarter of it. For a motion
        // of length 4, a slide of 3 becomes 1, while a slide of 1 stays as it is.
        if (2.0f * Length(w) >= Length(v))
            w = Normalised(w) * (0.25f * Length(v));
    } else if (GroundStep) {
        const Vector3 n = Packet.hitNormal;
        w = v - n * Dot(v, n);
    } else {
        // Slides the world motion along the world face normal and stores the result, so a second
        // wall takes its share from what the first one left. Motion (3, 0, 4) against a wall with
        // normal (-1, 0, 0) becomes (0, 0, 4).
        const Vector3 m = Packet.worldMotion, N = Packet.faceNormal;
        const Vector3 slid = m - N * Dot(m, N);
        Packet.worldMotion = slid;
        w = Div(slid, Packet.radii);
    }
    if (IsZero(w))
        return base;
    const Vector3 worldBase = Mul(base, Packet.radii);
    // The recursive step gathers its polygons by this box, so it has to cover the new motion
    // first.
    SetBroadphase(worldBase, worldBase + Mul(w, Packet.radii));
    return CollideWithWorld(base, w);
}

} // namespace

// Works in two ways. If the plane is less than one unit from the centre, the polygon's nearest
// point decides between an overlap and a later touch; otherwise the sphere's foremost point is
// cast along the motion to find the contact. The result is recorded only if it is nearer than what
// Packet holds.
bool CheckTriangle(CollisionPacket* packet, const Vector3* corners, uint32_t triangleFlags, bool twoSided, bool deep)
{
    CollisionPacket& k = *packet;
    k.callHit = 0;
    const bool floor = (triangleFlags & 4096u) != 0;
    const bool quad = (triangleFlags & 1u) != 0;
    if (FloorProbe && !floor)
        return false;
    if ((k.flags & kSweepSingleStep) && floor)
        return false;
    const Vector3& A = corners[0];
    const Vector3& B = corners[1];
    const Vector3& C = corners[2];
    Vector3 n = Normalised(Cross(B - C, A - C));
    if (twoSided && Dot(n, k.basePoint) - Dot(n, C) < 0.0f)
        n = n * -1.0f;
    // Faces the body moves away from cannot stop it. The small margin keeps motion that runs along
    // a face in the test.
    if (k.testKind != 10 && Dot(n, k.direction) >= 0.01f)
        return false;
    const float d = RayPlaneDistance(k.basePoint, n * -1.0f, A, n);
    if (d < 0.0f)
        return false;
    Vector3 contact;
    float distance = 0.0f;
    bool embedded = false;
    bool planeNear = false;
    float q = 0.0f;
    bool sweepContact = false;
    if (d < 1.0f) {
        const Vector3 P = k.basePoint - n * d;
        float e;
        if (InsidePolygon(P, corners, quad, n)) {
            contact = P;
            e = std::fabs(d);
        } else {
            contact = NearestEdgePoint(corners, quad, k.basePoint);
            e = Length(contact - k.basePoint);
        }
        planeNear = true;
        k.planeNear = true;
        k.planeNearPoint = contact;
        k.callHit = 1;
        if (e >= 1.0f) {
            sweepContact = true;
        } else {
            // Penetration depth: a nearest point 0.8 from the centre gives 0.2.
            q = 1.0f - e;
            const bool exempt = (k.flags & kSweepSingleStep) || k.testKind == 10;
            // The underside of a Nak model that the body overlaps is ignored, so it does not push
            // the body down.
            if (!exempt && k.testKind == 2 && k.testFaceNormal.y < -0.5f)
                return false;
            if (!exempt && !deep && q >= 0.075f)
                return false;
            embedded = true;
            distance = q;
        }
    } else {
        // The point of the sphere nearest the plane. With the centre 3 above a floor it starts 2
        // above it, and a motion straight down reaches the plane after 2.
        const Vector3 start = k.basePoint - n;
        const float t = RayPlaneDistance(start, k.direction, A, n);
        if (!(t >= 0.0f)) // also a motion parallel to the plane (0 / 0)
            return false;
        const Vector3 X = start + k.direction * t;
        contact = InsidePolygon(X, corners, quad, n) ? X : NearestEdgePoint(corners, quad, k.basePoint);
        sweepContact = true;
    }
    if (sweepContact) {
        // Casts back from the contact to the sphere, which gives how far the sphere travels before
        // it touches. A miss, or a touch beyond this step's length, is no hit.
        const float s = RaySphereDistance(contact, k.direction * -1.0f, k.basePoint, 1.0f);
        if (!(s >= 0.0f) || s > k.velocityLength)
            return false;
        distance = s;
    }
    // A near floor marks the body as grounded even when an earlier contact, such as a wall, stays
    // the nearest.
    if (k.found && planeNear && floor)
        GroundSweep = GroundStep = true;
    if (k.found && !(distance < k.nearest))
        return false;
    k.found = true;
    k.nearest = distance;
    if (embedded) {
        k.pushOut = true;
        k.pushDirection = n;
        k.pushDepth = q;
    }
    k.hitKind = k.testKind;
    if (floor)
        GroundSweep = GroundStep = true;
    k.contact = contact;
    // The two normals serve different spaces: hitNormal is for unit-sphere motion, faceNormal for
    // world motion.
    k.hitNormal = n;
    k.faceNormal = k.testFaceNormal;
    return true;
}

bool SweepBoxAgainstMap(SweepBody* body, uint8_t flags, uint8_t mode, int person)
{
    if (SweepGuard)
        return true;
    if (!body)
        return false;
    SweepGuard = 1;
    FloorProbe = false;
    DepthLimit = 8;
    if (flags & kSweepFloorProbe) {
        FloorProbe = true;
        DepthLimit = 1;
    }
    // Single step overrides the floor probe when both flags are given.
    if (flags & kSweepSingleStep) {
        FloorProbe = false;
        DepthLimit = 1;
    }
    DepthCounter = 0;
    GroundSweep = false;
    Stuck = false;
    body->collided = 0;
    // Returns before the contact count is cleared, so a body at rest keeps the list and touchedNak
    // of its last sweep.
    if (DepthLimit != 1 && IsZero(body->motion)) {
        SweepGuard = 0;
        return false;
    }
    Packet = CollisionPacket();
    Packet.ignorePersons = body->ignorePersons;
    Packet.ignoreNak = body->ignoreNak;
    if (body->contactCount)
        *body->contactCount = 0;
    Packet.flags = flags;
    Packet.mode = mode;
    Packet.body = body;
    Packet.person = person;

    // From the body's position to its box centre. A box from y = 0 to 180 gives an offset and a
    // radius of 90.
    const Vector3 offset = (body->boxMin + body->boxMax) * 0.5f;
    Packet.worldBase = body->position + offset;
    Packet.worldDirection = Normalised(body->motion);
    Packet.worldMotion = body->motion;
    Packet.radii = (body->boxMax - body->boxMin) * 0.5f;
    if (Packet.radii.x <= 0.0f || Packet.radii.y <= 0.0f || Packet.radii.z <= 0.0f) {
        // A body without size has no unit sphere: it moves freely.
        body->previousPosition = body->position;
        body->position = body->position + body->motion;
        SweepGuard = 0;
        return false;
    }
    SetBroadphase(Packet.worldBase, Packet.worldBase + body->motion);
    const Vector3 unitBase = Div(Packet.worldBase, Packet.radii);
    const Vector3 unitVelocity = Div(body->motion, Packet.radii);
    body->previousPosition = body->position;
    Packet.touchedNak = -1;

    const Vector3 final = Mul(CollideWithWorld(unitBase, unitVelocity), Packet.radii) - offset;
    const Vector3 moved = final - body->position;
    // A body that hit something and moved no more than one world unit counts as stuck.
    if (Packet.found && Dot(moved, moved) <= 1.0f)
        Stuck = true;
    // Written for flagged sweeps as well, so a probe moves the body; a caller that only wants the
    // answer has to restore the position.
    body->position = final;
    body->crushed = Packet.crushed;

    if (flags & kSweepSingleStep) {
        SweepGuard = 0;
        return Packet.found || Packet.pushOut;
    }
    // Any other flag, even one that only skips objects, ends here: velocity, collided, jumpState
    // and touchedNak stay unwritten.
    if (flags) {
        SweepGuard = 0;
        return Stuck;
    }
    const bool hero = person >= 0 && person == MainHeroIndex;
    if (Stuck) {
        body->collided = 1;
        if (body->velocity.y < 0.0f)
            body->velocity.y = -0.5f;
        if (!hero)
            body->jumpState = 0;
    }
    const NakModel* touched = GetNakModel(Packet.touchedNak);
    if (GroundSweep) {
        body->collided = 1;
        if (touched && touched->bytes[nakoff::kMoveType] != 0 && touched->bytes[nakoff::kMoving])
            body->velocity.y = -10.5f;
        else if (body->velocity.y < 0.0f)
            body->velocity.y = -0.5f;
        const float speed = std::sqrt(body->velocity.x * body->velocity.x + body->velocity.z * body->velocity.z);
        if (speed > 0.0f) {
            // Ground friction takes 3 per unit of speedFactor off the horizontal speed and keeps
            // its direction. At speed 10 and factor 1 both parts are scaled by 0.7; the lower
            // bound of 0 prevents a reversal.
            const float reduced = std::max(0.0f, speed - 3.0f * FrameTiming.speedFactor);
            body->velocity.x *= reduced / speed;
            body->velocity.z *= reduced / speed;
        }
        if (!hero)
            body->jumpState = 0;
    }
    body->touchedNak = Packet.touchedNak;
    // Standing on a Nak model that has a move type and is set to start on touch sets it moving;
    // nothing here stops it again.
    if (NakModel* t = GetNakModel(Packet.touchedNak))
        if (t->moveType() != 0 && t->bytes[nakoff::kStartOnTouch] == 1 && !t->bytes[nakoff::kMoving])
            t->bytes[nakoff::kMoving] = 1;
    SweepGuard = 0;
    return false;
}
