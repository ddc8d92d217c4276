// The vehicles of a saved game: the records as the archive lays them out, a restore into a fresh physics manager,
// and damaged or cut archives that must leave the vehicles and the Nak models as they were.
#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicles.h"
#include "core/guarded_archive.h"
#include "scoped_test_log.h"
#include "vehicle_level_fixture.h"

#include <boost/archive/binary_oarchive.hpp>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace {

// One vehicle record of the archive, field by field.
struct Record {
    int32_t nakIndex = 0;
    uint8_t nakActive = 1;
    float nakWorld[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 100, 0, 1 };
    float enterTime = 0;
    uint8_t enterBusy = 0;
    std::vector<std::string> rigidEmitters, particleEmitters;
    phys::Vec3 camera;
    uint8_t carLocked = 0;
    uint16_t wheelCount = 0;
    std::vector<phys::Vec3> wheels;
    float bodyPose[12] = { 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0 }; // rotation rows, then translation
    phys::Vec3 linear, angular;
    uint8_t lastPoseValid = 0;
    float lastPose[12] = { 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0 };
};

// The archive's own header, as the serialization library writes it for an empty archive.
std::string Header()
{
    std::ostringstream s;
    {
        boost::archive::binary_oarchive ar(s);
    }
    return s.str();
}

// A vehicle archive written byte by byte, little-endian.
class ArchiveBytes {
public:
    ArchiveBytes()
        : m_bytes(Header())
    { }
    template <typename T> ArchiveBytes& put(T v)
    {
        m_bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    ArchiveBytes& vec(const phys::Vec3& v) { return put(v.x).put(v.y).put(v.z); }
    // A vector of strings: the collection's class entry (tracking byte and version) before the first one of the
    // archive only, the element count (8 bytes), the item version (4 bytes), then each length (8 bytes) and text.
    ArchiveBytes& strings(const std::vector<std::string>& list)
    {
        if (!m_listClassWritten)
            put(uint8_t(0)).put(uint32_t(0));
        m_listClassWritten = true;
        put(uint64_t(list.size())).put(uint32_t(0));
        for (const std::string& s : list)
            put(uint64_t(s.size())).m_bytes.append(s);
        return *this;
    }
    ArchiveBytes& none() { return put(uint8_t(0)); }
    ArchiveBytes& record(const Record& r)
    {
        put(uint8_t(1)).put(r.nakIndex).put(r.nakActive);
        for (float f : r.nakWorld)
            put(f);
        put(r.enterTime).put(r.enterBusy).put(uint8_t(0));
        strings(r.rigidEmitters).strings(r.particleEmitters);
        vec(r.camera).put(uint8_t(0)).put(r.carLocked).put(r.wheelCount);
        for (const phys::Vec3& w : r.wheels)
            vec(w);
        for (float f : r.bodyPose)
            put(f);
        vec(r.linear).vec(r.angular).put(r.lastPoseValid);
        for (float f : r.lastPose)
            put(f);
        return *this;
    }
    const std::string& str() const { return m_bytes; }

private:
    std::string m_bytes;
    bool m_listClassWritten = false;
};

// A saved truck on Nak model 0, standing a quarter turn about the vertical axis and rolling: its description
// (below) says unlocked, emitter "wreck" and another driver's eye, so what comes back can only be the save's.
Record SavedTruck()
{
    Record r;
    const float world[16] = { 0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 250, 100, -30, 1 };
    std::memcpy(r.nakWorld, world, sizeof world);
    r.enterTime = 12.5f;
    r.enterBusy = 1;
    r.rigidEmitters = { "wreck_a", "wreck_b" };
    r.particleEmitters = { "smoke" };
    r.camera = { 0.5f, 1.25f, 0.0f };
    r.carLocked = 1;
    r.wheelCount = 2;
    r.wheels = { { -150, -50, 75 }, { 150, -50, 75 } };
    const float pose[12] = { 0, 0, 1, 0, 1, 0, -1, 0, 0, 2.5f, 1.0f, -0.3f };
    std::memcpy(r.bodyPose, pose, sizeof pose);
    r.linear = { 3, 0, -1 };
    r.angular = { 0, 0.5f, 0 };
    r.lastPoseValid = 1;
    std::memcpy(r.lastPose, pose, sizeof pose);
    r.lastPose[9] = 2.4f;
    return r;
}

class VehicleSaveTest : public VehicleLevelFixture {
protected:
    void SetUp() override
    {
        VehicleLevelFixture::SetUp();
        VehicleInfoList::clear();
        WriteText("scripts/vehicles/truck_info.txt",
            "[vehicle]\nmass = 1200\nmotorForce = 5000\nsteeringMaxAngle = 25\ndigitalSteeringDelta = 0.04\n"
            "[wheel]\nwheelSuspension = 0.3\nspringRestitution = 30000\nspringDamping = 2000\n"
            "[user]\ncameraLocalPosition = 0.4 1.5 0\nboomRigidEmitters = wreck\n");
        meshgen::MeshFile body = CrateModel();
        body.objectType = 10;
        const int bodyMesh = LoadModel("models/Truck.msh", body);
        meshgen::MeshFile wheel = CrateModel();
        wheel.objectType = 11;
        const int wheelMesh = LoadModel("models/wheel.msh", wheel);
        ASSERT_GE(bodyMesh, 0);
        ASSERT_GE(wheelMesh, 0);
        GetMesh(wheelMesh)->visibilityRadius = 35.0f;
        ASSERT_TRUE(LoadMapFile(FloorMap()));

        // Nak 0 the truck at (0, 100, 0) cm, 1 and 2 its rear and front wheels, 3 an ordinary crate.
        MakeNaks(4);
        place(0, bodyMesh, { 0, 100, 0 });
        place(1, wheelMesh, { -150, 50, 75 });
        place(2, wheelMesh, { 150, 50, 75 });
        place(3, LoadModel("models/crate.msh", CrateModel()), { 500, 25, 0 });
        link(0, 0, 1, 17);
        link(0, 1, 2, 18);
        LoadVehicleInfos();
    }

