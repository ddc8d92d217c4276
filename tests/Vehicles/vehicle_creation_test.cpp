// Building a vehicle on a Nak model: its description, its body, its wheels from the jointed wheel models,
// and the models that never become vehicles.
#include "PhysX/ContactReport.h"
#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicles.h"
#include "vehicle_level_fixture.h"

#include <gtest/gtest.h>

namespace {

// Sets up one truck model and three wheel models, then has each test call CreateVehicle itself, so
// that it can first alter the record or the truck. SetUp puts the description on disk and loads,
// places and links the models before it makes the physics and reads the descriptions; creation
// draws on all of these. The tests then read back the filled record, its body and its wheels, or
// check that a refused model left no trace. Models are placed in centimetres, while bodies and
// wheels are measured in metres.
class VehicleCreationTest : public VehicleLevelFixture {
protected:
    void SetUp() override
    {
        VehicleLevelFixture::SetUp();
        VehicleInfoList::clear();
        // The part of the file name before _info ties this description to models/Truck.msh below;
        // the two differ in case and the tests still expect a match.
        WriteText("scripts/vehicles/truck_info.txt",
            "[vehicle]\nmass = 1200\nmotorForce = 5000\nsteeringMaxAngle = 25\ndigitalSteeringDelta = 0.04\n"
            "[wheel]\nwheelSuspension = 0.3\nspringRestitution = 30000\nspringDamping = 2000\n"
            "[user]\ncameraLocalPosition = 0.4 1.5 0\nboomRigidEmitters = wreck\ncarLocked = 1\n");
        meshgen::MeshFile body = CrateModel();
        // Both meshes are the same crate, so apart from the file name this type, 10 for the body
        // and 11 for the wheel, is what tells them apart.
        body.objectType = 10;
        m_bodyMesh = LoadModel("models/Truck.msh", body);
        meshgen::MeshFile wheel = CrateModel();
        wheel.objectType = 11;
        m_wheelMesh = LoadModel("models/wheel.msh", wheel);
        ASSERT_GE(m_bodyMesh, 0);
        ASSERT_GE(m_wheelMesh, 0);
        // Creation takes the wheel radius from this: 35 cm gives the 0.35 m checked in the first
        // test.
        GetMesh(m_wheelMesh)->visibilityRadius = 35.0f; // the level's Nak set-up measures it

        // Nak 0 the truck at (0, 100, 0) cm, 1 and 2 its rear and front wheels, 3 a wheel it is not linked to.
        MakeNaks(4);
        place(0, m_bodyMesh, { 0, 100, 0 });
        place(1, m_wheelMesh, { -150, 60, 80 });
        place(2, m_wheelMesh, { 150, 60, 80 });
        place(3, m_wheelMesh, { 500, 60, 0 });
        // The wheels start inactive, so a 1 found later shows that creation claimed the model.
        for (int i = 1; i <= 3; ++i)
            m_naks[size_t(i)].active() = 0;
        // The arguments are the owner, its link slot, the linked model and the joint's number; 17
        // leads to wheel flags 12 and 18 to 13.
        link(0, 0, 1, 17);
        link(0, 1, 2, 18);
        MakePhysics();
        LoadVehicleInfos();
    }
    // Usable only once MakePhysics has run, since the records live in the physics manager.
    Vehicle& record(int n) { return m_physics->Vehicles[size_t(n)]; }

    int m_bodyMesh = -1;
    int m_wheelMesh = -1;
};

TEST_F(VehicleCreationTest, BuildsBodyAndWheelsFromTheLinkedWheelModels)
{
    Vehicle& v = record(0);
    ASSERT_TRUE(CreateVehicle(0, v));
    EXPECT_TRUE(v.created);
    EXPECT_EQ(v.nakIndex, 0);
    EXPECT_EQ(VehicleNakIndex(v), 0);
    EXPECT_EQ(v.cameraLocalPosition, phys::Vec3(0.4f, 1.5f, 0.0f));
    EXPECT_EQ(v.boomRigidEmitters, std::vector<std::string> { "wreck" });
    EXPECT_TRUE(v.carLocked);
    ASSERT_NE(v.nxVehicle, nullptr);
    EXPECT_TRUE(NxAllVehicles::contains(v.nxVehicle));

    phys::Actor* body = VehicleBodyActor(v);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getGroup(), kActorGroupVehicle);
    // The user data is the Vehicle record, not its NxVehicle, so code that casts it back must use
    // that type.
    EXPECT_EQ(body->userData, &v);
    EXPECT_EQ(body->getDominanceGroup(), 5);
    EXPECT_FLOAT_EQ(body->getMass(), 1200.0f);
    EXPECT_NEAR(body->getGlobalPosition().y, 1.0f, 1e-5f);
    EXPECT_EQ(m_physics->NakBodyRows[0].actor, body);

