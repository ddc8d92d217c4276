// The hero's stamina, the held melee attack, the running zoom, the close-combat switch and the ambient fade, on
// the sample level's hero and player.
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/SimClock.h"
#include "core/action_input.h"
#include "core/console_vars.h"
#include "effects/console_vars.h"
#include "persons/anim_channels.h"
#include "persons/hero_state.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "sample_hero_fixture.h"
#include "weapons/ItemBelt.h"
#include "weapons/hero_weapons.h"
#include "weapons/melee_sweep.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kDecSpeed = 46, kIncSpeed = 47, kStamina = 72, kMaxStamina = 73;
constexpr int kAttack = 6, kForward = 0, kRun = 35;
constexpr uint8_t kAttackKey = 30, kForwardKey = 17, kRunKey = 42;

class HeroStaminaTest : public SampleHeroFixture {
protected:
    void SetUp() override
    {
        SampleHeroFixture::SetUp();
        std::memcpy(m_savedBindings, ActionKeyTable, sizeof m_savedBindings);
        ActionKeyTable[kAttack] = kAttackKey;
        ActionKeyTable[kForward] = kForwardKey;
        ActionKeyTable[kRun] = kRunKey;
        std::memset(KeyboardState, 0, sizeof KeyboardState);
        m_savedAmbient = AmbientColor;
        m_savedFov = Fov;
        HeroAttackCounter = 0;
        FireKeyBlocked = 0; // a weapon change or a menu of an earlier test would hold the attack key back
        CheatFlags[kCheatBreath] = 0;
        m_rpg = game.m_pEM->GetPlayer()->GetAbility<CRpgAb>(kRpgSlot);
        ASSERT_NE(m_rpg, nullptr);
    }
    void TearDown() override
    {
        std::memcpy(ActionKeyTable, m_savedBindings, sizeof m_savedBindings);
        std::memset(KeyboardState, 0, sizeof KeyboardState);
        AmbientColor = m_savedAmbient;
        Fov = m_savedFov;
        CheatFlags[kCheatBreath] = 0;
        SampleHeroFixture::TearDown();
    }

    // One tick of the simulation clock of `step` seconds, as the game tick moves it.
    static void Tick(float step)
    {
        SimClock& clock = GetSimClock();
        clock.frameStep = step;
        clock.prevTime = clock.time;
        clock.time += step;
    }
    static void Hold(uint8_t key, bool down) { KeyboardState[key] = down ? 0x80 : 0; }
    float Stamina() const { return m_rpg->GetParamFloat(kStamina); }

    // One update of the held attack at `rate` updates a second: the belt's step, then the hero's channels.
    void AttackUpdate(float rate)
    {
        Tick(1.0f / rate);
        AnimFrameUnits = 30.0f / rate;
        m_belt.updateChargedAttack();
        MainHero_Controller.ApplyChannels();
    }

    ItemBelt m_belt;
    CRpgAb* m_rpg = nullptr;
    uint8_t m_savedBindings[kActionCount] = {};
    int32_t m_savedAmbient = 0;
    float m_savedFov = 0.0f;
};

// Stamina grows by its rate per second of simulation, the same at every tick rate, up to its maximum; it does
// not grow during a swing.
TEST_F(HeroStaminaTest, StaminaRegeneratesOverSimulationTime)
{
    m_rpg->SetParamFloat(kIncSpeed, 20.0f);
    m_rpg->SetParamFloat(kMaxStamina, 50.0f);
    for (float rate : { 30.0f, 60.0f, 144.0f }) {
        SCOPED_TRACE(rate);
        m_rpg->SetParamFloat(kStamina, 10.0f);
        for (int i = 0; i < int(rate); ++i) {
            Tick(1.0f / rate);
            m_belt.regenerateStamina();
        }
        EXPECT_NEAR(Stamina(), 30.0f, 0.01f);
        for (int i = 0; i < int(rate) * 2; ++i) {
            Tick(1.0f / rate);
            m_belt.regenerateStamina();
        }
        EXPECT_FLOAT_EQ(Stamina(), 50.0f);
    }
    m_rpg->SetParamFloat(kStamina, 10.0f);
    MainHero_Controller.primaryBusy = 0;
    ASSERT_TRUE(MainHero_Controller.PlayActionPrimary(14, true));
    Tick(1.0f);
    m_belt.regenerateStamina();
    EXPECT_FLOAT_EQ(Stamina(), 10.0f);
}