    // The level's physics without vehicles, as the level start and the restore build it.
    void BuildPhysics()
    {
        if (m_physics)
            NxAllVehicles::releaseAllVehicles(m_physics->m_scene);
        m_physics.reset();
        MakePhysics().createLevelPhysics("test");
    }
    // The level start's vehicles.
    void StartLevel()
    {
        BuildPhysics();
        ASSERT_TRUE(CreateVehicle(0, record(0)));
    }
    Vehicle& record(int n) { return m_physics->Vehicles[size_t(n)]; }

    // Every record in slot order on one archive, as the whole-game save writes them.
    std::string SaveAll()
    {
        std::ostringstream s;
        {
            boost::archive::binary_oarchive ar(s);
            for (const Vehicle& v : m_physics->Vehicles)
                EXPECT_TRUE(v.SaveVehicles(ar));
        }
        return s.str();
    }
    // Every record in slot order from one archive; false at the first damaged record.
    bool LoadAll(const std::string& bytes)
    {
        std::istringstream s(bytes);
        GuardedInputArchive ar(s, bytes.size());
        for (Vehicle& v : m_physics->Vehicles)
            if (!v.LoadVehicles(ar))
                return false;
        return true;
    }
};

void ExpectNear(const phys::Vec3& a, const phys::Vec3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(VehicleSaveTest, WritesOneRecordPerNakModelInTheArchiveLayout)
{
    // No vehicle: the header and one byte 0 per Nak model.
    BuildPhysics();
    EXPECT_EQ(SaveAll(), Header() + std::string(4, '\0'));

    StartLevel();
    Vehicle& v = record(0);
    phys::Actor* body = VehicleBodyActor(v);
    ASSERT_NE(body, nullptr);
    body->setGlobalPose(phys::Mat34::fromPosition({ 1, 2, 3 }));
    body->setLinearVelocity({ 4, 0, 0 });
    body->setAngularVelocity({ 0, 0.5f, 0 });
    v.enterTime = 3.0f;
    v.enterBusy = true;
    SetVehicleLock(0, true);
    v.boomParticleEmitters = { "smoke" };
    v.lastPoseValid = true;
    v.lastPose.t = { 1, 2, 2.5f };

    Record r;
    r.enterTime = 3.0f;
    r.enterBusy = 1;
    r.rigidEmitters = { "wreck" };
    r.particleEmitters = { "smoke" };
    r.camera = { 0.4f, 1.5f, 0.0f };
    r.carLocked = 1;
    // Four wheels would be 48 bytes; these two are where the wheels were built, in centimetres.
    r.wheelCount = 2;
    r.wheels = { { -150, -50, 75 }, { 150, -50, 75 } };
    r.bodyPose[9] = 1;
    r.bodyPose[10] = 2;
    r.bodyPose[11] = 3;
    r.linear = { 4, 0, 0 };
    r.angular = { 0, 0.5f, 0 };
    r.lastPoseValid = 1;
    r.lastPose[9] = 1;
    r.lastPose[10] = 2;
    r.lastPose[11] = 2.5f;
    const std::string expected = ArchiveBytes().record(r).none().none().none().str();
    const std::string saved = SaveAll();
    ASSERT_EQ(saved.size(), expected.size());
    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_EQ(uint8_t(saved[i]), uint8_t(expected[i])) << "byte " << i;
}

TEST_F(VehicleSaveTest, LoadsHandWrittenRecordsIntoAFreshManager)
{
    BuildPhysics();
    m_naks[0].active() = 0;
    ASSERT_TRUE(LoadAll(ArchiveBytes().record(SavedTruck()).none().none().none().str()));

    Vehicle& v = record(0);
    ASSERT_TRUE(v.created);
    EXPECT_EQ(v.nakIndex, 0);
    EXPECT_EQ(NxAllVehicles::count(), 1u);
    for (int n = 1; n < 4; ++n)
        EXPECT_FALSE(record(n).created) << n;

    // The Nak model's active byte and matrix.
    EXPECT_EQ(m_naks[0].active(), 1);
    const gfx::Matrix world = m_naks[0].worldMatrix();
    EXPECT_EQ(std::memcmp(&world, SavedTruck().nakWorld, sizeof world), 0);

    // The record's own fields, over what the description says.
    EXPECT_FLOAT_EQ(v.enterTime, 12.5f);
    EXPECT_TRUE(v.enterBusy);
    EXPECT_TRUE(v.carLocked);
    EXPECT_EQ(v.boomRigidEmitters, (std::vector<std::string> { "wreck_a", "wreck_b" }));
    EXPECT_EQ(v.boomParticleEmitters, std::vector<std::string> { "smoke" });
    EXPECT_EQ(v.cameraLocalPosition, phys::Vec3(0.5f, 1.25f, 0.0f));
    EXPECT_TRUE(v.lastPoseValid);
    EXPECT_FLOAT_EQ(v.lastPose.t.x, 2.4f);
    EXPECT_FLOAT_EQ(v.lastPose.M.m[0][2], 1.0f);
    EXPECT_EQ(v.savedWheelCount, 2);

    // The wheels at the saved positions, in creation order.
    ASSERT_EQ(v.nxVehicle->wheels.size(), 2u);
    ExpectNear(static_cast<const NxWheel1&>(*v.nxVehicle->wheels[0]).maxPosition, { -1.5f, -0.5f, 0.75f }, 1e-5f);
    ExpectNear(static_cast<const NxWheel1&>(*v.nxVehicle->wheels[1]).maxPosition, { 1.5f, -0.5f, 0.75f }, 1e-5f);
    EXPECT_EQ(v.nxVehicle->wheels[0]->wheelFlags, 12u);
    EXPECT_EQ(v.nxVehicle->wheels[1]->wheelFlags, 13u);

    // The body where it was, turned as the rows say (first row (0, 0, 1)), and moving as it moved.
    phys::Actor* body = VehicleBodyActor(v);
    ASSERT_NE(body, nullptr);
    const phys::Mat34 pose = body->getGlobalPose();
    ExpectNear(pose.t, { 2.5f, 1.0f, -0.3f });
    ExpectNear(pose.M.getRow(0), { 0, 0, 1 });
    ExpectNear(pose.M.getRow(2), { -1, 0, 0 });
    ExpectNear(body->getLinearVelocity(), { 3, 0, -1 });
    ExpectNear(body->getAngularVelocity(), { 0, 0.5f, 0 });

    // Loading over the live vehicle again is refused and leaves it alone.
    ScopedTestLog log;
    EXPECT_FALSE(LoadAll(ArchiveBytes().record(SavedTruck()).str()));
    EXPECT_EQ(NxAllVehicles::count(), 1u);
    EXPECT_EQ(VehicleBodyActor(v), body);
    EXPECT_NE(log.Text().find("exists already"), std::string::npos);
}

TEST_F(VehicleSaveTest, RestoresAMovingLockedVehicleThroughTheGame)
{
    StartLevel();
    Step(20);
    Vehicle& v = record(0);
    phys::Actor* body = VehicleBodyActor(v);
    ASSERT_NE(body, nullptr);
    body->setLinearVelocity({ 2.0f, 0.0f, 0.5f });
    Step(5);
    SetVehicleLock(0, true);
    v.enterBusy = true;
    v.enterTime = 7.25f;
    const phys::Mat34 pose = body->getGlobalPose();
    const phys::Vec3 linear = body->getLinearVelocity();
    const phys::Vec3 angular = body->getAngularVelocity();
    std::vector<phys::Vec3> wheels;
    for (const auto& w : v.nxVehicle->wheels)
        wheels.push_back(static_cast<const NxWheel1&>(*w).maxPosition);
    const gfx::Matrix world = m_naks[0].worldMatrix();
    const std::string saved = SaveAll();

    // The restore: a new manager without vehicles over the level's Nak models.
    BuildPhysics();
    m_naks[0].setWorldMatrix(gfx::Matrix {});
    ASSERT_TRUE(LoadAll(saved));

    Vehicle& back = record(0);
    ASSERT_TRUE(back.created);
    EXPECT_TRUE(back.carLocked);
    EXPECT_TRUE(back.enterBusy);
    EXPECT_FLOAT_EQ(back.enterTime, 7.25f);
    const gfx::Matrix restoredWorld = m_naks[0].worldMatrix();
    EXPECT_EQ(std::memcmp(&restoredWorld, &world, sizeof world), 0);
    // The wheels stand where they stood, not shrunk or lowered.
    ASSERT_EQ(back.nxVehicle->wheels.size(), wheels.size());
    for (size_t i = 0; i < wheels.size(); ++i)
        ExpectNear(static_cast<const NxWheel1&>(*back.nxVehicle->wheels[i]).maxPosition, wheels[i], 1e-5f);
    phys::Actor* restored = VehicleBodyActor(back);
    ASSERT_NE(restored, nullptr);
    const phys::Mat34 now = restored->getGlobalPose();
    ExpectNear(now.t, pose.t);
    for (int r = 0; r < 3; ++r)
        ExpectNear(now.M.getRow(r), pose.M.getRow(r));
    ExpectNear(restored->getLinearVelocity(), linear);
    ExpectNear(restored->getAngularVelocity(), angular);
    EXPECT_GT(std::fabs(restored->getLinearVelocity().x), 0.5f); // still moving
}

TEST_F(VehicleSaveTest, VehicleThatCannotBeRebuiltStaysInactive)
{
    BuildPhysics();
    VehicleInfoList::clear();
    LoadVehicleInfosFrom("missing");
    m_naks[0].active() = 0;
    ASSERT_TRUE(LoadAll(ArchiveBytes().record(SavedTruck()).none().none().none().str()));
    EXPECT_FALSE(record(0).created);
    EXPECT_EQ(VehicleBodyActor(record(0)), nullptr);
    EXPECT_EQ(NxAllVehicles::count(), 0u);
    // Its Nak model keeps the restored byte and matrix.
    EXPECT_EQ(m_naks[0].active(), 1);
    EXPECT_FLOAT_EQ(m_naks[0].worldMatrix()._41, 250.0f);
}

TEST_F(VehicleSaveTest, DamagedOrCutRecordsChangeNothing)
{
    const Record truck = SavedTruck();
    const std::string whole = ArchiveBytes().record(truck).str();
    const size_t header = Header().size();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    auto with = [](Record r, auto change) {
        change(r);
        return ArchiveBytes().record(r).none().none().none().str();
    };
    std::string hugeList = whole;
    // The first list's element count: after the record's 76 bytes before it and the list's class entry.
    const size_t countAt = header + 1 + 4 + 1 + 64 + 4 + 1 + 1 + 5;
    ASSERT_EQ(hugeList.substr(countAt, 8), std::string("\x02\0\0\0\0\0\0\0", 8));
    hugeList.replace(countAt, 8, std::string(8, '\xff'));
    const Case cases[] = {
        { "cut after the active byte", whole.substr(0, header + 1), "cut short" },
        { "cut inside the Nak index", whole.substr(0, header + 3), "cut short" },
        { "cut inside the emitter lists", whole.substr(0, countAt + 20), "cut short" },
        { "cut one byte before its end", whole.substr(0, whole.size() - 1), "cut short" },
        { "a list longer than the file", hugeList, "cut short" },
        { "seventeen wheels",
            with(truck,
                [](Record& r) {
                    r.wheelCount = 17;
                    r.wheels.assign(17, phys::Vec3(0, -50, 0));
                }),
            "17 wheels" },
        { "another slot's Nak model", with(truck, [](Record& r) { r.nakIndex = 2; }), "not its own" },
        { "a Nak model beyond the table", with(truck, [](Record& r) { r.nakIndex = 4; }), "not its own" },
        { "a negative Nak model", with(truck, [](Record& r) { r.nakIndex = -1; }), "not its own" },
        { "a pose that is no number", with(truck, [nan](Record& r) { r.bodyPose[10] = nan; }), "no number" },
    };
    BuildPhysics();
    const std::vector<NakModel> naks = m_naks;
    const uint32_t actors = m_physics->m_scene->getNbActors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTestLog log;
        EXPECT_FALSE(LoadAll(c.bytes));
        EXPECT_NE(log.Text().find("vehicle save is damaged"), std::string::npos);
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
        for (int n = 0; n < 4; ++n) {
            const Vehicle& v = record(n);
            EXPECT_FALSE(v.created);
            EXPECT_EQ(v.nxVehicle, nullptr);
            EXPECT_EQ(v.savedWheelCount, 0);
            EXPECT_FALSE(v.carLocked);
            EXPECT_TRUE(v.boomRigidEmitters.empty());
            EXPECT_EQ(v.enterTime, 0.0f);
            EXPECT_EQ(std::memcmp(m_naks[size_t(n)].bytes, naks[size_t(n)].bytes, sizeof(NakModel)), 0);
        }
        EXPECT_EQ(NxAllVehicles::count(), 0u);
        EXPECT_EQ(m_physics->m_scene->getNbActors(), actors);
    }
}

} // namespace
