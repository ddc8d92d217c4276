// Hit tests of shots: segments against persons' bone boxes and against Nak models (physics ray and boxes).
#include "PhysX/GameDynamicBody.h"
#include "core/math_helpers.h"
#include "level_physics_fixture.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "weapons/hit_tests.h"

#include <gtest/gtest.h>

namespace {

// Persons made by code: each an upright box of bone 0 around a centre, 40 cm wide, on one shared mesh.
class PersonHitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ReleasePersons();
        ResetPersonTables();
        m_mesh.boneCount = 2;
        m_boxes[0].hasBox = 1;
        m_boxes[1].hasBox = 0; // a nameless box is not tested
        m_mesh.hitBoxes = m_boxes;
        m_mesh.gameMaterial = 25;
        Meshes[7] = &m_mesh;
        MainHeroIndex = HeroAuxIndex = -1;
    }
    void TearDown() override
    {
        Meshes[7] = nullptr;
        m_mesh.hitBoxes = nullptr;
        ReleasePersons();
        ResetPersonTables();
        MainHeroIndex = HeroAuxIndex = -1;
    }

    Person& Add(const vector3& centre)
    {
        const int i = PersonCount++;
        Person& p = *AllocPerson(i);
        p.inUse = p.draw = p.enabled = 1;
        p.meshIndex = 7;
        p.position = vector3(centre.x, 0.0f, centre.z);
        p.boxMin = vector3(-20.0f, 0.0f, -20.0f);
        p.boxMax = vector3(20.0f, 200.0f, 20.0f);
        p.boneCorners.resize(16);
        for (int c = 0; c < 8; ++c) {
            const vector3 corner((c & 4) ? 20.0f : -20.0f, (c & 2) ? 20.0f : -20.0f, (c & 1) ? 20.0f : -20.0f);
            p.boneCorners[size_t(c)] = centre + corner;
            // The second bone's box covers the same place but has no name.
            p.boneCorners[size_t(c) + 8] = centre + corner * 2.0f;
        }
        return p;
    }

    BoneHitBox m_boxes[2];
    Mesh m_mesh;
};

int Shoot(const vector3& from, const vector3& to, int shooter = -1, vector3* point = nullptr, vector3* normal = nullptr,
    int* material = nullptr)
{
    vector3 dir = to - from;
    dir.normalize();
    return RayTestPersons(from, dir, to, point, material, shooter, normal, 0);
}

TEST_F(PersonHitTest, SegmentEntersTheFacingFaceOfANamedBoneBox)
{
    Add({ 0.0f, 100.0f, 0.0f });
    struct Case {
        const char* what;
        vector3 from, to;
        int expected;
        vector3 point, normal;
    };
    const Case cases[] = {
        { "just short of the face", { -100, 100, 0 }, { -20.01f, 100, 0 }, -1, {}, {} },
        { "reaching the face exactly", { -100, 100, 0 }, { -20, 100, 0 }, 0, { -20, 100, 0 }, { -1, 0, 0 } },
        { "through the box", { -100, 100, 0 }, { 100, 100, 0 }, 0, { -20, 100, 0 }, { -1, 0, 0 } },
        { "from above", { 5, 300, 5 }, { 5, -10, 5 }, 0, { 5, 120, 5 }, { 0, 1, 0 } },
        { "from inside: the faces behind do not count", { 0, 100, 0 }, { 100, 100, 0 }, -1, {}, {} },
        // Inside the nameless bigger box of bone 1 but outside bone 0's: no hit.
        { "only through the nameless box", { -100, 135, 0 }, { 100, 135, 0 }, -1, {}, {} },
    };
    for (const Case& c : cases) {
        Models[0]->lastHitBox = -1;
        vector3 point, normal;
        int material = -1;
        EXPECT_EQ(Shoot(c.from, c.to, -1, &point, &normal, &material), c.expected) << c.what;
        if (c.expected < 0)
            continue;
        EXPECT_NEAR(point.distance(c.point), 0.0f, 1e-3f) << c.what;
        EXPECT_NEAR(normal.distance(c.normal), 0.0f, 1e-5f) << c.what;
        EXPECT_EQ(material, 25) << c.what;
        EXPECT_EQ(Models[0]->lastHitBox, 0) << c.what;
    }
}