// The held attack: the wind-up holds its pose at the charge marker while the key is held and stamina drains at
// its rate; at exhaustion the blow plays on. With the breath cheat the hold never ends by exhaustion. Released
// before the marker, the wind-up gives way to the quick swing.
TEST_F(HeroStaminaTest, AHeldAttackHoldsThePoseUntilStaminaRunsOut)
{
    m_rpg->SetParamFloat(kDecSpeed, 10.0f);
    for (float rate : { 30.0f, 60.0f }) {
        SCOPED_TRACE(rate);
        HeroAttackCounter = 0;
        CheatFlags[kCheatBreath] = 0;
        m_rpg->SetParamFloat(kStamina, 5.0f);
        Hold(kAttackKey, true);
        AttackUpdate(rate);
        ASSERT_TRUE(MainHero_Controller.IsPlayingAction24());
        int updates = 0;
        while (MainHero_Controller.channelA.frame < 113.0f && updates++ < 100)
            AttackUpdate(rate);
        ASSERT_FLOAT_EQ(MainHero_Controller.channelA.frame, 113.0f) << "held at the charge marker";
        // 5 units of stamina at 10 a second: half a second of hold.
        int held = 0;
        while (MainHero_Controller.channelA.frame == 113.0f && held++ < 1000)
            AttackUpdate(rate);
        EXPECT_NEAR(float(held) / rate, 0.5f, 2.0f / rate);
        EXPECT_FLOAT_EQ(Stamina(), 0.0f);
        EXPECT_EQ(HeroAttackCounter, 1) << "the blow plays on";
        Hold(kAttackKey, false);
        bool blow = false; // the knife's sweep ran on the wind-up's blow frame
        for (int i = 0; i < 60; ++i) {
            AttackUpdate(rate);
            blow = blow || GetMeleeHitSweep()->noisePosted;
        }
        EXPECT_TRUE(blow);
        EXPECT_FALSE(MainHero_Controller.IsPlayingAction24());
    }

    // The cheat: a second of hold costs nothing and the pose stays.
    CheatFlags[kCheatBreath] = 1;
    m_rpg->SetParamFloat(kStamina, 5.0f);
    Hold(kAttackKey, true);
    for (int i = 0; i < 90; ++i)
        AttackUpdate(30.0f);
    EXPECT_FLOAT_EQ(MainHero_Controller.channelA.frame, 113.0f);
    EXPECT_FLOAT_EQ(Stamina(), 5.0f);
    Hold(kAttackKey, false);
    for (int i = 0; i < 60; ++i)
        AttackUpdate(30.0f);

    // Released before the marker: the quick swing.
    HeroAttackCounter = 0;
    Hold(kAttackKey, true);
    AttackUpdate(30.0f);
    ASSERT_TRUE(MainHero_Controller.IsPlayingAction24());
    Hold(kAttackKey, false);
    AttackUpdate(30.0f);
    EXPECT_TRUE(MainHero_Controller.IsPlayingAction14());
    EXPECT_EQ(HeroAttackCounter, 1);
}

