// Ground and line queries and the legacy collide-and-slide against a known room: a floor of 1000 x 1000, a wall
// at x = 1000 facing the room and a step 150 high from z = 700 on.
#include "core/math_helpers.h"
#include "core/text_tables.h"
#include "map_fixture.h"
#include "map_writer.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "world/ground_queries.h"
#include "world/legacy_collision.h"
#include "world/map_reader.h"
#include "world/nak_model_table.h"
#include "world/nak_motion.h"
#include "world/pvolumes.h"
#include "world/scene_tables.h"
#include "world/terrain.h"

#include <cmath>

namespace {

using gfx::Vector3;

// Corners in strip order as seen from the front, stored with corners 1 and 2 swapped so that
// (c1 - c2) x (c0 - c2) is the face normal.
void AddQuad(mapfile::Object& o, const float strip[4][3], float nx, float ny, float nz)
{
    const float* c[4] = { strip[0], strip[2], strip[1], strip[3] };
    mapfile::Polygon p;
    p.firstVertex = uint16_t(o.positions.size());
    p.flags = 0x1;
    p.normal[0] = nx;
    p.normal[1] = ny;
    p.normal[2] = nz;
    for (int k = 0; k < 4; ++k) {
        o.positions.push_back({ c[k][0], c[k][1], c[k][2] });
        o.coords.push_back({ 0, 0, 0, 0 });
        for (int a = 0; a < 3; ++a) {
            o.boxMin[a] = std::min(o.boxMin[a], c[k][a]);
            o.boxMax[a] = std::max(o.boxMax[a], c[k][a]);
        }
    }
    o.polygons.push_back(p);
}

mapfile::MapFile Room()
{
    mapfile::Object o;
    for (int a = 0; a < 3; ++a) {
        o.boxMin[a] = 1e30f;
        o.boxMax[a] = -1e30f;
    }
    const float floorQuad[4][3] = { { 0, 0, 0 }, { 0, 0, 1000 }, { 1000, 0, 0 }, { 1000, 0, 1000 } };
    AddQuad(o, floorQuad, 0, 1, 0);
    const float wall[4][3] = { { 1000, 300, 1000 }, { 1000, 300, 0 }, { 1000, 0, 1000 }, { 1000, 0, 0 } };
    AddQuad(o, wall, -1, 0, 0);
    const float riser[4][3] = { { 0, 150, 700 }, { 1000, 150, 700 }, { 0, 0, 700 }, { 1000, 0, 700 } };
    AddQuad(o, riser, 0, 0, -1);
    const float tread[4][3] = { { 0, 150, 700 }, { 0, 150, 1000 }, { 1000, 150, 700 }, { 1000, 150, 1000 } };
    AddQuad(o, tread, 0, 1, 0);
    mapfile::MapFile map;
    map.objects.push_back(o);
    map.boxMax[0] = 1000;
    map.boxMax[1] = 300;
    map.boxMax[2] = 1000;
    map.materials = { mapfile::MakeMaterial("tex/room.bmp", false) };
    return map;
}

// A person-sized body: 60 wide, 180 high, standing at its position.
SweepBody Body(Vector3 position, Vector3 motion)
{
    SweepBody b;
    b.boxMin = Vector3(-30, 0, -30);
    b.boxMax = Vector3(30, 180, 30);
    b.position = position;
    b.motion = motion;
    return b;
}

class CollisionTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        Write("maps/room.map", mapfile::WriteMap(Room()));
        ASSERT_TRUE(Load("maps/room.map"));
        m_keptMeshes[0] = Meshes[950];
        m_keptMeshes[1] = Meshes[951];
    }
    void TearDown() override
    {
        // Tests borrow these two mesh slots for meshes of their own: what an earlier test of the same process
        // loaded there goes back (dropped, it would leak).
        Meshes[950] = m_keptMeshes[0];
        Meshes[951] = m_keptMeshes[1];
        MapFixture::TearDown();
    }
    Mesh* m_keptMeshes[2] = {};
};

} // namespace

