// Driving a vehicle: getting in, the driver's keys through the fixed step, the car speeding up and braking on
// flat ground at two frame rates, getting out beside the car, and what the car's triggers and contacts do.
#include "Entity/Ability/MoverAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "LUA/HeroStateAbilities.h"
#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicles.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/console.h"
#include "core/frame_timing.h"
#include "core/game_variant.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "platform/physics/controller.h"
#include "vehicle_level_fixture.h"
#include "world/material_table.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kTruck = 0, kRearWheel = 1, kCrate = 5;
constexpr float kMass = 1200.0f, kMotorForce = 5000.0f, kWheelRadius = 0.35f, kG = 9.81f;
constexpr uint8_t kKeys[4] = { 17, 31, 30, 32 }; // forward, backward, left, right

class VehicleDriveTest : public VehicleLevelFixture {
protected:
    void SetUp() override
    {
        VehicleLevelFixture::SetUp();
        VehicleInfoList::clear();
        WriteText("scripts/vehicles/truck_info.txt",
            "[vehicle]\nmass = 1200\nmotorForce = 5000\nsteeringMaxAngle = 25\ndigitalSteeringDelta = 0.04\n"
            "centerOfMass = 0 -0.7 0\n"
            "[wheel]\nwheelSuspension = 1\nspringRestitution = 27250\nspringDamping = 4920\n"
            "[user]\ncameraLocalPosition = 0.4 1.5 0\nboomRigidEmitters = wreck\n");
        meshgen::MeshFile body = CrateModel();
        body.objectType = 10;
        body.colliders[0].size = { 150, 25, 75 }; // a flat hull as long and wide as the wheels stand
        const int bodyMesh = LoadModel("models/Truck.msh", body);
        meshgen::MeshFile wheel = CrateModel();
        wheel.objectType = 11;
        const int wheelMesh = LoadModel("models/wheel.msh", wheel);
        ASSERT_GE(bodyMesh, 0);
        ASSERT_GE(wheelMesh, 0);
        GetMesh(wheelMesh)->visibilityRadius = kWheelRadius * 100.0f;
        ASSERT_TRUE(LoadMapFile(FloorMap()));

        // Nak 0 the truck, 1 to 4 its wheels (rear pair driven, front pair driven and steered), 5 a crate.
        MakeNaks(6);
        // The capsules reach from the wheels' places 2 radii and the travel down: they just touch the floor.
        place(kTruck, bodyMesh, { 0, 170, 0 });
        place(1, wheelMesh, { -150, 120, -75 });
        place(2, wheelMesh, { -150, 120, 75 });
        place(3, wheelMesh, { 150, 120, -75 });
        place(4, wheelMesh, { 150, 120, 75 });
        place(kCrate, LoadModel("models/crate.msh", CrateModel()), { 0, 25, 600 });
        for (int slot = 0; slot < 4; ++slot)
            link(kTruck, slot, slot + 1, slot < 2 ? 17 : 18);
        m_naks[kTruck].set<float>(nakoff::kHealth, 100.0f);
        m_naks[kCrate].set<float>(nakoff::kHealth, 100.0f);
        LoadVehicleInfos();
        MakePhysics().createLevelPhysics("test");
        m_physics->createNakDynamicBodies();
        ASSERT_NE(m_physics->NakBodyRows[kCrate].actor, nullptr);

        // The hero (person 0) and a guard (person 1) with their entities and controllers.
        for (int i = 0; i < 2; ++i) {
            auto* p = new Person();
            p->relationClass = 10;
            p->enabled = 1;
            p->inUse = 1;
            p->position = vector3(-400.0f + 800.0f * float(i), 0.0f, -400.0f);
            Models[i] = p;
        }
        PersonCount = 2;
        MainHeroIndex = 0;
        m_entities = std::make_unique<CEntityManager>(PersonCount);
        m_entities->Attach(Models);
        game.m_pEM = m_entities.get();
        ASSERT_NE(m_entities->GetPlayer(), nullptr);
        ASSERT_NE(PlayerMover().GetController(), nullptr);

        ASSERT_TRUE(CreateVehicle(kTruck, truck()));
        PlayerVehicleNak = -1;
        GameTime = 0.0f;
        FrameTiming.frameTime = kStep;
        std::memcpy(m_savedKeys, ActionKeyTable, sizeof m_savedKeys);
        for (int a = 0; a < 4; ++a)
            ActionKeyTable[a] = kKeys[a];
        Hold({});
        GetEventQueue()->Clear();
        m_savedVariant = GameVariant;
        GameVariant = 0; // the variant that keeps the hero's keys while he drives
    }
    void TearDown() override
    {
        Hold({});
        GameVariant = m_savedVariant;
        MainHeroControlDisabled = 0;
        std::memcpy(ActionKeyTable, m_savedKeys, sizeof m_savedKeys);
        PlayerVehicleNak = -1;
        GetEventQueue()->Clear();
        game.m_pEM = nullptr;
        if (m_physics)
            NxAllVehicles::releaseAllVehicles(m_physics->m_scene);
        m_entities.reset();
        MainHeroIndex = -1;
        VehicleLevelFixture::TearDown();
    }

