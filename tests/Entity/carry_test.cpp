// The player's carry ability on the sample level: the crate picked up, held, dropped and thrown.
#include "Entity/Ability/Player/PlayerCarryAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/SimClock.h"
#include "LUA/cursors.h"
#include "PhysX/GameDynamicBody.h"
#include "core/action_input.h"
#include "persons/console_vars.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "sample_level_fixture.h"
#include "world/nak_model_table.h"

#include <gtest/gtest.h>

namespace {

constexpr uint8_t kUseKey = 18, kAttackKey = 19;
constexpr float kTick = 1.0f / 60.0f;

class CarryTest : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        std::copy(std::begin(ActionKeyTable), std::end(ActionKeyTable), std::begin(m_savedKeys));
        ActionKeyTable[8] = kUseKey;
        ActionKeyTable[6] = kAttackKey;
        SampleLevelFixture::SetUp();
        ASSERT_NE(game.m_pEM->GetPlayer(), nullptr);
        CEntity* player = game.m_pEM->GetPlayer();
        // The hero's per-weapon model (a party member, which gets the carry slot) is not switched in yet: the
        // sample hero's entity has the other abilities only, so the test gives it the carry ability.
        if (!player->GetAbility(kPlayerCarrySlot))
            player->SetAbility(kPlayerCarrySlot, new CPlayerCarryAb());
        m_carry = player->GetAbility<CPlayerCarryAb>(kPlayerCarrySlot);
        ASSERT_NE(m_carry, nullptr);
        ASSERT_GE(NakModelCount, 1); // the crate comes first, the patrol path's navigation points after it
        m_crate = m_physics->NakBodyRows.at(0).actor;
        ASSERT_NE(m_crate, nullptr);
    }
    void TearDown() override
    {
        Keys(false, false, false);
        std::copy(std::begin(m_savedKeys), std::end(m_savedKeys), std::begin(ActionKeyTable));
        HeroHandsDisabled = 0;
        HeroYaw = 0.0f;
        SampleLevelFixture::TearDown();
    }
    static void Keys(bool use, bool attackHeld, bool attackPressed)
    {
        KeyboardState[kUseKey] = use ? 0x80 : 0;
        KeyboardState[kAttackKey] = attackHeld ? 0x80 : 0;
        ActionPressed[6] = attackPressed ? 1 : 0;
    }
    // The eye `distance` metres from the crate's centre along -x, looking at it.
    void Aim(float distance)
    {
        const phys::Vec3 c = m_physics->NakBodyRows[0].actor->getGlobalPosition();
        const float eye[3] = { (c.x - distance) * 100.0f, c.y * 100.0f, c.z * 100.0f };
        std::copy(eye, eye + 3, CameraPosition);
        CameraLookAt[0] = eye[0] + 100.0f;
        CameraLookAt[1] = eye[1];
        CameraLookAt[2] = eye[2];
        HeroYaw = 1.5707964f; // the view along +x
        HeroPitch = 0.0f;
    }
    // One late-update tick of the ability followed by one physics step.
    void Tick()
    {
        SimClock& clock = GetSimClock();
        clock.prevTime = clock.time;
        clock.frameStep = kTick;
        clock.time += kTick;
        m_carry->Update();
        Step();
    }
    // The eye raised to 1.6 m, still looking along +x: where the crate is held.
    void LookUp()
    {
        CameraPosition[1] = 160.0f;
        CameraLookAt[1] = 160.0f;
    }
    phys::Actor* Crate() const { return m_physics->NakBodyRows[0].actor; }

    uint8_t m_savedKeys[kActionCount] = {};
    CPlayerCarryAb* m_carry = nullptr;
    phys::Actor* m_crate = nullptr;
};

} // namespace

