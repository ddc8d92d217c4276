// Ray casts, overlaps and sweeps against every shape type, with group masks, shape selections and flags.
#include "physics_fixture.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace phys;
using physics_test::PhysicsTest;

namespace {

// A 2 x 2 m square floor of two triangles at height y, with per-triangle materials 7 and 9.
struct Floor {
    std::vector<Vec3> points;
    // Both triangles are wound so that their normals point up: for triangle 0 the edges (0,0,2)
    // and (2,0,2) have the cross product (0,4,0). Swapping two indices would turn a face over for
    // the rays cast from above.
    std::vector<uint32_t> triangles { 0, 1, 2, 0, 2, 3 };
    std::vector<uint16_t> materials { 7, 9 };
    explicit Floor(float y)
        : points { { -1, y, -1 }, { -1, y, 1 }, { 1, y, 1 }, { 1, y, -1 } }
    { }
    // The description only points into this Floor's vectors, so the Floor has to outlive each use
    // of the result, and the vectors must not be resized in between.
    TriangleMeshDesc desc() const
    {
        TriangleMeshDesc d;
        d.numVertices = uint32_t(points.size());
        d.numTriangles = uint32_t(triangles.size() / 3);
        d.points = points.data();
        d.triangles = triangles.data();
        d.materialIndices = materials.data();
        // The stride is in bytes, the size of one uint16_t entry.
        d.materialIndexStride = 2;
        return d;
    }
};

// A byte stream in memory, the shape of the cooking buffers.
class MemoryStream : public Stream {
public:
    // The typed reads and stores all copy raw bytes in the machine's own order, so a value comes
    // back intact when it is read with the width it was stored with.
    uint8_t readByte() const override
    {
        uint8_t v = 0;
        read(&v, 1);
        return v;
    }
    uint16_t readWord() const override
    {
        uint16_t v = 0;
        read(&v, 2);
        return v;
    }
    uint32_t readDword() const override
    {
        uint32_t v = 0;
        read(&v, 4);
        return v;
    }
    float readFloat() const override
    {
        float v = 0;
        read(&v, 4);
        return v;
    }
    double readDouble() const override
    {
        double v = 0;
        read(&v, 8);
        return v;
    }
    void readBuffer(void* b, uint32_t n) const override { read(b, n); }
    Stream& storeByte(uint8_t v) override { return store(&v, 1); }
    Stream& storeWord(uint16_t v) override { return store(&v, 2); }
    Stream& storeDword(uint32_t v) override { return store(&v, 4); }
    Stream& storeFloat(float v) override { return store(&v, 4); }
    Stream& storeDouble(double v) override { return store(&v, 8); }
    Stream& storeBuffer(const void* b, uint32_t n) override { return store(b, n); }
    // Public so that a test can copy a good stream's contents and then alter or shorten them.
    std::vector<uint8_t> bytes;
    // The read position, mutable because the read functions are const. Storing does not move it,
    // so a stream that was just written is read from its first byte without a rewind.
    mutable size_t pos = 0;

private:
    // The position stops at the end of the data. With 30 bytes and the position at 28, a four-byte
    // read gives two stored bytes and two zeros and leaves the position at 30. The caller gets no
    // sign that data ran out.
    void read(void* out, size_t n) const
    {
        // Past the end reads zeros, like a stream over a short block.
        for (size_t i = 0; i < n; ++i)
            static_cast<uint8_t*>(out)[i] = pos < bytes.size() ? bytes[pos++] : 0;
    }
    // Appends at the end wherever the read position is, and returns the stream so that stores can
    // be chained.
    Stream& store(const void* in, size_t n)
    {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + n);
        return *this;
    }
};

// With the unit direction straight down, the hit distance is the start height minus the height of
// the surface: from 10 to a top at 1.5 it is 8.5.
Ray Down(float x, float z, float y = 10)
{
    return { { x, y, z }, { 0, -1, 0 } };
}

} // namespace