    Vehicle& truck() { return m_physics->Vehicles[kTruck]; }
    phys::Actor& body() { return *truck().nxVehicle->actor; }
    CMoverAb& PlayerMover() { return *m_entities->GetPlayer()->GetAbility<CMoverAb>(kMoverSlot); }
    // The hero's feet (centimetres), from his controller.
    phys::Vec3 HeroFeet()
    {
        const phys::CapsuleController* c = PlayerMover().GetController();
        const phys::ExtendedVec3& p = c->getPosition();
        const float raise = c->getHeight() * 0.5f + c->getSkinWidth() + c->getRadius();
        return phys::Vec3(float(p.x), float(p.y) - raise, float(p.z)) * 100.0f;
    }

    static void Hold(std::initializer_list<int> actions)
    {
        std::memset(KeyboardState, 0, sizeof(KeyboardState));
        for (int a : actions)
            KeyboardState[ActionKeyTable[a]] = 0x80;
    }
    // One frame of `fps` frames a second: the game's fixed steps (physics, control, simulation) for the frame's
    // time, then the physics manager's frame update.
    void Frame(int fps)
    {
        const float frame = 1.0f / float(fps);
        FrameTiming.frameTime = frame;
        m_pending += frame;
        while (m_pending >= kStep * 0.999f) {
            m_pending -= kStep;
            m_physics->simulate(kStep);
            m_physics->fetchResults();
            ControlLevelVehicles();
            NxAllVehicles::updateAllVehicles(kStep);
        }
        GameTime += frame;
        m_physics->update(frame);
    }
    void Frames(int fps, float seconds)
    {
        for (int i = 0; i < int(std::lround(seconds * float(fps))); ++i)
            Frame(fps);
    }

    // The truck rolling forward at `speed` with the hero at the wheel, past the wait after getting in.
    void Rolling(int fps, float speed)
    {
        SitInVehicle(kTruck);
        Frames(fps, 2.0f);
        body().setLinearVelocity({ speed, 0.0f, 0.0f });
    }
    // The hero gets out and the truck stands at rest where it started.
    void Park()
    {
        Hold({});
        LeaveVehicle(kTruck);
        ASSERT_EQ(PlayerVehicleNak, -1);
        body().setLinearVelocity({});
        body().setGlobalPose(phys::Mat34(phys::Mat33(), { 0.0f, 1.62f, 0.0f }));
    }
    phys::Shape& ControllerShape(int slot)
    {
        CMoverAb* mover = m_entities->GetEntity(slot)->GetAbility<CMoverAb>(kMoverSlot);
        return *mover->GetController()->getActor()->getShapes()[0];
    }
    phys::Actor& crate() { return *m_physics->NakBodyRows[kCrate].actor; }
    static size_t CountEvents(int type, const CEntity* target)
    {
        size_t n = 0;
        for (const CEvent* e : GetEventQueue()->Events())
            n += e->type == type && e->target == target;
        return n;
    }

    std::unique_ptr<CEntityManager> m_entities;
    uint8_t m_savedKeys[kActionCount] = {};
    float m_pending = 0.0f;
    int32_t m_savedVariant = 0;
};