TEST_F(CarryTest, CrateOfTheSampleLevelIsPickedHeldDroppedAndThrown)
{
    for (int i = 0; i < 60; ++i)
        Step(); // the crate settles on the floor
    // State 0: the cursor shows for a crate within reach, not for one just out of it.
    Aim(3.3f); // the near face (0.25 m before the centre) 3.05 m away
    ActiveCursorSlot = 1;
    Tick();
    EXPECT_EQ(m_carry->GetState(), kCarryIdle);
    EXPECT_EQ(ActiveCursorSlot, 1);
    Aim(3.2f); // 2.95 m
    Tick();
    EXPECT_EQ(ActiveCursorSlot, 3);

    // 0 -> 1 -> 2: use held; the crate is taken, kinematic and without collisions.
    Keys(true, false, false);
    Tick();
    EXPECT_EQ(m_carry->GetState(), kCarryPickedUp);
    EXPECT_EQ(m_carry->GetCarriedActor(), Crate());
    EXPECT_EQ(m_carry->GetCarriedIndex(), 0);
    EXPECT_TRUE(Crate()->readBodyFlag(phys::kBodyKinematic));
    EXPECT_TRUE(Crate()->readActorFlag(phys::kActorDisableCollision));
    Keys(false, false, false);
    LookUp();
    // 2 -> 3 after half a second; the crate follows the hold pose, 0.9 m in front of the eye, 0.3 m below.
    for (int i = 0; i < 29; ++i)
        Tick();
    EXPECT_EQ(m_carry->GetState(), kCarryPickedUp);
    EXPECT_EQ(HeroHandsDisabled, 1);
    Tick();
    Tick();
    EXPECT_EQ(m_carry->GetState(), kCarryHolding);
    const phys::Vec3 held = Crate()->getGlobalPosition();
    EXPECT_NEAR(held.x, CameraPosition[0] * 0.01f + 0.9f, 1e-3f);
    EXPECT_NEAR(held.y, CameraPosition[1] * 0.01f - 0.3f, 1e-3f);
    EXPECT_NEAR(held.z, CameraPosition[2] * 0.01f, 1e-3f);

    // 3 -> 6 -> 7 -> 0: use again drops the crate at rest; it falls straight down.
    Keys(true, false, false);
    Tick();
    Keys(false, false, false);
    EXPECT_EQ(m_carry->GetState(), kCarryReleased);
    EXPECT_EQ(m_carry->GetCarriedActor(), nullptr);
    ASSERT_NE(Crate(), nullptr); // the body goes on with a fresh copy of its actor
    EXPECT_FALSE(Crate()->readBodyFlag(phys::kBodyKinematic));
    EXPECT_FALSE(Crate()->readActorFlag(phys::kActorDisableCollision));
    EXPECT_EQ(m_physics->findGameDynamicBody(Crate()), m_physics->findNakDynamicBody(0));
    EXPECT_NEAR(Crate()->getMass(), 30.0f, 1e-3f);
    const phys::Vec3 v = Crate()->getLinearVelocity();
    EXPECT_NEAR(v.x, 0.0f, 1e-3f);
    EXPECT_NEAR(v.z, 0.0f, 1e-3f);
    EXPECT_LT(v.y, 0.0f);
    for (int i = 0; i < 31; ++i)
        Tick();
    EXPECT_EQ(m_carry->GetState(), kCarryIdle);
    EXPECT_EQ(HeroHandsDisabled, 0);

    // Pick up again and throw: 3 -> 4 while the attack key is held -> 5 -> 7. The player's description gives
    // the limits: full force after "PL_MaxThrowForceTime" seconds.
    const CRpgAb* rpg = game.m_pEM->GetPlayer()->GetAbility<CRpgAb>(kRpgSlot);
    ASSERT_NE(rpg, nullptr);
    const float maxTime = rpg->GetParamFloat(40),
                maxForce = rpg->GetParamFloat(39); // PL_MaxThrowForceTime, PL_MaxThrowForce
    ASSERT_GT(maxTime, 1.5f);
    for (int i = 0; i < 60; ++i)
        Step();
    Aim(1.5f);
    Keys(true, false, false);
    Tick();
    Keys(false, false, false);
    LookUp();
    for (int i = 0; i < 31; ++i)
        Tick();
    ASSERT_EQ(m_carry->GetState(), kCarryHolding);
    Keys(false, true, true);
    Tick();
    EXPECT_EQ(m_carry->GetState(), kCarryCharging);
    Keys(false, true, false);
    for (int i = 0; i < 89; ++i)
        Tick();
    EXPECT_NEAR(m_carry->GetThrowCharge(), 1.5f, 1e-3f);
    for (int i = 0; i < 60; ++i)
        Tick();
    EXPECT_FLOAT_EQ(m_carry->GetThrowCharge(), maxTime); // held longer: no more than the full force
    Keys(false, false, false);
    Tick();
    EXPECT_EQ(m_carry->GetState(), kCarryReleased);
    // The full impulse along the view (+x) on the 30 kg crate.
    EXPECT_NEAR(Crate()->getLinearVelocity().x, maxForce / 30.0f, 0.05f);
    EXPECT_NEAR(Crate()->getLinearVelocity().z, 0.0f, 0.05f);
}

TEST_F(CarryTest, BodyDestroyedWhileCarriedLeavesNothingHeld)
{
    for (int i = 0; i < 60; ++i)
        Step();
    Aim(1.5f);
    Keys(true, false, false);
    Tick();
    Keys(false, false, false);
    ASSERT_EQ(m_carry->GetCarriedActor(), m_crate);
    EXPECT_FALSE(PlayerCarryDropActor(nullptr));
    EXPECT_TRUE(m_physics->releaseDynamicBody(m_crate)); // the destructor lets the ability drop it
    EXPECT_EQ(m_carry->GetState(), kCarryIdle);
    EXPECT_EQ(m_carry->GetCarriedActor(), nullptr);
    EXPECT_EQ(m_carry->GetCarriedIndex(), -1);
    EXPECT_EQ(HeroHandsDisabled, 0);
    // The next attempt starts clean and finds nothing.
    Keys(true, false, false);
    Tick();
    EXPECT_EQ(m_carry->GetState(), kCarryIdle);
}