// Running forward narrows the view by 10 degrees a second down to 55; otherwise it widens back to 60, at every
// tick rate.
TEST_F(HeroStaminaTest, TheViewNarrowsWhileRunningForward)
{
    struct Case {
        bool run, forward;
        float seconds, fov;
    };
    const Case cases[] = {
        { true, true, 0.25f, 57.5f },
        { true, true, 1.0f, 55.0f },
        { false, false, 0.25f, 57.5f },
        { false, false, 1.0f, 60.0f },
        { true, false, 0.5f, 60.0f },
        { false, true, 0.5f, 60.0f },
    };
    for (float rate : { 40.0f, 60.0f, 144.0f }) {
        SCOPED_TRACE(rate);
        m_belt.zoomFov = 60.0f;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.seconds);
            if (!c.run && !c.forward && c.fov == 57.5f)
                m_belt.zoomFov = 55.0f;
            Hold(kRunKey, c.run);
            Hold(kForwardKey, c.forward);
            m_belt.slowMode = 1;
            for (int i = 0; i < int(std::lround(c.seconds * rate)); ++i) {
                Tick(1.0f / rate);
                m_belt.updateFov();
            }
            EXPECT_NEAR(m_belt.zoomFov, c.fov, 1e-3f);
            EXPECT_EQ(Fov, m_belt.zoomFov);
            EXPECT_EQ(m_belt.slowMode, 0);
        }
    }
}

// The ambient colour fades from its value to the target over the given seconds of simulation; a fade of no
// length, and one started at the clock's very start, reach their end too.
TEST_F(HeroStaminaTest, TheAmbientColourFadesOverTime)
{
    const float target[3] = { 255.0f, 0.0f, 128.0f };
    struct Case {
        float startTime, seconds, after;
        uint32_t colour; // RGB after `after` seconds
        bool running;
    };
    const Case cases[] = {
        { 5.0f, 2.0f, 0.0f, 0x204060u, true },
        { 5.0f, 2.0f, 1.0f, 0x8F2070u, true },
        { 5.0f, 2.0f, 2.5f, 0xFF0080u, false },
        { 5.0f, 0.0f, 0.1f, 0xFF0080u, false },
        { 0.0f, 1.0f, 2.0f, 0xFF0080u, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        AmbientColor = 0x00204060;
        GetSimClock().time = c.startTime;
        m_belt.startAmbientFade(target, c.seconds);
        m_belt.updateAmbientFade();
        for (float t = 0.0f; t < c.after - 1e-4f; t += 0.1f) {
            Tick(0.1f);
            m_belt.updateAmbientFade();
        }
        for (int shift : { 16, 8, 0 }) // each channel within one step of the rounding
            EXPECT_NEAR(float((uint32_t(AmbientColor) >> shift) & 0xFF), float((c.colour >> shift) & 0xFF), 1.0f);
        EXPECT_EQ(m_belt.ambientFadeStart != 0.0f, c.running);
    }
    // A fade replaces the running one; with none running nothing changes.
    m_belt.ambientFadeStart = 0.0f;
    AmbientColor = 0x00123456;
    m_belt.updateAmbientFade();
    EXPECT_EQ(AmbientColor, 0x00123456);
}

// A weapon out of ammunition keeps its place in the hands when its close-combat form is not a tool, or is not a
// hero weapon slot.
TEST_F(HeroStaminaTest, AnEmptyWeaponWithoutItsCloseCombatFormStays)
{
    m_belt.activeSet = BeltSet::Weapon;
    m_belt.weaponName = "pistol";
    HeroWeaponSlot& pistol = HeroWeaponSlots.slots[1][2];
    pistol.clip[0] = pistol.reserve[0] = 0;
    const int hero = MainHeroIndex;
    m_belt.updateCloseCombat();
    EXPECT_EQ(m_belt.weaponName, "pistol");
    EXPECT_EQ(MainHeroIndex, hero);
    EXPECT_EQ(HeroCloseCombat, 0);

    ToolNameMap["pistol_closecombat"] = 9912; // a variant id: group 991 is no slot of the hero's table
    m_belt.updateCloseCombat();
    EXPECT_EQ(m_belt.weaponName, "pistol");
    EXPECT_EQ(MainHeroIndex, hero);
    EXPECT_NE(m_log.Text().find("is no hero weapon slot"), std::string::npos);
    ToolNameMap.erase("pistol_closecombat");
}

} // namespace