TEST_F(PhysicsTest, ClosestRayHitsEveryShapeTypeWithDistanceAndNormal)
{
    ConvexMeshDesc hull;
    hull.points = { { -0.5f, -0.5f, -0.5f }, { 0.5f, -0.5f, -0.5f }, { -0.5f, 0.5f, -0.5f }, { 0.5f, 0.5f, -0.5f },
        { -0.5f, -0.5f, 0.5f }, { 0.5f, -0.5f, 0.5f }, { -0.5f, 0.5f, 0.5f }, { 0.5f, 0.5f, 0.5f } };
    ConvexMesh* convex = sdk->createConvexMesh(hull);
    ASSERT_NE(convex, nullptr);
    Floor floor(2.0f);
    ASSERT_TRUE(InitCooking(&output));
    MemoryStream cooked;
    // The mesh takes the long way here, cooked into a stream and loaded from it, while later tests
    // build theirs straight from the description. Cooking has to happen between InitCooking and
    // CloseCooking.
    ASSERT_TRUE(CookTriangleMesh(floor.desc(), cooked));
    CloseCooking();
    TriangleMesh* mesh = sdk->createTriangleMesh(cooked);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getNbTriangles(), 2u);

    PlaneShapeDesc plane;
    BoxShapeDesc box;
    // Dimensions are half extents, so this box reaches from -1 to 1 in height and its top is at 1.
    box.dimensions = { 0.5f, 1.0f, 0.5f };
    SphereShapeDesc sphere;
    sphere.radius = 0.5f;
    CapsuleShapeDesc capsule; // along Y: top at 1 + 0.5 above its centre
    capsule.radius = 0.5f;
    capsule.height = 2.0f;
    ConvexShapeDesc convexShape;
    convexShape.meshData = convex;
    TriangleMeshShapeDesc meshShape;
    meshShape.meshData = mesh;
    struct Case {
        const ShapeDesc* shape;
        // The actors stand at least 4 m apart, more than the widest bounded shape, so no ray meets
        // a neighbour. The plane lies under all of them at height 0, which is why every other
        // shape must have its top above 0 to be the closest hit.
        float x; // actor placed at (x, 0, 0), ray straight down from y = 10
        float expectedY; // height of the hit
    };
    const Case cases[] = {
        { &plane, -40, 0.0f },
        { &box, 0, 1.0f },
        { &sphere, 4, 0.5f },
        { &capsule, 8, 1.5f },
        { &convexShape, 12, 0.5f },
        { &meshShape, 16, 2.0f },
    };
    for (const Case& c : cases) {
        ActorDesc desc;
        desc.shapes.push_back(c.shape);
        desc.globalPose.t = { c.x, 0, 0 };
        ASSERT_NE(scene->createActor(desc), nullptr) << int(c.shape->type);
    }
    for (const Case& c : cases) {
        RaycastHit hit;
        // At z = 0 the ray meets the mesh at its centre, exactly on the diagonal shared by the two
        // triangles, so a hit on an edge has to count as well.
        Shape* s = scene->raycastClosestShape(Down(c.x, 0), kAllShapes, hit);
        ASSERT_NE(s, nullptr) << int(c.shape->type);
        EXPECT_EQ(s->getType(), c.shape->type);
        EXPECT_NEAR(hit.distance, 10.0f - c.expectedY, 0.01f) << int(c.shape->type);
        EXPECT_NEAR(hit.worldImpact.y, c.expectedY, 0.01f);
        // Each ray comes down on a flat top or on the highest point of a round one, so the normal
        // is straight up for every shape.
        EXPECT_NEAR(hit.worldNormal.y, 1.0f, 1e-3f);
    }
}

TEST_F(PhysicsTest, MeshRayHitGivesTheFaceAndItsMaterial)
{
    Floor floor(0.0f);
    TriangleMesh* mesh = sdk->createTriangleMesh(floor.desc());
    ASSERT_NE(mesh, nullptr);
    TriangleMeshShapeDesc shape;
    shape.meshData = mesh;
    // Differs from both triangle materials, so a hit that reported the shape's material instead of
    // the triangle's would show up as 3.
    shape.materialIndex = 3;
    ActorDesc desc;
    desc.shapes.push_back(&shape);
    ASSERT_NE(scene->createActor(desc), nullptr);
    struct Case {
        float x, z;
        uint32_t face;
        uint16_t material;
    };
    // Triangle 0 is (-1,-1) (-1,1) (1,1): above the diagonal x = z.
    for (const Case& c : { Case { -0.5f, 0.5f, 0, 7 }, Case { 0.5f, -0.5f, 1, 9 } }) {
        RaycastHit hit;
        // A point with z greater than x lies on triangle 0, the other side on triangle 1: (-0.5,
        // 0.5) gives face 0 with material 7, (0.5, -0.5) gives face 1 with material 9.
        ASSERT_NE(scene->raycastClosestShape(Down(c.x, c.z), kStaticShapes, hit), nullptr);
        EXPECT_EQ(hit.faceID, c.face);
        EXPECT_EQ(hit.materialIndex, c.material);
    }
    // The one shape built from the mesh accounts for the whole count; the pointer held here adds
    // nothing to it.
    EXPECT_EQ(mesh->getReferenceCount(), 1u);
}

