// Vehicle description files: keys, defaults, repeated keys, lists, file naming and refused files.
#include "Vehicles/VehicleInfo.h"
#include "core/LogMgr.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// Writes description texts into a temporary folder, loads them and compares what VehicleInfoList
// then holds with the expected values. The list and the log instance are shared by the whole
// process, so the fixture resets both around each test that uses it. Loading problems are detected
// by counting table row tags in the log's HTML and comparing against an earlier count. The copy
// test at the end needs neither list nor log and runs without the fixture.
int CountRows(const std::string& html)
{
    int n = 0;
    for (size_t at = html.find("<tr"); at != std::string::npos; at = html.find("<tr", at + 1))
        ++n;
    return n;
}

class VehicleInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VehicleInfoList::clear();
        m_log = std::make_unique<LogMgr>(m_dir / "log.html");
        m_previous = LogMgr::ReplaceInstanceForTests(m_log.get());
        // The baseline is read after the log has been opened, so rows already present in a new log
        // do not count as the test's own.
        m_startRows = CountRows(testing_support::ReadFile(m_dir / "log.html"));
    }
    void TearDown() override
    {
        // The earlier instance goes back before the test's log is destroyed; the other order would
        // leave the global instance pointing at a dead object for a moment.
        LogMgr::ReplaceInstanceForTests(m_previous);
        m_log.reset();
        VehicleInfoList::clear();
    }
    std::string folder() const { return m_dir / "vehicles"; }
    void write(const std::string& name, const std::string& bytes)
    {
        testing_support::WriteFile(folder() + "/" + name, bytes);
    }
    // Rows written since the test began.
    int logRows() const { return CountRows(testing_support::ReadFile(m_dir / "log.html")) - m_startRows; }

    // Declared before m_log and so destroyed after it: the directory outlives the log whose file
    // lies inside.
    testing_support::TempDir m_dir;
    std::unique_ptr<LogMgr> m_log;
    LogMgr* m_previous = nullptr;
    int m_startRows = 0;
};

// Every section of a description, with the forms its keys take.
const char* const kTruck = "# a truck\n"
                           "mass = 1200\n" // before any section: ignored
                           "[vehicle]\n"
                           "mass = 1500\n"
                           "motorForce = 9000\n"
                           "steeringMaxAngle = wide\n"
                           "maxVelocity =\n"
                           "digitalSteeringDelta: 0.05\n"
                           "centerOfMass = 0 -0.5 0.25\n"
                           "mass#old = 1\n"
                           "[wheel]\n"
                           "maxBrakeForce = 10\n"
                           "wheelSuspension\t0.4\n"
                           "maxBrakeForce = 20\n"
                           "springRestitution = 7000\n"
                           "springDamping = 800\n"
                           "wheelApproximation = x\n"
                           "[headlight1]\n"
                           "spot_ang = 90\n"
                           "rad = 800\n"
                           "type = 258\n"
                           "headlightOffset = 1, 0.5, 2\n"
                           "[user]\n"
                           "boomRigidEmitters = debris_a; debris_b ;debris_c\n"
                           "boomRigidEmitters = fire\n"
                           "cameraLocalPosition = 0.3 1.6 -0.2\n"
                           "camHLim = 1.2\n"
                           "carLocked = 1\n"
                           "[sound]\n"
                           "start = truck_start.wav\n"
                           "cant_leave = locked.wav\n"
                           "[gear]\n"
                           "defaultSet = setToCorvette\n"
                           "[unknown]\n"
                           "mass = 3\n";