    // Two wheels, in link order, at their models' offsets in metres: driven rear, steered front.
    NxVehicle& nx = *v.nxVehicle;
    ASSERT_EQ(nx.wheels.size(), 2u);
    EXPECT_EQ(nx.wheels[0]->wheelFlags, 12u);
    EXPECT_EQ(nx.wheels[1]->wheelFlags, 13u);
    EXPECT_EQ(nx.wheels[0]->nakIndex, 1);
    EXPECT_EQ(nx.wheels[1]->nakIndex, 2);
    const auto& rear = static_cast<const NxWheel1&>(*nx.wheels[0]);
    // Wheel minus truck is (-150, 60 - 100, 80) cm, which gives (-1.5, -0.4, 0.8) m.
    EXPECT_NEAR(rear.maxPosition.x, -1.5f, 1e-5f);
    EXPECT_NEAR(rear.maxPosition.y, -0.4f, 1e-5f);
    EXPECT_NEAR(rear.maxPosition.z, 0.8f, 1e-5f);
    // The description names no friction, so these two values are defaults.
    EXPECT_FLOAT_EQ(rear.frictionToSide, 0.99f);
    EXPECT_FLOAT_EQ(rear.frictionToFront, 0.2f);
    EXPECT_FLOAT_EQ(rear.radius, 0.35f);
    // The steering points follow the wheels: the turn point lies at the rear one's x, the steer
    // point at the front one's.
    EXPECT_NEAR(nx.steeringTurnPoint.x, -1.5f, 1e-5f);
    EXPECT_NEAR(nx.steeringSteerPoint.x, 1.5f, 1e-5f);
    EXPECT_NEAR(nx.steeringMaxAngle, 25.0f * 0.017453292f, 1e-6f);
    EXPECT_EQ(m_naks[1].active(), 1);
    EXPECT_EQ(m_naks[2].active(), 1);
    EXPECT_EQ(m_naks[3].active(), 0); // not linked: no wheel of this vehicle
}

TEST_F(VehicleCreationTest, ScriptsReadSpeedAndSetTheLock)
{
    Vehicle& v = record(0);
    ASSERT_TRUE(CreateVehicle(0, v));
    // Written directly with no step run afterwards, so the simulation cannot overwrite it; the
    // script reads the speed without its sign.
    v.nxVehicle->localVelocity = { -3.5f, 0.0f, 0.0f };
    EXPECT_FLOAT_EQ(getVehicleVelocity(0), 3.5f);
    EXPECT_FLOAT_EQ(getVehicleMotorRpm(0), 0.0f);
    EXPECT_EQ(getVehicleGear(0), 0);
    SetVehicleLock(0, false);
    EXPECT_FALSE(v.carLocked);
    // A model without vehicle, or no model at all.
    for (uint32_t n : { 1u, 4u, 0xFFFFFFFFu }) {
        EXPECT_FLOAT_EQ(getVehicleVelocity(n), -1.0f) << n;
        EXPECT_FLOAT_EQ(getVehicleMotorRpm(n), -1.0f) << n;
        EXPECT_EQ(getVehicleGear(n), -1) << n;
        SetVehicleLock(n, true);
    }
    // Model 1 has a record but no vehicle, and the lock call above must not have touched it.
    EXPECT_FALSE(record(1).carLocked);
}

TEST_F(VehicleCreationTest, RestoredVehicleTakesItsSavedWheelPositions)
{
    Vehicle& v = record(0);
    // A non-zero count makes creation use the saved positions, body-relative centimetres, instead
    // of the models' offsets: the front wheel lands at x 1.0, not 1.5.
    v.savedWheelCount = 2;
    v.savedWheelPositions[0] = { -100, -20, 50 };
    v.savedWheelPositions[1] = { 100, -20, 50 };
    v.savedPose.t = { 3, 2, 1 };
    ASSERT_TRUE(CreateVehicle(0, v));
    const auto& front = static_cast<const NxWheel1&>(*v.nxVehicle->wheels[1]);
    EXPECT_NEAR(front.maxPosition.x, 1.0f, 1e-5f);
    EXPECT_NEAR(front.maxPosition.y, -0.2f, 1e-5f);
    EXPECT_NEAR(front.maxPosition.z, 0.5f, 1e-5f);
}

TEST_F(VehicleCreationTest, ModelsThatAreNoVehicleStayOrdinary)
{
    struct Case {
        const char* name;
        // A plain function pointer allows no captures, so the wheel mesh's index is passed in.
        void (*spoil)(NakModel& truck, int wheelMesh);
    };
    const Case cases[] = {
        { "no description",
            [](NakModel&, int) {
                VehicleInfoList::clear();
                LoadVehicleInfosFrom("missing");
            } },
        { "no-vehicle byte", [](NakModel& t, int) { t.set<uint8_t>(1744, 1); } },
        { "a wheel model", [](NakModel& t, int wheel) { t.setMeshIndex(wheel); } },
        { "not loaded", [](NakModel& t, int) { t.loaded() = 0; } },
    };
    const NakModel truck = m_naks[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_naks[0] = truck;
        // The first case empties the description list, so without this reload the later cases
        // would fail for that reason instead of their own.
        LoadVehicleInfos();
        Vehicle& v = record(0);
        // A leftover value, to show that a missing description resets the record's settings.
        v.cameraLocalPosition = { 1, 1, 1 };
        c.spoil(m_naks[0], m_wheelMesh);
        EXPECT_FALSE(CreateVehicle(0, v));
        EXPECT_FALSE(v.created);
        EXPECT_EQ(VehicleBodyActor(v), nullptr);
        EXPECT_EQ(NxAllVehicles::count(), 0u);
        EXPECT_EQ(m_naks[1].active(), 0);
        if (std::string(c.name) == "no description")
            EXPECT_EQ(v.cameraLocalPosition, phys::Vec3());
    }
    // The indices just outside the four models, one on either side, are refused too.
    EXPECT_FALSE(CreateVehicle(-1, record(0)));
    EXPECT_FALSE(CreateVehicle(4, record(0)));
}

} // namespace