TEST_F(PhysicsTest, MeshWithoutTriangleMaterialsHitsWithTheShapesMaterial)
{
    Floor floor(0.0f);
    TriangleMeshDesc plain = floor.desc();
    // Only the material table is dropped. Points and indices still belong to the local floor.
    plain.materialIndices = nullptr;
    TriangleMesh* mesh = sdk->createTriangleMesh(plain);
    ASSERT_NE(mesh, nullptr);
    // 0xFFFF is the answer for a triangle without a material of its own; the hit below must turn
    // it into the shape's material and not pass it on.
    EXPECT_EQ(mesh->getTriangleMaterial(0), 0xFFFF);
    TriangleMeshShapeDesc shape;
    shape.meshData = mesh;
    shape.materialIndex = 3;
    ActorDesc desc;
    desc.shapes.push_back(&shape);
    ASSERT_NE(scene->createActor(desc), nullptr);
    RaycastHit hit;
    ASSERT_NE(scene->raycastClosestShape(Down(0.5f, -0.5f), kStaticShapes, hit), nullptr);
    EXPECT_EQ(hit.faceID, 1u);
    EXPECT_EQ(hit.materialIndex, 3);
}

TEST_F(PhysicsTest, RaySelectionGroupsAndFlagsFilterShapes)
{
    groundPlane(0);
    // The last argument is the collision group, 2 here against the ground's 0. The mask cases
    // below depend on these two numbers.
    Actor* dyn = box({ 0, 1, 0 }, { 0.5f, 0.5f, 0.5f }, 1000.0f, 2);
    Actor* off = box({ 3, 1, 0 }, { 0.5f, 0.5f, 0.5f }, 1000.0f, 2);
    // This box still exists and still belongs to the queries in general; only ray casts go through
    // it, down to the ground at 0.
    off->getShapes()[0]->setFlag(kShapeDisableRaycasting, true);
    struct Case {
        float x;
        ShapesType type;
        // A bit mask in which bit n admits group n, so 1u << 0 lets only the ground through.
        uint32_t groups;
        float expectedY; // -1: no hit
    };
    const Case cases[] = {
        { 0, kAllShapes, 0xFFFFFFFF, 1.5f }, // the box on top of the ground
        { 0, kStaticShapes, 0xFFFFFFFF, 0.0f }, // only the ground
        { 0, kDynamicShapes, 0xFFFFFFFF, 1.5f }, { 0, kAllShapes, 1u << 0, 0.0f }, // the box's group masked out
        { 0, kAllShapes, 1u << 5, -1 }, // nothing in group 5
        { 0, kDynamicShapes, 1u << 0, -1 }, { 3, kAllShapes, 0xFFFFFFFF, 0.0f }, // ray casts pass the flagged box
    };
    for (const Case& c : cases) {
        RaycastHit hit;
        Shape* s = scene->raycastClosestShape(Down(c.x, 0), c.type, hit, c.groups);
        // The yes-or-no cast takes the same filters and has to agree with the closest cast in
        // every case.
        bool any = scene->raycastAnyShape(Down(c.x, 0), c.type, c.groups);
        if (c.expectedY < 0) {
            EXPECT_EQ(s, nullptr);
            EXPECT_FALSE(any);
        } else {
            ASSERT_NE(s, nullptr) << c.x << " " << c.type << " " << c.groups;
            EXPECT_NEAR(hit.worldImpact.y, c.expectedY, 0.02f);
            EXPECT_TRUE(any);
        }
    }
    RaycastHit hit;
    EXPECT_EQ(scene->raycastClosestShape(Down(0, 0), kAllShapes, hit, 0xFFFFFFFF, 5.0f), nullptr); // too short
    // The box's top at 1.5 is 8.5 below the start, so a limit of 9 reaches it where the limit of 5
    // above did not.
    EXPECT_EQ(dyn->getShapes()[0], scene->raycastClosestShape(Down(0, 0), kAllShapes, hit, 0xFFFFFFFF, 9.0f));
    // A direction with a NaN in it must end as a miss, not as a hit with meaningless numbers.
    EXPECT_EQ(scene->raycastClosestShape({ { 0, 10, 0 }, { NAN, -1, 0 } }, kAllShapes, hit), nullptr);
}