TEST_F(VehicleInfoTest, ReadsEveryKeyWithItsFormAndDefault)
{
    write("Truck_info.txt", kTruck); // nine characters follow the name
    LoadVehicleInfosFrom(folder());
    ASSERT_TRUE(VehicleInfoList::loaded());
    VehicleInfo info;
    ASSERT_TRUE(VehicleInfoList::find("truck", info));
    EXPECT_EQ(info.name, "truck");

    // Three other mass lines must not win: 1200 before any section, 3 under an unknown section,
    // and 1 under the key mass#old, which is not read as mass.
    EXPECT_FLOAT_EQ(info.vehicle.mass, 1500.0f);
    EXPECT_FLOAT_EQ(info.vehicle.motorForce, 9000.0f);
    EXPECT_FLOAT_EQ(info.vehicle.steeringMaxAngle, 30.0f); // not a number
    EXPECT_FLOAT_EQ(info.vehicle.maxVelocity, 80.0f); // empty value: kept
    // A colon separates key and value just as an equals sign does; wheelSuspension below does it
    // with a tab alone.
    EXPECT_FLOAT_EQ(info.vehicle.digitalSteeringDelta, 0.05f);
    EXPECT_EQ(info.vehicle.centerOfMass, phys::Vec3(0.0f, -0.5f, 0.25f));
    EXPECT_FLOAT_EQ(info.vehicle.transmissionEfficiency, 1.0f);

    EXPECT_FLOAT_EQ(info.wheel.maxBrakeForce, 20.0f); // the later entry wins
    EXPECT_FLOAT_EQ(info.wheel.wheelSuspension, 0.4f);
    EXPECT_FLOAT_EQ(info.wheel.springRestitution, 7000.0f);
    EXPECT_FLOAT_EQ(info.wheel.springDamping, 800.0f);
    EXPECT_EQ(info.wheel.wheelApproximation, 10u);
    EXPECT_FLOAT_EQ(info.wheel.wheelWidth, 0.1f);
    EXPECT_FLOAT_EQ(info.wheel.frictionToSide, 0.9f);
    EXPECT_FLOAT_EQ(info.wheel.longitudinalTireForce.stiffnessFactor, 1000000.0f);

    // Angles are written in degrees and held in radians: 90 * pi / 180 = 1.5707963.
    EXPECT_NEAR(info.headlights[0].spot_ang, 1.5707963f, 1e-6f);
    EXPECT_NEAR(info.headlights[0].spot_ang1, 25.0f * 0.017453292f, 1e-6f); // default
    EXPECT_FLOAT_EQ(info.headlights[0].rad, 800.0f);
    // 258 is 0x102, and its low byte is 2.
    EXPECT_EQ(info.headlights[0].type, 2); // low byte
    // Vector components may be split by commas as here, or by spaces as in centerOfMass.
    EXPECT_EQ(info.headlights[0].offset, phys::Vec3(1.0f, 0.5f, 2.0f));
    // The text has no section for the second headlight, so its radius stays at -1.
    EXPECT_FLOAT_EQ(info.headlights[1].rad, -1.0f);

    // List keys add up where number keys overwrite: the second line appends "fire" to the three
    // names from the first. Names are split at semicolons and lose the spaces around them.
    EXPECT_EQ(info.boomRigidEmitters, (std::vector<std::string> { "debris_a", "debris_b", "debris_c", "fire" }));
    EXPECT_EQ(info.cameraLocalPosition, phys::Vec3(0.3f, 1.6f, -0.2f));
    EXPECT_FLOAT_EQ(info.camHLim, 1.2f);
    EXPECT_FLOAT_EQ(info.camVLim, 0.93247783f);
    EXPECT_TRUE(info.carLocked);
    EXPECT_EQ(info.sounds.start, "truck_start.wav");
    EXPECT_EQ(info.sounds.cant_leave, "locked.wav");
    EXPECT_TRUE(info.sounds.idle.empty());
    EXPECT_FALSE(LoaderPart::isPresent(info.loader));
    // Unusable values such as "wide" and "x", an empty value and an unknown section are passed
    // over without a log row.
    EXPECT_EQ(logRows(), 0);
}