// Rolling, the wheels slide along their rolling direction on the floor (friction 1): the truck slows by its wheels'
// rolling friction (0.2), the motor's push is shared by the four wheels (motorForce / 4 / radius in all), and the
// pedal against the motion brakes with the whole friction. The same at 30 and 60 frames a second.
TEST_F(VehicleDriveTest, SpeedsUpCoastsAndBrakesOnFlatGroundAtEveryFrameRate)
{
    struct Case {
        const char* name;
        std::initializer_list<int> keys;
        float expected; // m/s²
    };
    const float push = kMotorForce / 4.0f / kWheelRadius / kMass;
    const Case cases[] = {
        { "coasting", {}, -0.2f * kG },
        { "forward", { 0 }, push - 0.2f * kG },
        { "backward brakes", { 1 }, -1.0f * kG },
    };
    for (int fps : { 30, 60 }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << fps << " frames a second");
            Rolling(fps, 6.0f);
            Hold(c.keys);
            Frames(fps, 0.2f);
            const float v0 = body().getLinearVelocity().x;
            Frames(fps, 0.4f);
            EXPECT_NEAR((body().getLinearVelocity().x - v0) / 0.4f, c.expected, 0.03f * kG);
            EXPECT_NEAR(body().getLinearVelocity().z, 0.0f, 0.02f);
            EXPECT_NEAR(getVehicleVelocity(kTruck), body().getLinearVelocity().x, 0.2f);
            ASSERT_NO_FATAL_FAILURE(Park());
        }
    }
}

// Full brakes (the backward key against the motion) from several speeds: the wheels slide with their whole
// friction along the rolling direction (1, the brake's share), times the floor's, so the truck stops in
// v² / (2 a) with a = that friction x g, and stays stopped while the key is held. The run starts once the brakes
// hold: one frame after the key goes down. Distances are the mass centre's, which the body's pitching moves less.
TEST_F(VehicleDriveTest, BrakingDistancesFromSeveralSpeeds)
{
    const float a = 1.0f * GameMaterial[0].dynamicFriction * kG;
    for (const float speed : { 3.0f, 6.0f, 10.0f, 15.0f }) {
        SCOPED_TRACE(testing::Message() << speed << " m/s");
        Rolling(60, speed);
        Hold({ 1 });
        Frame(60);
        ASSERT_TRUE(truck().nxVehicle->braking);
        const float x0 = body().getCMassGlobalPosition().x;
        const float v0 = body().getLinearVelocity().x;
        int frames = 0;
        for (; frames < 600 && body().getLinearVelocity().x > 0.01f; ++frames)
            Frame(60);
        const float expected = v0 * v0 / (2.0f * a);
        EXPECT_NEAR(body().getCMassGlobalPosition().x - x0, expected, 0.03f * expected + 0.02f);
        EXPECT_NEAR(float(frames) / 60.0f, v0 / a, 0.05f * v0 / a + 2.0f / 60.0f);
        // Once the body has rocked back on its springs, the held brakes keep it where it is.
        Frames(60, 1.0f);
        const phys::Vec3 stopped = body().getCMassGlobalPosition();
        Frames(60, 2.0f);
        EXPECT_NEAR(body().getCMassGlobalPosition().x, stopped.x, 0.01f);
        EXPECT_NEAR(body().getCMassGlobalPosition().z, 0.0f, 0.02f);
        ASSERT_NO_FATAL_FAILURE(Park());
    }
}

// The forward key from a rolling start: the description's motor pushes with motorForce / 4 / radius in all
// against the wheels' rolling friction (0.2 x the floor's), so in t seconds the truck covers v0 t + a t² / 2.
// (From rest its motor is weaker than the wheels' grip at rest, so it would not start.)
TEST_F(VehicleDriveTest, AccelerationDistancesOverFixedTimes)
{
    VehicleInfo info;
    ASSERT_TRUE(VehicleInfoList::find("truck", info));
    const float a = info.vehicle.motorForce / 4.0f / kWheelRadius / info.vehicle.mass
        - 0.2f * GameMaterial[0].dynamicFriction * kG;
    struct Case {
        float speed, seconds;
    };
    const Case cases[] = { { 2.0f, 0.5f }, { 2.0f, 2.0f }, { 6.0f, 1.0f }, { 6.0f, 3.0f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.speed << " m/s for " << c.seconds << " s");
        Rolling(60, c.speed);
        Hold({ 0 });
        Frame(60);
        const float x0 = body().getCMassGlobalPosition().x;
        const float v0 = body().getLinearVelocity().x;
        Frames(60, c.seconds);
        const float gained = 0.5f * a * c.seconds * c.seconds;
        EXPECT_NEAR(body().getCMassGlobalPosition().x - x0 - v0 * c.seconds, gained, 0.05f * gained + 0.02f);
        EXPECT_NEAR(body().getCMassGlobalPosition().z, 0.0f, 0.02f);
        ASSERT_NO_FATAL_FAILURE(Park());
    }
}