TEST_F(PhysicsTest, ShapesOutOfSceneQueriesAreSeenByNoQuery)
{
    // A controller whose collision is off flags its shape out of the queries; so can the game.
    Actor* a = box({ 0, 0.5f, 0 }, { 0.5f, 0.5f, 0.5f });
    Shape* s = a->getShapes()[0];
    // The visible pass comes first and shows that each query below does find the box, so the empty
    // results of the second pass can only come from the flag.
    for (bool hidden : { false, true }) {
        SCOPED_TRACE(hidden);
        s->setFlag(kShapeDisableSceneQueries, hidden);
        RaycastHit hit;
        EXPECT_EQ(scene->raycastClosestShape(Down(0, 0), kAllShapes, hit) != nullptr, !hidden);
        EXPECT_EQ(scene->raycastAnyShape(Down(0, 0), kAllShapes), !hidden);
        Shape* found[4] = {};
        EXPECT_EQ(scene->overlapSphereShapes({ { 0, 0.5f, 0 }, 0.2f }, kAllShapes, 4, found), hidden ? 0u : 1u);
        EXPECT_EQ(scene->checkOverlapOBB({ { 0, 0.5f, 0 }, { 0.1f, 0.1f, 0.1f }, Mat33() }, kAllShapes), !hidden);
        SweepQueryHit hits[4];
        // A capsule whose two end points coincide is a sphere. This one moves from x = -3 to 3,
        // right through the box.
        Capsule probe { { { -3, 0.5f, 0 }, { -3, 0.5f, 0 } }, 0.2f };
        EXPECT_EQ(scene->linearCapsuleSweep(probe, { 6, 0, 0 }, kSweepDynamics | kSweepAllHits, nullptr, 4, hits),
            hidden ? 0u : 1u);
    }
}

TEST_F(PhysicsTest, RaycastAllReportsEveryHitNearestFirst)
{
    groundPlane();
    box({ 0, 1, 0 }, { 0.5f, 0.5f, 0.5f });
    box({ 0, 3, 0 }, { 0.5f, 0.5f, 0.5f });
    struct Collect : UserRaycastReport {
        std::vector<float> d;
        bool onHit(const RaycastHit& h) override
        {
            // Keeps the distances in the order of the calls, which is what the checks for nearest
            // first rely on.
            d.push_back(h.distance);
            // Returning true asks for the next hit, so all three are delivered.
            return true;
        }
    } collect;
    EXPECT_EQ(scene->raycastAllShapes(Down(0, 0), collect, kAllShapes), 3u);
    ASSERT_EQ(collect.d.size(), 3u);
    // The tops are at 3.5, 1.5 and 0, so from a height of 10 the distances are 6.5, 8.5 and 10.
    EXPECT_NEAR(collect.d[0], 6.5f, 0.02f);
    EXPECT_NEAR(collect.d[1], 8.5f, 0.02f);
    EXPECT_NEAR(collect.d[2], 10.0f, 0.02f);
}