TEST_F(VehicleInfoTest, NamesComeFromFilesAndMeshes)
{
    // Names differing only in case map to one description; an empty folder keeps the table.
    write("JEEP_info.txt", "[vehicle]\nmass = 1\n");
    LoadVehicleInfosFrom(folder());
    VehicleInfo info;
    ASSERT_TRUE(VehicleInfoList::find("jeep", info));
    EXPECT_FALSE(VehicleInfoList::find("", info));
    // Names are stored in lower case and the lookup is case-sensitive, so callers have to pass the
    // lower-case form.
    EXPECT_FALSE(VehicleInfoList::find("JEEP", info));
    LoadVehicleInfosFrom(m_dir / "missing");
    EXPECT_TRUE(VehicleInfoList::find("jeep", info));

    struct Case {
        const char* meshFile;
        const char* name;
    };
    // Both slash styles end the folder part, and the extension need not be .msh. "abc" has no
    // extension and gives an empty name, which the lookup above does not find.
    for (const Case& c : { Case { "models\\cars\\Truck.msh", "truck" }, Case { "Truck.msh", "truck" },
             Case { "a\\b\\JEEP.x01", "jeep" }, Case { "models/cars/Van.msh", "van" }, Case { "abc", "" } })
        EXPECT_EQ(VehicleNameFromMeshFile(c.meshFile), c.name) << c.meshFile;
}

TEST_F(VehicleInfoTest, FileThatIsNoTextIsRefusedAndKeepsTheEarlierDescription)
{
    write("van_info.txt", std::string("[vehicle]\nmass = 900\n"));
    ASSERT_TRUE(VehicleInfo::parse(folder() + "/van_info.txt", "van"));
    // The length is passed explicitly because a plain C string would end at the zero byte, leaving
    // a valid text with mass 5. The count is 18 characters of text, three control bytes and the 7
    // letters of "garbage", 28 in total.
    const std::string damaged("[vehicle]\nmass = 5\0\x01\x02garbage", 28);
    write("van_bad.txt", damaged);
    const int before = logRows();
    // Parsed under the same name as the good file, so a partial or premature store would replace
    // the mass of 900 checked below.
    EXPECT_FALSE(VehicleInfo::parse(folder() + "/van_bad.txt", "van"));
    EXPECT_FALSE(VehicleInfo::parse(folder() + "/none.txt", "ghost"));
    EXPECT_EQ(logRows(), before + 2); // one line per refused file
    VehicleInfo info;
    ASSERT_TRUE(VehicleInfoList::find("van", info));
    EXPECT_FLOAT_EQ(info.vehicle.mass, 900.0f);
    EXPECT_FALSE(VehicleInfoList::find("ghost", info));
}

TEST(VehicleDescCopy, CopiesShapesAndWheelsDeeply)
{
    NxVehicleDesc a;
    auto box = std::make_unique<phys::BoxShapeDesc>();
    box->dimensions = { 1, 2, 3 };
    a.carShapes.push_back(std::move(box));
    a.carWheels.push_back(std::make_unique<NxWheelDesc>());
    a.carWheels[0]->wheelRadius = 0.4f;
    // The copy is taken before the original is changed. If the two shared their wheels or shapes,
    // the later writes of 9 and 5 would show up in b.
    NxVehicleDesc b = a;
    a.carWheels[0]->wheelRadius = 9.0f;
    static_cast<phys::BoxShapeDesc&>(*a.carShapes[0]).dimensions = { 5, 5, 5 };
    ASSERT_EQ(b.carShapes.size(), 1u);
    ASSERT_EQ(b.carWheels.size(), 1u);
    EXPECT_FLOAT_EQ(b.carWheels[0]->wheelRadius, 0.4f);
    // The cast does no checking, so it relies on the copied shape still being a box and not just
    // its base part.
    EXPECT_EQ(static_cast<phys::BoxShapeDesc&>(*b.carShapes[0]).dimensions, phys::Vec3(1, 2, 3));
}

} // namespace
