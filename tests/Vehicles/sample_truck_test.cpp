// The second sample level's truck after a real level load: built from its shipped description with its four
// wheels, it stands still where it is parked, with or without a driver, and the driver's forward key pulls it away.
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

#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kTruck = 0;
constexpr uint8_t kForwardKey = 17;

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