TEST_F(VehicleDriveTest, GettingInSeatsTheHeroAndWaitsBeforeTakingTheKeys)
{
    Frames(60, 1.0f); // parked: settled on its springs
    GameTime = 10.0f;
    SitInVehicle(kTruck);
    EXPECT_EQ(PlayerVehicleNak, kTruck);
    EXPECT_TRUE(HeroSitsInCar());
    EXPECT_TRUE(truck().enterBusy);
    EXPECT_FLOAT_EQ(truck().enterTime, 10.0f);

    // The hero sits at the driver's place of the body; the car ignores the keys for 1.5 s.
    Hold({ 0, 2 });
    Frames(60, 1.4f);
    const phys::Vec3 seat = body().getGlobalPose().transform(truck().cameraLocalPosition) * 100.0f;
    const phys::Vec3 feet = HeroFeet();
    EXPECT_NEAR(feet.x, seat.x, 1.0f);
    EXPECT_NEAR(feet.y, seat.y, 1.0f);
    EXPECT_NEAR(feet.z, seat.z, 1.0f);
    EXPECT_TRUE(truck().enterBusy);
    EXPECT_EQ(truck().acceleration, 0.0f);
    EXPECT_EQ(truck().nxVehicle->steeringWheelState, 0.0f);
    Frames(60, 0.2f);
    EXPECT_FALSE(truck().enterBusy);
    EXPECT_EQ(truck().enterTime, 0.0f);
    EXPECT_EQ(truck().acceleration, 1.0f);
    EXPECT_GT(truck().nxVehicle->steeringWheelState, 0.0f);
}