TEST_F(PersonHitTest, NearerPersonWinsWhicheverIsTestedFirst)
{
    Add({ 200.0f, 100.0f, 0.0f }); // 0: farther along the shot
    Add({ 0.0f, 100.0f, 0.0f }); // 1: nearer, tested second
    vector3 point;
    EXPECT_EQ(Shoot({ -100, 100, 0 }, { 400, 100, 0 }, -1, &point), 1);
    EXPECT_FLOAT_EQ(point.x, -20.0f);
    // Shot the other way the first one is nearer.
    EXPECT_EQ(Shoot({ 400, 100, 0 }, { -100, 100, 0 }, -1, &point), 0);
    EXPECT_FLOAT_EQ(point.x, 220.0f);
}

TEST_F(PersonHitTest, WhoCanBeShot)
{
    // Person 0 shoots along x at person 1.
    struct Case {
        const char* what;
        int shooterGroup, targetGroup;
        uint8_t shooterHero, targetHero, targetExcluded, targetHasMesh;
        int shooter;
        int expected;
    };
    const Case cases[] = {
        { "a stranger", 1, 2, 0, 0, 0, 1, 0, 1 },
        { "a friend is transparent", 3, 3, 0, 0, 0, 1, 0, -1 },
        { "the hero's model is nobody's friend", 3, 3, 0, 1, 0, 1, 0, 1 },
        { "nor does the hero spare his group", 3, 3, 1, 0, 0, 1, 0, 1 },
        { "no group is no friendship", 0, 0, 0, 0, 0, 1, 0, 1 },
        { "a friend is hit by a shot without shooter", 3, 3, 0, 0, 0, 1, -1, 1 },
        { "excluded", 1, 2, 0, 0, 1, 1, 0, -1 },
        { "without mesh", 1, 2, 0, 0, 0, 0, 0, -1 },
        { "the shooter itself", 1, 2, 0, 0, 0, 1, 1, -1 },
    };
    for (const Case& c : cases) {
        ReleasePersons();
        ResetPersonTables();
        Meshes[7] = &m_mesh;
        Person& shooter = Add({ -300.0f, 100.0f, 0.0f });
        Person& target = Add({ 0.0f, 100.0f, 0.0f });
        shooter.group = c.shooterGroup;
        target.group = c.targetGroup;
        shooter.partyMember = c.shooterHero;
        target.partyMember = c.targetHero;
        target.excluded = c.targetExcluded;
        if (!c.targetHasMesh)
            target.meshIndex = -1;
        EXPECT_EQ(Shoot({ -250, 100, 0 }, { 250, 100, 0 }, c.shooter), c.expected) << c.what;
    }
}

TEST_F(PersonHitTest, LineOfFireStopsAtTheFirstPersonInTableOrder)
{
    Add({ 200.0f, 100.0f, 0.0f });
    Add({ 0.0f, 100.0f, 0.0f });
    // Without box tests the first person whose box the segment crosses counts, the nearer one not.
    EXPECT_EQ(SegmentHitsPerson({ -100, 100, 0 }, { 400, 100, 0 }, false, -1, -1), 0);
    EXPECT_EQ(SegmentHitsPerson({ -100, 100, 0 }, { 400, 100, 0 }, false, 0, -1), 1);
    EXPECT_EQ(SegmentHitsPerson({ -100, 100, 0 }, { 400, 100, 0 }, false, 0, 1), -1);
    // With box tests the segment must reach a named box.
    EXPECT_EQ(SegmentHitsPerson({ -100, 135, 0 }, { 400, 135, 0 }, true, -1, -1), -1);
    EXPECT_EQ(SegmentHitsPerson({ -100, 100, 0 }, { -15, 100, 0 }, true, -1, -1), 1);
    EXPECT_EQ(SegmentHitsPerson({ -100, 100, 0 }, { -25, 100, 0 }, true, -1, -1), -1);
}

