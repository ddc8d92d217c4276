// Level objects' world matrices, links and bounds from the level's physics set-up.
#include "core/config.h"
#include "data_level_fixture.h"
#include "persons/level_physics.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int kMeshSlot = 950;

class NakPoseTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedModels = NakModels;
        m_savedCount = NakModelCount;
        m_savedPhysics = PhysXOption;
        m_savedPersons = PersonCount;
        PersonCount = 0;
        Meshes[kMeshSlot] = &m_mesh;
    }
    void TearDown() override
    {
        Meshes[kMeshSlot] = nullptr;
        NakModels = m_savedModels;
        NakModelCount = m_savedCount;
        PhysXOption = m_savedPhysics;
        PersonCount = m_savedPersons;
    }
    // `count` zeroed records in use, each with the test's model.
    void Records(int count)
    {
        m_records.assign(size_t(count), NakModel());
        for (NakModel& r : m_records) {
            r.active() = 1;
            r.setMeshIndex(kMeshSlot);
            r.setScale(gfx::Vector3(1, 1, 1));
        }
        NakModels = m_records.data();
        NakModelCount = count;
    }
    static gfx::Vector3 Moved(const gfx::Matrix& m, const gfx::Vector3& p)
    {
        gfx::Vector3 out;
        gfx::Vec3TransformCoord(&out, &p, &m);
        return out;
    }

    Mesh m_mesh;
    std::vector<NakModel> m_records;
    NakModel* m_savedModels = nullptr;
    int m_savedCount = 0;
    uint8_t m_savedPhysics = 0;
    int m_savedPersons = 0;
};

void ExpectNear(const gfx::Vector3& a, const gfx::Vector3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
}

} // namespace

// The world matrix moves the model's points as the record places it: hand-worked points for a turned object,
// one turned about its box centre without physics, one with a scaled body pose, and one spun.
TEST_F(NakPoseTest, WorldMatrixPlacesTheModelAsItsRecordSays)
{
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    // A quarter turn about y, its axes scaled by 2, 3 and 4, with a translation the set-up replaces.
    gfx::Matrix body = gfx::Matrix::Identity();
    body._11 = 0, body._13 = -2, body._22 = 3, body._31 = 4, body._33 = 0;
    body._41 = body._42 = body._43 = 7;
    struct Case {
        const char* name;
        uint8_t physics;
        gfx::Vector3 rotation, spin; // pitch, yaw, roll
        bool hasBody;
        gfx::Vector3 point, placed, scale;
    };
    const gfx::Vector3 at(100, 20, -50);
    const Case cases[] = {
        { "turned", 1, { 0, 0.5f, 0 }, {}, false, { 10, 0, 0 }, { 100 + 10 * c, 20, -50 - 10 * s }, { 1, 1, 1 } },
        { "about its box centre without physics", 0, { 0, 0.5f, 0 }, {}, false, { 0, 0, 0 }, { 100, 50, -50 },
            { 1, 1, 1 } },
        { "with physics the box centre is not used", 1, {}, {}, false, { 0, 0, 0 }, { 100, 20, -50 }, { 1, 1, 1 } },
        { "body pose", 1, { 0, 1.0f, 0 }, {}, true, { 10, 0, 0 }, { 100, 20, -60 }, { 2, 3, 4 } },
        { "spun", 1, {}, { 0, 0.5f, 0 }, false, { 10, 0, 0 }, { 100 + 10 * c, 20, -50 - 10 * s }, { 1, 1, 1 } },
        { "spun, then turned", 1, { 0, 0.5f, 0 }, { 0, 0.5f, 0 }, false, { 10, 0, 0 },
            { 100 + 10 * std::cos(1.0f), 20, -50 - 10 * std::sin(1.0f) }, { 1, 1, 1 } },
    };
    m_mesh.boundCentre = gfx::Vector3(0, 30, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Records(2);
        PhysXOption = k.physics;
        NakModel& r = m_records[1];
        r.setPosition(at);
        r.setVec3(nakoff::kRotation, k.rotation);
        r.setVec3(nakoff::kSpin, k.spin);
        if (k.hasBody) {
            r.set<uint8_t>(nakoff::kHasBody, 1);
            r.set(nakoff::kBodyPose, body);
        }
        r.set<uint8_t>(nakoff::kKnocked, 1);
        r.set<uint8_t>(nakoff::kPendingImpact, 1);
        r.setKnockDirection(gfx::Vector3(1, 2, 3));
        r.set<float>(nakoff::kKnockPower, 200.0f);
        SetupNakModelPose(1);
        ExpectNear(Moved(r.worldMatrix(), k.point), k.placed);
        ExpectNear(r.scale(), k.scale);
        EXPECT_EQ(r.get<int32_t>(nakoff::kOwnIndex), 1);
        EXPECT_EQ(r.get<uint8_t>(nakoff::kKnocked), 0);
        EXPECT_EQ(r.get<uint8_t>(nakoff::kPendingImpact), 0);
        ExpectNear(r.knockDirection(), gfx::Vector3());
        EXPECT_EQ(r.get<float>(nakoff::kKnockPower), 0.0f);
        if (k.hasBody) { // the pose keeps unit axes
            const gfx::Matrix pose = r.get<gfx::Matrix>(nakoff::kBodyPose);
            EXPECT_NEAR(pose._13, -1.0f, 1e-6f);
            EXPECT_NEAR(pose._22, 1.0f, 1e-6f);
            EXPECT_NEAR(pose._31, 1.0f, 1e-6f);
        }
    }
}