TEST_F(VehicleDriveTest, KeysBecomeSteeringAndPedalOnlyForTheDriver)
{
    struct Case {
        const char* name;
        std::initializer_list<int> keys;
        float steering, acceleration;
    };
    const Case cases[] = {
        { "nothing", {}, 0.0f, 0.0f },
        { "left", { 2 }, 1.0f, 0.0f },
        { "left and right steer right", { 2, 3 }, -1.0f, 0.0f },
        { "forward", { 0 }, 0.0f, 1.0f },
        { "backward", { 1 }, 0.0f, -1.0f },
        { "forward and backward give no pedal", { 0, 1, 3 }, -1.0f, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hold(c.keys);
        ControlVehicle(&truck(), true);
        EXPECT_EQ(truck().steering, c.steering);
        EXPECT_EQ(truck().acceleration, c.acceleration);
        EXPECT_FALSE(truck().handBrake);
        // Any other vehicle stands on its handbrake, whatever the keys.
        ControlVehicle(&truck(), false);
        EXPECT_EQ(truck().steering, 0.0f);
        EXPECT_EQ(truck().acceleration, 0.0f);
        EXPECT_TRUE(truck().handBrake);
        EXPECT_TRUE(truck().nxVehicle->handBrake);
    }
}

TEST_F(VehicleDriveTest, WhoGetsInAndWhoIsTurnedAway)
{
    // A locked truck, a model without vehicle and an index past the table are not entered.
    SetVehicleLock(kTruck, true);
    for (uint32_t n : { uint32_t(kTruck), uint32_t(kCrate), 99u }) {
        SitInVehicle(n);
        EXPECT_EQ(PlayerVehicleNak, -1) << n;
    }
    SetVehicleLock(kTruck, false);
    SitInVehicle(kTruck);
    EXPECT_EQ(PlayerVehicleNak, kTruck);
    // Asking for any vehicle while driving gets the hero out instead.
    SitInVehicle(kCrate);
    EXPECT_EQ(PlayerVehicleNak, -1);
    EXPECT_FALSE(truck().enterBusy);

    // In variant 4 the hero puts his hands on the wheel: his own control is off until he gets out.
    GameVariant = 4;
    SitInVehicle(kTruck);
    EXPECT_EQ(MainHeroControlDisabled, 1);
    // Once the 1.5 s of getting in are over, the driving keys still reach the truck; the console takes them away.
    GameTime = truck().enterTime + 2.0f;
    Hold({ 0, 3 });
    ControlVehicle(&truck(), true);
    EXPECT_EQ(truck().acceleration, 1.0f);
    EXPECT_EQ(truck().steering, -1.0f);
    ConsoleOpen = 1;
    ControlVehicle(&truck(), true);
    EXPECT_EQ(truck().acceleration, 0.0f);
    ConsoleOpen = 0;
    Hold({});
    LeaveVehicle(kTruck);
    EXPECT_EQ(MainHeroControlDisabled, 0);
}

TEST_F(VehicleDriveTest, LeavingPutsTheHeroBesideTheCarUnlessTheWayIsBlocked)
{
    // The truck turned a quarter about the vertical and parked elsewhere.
    const phys::Mat34 pose(phys::Mat33::rotY(1.5707964f), { 3.0f, 1.62f, -2.0f });
    body().setGlobalPose(pose);
    SitInVehicle(kTruck);
    Frame(60);
    const phys::Vec3 exit = body().getGlobalPose().transform({ 0.0f, -0.7f, 2.5f });

    // A crate standing where the hero would pass keeps him inside.
    crate().setGlobalPose(phys::Mat34(phys::Mat33(), exit + phys::Vec3(0.0f, 0.75f, 0.0f)));
    EXPECT_FALSE(CanLeaveVehicle(kTruck));
    LeaveVehicle(kTruck);
    EXPECT_EQ(PlayerVehicleNak, kTruck);

    crate().setGlobalPose(phys::Mat34(phys::Mat33(), { 15.0f, 0.25f, 15.0f }));
    EXPECT_TRUE(CanLeaveVehicle(kTruck));
    LeaveVehicle(kTruck);
    EXPECT_EQ(PlayerVehicleNak, -1);
    EXPECT_FALSE(HeroSitsInCar());
    EXPECT_FALSE(truck().enterBusy);
    const phys::Vec3 feet = HeroFeet();
    EXPECT_NEAR(feet.x, exit.x * 100.0f, 0.5f);
    EXPECT_NEAR(feet.y, exit.y * 100.0f, 0.5f);
    EXPECT_NEAR(feet.z, exit.z * 100.0f, 0.5f);
    // Leaving a vehicle the hero is not in, or none at all, does nothing.
    LeaveVehicle(kCrate);
    LeaveVehicle(99);
    EXPECT_EQ(PlayerVehicleNak, -1);
}

TEST_F(VehicleDriveTest, TheSeatHandsItsViewToTheHeroStateWhichMayKeepTheHeroIn)
{
    // The description's view limits and rest angles (its defaults: 0.93 either way, looking along the body's +x).
    HeroStateAbilities* state = new HeroStateAbilities();
    game.m_pHeroState = state;
    state->yawLimit = state->pitchLimit = 3.0f;
    HeroYawAccumulator = 0.4f;
    SitInVehicle(kTruck);
    ASSERT_EQ(PlayerVehicleNak, kTruck);
    EXPECT_FLOAT_EQ(state->yawLimit, 0.93247783f);
    EXPECT_FLOAT_EQ(state->pitchLimit, 0.93247783f);
    EXPECT_FLOAT_EQ(state->vehicleYawBase, 1.5707964f);
    EXPECT_FLOAT_EQ(state->vehiclePitchBase, 0.0f);
    EXPECT_EQ(state->vehicleCamera, 1);
    EXPECT_TRUE(PlayerMover().InVehicle());
    EXPECT_EQ(HeroYawAccumulator, 0.0f) << "the free look does not start at the rest angles";

    // The view: the rest angles turned with the body, the free look held within the limits.
    struct Case {
        const char* name;
        float turn; // the body's turn about the vertical
        float yawOffset, pitchOffset;
        float yaw, pitch, heldYaw, heldPitch;
    };
    const float lim = 0.93247783f, half = 1.5707964f;
    const Case cases[] = {
        { "ahead", 0.0f, 0.0f, 0.0f, half, 0.0f, 0.0f, 0.0f },
        { "looking about", 0.0f, 0.5f, -0.3f, half + 0.5f, -0.3f, 0.5f, -0.3f },
        { "held at the limits", 0.0f, 2.0f, -2.0f, half + lim, -lim, lim, -lim },
        { "just past the limits", 0.0f, -lim - 0.01f, lim + 0.01f, half - lim, lim, -lim, lim },
        { "the body turned a quarter", half, 0.0f, 0.0f, 3.1415927f, 0.0f, 0.0f, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        body().setGlobalPose(phys::Mat34(phys::Mat33::rotY(c.turn), body().getGlobalPosition()));
        float yawOffset = c.yawOffset, pitchOffset = c.pitchOffset, yaw = 0.0f, pitch = 0.0f;
        ASSERT_TRUE(DriverViewAngles(yawOffset, pitchOffset, yaw, pitch));
        EXPECT_NEAR(std::remainder(yaw - c.yaw, 6.2831853f), 0.0f, 1e-4f);
        EXPECT_NEAR(pitch, c.pitch, 1e-4f);
        EXPECT_FLOAT_EQ(yawOffset, c.heldYaw);
        EXPECT_FLOAT_EQ(pitchOffset, c.heldPitch);
    }

    // The script's switch keeps the hero in; cleared, he gets out and the seat's camera and flag go.
    state->SetDontLeaveVehicle(true);
    LeaveVehicle(kTruck);
    EXPECT_EQ(PlayerVehicleNak, kTruck);
    EXPECT_EQ(state->vehicleCamera, 1);
    state->SetDontLeaveVehicle(false);
    LeaveVehicle(kTruck);
    EXPECT_EQ(PlayerVehicleNak, -1);
    EXPECT_EQ(state->vehicleCamera, 0);
    EXPECT_FALSE(PlayerMover().InVehicle());
    float yawOffset = 0.0f, pitchOffset = 0.0f, yaw = 0.0f, pitch = 0.0f;
    EXPECT_FALSE(DriverViewAngles(yawOffset, pitchOffset, yaw, pitch));
    game.m_pHeroState = nullptr;
    delete state;
}

TEST_F(VehicleDriveTest, TriggersBreakLooseModelsAndKillOtherPersons)
{
    phys::Shape& hull = *body().getShapes()[0];
    phys::Shape& box = *crate().getShapes()[0];

    // A trigger that is not the vehicle's breaks nothing; the vehicle's breaks the body it touches.
    VehicleTriggerHandler(box, box, 1);
    EXPECT_EQ(m_naks[kCrate].destroyed(), 0);
    VehicleTriggerHandler(hull, box, 1);
    EXPECT_EQ(m_naks[kCrate].destroyed(), 1);

    // A person's controller in the vehicle's trigger dies; the player does not.
    VehiclePersonTriggerHandler(hull, ControllerShape(0), 1);
    VehiclePersonTriggerHandler(ControllerShape(1), ControllerShape(1), 1);
    EXPECT_EQ(GetEventQueue()->Size(), 0u);
    VehiclePersonTriggerHandler(hull, ControllerShape(1), 1);
    EXPECT_EQ(CountEvents(kDeathRequestEvent, m_entities->GetEntity(1)), 1u);
}

// A hit hurts a loose model by a hundredth of the truck's kinetic energy once that is above 5.
TEST_F(VehicleDriveTest, ContactsHurtLooseModelsOnlyWhenHardEnough)
{
    struct Case {
        const char* name;
        float speed;
        bool kinematic;
        float health;
    };
    const Case cases[] = {
        { "slow", 0.9f, false, 100.0f },
        { "fast", 3.0f, false, 100.0f - 0.5f * kMass * 9.0f * 0.01f },
        { "fast into a kinematic model", 3.0f, true, 100.0f },
    };
    phys::ContactPair pair;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_naks[kCrate].set<float>(nakoff::kHealth, 100.0f);
        if (c.kinematic)
            crate().raiseBodyFlag(phys::kBodyKinematic);
        body().setLinearVelocity({ c.speed, 0.0f, 0.0f });
        body().setAngularVelocity({});
        truck().onContactNotify(&crate(), pair, 0);
        EXPECT_NEAR(m_naks[kCrate].get<float>(nakoff::kHealth), c.health, 0.01f);
        crate().clearBodyFlag(phys::kBodyKinematic);
    }
}

// Moving at 1 m/s or more, the truck breaks the loose models its path of the next 0.3 s runs into.
TEST_F(VehicleDriveTest, RunningIntoLooseModelsBreaksThem)
{
    crate().setGlobalPose(phys::Mat34(phys::Mat33(), { 2.5f, 1.62f, 0.0f }));
    for (const float speed : { 0.9f, 5.0f }) {
        SCOPED_TRACE(testing::Message() << speed << " m/s");
        body().setLinearVelocity({ speed, 0.0f, 0.0f });
        CheckVehicleImpacts(truck());
        EXPECT_EQ(m_naks[kCrate].destroyed(), speed > 1.0f ? 1 : 0);
    }
}

TEST_F(VehicleDriveTest, HiddenVehicleStandsStillWithItsWheels)
{
    m_naks[kTruck].drawFlag() = 0;
    UpdateVehicle(truck(), 0);
    EXPECT_FALSE(truck().nxVehicle->enabled);
    EXPECT_TRUE(body().readBodyFlag(phys::kBodyKinematic));
    for (int w = 1; w <= 4; ++w)
        EXPECT_EQ(m_naks[w].drawFlag(), 0) << w;
    m_naks[kTruck].drawFlag() = 1;
    UpdateVehicle(truck(), 0);
    EXPECT_TRUE(truck().nxVehicle->enabled);
    EXPECT_FALSE(body().readBodyFlag(phys::kBodyKinematic));
    EXPECT_EQ(m_naks[kRearWheel].drawFlag(), 1);
    EXPECT_TRUE(truck().lastPoseValid);
}

// A driven truck whose model has no health left falls apart into free bodies and kills its driver; the
// hull keeps the vehicle's body, now a loose model of its own.
TEST_F(VehicleDriveTest, WreckFallsApartAndPutsItsDriverOut)
{
    Rolling(60, 0.0f);
    phys::Actor* hull = &body();
    m_naks[kTruck].set<float>(nakoff::kHealth, 0.0f);
    Frame(60);
    EXPECT_FALSE(truck().created);
    EXPECT_EQ(truck().nxVehicle, nullptr);
    EXPECT_EQ(NxAllVehicles::count(), 0u);
    EXPECT_EQ(PlayerVehicleNak, -1);
    EXPECT_EQ(CountEvents(kDamageEvent, m_entities->GetPlayer()), 1u);

    GameDynamicBody* wreck = m_physics->findNakDynamicBody(kTruck);
    ASSERT_NE(wreck, nullptr);
    EXPECT_EQ(wreck->getActor(), hull);
    EXPECT_EQ(hull->userData, wreck->getGameObject());
    EXPECT_EQ(hull->getGroup(), kActorGroupDynamic);
    EXPECT_EQ(m_physics->NakBodyRows[kTruck].actor, hull);
    for (int w = 1; w <= 4; ++w)
        EXPECT_NE(m_physics->findNakDynamicBody(unsigned(w)), nullptr) << w;
    EXPECT_EQ(hull->getNbShapes(), 1u); // the wheels' capsules are gone
    // The pieces fall and settle as loose bodies; nothing updates or drives the cleared record.
    Frames(60, 1.0f);
    EXPECT_LT(hull->getGlobalPosition().y, 1.0f);
    EXPECT_FALSE(truck().created);
}

TEST_F(VehicleDriveTest, ReleasedPartsLeaveNoSimulation)
{
    ReleaseVehicleParts(truck());
    EXPECT_EQ(truck().nxVehicle, nullptr);
    EXPECT_EQ(NxAllVehicles::count(), 0u);
}
} // namespace