TEST_F(CollisionTest, PlaceOnTerrainFindsTheFloorBelowWithinItsReach)
{
    struct Case {
        Vector3 point;
        bool found;
        float y;
    } cases[] = {
        { { 500, 50, 300 }, true, 0 },
        { { 500, 400, 800 }, true, 150 }, // the step's tread lies nearer than the floor below it
        { { 500, -99, 300 }, true, 0 }, // the search starts 100 above the point
        { { 500, -101, 300 }, false, 0 }, { { 1500, 50, 300 }, false, 0 }, // beside the room
    };
    for (const Case& c : cases) {
        Vector3 out(7, 7, 7);
        EXPECT_EQ(PlaceOnTerrain(c.point, &out), c.found) << c.point.y;
        if (c.found) {
            EXPECT_FLOAT_EQ(out.y, c.y) << c.point.y;
            EXPECT_FLOAT_EQ(out.x, c.point.x);
        } else {
            EXPECT_EQ(out.x, 7.0f); // untouched
        }
    }
}

TEST_F(CollisionTest, SegmentsAgainstTheMapPolygons)
{
    struct Case {
        const char* what;
        Vector3 from, to;
        bool bothSides, blocked;
    } cases[] = {
        { "through the wall from the room", { 500, 100, 300 }, { 1500, 100, 300 }, false, true },
        { "through the wall from behind", { 1500, 100, 300 }, { 500, 100, 300 }, false, false },
        { "from behind, both sides", { 1500, 100, 300 }, { 500, 100, 300 }, true, true },
        { "stopping short of the wall", { 500, 100, 300 }, { 990, 100, 300 }, false, false },
        { "in the wall's plane", { 1000, 200, 100 }, { 1000, 200, 900 }, true, false },
        { "above the step", { 500, 200, 500 }, { 500, 200, 900 }, false, false },
        { "into the step", { 500, 100, 500 }, { 500, 100, 900 }, false, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSegmentBlockedByMap(c.from, c.to, c.bothSides), c.blocked) << c.what;
    ASSERT_TRUE(IsSegmentBlockedByMap({ 500, 100, 300 }, { 1500, 100, 300 }, false));
    EXPECT_EQ(LastSegmentHitPolygon, 1);
    EXPECT_EQ(LastSegmentHitNormal.x, -1.0f);
    // Zero-length physics queries return before asking the physics scene.
    EXPECT_FALSE(IsLineBlocked({ 1, 2, 3 }, { 1, 2, 3 }, 135));
    EXPECT_FALSE(RaycastBetween({ 1, 2, 3 }, { 1, 2, 3 }, nullptr, 135, nullptr, nullptr, nullptr));
}

TEST_F(CollisionTest, WallsStopAndSlideAndFastMovesDoNotTunnel)
{
    // Straight into the wall: no move, stuck, collided.
    SweepBody b = Body({ 900, 2, 300 }, { 100, 0, 0 });
    EXPECT_FALSE(SweepBoxAgainstMap(&b, 0, 0, -1));
    EXPECT_NEAR(b.position.x, 900.0f, 1.0f);
    EXPECT_EQ(b.collided, 1);
    EXPECT_EQ(b.previousPosition.x, 900.0f);
    // At an angle: the step does not close in on the wall, but the whole part along it is kept.
    b = Body({ 900, 2, 300 }, { 100, 0, 100 });
    SweepBoxAgainstMap(&b, 0, 0, -1);
    EXPECT_NEAR(b.position.x, 900.0f, 0.01f);
    EXPECT_NEAR(b.position.z, 400.0f, 0.01f);
    // Far faster than the body's size: still stopped by the wall.
    for (float speed : { 500.0f, 5000.0f, 50000.0f }) {
        b = Body({ 500, 2, 300 }, { speed, 0, 0 });
        SweepBoxAgainstMap(&b, 0, 0, -1);
        EXPECT_LE(b.position.x, 970.0f) << speed;
        EXPECT_GE(b.position.x, 499.0f) << speed; // a step never moves up to the contact
    }
    // A step higher than the body's half height stops it.
    b = Body({ 500, 2, 600 }, { 0, 0, 100 });
    SweepBoxAgainstMap(&b, 0, 0, -1);
    EXPECT_LE(b.position.z, 670.0f);
    EXPECT_NEAR(b.position.y, 2.0f, 1.0f);
    // Moving freely inside the room.
    b = Body({ 500, 2, 300 }, { -100, 0, 50 });
    SweepBoxAgainstMap(&b, 0, 0, -1);
    EXPECT_FLOAT_EQ(b.position.x, 400.0f);
    EXPECT_FLOAT_EQ(b.position.z, 350.0f);
    EXPECT_EQ(b.collided, 0);
}

TEST_F(CollisionTest, LandingProbesAndZeroMotion)
{
    // A falling body lands: collided, vertical velocity -0.5, not below the floor.
    SweepBody b = Body({ 500, 20, 300 }, { 0, -30, 0 });
    b.velocity = Vector3(6, -5, 8);
    EXPECT_FALSE(SweepBoxAgainstMap(&b, 0, 0, -1));
    EXPECT_EQ(b.collided, 1);
    EXPECT_FLOAT_EQ(b.velocity.y, -0.5f);
    EXPECT_GE(b.position.y, 0.0f);
    // Ground contact takes 3 x the frame factor off the horizontal speed of 10.
    EXPECT_NEAR(std::sqrt(b.velocity.x * b.velocity.x + b.velocity.z * b.velocity.z), 7.0f, 1e-4f);
    EXPECT_EQ(b.touchedNak, -1);

    // Zero motion without a probe flag: false at once, only the collided flag cleared.
    b = Body({ 500, 2, 300 }, { 0, 0, 0 });
    b.collided = 1;
    b.velocity = Vector3(0, -3, 0);
    EXPECT_FALSE(SweepBoxAgainstMap(&b, 0, 0, -1));
    EXPECT_EQ(b.collided, 0);
    EXPECT_EQ(b.velocity.y, -3.0f);

    // A single-step probe reports whether anything was hit; floors do not count for it.
    b = Body({ 900, 2, 300 }, { 100, 0, 0 });
    EXPECT_TRUE(SweepBoxAgainstMap(&b, kSweepSingleStep, 0, -1));
    b = Body({ 500, 2, 300 }, { 10, 0, 0 });
    EXPECT_FALSE(SweepBoxAgainstMap(&b, kSweepSingleStep, 0, -1));
    // Skipping the map lets the body pass the wall.
    b = Body({ 900, 2, 300 }, { 200, 0, 0 });
    SweepBoxAgainstMap(&b, kSweepSkipMap, 0, -1);
    EXPECT_FLOAT_EQ(b.position.x, 1100.0f);

    // The contact list collects the contact point.
    gfx::Vector3 points[15];
    uint8_t pointFlags[15] = {};
    int32_t count = 99;
    b = Body({ 900, 2, 300 }, { 100, 0, 0 });
    b.contacts = points;
    b.contactFlags = pointFlags;
    b.contactCount = &count;
    SweepBoxAgainstMap(&b, 0, 0, -1);
    ASSERT_GE(count, 1);
    EXPECT_NEAR(points[0].x, 1000.0f, 0.5f);
}

TEST(GroundGeometry, PrimitivesAndTies)
{
    const Vector3 tri[3] = { { 0, 0, 0 }, { 10, 0, 0 }, { 0, 0, 10 } };
    Vector3 out;
    // (5, 0, -5) is nearest to edge 0-1; (-5, 0, -5) is equally near corner 0 of edges 0-1 and 2-0.
    ClosestPointOnTriangleEdges(&out, tri, { 5, 0, -5 });
    EXPECT_EQ(out.x, 5.0f);
    EXPECT_EQ(out.z, 0.0f);
    const Vector3 quad[4] = { { 0, 0, 0 }, { 10, 0, 0 }, { 0, 0, 10 }, { 10, 0, 10 } };
    ClosestPointOnQuadEdges(&out, quad, { 15, 0, 5 }); // edge 1-3
    EXPECT_EQ(out.x, 10.0f);
    EXPECT_EQ(out.z, 5.0f);
    ClosestPointOnSegment(&out, { 0, 0, 0 }, { 10, 0, 0 }, { -5, 3, 0 });
    EXPECT_EQ(out.x, 0.0f);
    ClosestPointOnSegment(&out, { 0, 0, 0 }, { 10, 0, 0 }, { 15, 3, 0 });
    EXPECT_EQ(out.x, 10.0f);
    ClosestPointOnLine(&out, { 0, 0, 0 }, { 10, 0, 0 }, { 15, 3, 0 });
    EXPECT_EQ(out.x, 15.0f);
    EXPECT_FLOAT_EQ(RaySphereDistance({ 0, 0, 0 }, { 1, 0, 0 }, { 10, 0, 0 }, 2), 8.0f);
    EXPECT_EQ(RaySphereDistance({ 0, 0, 0 }, { 1, 0, 0 }, { 10, 5, 0 }, 2), -1.0f);
    EXPECT_FLOAT_EQ(RayPlaneDistance({ 0, 5, 0 }, { 0, -1, 0 }, { 0, 0, 0 }, { 0, 1, 0 }), 5.0f);
    EXPECT_FLOAT_EQ(SetVectorLength({ 3, 4, 0 }, 10).x, 6.0f);
    EXPECT_TRUE(RayHitsTriangle({ 2, 0, 2 }, tri, { 0, -1, 0 }));
    EXPECT_FALSE(RayHitsTriangle({ 8, 0, 8 }, tri, { 0, -1, 0 }));
    EXPECT_TRUE(IsInsideSquaredRadius({ 3, 4, 0 }, 20, { 0, 0, 0 }, 5));
    EXPECT_FALSE(IsInsideSquaredRadius({ 3, 4, 0 }, 20, { 0, 0, 0 }, 4.99f));
    RaySegment s;
    InitRaySegment(&s, { 0, 0, 0 }, { 0, -6, 8 });
    EXPECT_FLOAT_EQ(s.length, 10.0f);
    EXPECT_FLOAT_EQ(s.midpoint.y, -3.0f);
    EXPECT_FLOAT_EQ(s.absHalf.y, 3.0f);
}

// A spawn point is taken by the first other active person within 70 units (the hero: within his box's half
// width), whichever height apart they are within that reach; persons switched off or left out do not count.
TEST(GroundGeometry, TouchingPersonsNearASpawnPoint)
{
    ResetPersonTables();
    for (int i = 0; i < 3; ++i) {
        Person* p = AllocPerson(i);
        ASSERT_NE(p, nullptr);
        p->enabled = p->draw = p->inUse = 1;
        p->position = vector3(1000.0f * float(i), 0, 0);
    }
    PersonCount = 3;
    MainHeroIndex = 2;
    GetHeroSweepBody()->boxMax = Vector3(20, 180, 20);
    struct Case {
        Vector3 at;
        int32_t touching;
    } const cases[] = {
        { { 0, 0, 0 }, 0 }, // person 0 stands there
        { { 69.9f, 0, 0 }, 0 },
        { { 70, 0, 0 }, -1 },
        { { 0, 69.9f, 0 }, 0 },
        { { 2019.9f, 0, 0 }, 2 },
        { { 2020, 0, 0 }, -1 },
        { { 1500, 0, 0 }, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindTouchingPerson(1, c.at), c.touching) << c.at.x << " " << c.at.y;
    EXPECT_EQ(FindTouchingPerson(0, { 0, 0, 0 }), -1) << "a person does not take his own spot";
    for (uint8_t Person::*off : { &Person::enabled, &Person::draw, &Person::inUse }) {
        GetPerson(0)->*off = 0;
        EXPECT_EQ(FindTouchingPerson(1, { 0, 0, 0 }), -1);
        GetPerson(0)->*off = 1;
    }
    GetPerson(0)->excluded = 1;
    EXPECT_EQ(FindTouchingPerson(1, { 0, 0, 0 }), -1);
    ReleasePersons();
    ResetPersonTables();
    MainHeroIndex = -1;
}

TEST_F(CollisionTest, NakModelBoxesBlockAndAreKnocked)
{
    // One crate of 100 x 100 x 100 at (500, 0, 500), its box placed by the collision geometry transform.
    std::vector<uint8_t> section(8 + kNakModelRecordSize, 0);
    const uint32_t count = 1, size = kNakModelRecordSize;
    std::memcpy(section.data(), &count, 4);
    std::memcpy(section.data() + 4, &size, 4);
    section[8] = 1; // active
    section[9] = 1; // shown
    MapReader reader(section.data(), uint32_t(section.size()));
    ASSERT_TRUE(LoadNakModels(reader));
    NakModel& crate = NakModels[0];
    crate.loaded() = 1;
    crate.setBoxCentre({ 500, 50, 500 });
    crate.setHalfExtent({ 50, 50, 50 });
    for (int i = 0; i < 8; ++i)
        NakBuffers[0].localBoxCorners.push_back(
            { i & 1 ? 50.0f : -50.0f, i & 2 ? 100.0f : 0.0f, i & 4 ? 50.0f : -50.0f });
    gfx::Matrix place;
    gfx::MatrixTranslation(&place, 500, 0, 500);
    TransformNakCollisionGeometry(0, place);
    ASSERT_EQ(NakBuffers[0].worldBoxCorners.size(), 8u);
    EXPECT_EQ(NakBuffers[0].worldBoxCorners[7].x, 550.0f);

    SweepBody b = Body({ 300, 2, 500 }, { 200, 0, 0 });
    SweepBoxAgainstMap(&b, 0, 0, -1);
    EXPECT_LE(b.position.x, 420.0f);
    EXPECT_FLOAT_EQ(crate.get<float>(7720), 200.0f); // knocked from the side
    EXPECT_FLOAT_EQ(crate.knockDirection().x, 1.0f / std::sqrt(5.0f));
    // Bodies that ignore Nak models, and excluded records, pass.
    b = Body({ 300, 2, 500 }, { 200, 0, 0 });
    b.ignoreNak = 1;
    SweepBoxAgainstMap(&b, 0, 0, -1);
    EXPECT_FLOAT_EQ(b.position.x, 500.0f);
    crate.bytes[nakoff::kExcluded] = 1;
    b = Body({ 300, 2, 500 }, { 200, 0, 0 });
    SweepBoxAgainstMap(&b, 0, 0, -1);
    EXPECT_FLOAT_EQ(b.position.x, 500.0f);
    ReleaseNakModels();
}

// The type names come from a UTF-16 text table; a line longer than a slot keeps its first 255 characters.
TEST_F(CollisionTest, NakTypeNamesFromTheTextTable)
{
    std::u16string text = u"\uFEFF0 door\r\n1 crate\r\n2 ";
    text += std::u16string(300, u'x');
    text += u"\r\n";
    std::vector<uint8_t> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    Write("txt/game_nak_type.txt", bytes);
    LoadNakTypeNames();
    std::vector<char16_t> expected(kUniTextLength);
    for (int i : { 0, 1, 5 }) {
        textFromUniFile("txt/game_nak_type.txt", i, expected.data());
        EXPECT_EQ(std::u16string(NakTypeNames[i]), std::u16string(expected.data())) << i;
    }
    EXPECT_NE(std::u16string(NakTypeNames[1]).find(u"crate"), std::u16string::npos);
    EXPECT_EQ(std::u16string(NakTypeNames[2]).size(), 255u);
    EXPECT_EQ(NakTypeNames[5][0], 0); // no such line
}

// A model's collision box placed by the record's rotation and position blocks a body in the legacy sweep.
TEST_F(CollisionTest, ComputedNakBoundsFromTheModelsCollisionBoxes)
{
    Mesh crateModel;
    crateModel.colliderCount = 1;
    crateModel.colliders[0].used = 1;
    crateModel.colliders[0].position = { 0, 50, 0 };
    crateModel.colliders[0].size = { 100, 50, 20 }; // half sizes
    Meshes[950] = &crateModel;
    std::vector<uint8_t> section(8 + kNakModelRecordSize, 0);
    const uint32_t count = 1, size = kNakModelRecordSize;
    std::memcpy(section.data(), &count, 4);
    std::memcpy(section.data() + 4, &size, 4);
    section[8] = section[9] = 1;
    const float position[3] = { 500, 0, 500 }, rotation[3] = { 0, 90, 0 }, scale[3] = { 1, 1, 1 };
    std::memcpy(section.data() + 8 + 380, position, 12);
    std::memcpy(section.data() + 8 + 392, rotation, 12);
    std::memcpy(section.data() + 8 + 404, scale, 12);
    MapReader reader(section.data(), uint32_t(section.size()));
    ASSERT_TRUE(LoadNakModels(reader));
    NakModels[0].setMeshIndex(950); // as a model that loaded
    NakModels[0].loaded() = 1;
    ComputeNakBounds();
    ASSERT_EQ(NakBuffers[0].worldBoxCorners.size(), 8u);
    // Turned a quarter about y, the long side runs along z.
    EXPECT_NEAR(NakModels[0].halfExtent().x, 20.0f, 1e-3f);
    EXPECT_NEAR(NakModels[0].halfExtent().z, 100.0f, 1e-3f);
    EXPECT_NEAR(NakModels[0].boxCentre().y, 50.0f, 1e-3f);
    SweepBody b = Body({ 300, 2, 450 }, { 200, 0, 0 });
    SweepBoxAgainstMap(&b, 0, 0, -1);
    EXPECT_LE(b.position.x, 450.0f);
    ReleaseNakModels();
    Meshes[950] = nullptr;
}

// A moving record's box follows its pose once it has moved a unit or more.
TEST_F(CollisionTest, MovedRecordsAreReBounded)
{
    Mesh platform;
    platform.colliderCount = 1;
    platform.colliders[0].used = 1;
    platform.colliders[0].size = { 50, 10, 50 };
    Meshes[951] = &platform;
    std::vector<uint8_t> section(8 + kNakModelRecordSize, 0);
    const uint32_t count = 1, size = kNakModelRecordSize;
    std::memcpy(section.data(), &count, 4);
    std::memcpy(section.data() + 4, &size, 4);
    section[8] = section[9] = 1;
    section[8 + 1200] = 1; // moves along its own path
    const float scale[3] = { 1, 1, 1 };
    std::memcpy(section.data() + 8 + 404, scale, 12);
    MapReader reader(section.data(), uint32_t(section.size()));
    ASSERT_TRUE(LoadNakModels(reader));
    NakModel& r = NakModels[0];
    r.setMeshIndex(951);
    r.loaded() = 1;
    ComputeNakBounds();
    gfx::Matrix pose;
    gfx::MatrixTranslation(&pose, 300, 40, 0);
    r.setWorldMatrix(pose);
    UpdateNakBounds();
    EXPECT_FLOAT_EQ(r.boxCentre().x, 300.0f);
    EXPECT_FLOAT_EQ(r.halfExtent().z, 50.0f);
    EXPECT_FLOAT_EQ(NakBuffers[0].worldBoxCorners[7].y, 50.0f);
    // Less than a unit further: left as it was.
    gfx::MatrixTranslation(&pose, 300.5f, 40, 0);
    r.setWorldMatrix(pose);
    UpdateNakBounds();
    EXPECT_FLOAT_EQ(r.boxCentre().x, 300.0f);
    ReleaseNakModels();
    Meshes[951] = nullptr;
}

TEST_F(CollisionTest, ThePersonsVectorEntriesUseTheRealQueries)
{
    // Ground placement as person creation asks for it.
    vector3 ground(7, 7, 7);
    EXPECT_TRUE(PlaceOnTerrain(vector3(500, 400, 800), &ground));
    EXPECT_FLOAT_EQ(ground.y, 150.0f);
    ground = vector3(7, 7, 7);
    EXPECT_FALSE(PlaceOnTerrain(vector3(1500, 50, 300), &ground));
    EXPECT_EQ(ground.x, 7.0f);

    // The movement probe of the AI: a box 40 wide and high swept from 50 above the point, down 400 or 1000.
    const vector3 boxMin(-20, 0, -20), boxMax(20, 40, 20);
    struct Case {
        const char* what;
        vector3 from, velocity;
        bool hit;
    } cases[] = {
        { "floor below", { 500, 50, 300 }, { 0, -400, 0 }, true },
        { "the step's tread below", { 500, 200, 800 }, { 0, -400, 0 }, true },
        { "beside the room", { 1500, 50, 300 }, { 0, -400, 0 }, false },
        { "floor beyond a short probe", { 500, 450, 300 }, { 0, -400, 0 }, false },
        { "floor within a long probe", { 500, 450, 300 }, { 0, -1000, 0 }, true },
        { "into the wall", { 900, 50, 300 }, { 200, 0, 0 }, true },
        { "free in the room", { 500, 50, 300 }, { 100, 0, 0 }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SweepBoxAgainstMap(c.from, c.velocity, boxMin, boxMax, 1, 0, -1), c.hit) << c.what;
}

// The other solids of the sweep: contact volumes (types 4 and 16), static mesh instances and Nak models, each
// left out by its skip flag; a wall 40 thick at x = 700 in each case, the body walking at it from x = 500.
TEST_F(CollisionTest, SolidVolumesStaticMeshesAndNakKindsFollowTheSkipFlags)
{
    const auto walk = [](uint8_t flags) {
        SweepBody b = Body({ 500, 2, 300 }, { 300, 0, 0 });
        SweepBoxAgainstMap(&b, flags, 0, -1);
        return b.position.x;
    };
    ASSERT_FLOAT_EQ(walk(0), 800.0f);

    // Volumes.
    struct VolumeCase {
        const char* what;
        int32_t type;
        uint8_t enabled, removed, filter, flags;
        bool blocked;
    } volumes[] = {
        { "solid volume", 4, 1, 0, 0, 0, true },
        { "damage volume", 16, 1, 0, 0, 0, true },
        { "other type", 5, 1, 0, 0, 0, false },
        { "disabled", 4, 0, 0, 0, 0, false },
        { "removed", 4, 1, 1, 0, 0, false },
        { "only the main hero collides", 4, 1, 0, 1, 0, false },
        { "everybody but the main hero", 4, 1, 0, 2, 0, true },
        { "skipped by flag 8", 4, 1, 0, 0, kSweepSkipFixedNak, false },
        { "not skipped by flag 4", 4, 1, 0, 0, kSweepSkipLooseNak, true },
    };
    for (const VolumeCase& c : volumes) {
        PVolume v;
        v.type = c.type;
        v.enabled = c.enabled;
        v.removed = c.removed;
        v.record[kPVolumeCollisionFilter] = c.filter;
        v.centre[0] = 720;
        v.centre[1] = 150;
        v.centre[2] = 500;
        v.halfSize[0] = 20;
        v.halfSize[1] = 150;
        v.halfSize[2] = 500;
        PVolumes.assign(1, v);
        BuildPVolumes();
        const float x = walk(c.flags);
        if (c.blocked)
            EXPECT_LE(x, 671.0f) << c.what;
        else
            EXPECT_FLOAT_EQ(x, 800.0f) << c.what;
    }
    PVolumes.clear();

    // A static mesh instance with one collision box, and the same model as a Nak model of kind 0 and of kind 2.
    Mesh wall;
    wall.colliderCount = 1;
    wall.colliders[0].used = 1;
    wall.colliders[0].position = { 0, 150, 0 };
    wall.colliders[0].size = { 20, 150, 500 };
    Meshes[950] = &wall;
    StaticMeshInstance instance;
    const float placement[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 720, 0, 500, 1 };
    std::memcpy(instance.bytes + 0x200, placement, sizeof placement);
    instance.meshIndex = 950;
    LevelMaps[0].staticMeshes.push_back(instance);
    EXPECT_LE(walk(0), 671.0f);
    EXPECT_FLOAT_EQ(walk(kSweepSkipFixedNak), 800.0f);
    wall.colliders[0].used = 0; // a switched-off box
    EXPECT_FLOAT_EQ(walk(0), 800.0f);
    wall.colliders[0].used = 1;
    LevelMaps[0].staticMeshes.clear();

    std::vector<uint8_t> section(8 + kNakModelRecordSize, 0);
    const uint32_t count = 1, size = kNakModelRecordSize;
    std::memcpy(section.data(), &count, 4);
    std::memcpy(section.data() + 4, &size, 4);
    section[8] = section[9] = 1;
    const float position[3] = { 720, 0, 500 }, scale[3] = { 1, 1, 1 };
    std::memcpy(section.data() + 8 + 380, position, 12);
    std::memcpy(section.data() + 8 + 404, scale, 12);
    for (int32_t kind : { 0, 2 }) {
        wall.objectType = kind;
        MapReader reader(section.data(), uint32_t(section.size()));
        ASSERT_TRUE(LoadNakModels(reader));
        NakModels[0].setMeshIndex(950);
        NakModels[0].loaded() = 1;
        ComputeNakBounds();
        if (kind >= 2) { // loose models get their world box from the bounds update
            gfx::Matrix place;
            gfx::MatrixTranslation(&place, 720, 0, 500);
            TransformNakCollisionGeometry(0, place);
            NakModels[0].setBoxCentre({ 720, 150, 500 });
            NakModels[0].setHalfExtent({ 20, 150, 500 });
        }
        EXPECT_LE(walk(0), 671.0f) << kind;
        EXPECT_FLOAT_EQ(walk(kind >= 2 ? kSweepSkipLooseNak : kSweepSkipFixedNak), 800.0f) << kind;
        EXPECT_LE(walk(kind >= 2 ? kSweepSkipFixedNak : kSweepSkipLooseNak), 671.0f) << kind;
        ReleaseNakModels();
    }
    Meshes[950] = nullptr;
}

// A Nak model whose model has a separate collision model: that model's triangles, placed with the record,
// give its box and block the sweep; a body ignoring Nak models passes.
TEST_F(CollisionTest, ASeparateCollisionModelsTrianglesBlock)
{
    gfx::Vector4 positions[4] = { { 0, 0, -500, 1 }, { 0, 300, -500, 1 }, { 0, 0, 500, 1 }, { 0, 300, 500, 1 } };
    uint16_t indices[6] = { 0, 1, 2, 2, 1, 3 }; // both facing -x
    Mesh skin, model;
    skin.positions = positions;
    skin.vertexCount = 4;
    skin.indices = indices;
    skin.triangleCount = 2;
    model.hasCollisionMesh = 1;
    model.collisionMeshIndex = 951;
    Meshes[950] = &model;
    Meshes[951] = &skin;
    std::vector<uint8_t> section(8 + kNakModelRecordSize, 0);
    const uint32_t count = 1, size = kNakModelRecordSize;
    std::memcpy(section.data(), &count, 4);
    std::memcpy(section.data() + 4, &size, 4);
    section[8] = section[9] = 1;
    const float position[3] = { 720, 0, 500 }, scale[3] = { 1, 1, 1 };
    std::memcpy(section.data() + 8 + 380, position, 12);
    std::memcpy(section.data() + 8 + 404, scale, 12);
    MapReader reader(section.data(), uint32_t(section.size()));
    ASSERT_TRUE(LoadNakModels(reader));
    NakModels[0].setMeshIndex(950);
    NakModels[0].loaded() = 1;
    ComputeNakBounds();
    ASSERT_EQ(NakBuffers[0].skinWorldPositions.size(), 4u);
    EXPECT_FLOAT_EQ(NakBuffers[0].skinWorldPositions[3].z, 1000.0f);
    EXPECT_FLOAT_EQ(NakModels[0].boxCentre().y, 150.0f);
    EXPECT_FLOAT_EQ(NakModels[0].halfExtent().z, 500.0f);
    EXPECT_FLOAT_EQ(NakModels[0].localCorner(7).y, 300.0f); // pivot (0, 150, 0) + half size

    SweepBody b = Body({ 500, 2, 300 }, { 300, 0, 0 });
    SweepBoxAgainstMap(&b, 0, 0, -1);
    EXPECT_LE(b.position.x, 691.0f);
    b = Body({ 500, 2, 300 }, { 300, 0, 0 });
    b.ignoreNak = 1;
    SweepBoxAgainstMap(&b, 0, 0, -1);
    EXPECT_FLOAT_EQ(b.position.x, 800.0f);
    // Moved with the record: the triangles follow.
    gfx::Matrix moved;
    gfx::MatrixTranslation(&moved, 1500, 0, 500);
    TransformNakCollisionGeometry(0, moved);
    EXPECT_FLOAT_EQ(NakBuffers[0].skinWorldPositions[0].x, 1500.0f);
    ReleaseNakModels();
    skin.positions = nullptr;
    skin.indices = nullptr;
    Meshes[950] = Meshes[951] = nullptr;
}