// A person's box filter lets shots through the boxes of flagged bones, unless his mesh has every box tested; the
// line-of-fire test knows no filter.
TEST_F(PersonHitTest, TheBoxFilterLetsShotsThroughFlaggedBones)
{
    Person& p = Add({ 0.0f, 100.0f, 0.0f });
    m_boxes[1].hasBox = 1; // the outer box, entered first from the side
    m_boxes[1].boneFlag = 1;
    struct Case {
        uint8_t filter, testAll;
        int box;
        float x;
    };
    const Case cases[] = { { 0, 0, 1, -40.0f }, { 1, 0, 0, -20.0f }, { 1, 1, 1, -40.0f }, { 0, 1, 1, -40.0f } };
    for (const Case& c : cases) {
        p.hitBoxFilter = c.filter;
        m_mesh.hitTest = c.testAll;
        vector3 point;
        EXPECT_EQ(Shoot({ -100, 100, 0 }, { 100, 100, 0 }, -1, &point), 0) << int(c.filter) << int(c.testAll);
        EXPECT_EQ(p.lastHitBox, c.box) << int(c.filter) << int(c.testAll);
        EXPECT_FLOAT_EQ(point.x, c.x) << int(c.filter) << int(c.testAll);
    }
    // With only the flagged box named the filtered person is missed, but still stands in the line of fire.
    m_boxes[0].hasBox = 0;
    p.hitBoxFilter = 1;
    m_mesh.hitTest = 0;
    EXPECT_EQ(Shoot({ -100, 100, 0 }, { 100, 100, 0 }), -1);
    EXPECT_EQ(SegmentHitsPerson({ -100, 100, 0 }, { 100, 100, 0 }, true, -1, -1), 0);
}

// Nak models against the physics ray (real physics over a floor) and, without physics, their boxes.
class NakHitTest : public LevelPhysicsFixture { };

TEST_F(NakHitTest, PhysicsRayFindsTheNakBodyAndSkipsTheLevel)
{
    ASSERT_TRUE(LoadMapFile(FloorMap()));
    const int box = LoadModel("models/box.msh", CrateModel());
    ASSERT_GE(box, 0);
    MakeNaks(2);
    PlaceNak(0, box, gfx::Vector3(0, 25, 0));
    Physics& physics = MakePhysics();
    physics.createLevelPhysics("test");
    physics.createNakDynamicBodies();
    Step(1);
    ASSERT_NE(physics.findNakDynamicBody(0), nullptr);

    struct Case {
        const char* what;
        vector3 from, to;
        int expected;
        float pointX;
    };
    const Case cases[] = {
        { "the crate", { -300, 25, 0 }, { 300, 25, 0 }, 0, -25.0f },
        { "stops short of the crate", { -300, 25, 0 }, { -40, 25, 0 }, -1, 0 },
        { "only the floor", { -300, 100, 0 }, { -300, -50, 0 }, -1, 0 },
    };
    for (const Case& c : cases) {
        vector3 dir = c.to - c.from, point, normal;
        dir.normalize();
        int material = -1, surface = -1;
        EXPECT_EQ(TraceBulletRay(c.from, dir, c.to, &point, &material, &normal, &surface), c.expected) << c.what;
        if (c.expected < 0)
            continue;
        EXPECT_NEAR(point.x, c.pointX, 1.5f) << c.what; // the shape's skin
        EXPECT_NEAR(normal.x, -1.0f, 1e-3f) << c.what;
        EXPECT_EQ(surface, Meshes[box]->gameMaterial) << c.what;
    }
}

TEST_F(NakHitTest, WithoutPhysicsTheNakBoxesAreTested)
{
    const int box = LoadModel("models/box.msh", CrateModel());
    ASSERT_GE(box, 0);
    Meshes[box]->gameMaterial = 9;
    MakeNaks(3);
    NakBuffers.assign(3, NakModelBuffers());
    for (int n = 0; n < 3; ++n) {
        const gfx::Vector3 centre(float(n) * 200.0f, 25.0f, 0.0f);
        PlaceNak(n, box, centre);
        m_naks[size_t(n)].setBoxCentre(centre);
        m_naks[size_t(n)].setHalfExtent(gfx::Vector3(25, 25, 25));
        for (int c = 0; c < 8; ++c)
            NakBuffers[size_t(n)].worldBoxCorners.push_back(
                centre + gfx::Vector3((c & 4) ? 25.0f : -25.0f, (c & 2) ? 25.0f : -25.0f, (c & 1) ? 25.0f : -25.0f));
    }
    m_naks[0].bytes[nakoff::kExcluded] = 1;
    const vector3 from(-300, 25, 0), to(600, 25, 0), dir(1, 0, 0);
    vector3 point;
    int material = -1;
    EXPECT_EQ(TraceBulletRay(from, dir, to, &point, &material), 1) << "the excluded first model is skipped";
    EXPECT_FLOAT_EQ(point.x, 175.0f);
    EXPECT_EQ(material, 9);
    EXPECT_EQ(TraceBulletRay(from, dir, to, &point, nullptr, nullptr, nullptr, 2), 2) << "only the model asked for";
    EXPECT_EQ(TraceBulletRay(from, dir, vector3(170, 25, 0)), -1);
    NakBuffers.clear();
}

} // namespace