TEST_F(PhysicsTest, OverlapsFindTheShapesInsideTheVolume)
{
    groundPlane(0);
    Actor* a = box({ 0, 0.5f, 0 }, { 0.5f, 0.5f, 0.5f }, 1000, 2);
    Actor* b = box({ 3, 0.5f, 0 }, { 0.5f, 0.5f, 0.5f }, 1000, 3);
    Shape* found[8] = {};
    EXPECT_EQ(scene->overlapSphereShapes({ { 0, 0.5f, 0 }, 0.2f }, kDynamicShapes, 8, found), 1u);
    EXPECT_EQ(found[0], a->getShapes()[0]);
    // The centre at x = 1.5 is 1 m from the near face of either box, so a radius of 2 meets both.
    // It also reaches below height 0, which adds the ground as a third shape once static shapes
    // are asked for.
    EXPECT_EQ(scene->overlapSphereShapes({ { 1.5f, 0.5f, 0 }, 2.0f }, kDynamicShapes, 8, found), 2u);
    EXPECT_EQ(scene->overlapSphereShapes({ { 1.5f, 0.5f, 0 }, 2.0f }, kAllShapes, 8, found), 3u);
    EXPECT_EQ(scene->overlapSphereShapes({ { 1.5f, 0.5f, 0 }, 2.0f }, kDynamicShapes, 8, found, 1u << 3), 1u);
    // Each query fills the array from the start again, so the first entry is now b and no longer
    // a.
    EXPECT_EQ(found[0], b->getShapes()[0]);
    EXPECT_EQ(
        scene->overlapSphereShapes({ { 1.5f, 0.5f, 0 }, 2.0f }, kAllShapes, 1, found), 3u); // count beyond the array
    Box obb { { 3, 0.5f, 0 }, { 0.1f, 0.1f, 0.1f }, Mat33::rotY(0.7f) };
    EXPECT_EQ(scene->overlapOBBShapes(obb, kDynamicShapes, 8, found), 1u);
    EXPECT_TRUE(scene->checkOverlapOBB(obb, kDynamicShapes));
    // The lowest point is at 3 - 0.3 = 2.7, well above the box tops at 1.
    Capsule cap { { { -1, 3, 0 }, { 4, 3, 0 } }, 0.3f };
    EXPECT_FALSE(scene->checkOverlapCapsule(cap, kAllShapes));
    cap.segment = { { -1, 1, 0 }, { 4, 1, 0 } };
    // Lowered to y = 1 the capsule reaches down to 0.7: into both boxes but not to the ground,
    // hence 2 and not 3 with all shapes asked for.
    EXPECT_EQ(scene->overlapCapsuleShapes(cap, kAllShapes, 8, found), 2u);
    EXPECT_FALSE(scene->checkOverlapSphere({ { 10, 5, 10 }, 1.0f }));
}

TEST_F(PhysicsTest, SweepsReportHitsAlongTheMotion)
{
    groundPlane(0);
    Actor* a = box({ 2, 0.5f, 0 }, { 0.5f, 0.5f, 0.5f }, 1000, 2);
    Actor* b = box({ 5, 0.5f, 0 }, { 0.5f, 0.5f, 0.5f }, 1000, 4);
    SweepQueryHit hits[8];
    Capsule probe { { { 0, 0.5f, 0 }, { 0, 0.5f, 0 } }, 0.15f };
    uint32_t n = scene->linearCapsuleSweep(probe, { 10, 0, 0 }, kSweepDynamics | kSweepAllHits, nullptr, 8, hits);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(hits[0].hitShape, a->getShapes()[0]);
    // t is the fraction of the motion, not a length. The face of a is at x = 1.5 and the probe's
    // front runs 0.15 ahead of its centre, so contact comes after 1.35 of 10 m, at t = 0.135.
    EXPECT_NEAR(hits[0].t, (1.5f - 0.15f) / 10.0f, 0.01f);
    // The normal points back against the motion, out of the face that was hit.
    EXPECT_NEAR(hits[0].normal.x, -1.0f, 0.01f);
    EXPECT_EQ(hits[1].hitShape, b->getShapes()[0]);
    // Nearest only; group mask without a's group.
    EXPECT_EQ(scene->linearCapsuleSweep(probe, { 10, 0, 0 }, kSweepDynamics, nullptr, 8, hits), 1u);
    EXPECT_EQ(
        scene->linearCapsuleSweep(probe, { 10, 0, 0 }, kSweepDynamics | kSweepAllHits, nullptr, 8, hits, 1u << 4), 1u);
    EXPECT_EQ(hits[0].hitShape, b->getShapes()[0]);
    // The actor sweep skips the actor's own shapes.
    n = a->linearSweep({ 10, 0, 0 }, kSweepDynamics | kSweepStatics | kSweepAllHits, nullptr, 8, hits);
    bool hitB = false;
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_NE(&hits[i].hitShape->getActor(), a);
        hitB |= hits[i].hitShape == b->getShapes()[0];
    }
    EXPECT_TRUE(hitB);
}