TEST_F(NakPoseTest, ObjectsOutOfUseWithoutAModelOrOutsideTheTableAreLeftAlone)
{
    Records(3);
    gfx::Matrix marker = gfx::Matrix::Identity();
    marker._41 = 5;
    m_records[0].active() = 0;
    m_records[1].setMeshIndex(-1);
    m_records[2].setMeshIndex(kMeshSlot + 1); // an empty slot
    for (int i = 0; i < 3; ++i) {
        m_records[size_t(i)].setWorldMatrix(marker);
        m_records[size_t(i)].set<int32_t>(nakoff::kOwnIndex, 77);
        SetupNakModelPose(i);
        EXPECT_EQ(m_records[size_t(i)].worldMatrix()._41, 5.0f) << i;
        EXPECT_EQ(m_records[size_t(i)].get<int32_t>(nakoff::kOwnIndex), 77) << i;
    }
    SetupNakModelPose(-1);
    SetupNakModelPose(3);
}

TEST_F(NakPoseTest, LinksAreResetForObjectsInUseWithAModel)
{
    Records(3);
    m_records[1].active() = 0;
    m_records[2].setMeshIndex(-1);
    for (NakModel& r : m_records) {
        r.set<int32_t>(nakoff::kLinkFirst, 5);
        r.set<int32_t>(nakoff::kLinkSecond, 6);
    }
    ResetNakLinks();
    const int32_t expected[3][2] = { { -1, 0 }, { 5, 6 }, { 5, 6 } };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_records[size_t(i)].get<int32_t>(nakoff::kLinkFirst), expected[i][0]) << i;
        EXPECT_EQ(m_records[size_t(i)].get<int32_t>(nakoff::kLinkSecond), expected[i][1]) << i;
    }
}

// The set-up gives the model its box centre and radius from its enabled tagged boxes, and the object its eight
// corners about that centre; a model without an enabled box gets the centre 0 and leaves the corners alone.
TEST_F(NakPoseTest, SetUpBoundsComeFromTheModelsEnabledTaggedBoxes)
{
    Records(1);
    PhysXOption = 1;
    m_records[0].setPosition(gfx::Vector3(0, 0, 0));
    m_mesh.colliders[0].used = 1;
    m_mesh.colliders[0].size = { 10, 5, 2 }; // half sizes
    m_mesh.colliders[1].used = 1;
    m_mesh.colliders[1].position = { 40, 0, 0 };
    m_mesh.colliders[1].size = { 10, 5, 2 };
    m_mesh.colliders[2].position = { 500, 0, 0 }; // not enabled
    m_mesh.colliders[2].size = { 10, 5, 2 };
    InitPhisic();
    ExpectNear(m_mesh.boundCentre, gfx::Vector3(20, 0, 0));
    EXPECT_NEAR(m_mesh.visibilityRadius, std::sqrt(30.0f * 30 + 5 * 5 + 2 * 2), 1e-3f);
    ExpectNear(m_records[0].localCorner(0), gfx::Vector3(-10, -5, -2));
    ExpectNear(m_records[0].localCorner(1), gfx::Vector3(-10, -5, 2));
    ExpectNear(m_records[0].localCorner(2), gfx::Vector3(-10, 5, -2));
    ExpectNear(m_records[0].localCorner(4), gfx::Vector3(50, -5, -2));
    ExpectNear(m_records[0].localCorner(7), gfx::Vector3(50, 5, 2));
    EXPECT_EQ(m_records[0].get<int32_t>(nakoff::kOwnIndex), 0);
    EXPECT_EQ(m_records[0].worldMatrix()._11, 1.0f);

    m_mesh.colliders[0].used = m_mesh.colliders[1].used = 0;
    m_records[0].setLocalCorner(3, gfx::Vector3(1, 2, 3));
    InitPhisic();
    ExpectNear(m_mesh.boundCentre, gfx::Vector3());
    EXPECT_NEAR(m_mesh.visibilityRadius, 1.7320508e9f, 1e3f);
    ExpectNear(m_records[0].localCorner(3), gfx::Vector3(1, 2, 3));
}

namespace {
class NakPoseLevelTest : public DataLevelFixture { };
} // namespace

// The sample level's crate after the level load: its own index, its links and its place.
TEST_F(NakPoseLevelTest, SampleLevelObjectsAreSetUpByTheLevelLoad)
{
    PhysXOption = 1;
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    ASSERT_GE(NakModelCount, 1); // the crate first, the patrol path's navigation points after it
    const NakModel& crate = NakModels[0];
    EXPECT_EQ(crate.get<int32_t>(nakoff::kOwnIndex), 0);
    EXPECT_EQ(crate.get<int32_t>(nakoff::kLinkFirst), -1);
    EXPECT_EQ(crate.get<int32_t>(nakoff::kLinkSecond), 0);
    const gfx::Matrix world = crate.worldMatrix();
    ExpectNear(gfx::Vector3(world._41, world._42, world._43), crate.position());
}
