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
#include "persons/hero_frame.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/persons.h"
#include "sample_level_fixture.h"
#include "world/nak_model_table.h"

#include <cmath>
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
        // The level load makes the hero one of the hero's models: the player's entity has the carry ability.
        m_carry = game.m_pEM->GetPlayer()->GetAbility<CPlayerCarryAb>(kPlayerCarrySlot);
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
        HeroYaw = HeroYawAccumulator = HeroPitch = HeroPitchAccumulator = 0.0f;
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
    // One frame of play: the hero's view angles and control (eye and look-at), then one game tick.
    void Frame()
    {
        UpdateHeroViewAngles();
        UpdateMainHeroControl();
        SimClock& clock = GetSimClock();
        clock.prevTime = clock.time;
        clock.frameStep = kTick;
        clock.time += kTick;
        game.update(kTick);
        game.lateUpdate(kTick);
        game.step(kTick);
    }
    // The view turned onto a point given in metres.
    static void LookAt(const phys::Vec3& target)
    {
        const float dx = target.x * 100.0f - CameraPosition[0], dy = target.y * 100.0f - CameraPosition[1],
                    dz = target.z * 100.0f - CameraPosition[2];
        HeroYawAccumulator = std::atan2(dx, dz);
        HeroPitchAccumulator = std::atan2(-dy, std::sqrt(dx * dx + dz * dz));
    }
    static phys::Vec3 Eye()
    {
        return { CameraPosition[0] * 0.01f, CameraPosition[1] * 0.01f, CameraPosition[2] * 0.01f };
    }
    static phys::Vec3 ViewDirection()
    {
        const phys::Vec3 d((CameraLookAt[0] - CameraPosition[0]), (CameraLookAt[1] - CameraPosition[1]),
            (CameraLookAt[2] - CameraPosition[2]));
        return d * (1.0f / d.magnitude());
    }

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

// In play: the level's hero stands before the crate and looks at it. Each frame the hero's control places the
// view and the game's tick runs the carry ability: use picks the crate up, it follows the view as the hero
// turns, and the attack key throws it along the view at the speed the charge gives.
TEST_F(CarryTest, HeroPicksUpCarriesAndThrowsTheCrateInPlay)
{
    CEntity* player = game.m_pEM->GetPlayer();
    EXPECT_EQ(player->GetPerson(), GetPerson(MainHeroIndex));
    EXPECT_EQ(player->GetAbility(kAnimationSlot), nullptr) << "the player's abilities, not a driven person's";
    for (int i = 0; i < 60; ++i)
        Frame();
    const phys::Vec3 rest = Crate()->getGlobalPosition();
    PlaceMainHeroPerson(vector3(rest.x * 100.0f, 0.0f, rest.z * 100.0f - 130.0f), 0.0f);
    ActiveCursorSlot = 1;
    for (int i = 0; i < 10; ++i) { // the hero settles on the floor; the view follows the eye
        LookAt(rest);
        Frame();
    }
    EXPECT_EQ(ActiveCursorSlot, 3); // the pick-up cursor

    Keys(true, false, false);
    Frame();
    Keys(false, false, false);
    ASSERT_EQ(m_carry->GetState(), kCarryPickedUp);
    ASSERT_EQ(m_carry->GetCarriedActor(), Crate());
    // Held: the crate stays in front of the eye wherever the hero looks.
    for (const float yaw : { 0.0f, 0.6f, -0.7f }) {
        SCOPED_TRACE(yaw);
        HeroYawAccumulator = yaw;
        HeroPitchAccumulator = 0.0f;
        for (int i = 0; i < 20; ++i)
            Frame();
        const phys::Vec3 held = Crate()->getGlobalPosition() - Eye();
        const phys::Vec3 view = ViewDirection();
        const float ahead = held.dot(view);
        EXPECT_GT(ahead, 0.5f);
        EXPECT_LT(ahead, 1.5f);
        const phys::Vec3 across = held - view * ahead;
        EXPECT_LT(std::sqrt(across.x * across.x + across.z * across.z), 0.1f);
    }
    ASSERT_EQ(m_carry->GetState(), kCarryHolding);
    EXPECT_EQ(HeroHandsDisabled, 1);

    // Charge a throw for a second, then let go: the crate flies along the view.
    Keys(false, true, true);
    Frame();
    ASSERT_EQ(m_carry->GetState(), kCarryCharging);
    Keys(false, true, false);
    for (int i = 0; i < 59; ++i)
        Frame();
    const float charge = m_carry->GetThrowCharge();
    EXPECT_NEAR(charge, 1.0f, 0.02f);
    const phys::Vec3 view = ViewDirection(), from = Crate()->getGlobalPosition();
    Keys(false, false, false);
    Frame();
    EXPECT_EQ(m_carry->GetState(), kCarryReleased);
    const CRpgAb* rpg = player->GetAbility<CRpgAb>(kRpgSlot);
    ASSERT_NE(rpg, nullptr);
    const float speed = charge / rpg->GetParamFloat(40) * rpg->GetParamFloat(39) / Crate()->getMass();
    const phys::Vec3 v = Crate()->getLinearVelocity();
    EXPECT_NEAR(v.x * view.x + v.z * view.z, speed, 0.03f * speed);
    EXPECT_NEAR(v.x * view.z - v.z * view.x, 0.0f, 0.03f * speed); // nothing across the view
    for (int i = 0; i < 6; ++i)
        Frame();
    const phys::Vec3 flown = Crate()->getGlobalPosition() - from;
    EXPECT_GT(flown.x * view.x + flown.z * view.z, 0.05f * speed);
}