TEST_F(PhysicsTest, DamagedCookedDataIsRefused)
{
    Floor floor(0);
    InitCooking(&output);
    MemoryStream good;
    ASSERT_TRUE(CookTriangleMesh(floor.desc(), good));
    CloseCooking();
    struct Case {
        const char* what;
        // 24 + 4 * 12 steps over 24 leading bytes and the floor's four points of three floats
        // each, to the first index. The value 0x40 makes that index 64, while only 0 to 3 exist.
        size_t offset; // byte to change
        uint8_t value;
        // Cutting at 30 bytes ends the data inside the points. The stream then hands out zeros for
        // the rest, so the loader has to refuse on the values it reads and cannot count on a
        // failed read.
        size_t truncate; // 0: keep all
    };
    const Case cases[] = {
        { "wrong magic", 0, 0x00, 0 },
        { "huge vertex count", 15, 0x7F, 0 },
        { "index out of range", 24 + 4 * 12, 0x40, 0 },
        { "truncated", 0, 0, 30 },
    };
    for (const Case& c : cases) {
        MemoryStream bad;
        // Only the bytes are copied. The new stream's position starts at 0, and the good data
        // stays untouched for the next case.
        bad.bytes = good.bytes;
        if (c.truncate)
            bad.bytes.resize(c.truncate);
        else
            bad.bytes[c.offset] = c.value;
        // Cleared for each case, so that an error left by an earlier one cannot pass for this
        // one's.
        output.errors.clear();
        EXPECT_EQ(sdk->createTriangleMesh(bad), nullptr) << c.what;
        EXPECT_FALSE(output.errors.empty()) << c.what;
    }
    // A refused mesh must not stay behind in the SDK's count.
    EXPECT_EQ(sdk->getNbTriangleMeshes(), 0u);
}

TEST_F(PhysicsTest, InvalidDescriptorsAreRefusedWithAnError)
{
    BoxShapeDesc badBox;
    badBox.dimensions = { -1, 1, 1 };
    BoxShapeDesc goodBox;
    PlaneShapeDesc plane;
    BodyDesc body;
    ActorDesc desc;
    struct Case {
        const char* what;
        std::vector<const ShapeDesc*> shapes;
        // With a body the actor is dynamic, with null it is static. The same goodBox or plane
        // shape is refused here only because of the body it is paired with.
        const BodyDesc* body;
        float density;
    };
    const Case cases[] = {
        { "negative box", { &badBox }, nullptr, 0 },
        { "dynamic without mass or density", { &goodBox }, &body, 0 },
        { "dynamic plane", { &plane }, &body, 1 },
        { "null shape", { nullptr }, nullptr, 0 },
    };
    for (const Case& c : cases) {
        desc.shapes = c.shapes;
        desc.body = c.body;
        desc.density = c.density;
        output.errors.clear();
        EXPECT_EQ(scene->createActor(desc), nullptr) << c.what;
        EXPECT_FALSE(output.errors.empty()) << c.what;
    }
    // Every refusal has to leave the scene as it was, with no half-made actor in it.
    EXPECT_EQ(scene->getNbActors(), 0u);
    badBox.group = 40;
    EXPECT_FALSE(badBox.isValid());
    TriangleMeshDesc mesh;
    EXPECT_EQ(sdk->createTriangleMesh(mesh), nullptr);
    std::vector<Vec3> pts { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 0, 1 } };
    // One triangle over three points, whose valid indices are 0 to 2.
    std::vector<uint32_t> tris { 0, 1, 5 };
    mesh.numVertices = 3;
    mesh.numTriangles = 1;
    mesh.points = pts.data();
    mesh.triangles = tris.data();
    EXPECT_EQ(sdk->createTriangleMesh(mesh), nullptr); // index 5 of 3 points
    EXPECT_EQ(CreatePhysicsSdk(0x02080000, &output), nullptr);
}

