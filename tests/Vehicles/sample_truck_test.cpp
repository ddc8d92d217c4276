// The second sample level's truck after a real level load: built from its shipped description with its four
// wheels, it stands still where it is parked, with or without a driver, and the driver's forward key pulls it away;
// run hard into the room's walls, head-on, in reverse or at an angle, it comes to rest on its wheels and drives away
// from them.
#include "PhysX/Physics.h"
#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicles.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/game_variant.h"
#include "effects/projectors.h"
#include "map_fixture.h"
#include "persons/persons.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kTruck = 0;
constexpr uint8_t kForwardKey = 17, kBackwardKey = 31;

class SampleTruckTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        m_savedPhysics = PhysXOption;
        PhysXOption = 1;
        m_savedVariant = GameVariant;
        GameVariant = 0; // the variant that keeps the hero's keys while he drives
        std::memcpy(m_savedKeys, ActionKeyTable, sizeof m_savedKeys);
        std::memset(KeyboardState, 0, sizeof KeyboardState);
        UseRepositoryData();
        ASSERT_TRUE(LoadLevel("levels/sample/sample2.txt", 1));
        ASSERT_NE(game.m_pPhysics, nullptr);
        ActionKeyTable[0] = kForwardKey;
        ActionKeyTable[1] = kBackwardKey;
        PlayerVehicleNak = -1;
        GameTime = 0.0f;
        FrameTiming.frameTime = kStep;
    }
    void TearDown() override
    {
        std::memset(KeyboardState, 0, sizeof KeyboardState);
        std::memcpy(ActionKeyTable, m_savedKeys, sizeof m_savedKeys);
        PlayerVehicleNak = -1;
        game.release();
        ReleasePersons();
        // The level's tables and the projector's shaft are freed here, not left for a later test to drop.
        ReleaseNakModels();
        ReleaseProjectorShafts();
        GameVariant = m_savedVariant;
        PhysXOption = m_savedPhysics;
        MapFixture::TearDown();
    }
    // The game's fixed steps and the physics manager's frame update for `seconds`.
    void Run(float seconds)
    {
        for (int i = 0; i < int(std::lround(seconds / kStep)); ++i) {
            game.step(kStep);
            GameTime += kStep;
            game.m_pPhysics->update(kStep);
        }
    }
    Vehicle& truck() { return game.m_pPhysics->Vehicles[kTruck]; }
    phys::Vec3 Where() { return truck().nxVehicle->actor->getGlobalPosition(); }
    // How far the body's up axis leans from the vertical (degrees).
    float Lean()
    {
        const float up = truck().nxVehicle->actor->getGlobalOrientation().getColumn(1).y;
        return std::acos(std::clamp(up, -1.0f, 1.0f)) * 57.29578f;
    }
    void Hold(uint8_t key, float seconds)
    {
        KeyboardState[key] = 0x80;
        Run(seconds);
        KeyboardState[key] = 0;
    }
    uint8_t m_savedPhysics = 0;
    int32_t m_savedVariant = 0;
    uint8_t m_savedKeys[kActionCount] = {};
};

} // namespace

TEST_F(SampleTruckTest, StandsStillParkedAndWithItsDriverAndDrivesOff)
{
    ASSERT_NE(truck().nxVehicle, nullptr) << "the truck was not built from its description";
    NxVehicle& car = *truck().nxVehicle;
    ASSERT_EQ(car.wheels.size(), 4u);
    EXPECT_NEAR(car.motorForce, 20000.0f, 1e-3f);
    for (const auto& wheel : car.wheels)
        EXPECT_NE(wheel->nakIndex, -1);

    // Settled on its springs, it stays within a centimetre for ten seconds: parked, then with the hero at the
    // wheel and no key held.
    Run(2.0f);
    for (bool driven : { false, true }) {
        SCOPED_TRACE(driven ? "with its driver" : "parked");
        if (driven) {
            SitInVehicle(kTruck);
            ASSERT_EQ(PlayerVehicleNak, kTruck);
            Run(2.0f); // past the wait after getting in
        }
        const phys::Vec3 start = Where();
        Run(10.0f);
        const phys::Vec3 end = Where();
        EXPECT_NEAR(end.x, start.x, 0.01f);
        EXPECT_NEAR(end.z, start.z, 0.01f);
        EXPECT_NEAR(end.y, start.y, 0.01f);
    }

    // The forward key beats the wheels' grip at rest: in a second the truck is some metres on along +x.
    const phys::Vec3 start = Where();
    KeyboardState[kForwardKey] = 0x80;
    Run(1.0f);
    KeyboardState[kForwardKey] = 0;
    EXPECT_GT(Where().x - start.x, 2.0f);
    EXPECT_NEAR(Where().z, start.z, 0.1f);
    // The wheel models follow the body.
    const NakModel& wheel = NakModels[car.wheels[0]->nakIndex];
    EXPECT_NEAR(wheel.worldMatrix()._41 * 0.01f, Where().x - 1.5f, 0.2f);
}

TEST_F(SampleTruckTest, RunIntoAWallComesToRestOnItsWheelsAndDrivesAway)
{
    // The first room's walls stand at x 0 and x 10; the truck's wheels reach 1.74 m ahead of and behind its
    // middle. Each run starts a metre short of the wall at the speed given, the driver holding the key that
    // drives into it for a second, as a player ramming it would; then a second of the other key drives it away.
    struct Case {
        const char* name;
        float yaw; // the heading turned from +x (radians)
        float x, z;
        int direction; // 1 forward into the wall at x 10, -1 backward into the wall at x 0
    };
    const Case cases[] = {
        { "head-on", 0.0f, 7.26f, 2.5f, 1 },
        { "in reverse", 0.0f, 2.74f, 2.5f, -1 },
        // Turned 30 degrees off the wall's normal, its nose corner a metre short: to the left (-z) it slides along
        // the wall towards the room's south wall, to the right towards the north one, clear of the doorway.
        { "angled to the left", 0.5236f, 7.12f, 3.2f, 1 },
        { "angled to the right", -0.5236f, 7.12f, 6.8f, 1 },
    };
    ASSERT_NE(truck().nxVehicle, nullptr);
    phys::Actor& body = *truck().nxVehicle->actor;
    Run(2.0f);
    const float rideHeight = Where().y;
    SitInVehicle(kTruck);
    Run(2.0f); // past the wait after getting in
    for (const Case& c : cases)
        for (float speed : { 4.0f, 8.0f, 11.0f }) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(speed) + " m/s");
            const phys::Mat34 pose(phys::Mat33::rotY(c.yaw), { c.x, rideHeight, c.z });
            body.setGlobalPose(pose);
            body.setLinearVelocity(pose.M.getColumn(0) * (speed * float(c.direction)));
            body.setAngularVelocity({ 0, 0, 0 });
            const uint8_t into = c.direction > 0 ? kForwardKey : kBackwardKey;
            const uint8_t away = c.direction > 0 ? kBackwardKey : kForwardKey;
            Hold(into, 1.0f);
            Run(2.0f);
            EXPECT_LT(Lean(), 6.0f) << "the truck does not stand on its wheels";
            EXPECT_NEAR(Where().y, rideHeight, 0.1f);
            const phys::Vec3 stopped = Where();
            Hold(away, 1.0f);
            const float off = (Where().x - stopped.x) * float(-c.direction);
            EXPECT_GT(off, 1.0f) << "the truck was not driven away from the wall";
            EXPECT_LT(Lean(), 6.0f);
        }
}