TEST_F(PhysicsTest, RaysStartingJustOutsideAShapeHitIt)
{
    // A bullet fired with the muzzle against a wall: the origin lies millimetres from the face.
    BoxShapeDesc boxShape;
    boxShape.dimensions = { 0.5f, 0.5f, 0.5f };
    SphereShapeDesc sphereShape;
    sphereShape.radius = 0.5f;
    CapsuleShapeDesc capsuleShape; // along Y, 1.5 from its centre to the top
    capsuleShape.radius = 0.5f;
    capsuleShape.height = 2.0f;
    struct Case {
        const ShapeDesc* shape;
        Vec3 faceDown; // a point on the top face
        // All three points lie where the surface faces straight along -x. The capsule's is at
        // height 0.4, on the straight part that runs from -1 to 1, so its distance to a ray along
        // x is the gap itself.
        Vec3 faceSide; // a point on the face towards -x
    };
    for (const Case& c : { Case { &boxShape, { 0.1f, 0.5f, 0.2f }, { -0.5f, 0.3f, 0.2f } },
             Case { &sphereShape, { 0, 0.5f, 0 }, { -0.5f, 0, 0 } },
             Case { &capsuleShape, { 0, 1.5f, 0 }, { -0.5f, 0.4f, 0 } } }) {
        // Each shape gets a scene of its own, because all of them sit at the origin and would
        // cover one another.
        freshScene();
        ActorDesc desc;
        desc.shapes.push_back(c.shape);
        ASSERT_NE(scene->createActor(desc), nullptr);
        // Gaps from half a millimetre to five centimetres, to cover starts that almost touch the
        // face as well as plainly separate ones.
        for (float gap : { 0.0005f, 0.002f, 0.01f, 0.05f }) {
            SCOPED_TRACE(testing::Message() << "shape " << int(c.shape->type) << " gap " << gap);
            RaycastHit hit;
            ASSERT_NE(
                scene->raycastClosestShape({ c.faceDown + Vec3(0, gap, 0), { 0, -1, 0 } }, kAllShapes, hit), nullptr);
            EXPECT_NEAR(hit.distance, gap, 0.001f);
            EXPECT_NEAR(hit.worldNormal.y, 1.0f, 0.01f);
            ASSERT_NE(
                scene->raycastClosestShape({ c.faceSide - Vec3(gap, 0, 0), { 1, 0, 0 } }, kAllShapes, hit), nullptr);
            EXPECT_NEAR(hit.distance, gap, 0.001f);
            EXPECT_TRUE(scene->raycastAnyShape({ c.faceSide - Vec3(gap, 0, 0), { 1, 0, 0 } }, kAllShapes));
        }
    }
}

TEST_F(PhysicsTest, SweepsAlongAMeshFloorStillMeetItsWall)
{
    // Floor (faces 0, 1) and a wall across x = 2 (faces 2, 3) in one mesh, as in a level.
    std::vector<Vec3> points { { -1, 0, -1 }, { -1, 0, 1 }, { 3, 0, 1 }, { 3, 0, -1 }, { 2, 0, -1 }, { 2, 0, 1 },
        { 2, 2, 1 }, { 2, 2, -1 } };
    // The wall's triangles are wound to face -x, towards the coming sphere: the edges (0,0,2) and
    // (0,2,2) give (-4,0,0). The floor goes on to x = 3, so the sphere is still over it when it
    // meets the wall.
    std::vector<uint32_t> triangles { 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7 };
    TriangleMeshDesc mesh;
    mesh.numVertices = uint32_t(points.size());
    mesh.numTriangles = 4;
    mesh.points = points.data();
    mesh.triangles = triangles.data();
    TriangleMeshShapeDesc shape;
    shape.meshData = sdk->createTriangleMesh(mesh);
    ASSERT_NE(shape.meshData, nullptr);
    ActorDesc desc;
    desc.shapes.push_back(&shape);
    ASSERT_NE(scene->createActor(desc), nullptr);
    // A sphere resting on or grazing the floor, moving towards the wall.
    for (float y : { 0.3f, 0.299f, 0.29f }) {
        SCOPED_TRACE(y);
        SweepQueryHit hits[8];
        // With radius 0.3 the three heights touch the floor exactly, sink in by 1 mm and sink in
        // by 1 cm. The contact with the floor at the start must not end the sweep or hide the
        // wall.
        Capsule probe { { { 0, y, 0 }, { 0, y, 0 } }, 0.3f };
        uint32_t n = scene->linearCapsuleSweep(probe, { 4, 0, 0 }, kSweepStatics | kSweepAllHits, nullptr, 8, hits);
        // Floor faces may be reported too, in any number, so the wall is picked out by its face
        // numbers and not by its place in the array.
        const SweepQueryHit* wall = nullptr;
        for (uint32_t i = 0; i < n; ++i)
            if (hits[i].faceID == 2 || hits[i].faceID == 3)
                wall = &hits[i];
        ASSERT_NE(wall, nullptr);
        // The centre stops one radius before x = 2, so after 1.7 of 4 m, at t = 0.425.
        EXPECT_NEAR(wall->t, (2.0f - 0.3f) / 4.0f, 0.005f);
        EXPECT_NEAR(wall->normal.x, -1.0f, 0.01f);
    }
}

TEST_F(PhysicsTest, MeshRaysEndingExactlyOnAFaceHitIt)
{
    // A projectile's flight is cast step by step: a step that ends on a wall's face must not pass it (the next,
    // starting on it, would not meet it either). A ray leaving the face it starts on, as a mine's beam leaves
    // its wall, does not hit that face.
    Floor floor(0.0f);
    TriangleMesh* mesh = sdk->createTriangleMesh(floor.desc());
    ASSERT_NE(mesh, nullptr);
    TriangleMeshShapeDesc shape;
    shape.meshData = mesh;
    ActorDesc desc;
    desc.shapes.push_back(&shape);
    ASSERT_NE(scene->createActor(desc), nullptr);
    struct Case {
        // up is the y direction of the ray: -1 casts down onto the floor, 1 casts away from it. A
        // cast from 1 m over exactly 1 m must hit, one over 0.999 m stops a millimetre short and
        // must miss.
        float height, up, length;
        bool hits;
    };
    for (const Case& c : { Case { 1.0f, -1.0f, 1.0f, true }, Case { 1.0f, -1.0f, 0.999f, false },
             Case { 1.0f, -1.0f, 1.001f, true }, Case { 0.0f, 1.0f, 1.0f, false } }) {
        SCOPED_TRACE(testing::Message() << "from " << c.height << " over " << c.length);
        // The point (0.3, -0.2) lies inside triangle 1, away from the diagonal and the borders, so
        // that only the length of the ray decides the result.
        const Ray ray { { 0.3f, c.height, -0.2f }, { 0, c.up, 0 } };
        RaycastHit hit;
        EXPECT_EQ(scene->raycastClosestShape(ray, kStaticShapes, hit, 0xFFFFFFFFu, c.length) != nullptr, c.hits);
        if (c.hits)
            EXPECT_NEAR(hit.distance, 1.0f, 1e-4f);
        EXPECT_EQ(scene->raycastAnyShape(ray, kStaticShapes, 0xFFFFFFFFu, c.length), c.hits);
    }
}

TEST_F(PhysicsTest, RaysFromASecondThreadMeetActorsThatComeAndGoWhileTheSceneSteps)
{
    // The game steps the scene and releases actors on its worker thread while the main thread casts rays and
    // sweeps into it. A ray that met an actor being released would read freed memory (the sanitized run
    // reports it); every hit found must be a whole one.
    groundPlane();
    // Both threads use these, so they are atomic. The scene itself is used from both without a
    // lock in this test.
    std::atomic<bool> done { false };
    std::atomic<int> bad { 0 }, casts { 0 };
    // The lambda holds references to the locals, so the thread must be joined before they go.
    // Avoid ASSERT macros up to the join: their early return would destroy a running std::thread,
    // which terminates the program.
    std::thread caster([&] {
        while (!done) {
            RaycastHit hit;
            const Ray ray { { 0.0f, 5.0f, 0.0f }, { 0, -1, 0 } };
            Shape* shape = scene->raycastClosestShape(ray, kAllShapes, hit, 0xFFFFFFFFu, 10.0f);
            // The ground is 5 m below the start, so a longer distance, a NaN or a hit naming
            // another shape than the returned one means a torn result. Writing the range test as a
            // negation is what catches the NaN.
            if (shape && (!(hit.distance >= 0.0f && hit.distance <= 5.0f) || hit.shape != shape))
                ++bad;
            Shape* found[8] = {};
            // The result is not checked; the call is here to make the query visit the shapes while
            // they are being released.
            scene->overlapSphereShapes(Sphere { { 0, 0.5f, 0 }, 1.0f }, kAllShapes, 8, found, 0xFFFFFFFFu);
            ++casts;
        }
    });
    while (casts == 0) // the caster is under way before the actors start to come and go
        std::this_thread::yield();
    for (int round = 0; round < 200; ++round) {
        std::vector<Actor*> boxes;
        // The boxes climb from 0.5 to 4.5 and shift by 0.1 each. The highest top is 4.75, under
        // the ray's start at 5, and the ray at x = 0 meets the lower three as they are placed.
        for (int i = 0; i < 5; ++i)
            boxes.push_back(box({ 0.1f * float(i), 0.5f + float(i), 0 }, { 0.25f, 0.25f, 0.25f }));
        step();
        for (Actor* b : boxes)
            scene->releaseActor(*b);
    }
    // Has to be set before the join, since the caster loops until it sees it.
    done = true;
    caster.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(casts, 0);
}
