// The hero's timed effects over frames of game time: whole-second regeneration, ends by duration and by charge,
// the reset, and a damaged slot index from a saved game.
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "persons/hero_frame.h"
#include "persons/hero_state.h"
#include "persons/hero_timed_effects.h"
#include "render/console_vars.h"

#include <gtest/gtest.h>

namespace {

// The effects under test live in globals, so each test starts from a known state: clock at 10, one
// frame unit, an empty slot table. The field of view starts at 60 because an ending effect sets it
// to 70, which lets a test tell an end from no change.
class HeroTimedEffectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The values are assigned by position, so their order must match the fields of m_saved.
        m_saved = { GameTime, FrameUnits, Fov, HeroHealth, HeroArmor, HeroSpeedFactor };
        for (TimedEffectSlot& s : TimedEffectSlots)
            s = TimedEffectSlot();
        GameTime = 10.0f;
        // With the last tick equal to the clock, the first regeneration falls at 11, one full
        // second later.
        LastRegenTime = 10.0f;
        FrameUnits = 1.0f;
        Fov = 60.0f;
    }
    void TearDown() override
    {
        GameTime = m_saved.gameTime;
        FrameUnits = m_saved.frameUnits;
        Fov = m_saved.fov;
        HeroHealth = m_saved.health;
        HeroArmor = m_saved.armour;
        HeroSpeedFactor = m_saved.speed;
        TimedEffectActive = 0;
        TimedEffectIndex = 0;
        HeroTimedEffect = 0;
        for (TimedEffectSlot& s : TimedEffectSlots)
            s = TimedEffectSlot();
    }
    // The running effect as a saved game restores it.
    static TimedEffectSlot& Run(int slot, int32_t tool)
    {
        // The caller gets the slot back to choose how the effect ends. The start time is the
        // current clock, so GameTime must be set before this call.
        TimedEffectSlot& s = TimedEffectSlots[slot];
        s.used = 1;
        s.toolId = tool;
        s.startTime = GameTime;
        s.charge = 100.0f;
        TimedEffectActive = 1;
        TimedEffectIndex = slot;
        HeroTimedEffect = tool;
        return s;
    }
    struct {
        float gameTime, frameUnits, fov, health, armour, speed;
    } m_saved {};
};

} // namespace

TEST_F(HeroTimedEffectsTest, RegenerationAddsOnePerWholeSecondUntilTheDurationEnds)
{
    for (int32_t tool : { 801, 814 }) {
        SCOPED_TRACE(tool);
        // The previous tool left the clock at 14 and the field of view at 70; both must be back at
        // their start values.
        SetUp();
        float& value = tool == 801 ? HeroHealth : HeroArmor;
        // The limit is checked before adding, not clamped after: 199.5 is still below 200 and
        // gains a full point to 200.5, then the tick at 13 adds nothing.
        value = 198.5f;
        TimedEffectSlot& s = Run(5, tool);
        s.endsAfterDuration = 1;
        // Started at 10, the effect is still running at exactly 13.5 and has ended by 13.75.
        s.duration = 3.5f;
        // Quarter-second frames from 10.25 to 14: +1 at 11 and at 12, none once at 200 or more.
        struct Frame {
            float time, value;
            bool running;
        } frames[] = { { 10.25f, 198.5f, true }, { 10.75f, 198.5f, true }, { 11.0f, 199.5f, true },
            { 11.75f, 199.5f, true }, { 12.0f, 200.5f, true }, { 13.0f, 200.5f, true }, { 13.5f, 200.5f, true },
            { 13.75f, 200.5f, false }, { 14.0f, 200.5f, false } };
        for (const Frame& f : frames) {
            SCOPED_TRACE(f.time);
            GameTime = f.time;
            UpdateHeroTimedEffects();
            EXPECT_EQ(value, f.value);
            EXPECT_EQ(TimedEffectActive != 0, f.running);
            EXPECT_EQ(HeroTimedEffect, f.running ? tool : 0);
            EXPECT_EQ(Fov, f.running ? 60.0f : 70.0f);
        }
        TearDown();
    }
}

TEST_F(HeroTimedEffectsTest, ChargeRunsOutAndTheBoxComesBack)
{
    // Both heights differ from the normal 180 and 100, so the checks below prove that the end
    // writes them back.
    StandBox[4] = 250.0f;
    CrouchTop[1] = 150.0f;
    TimedEffectSlot& s = Run(0, 806);
    s.endsWhenUsedUp = 1;
    s.rate = 10.0f; // 1 per frame unit
    // Two units per frame use 2 charge: 49 frames take 98 of the 100, and the 50th empties the
    // slot and ends the effect.
    FrameUnits = 2.0f;
    for (int frame = 1; frame <= 49; ++frame)
        UpdateHeroTimedEffects();
    EXPECT_NEAR(s.charge, 2.0f, 1e-3f);
    EXPECT_EQ(TimedEffectActive, 1);
    EXPECT_EQ(StandBox[4], 250.0f);
    UpdateHeroTimedEffects();
    EXPECT_EQ(s.charge, 0.0f);
    EXPECT_EQ(TimedEffectActive, 0);
    EXPECT_EQ(HeroTimedEffect, 0);
    const float stand[6] = { -30, 0, -30, 30, 180, 30 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(StandBox[i], stand[i]);
    EXPECT_EQ(CrouchTop[1], 100.0f);
    // Nothing more happens once it ended.
    UpdateHeroTimedEffects();
    EXPECT_EQ(s.charge, 0.0f);
}

TEST_F(HeroTimedEffectsTest, ResetEndsOnlyARunningEffect)
{
    HeroSpeedFactor = 2.0f;
    ResetHeroTimedEffect();
    EXPECT_EQ(HeroSpeedFactor, 2.0f);
    EXPECT_EQ(Fov, 60.0f);

    TimedEffectSlot& s = Run(3, 809);
    s.endsAfterDuration = 1;
    // Far from over at time 10, so only the reset can end it.
    s.duration = 100.0f;
    ResetHeroTimedEffect();
    EXPECT_EQ(TimedEffectActive, 0);
    EXPECT_EQ(HeroTimedEffect, 0);
    EXPECT_EQ(HeroSpeedFactor, 1.2f);
    EXPECT_EQ(Fov, 70.0f);

    // The speed effect's own end does the same.
    HeroSpeedFactor = 2.0f;
    // Slot 3 keeps its duration of 100 from above; at 200 the effect is 190 seconds old.
    Run(3, 809).endsAfterDuration = 1;
    GameTime = 200.0f;
    UpdateHeroTimedEffects();
    EXPECT_EQ(HeroSpeedFactor, 1.2f);
    EXPECT_EQ(TimedEffectActive, 0);
}

TEST_F(HeroTimedEffectsTest, ASlotIndexOutsideTheTableEndsTheEffect)
{
    for (int32_t index : { -1, kTimedEffectSlots, 1 << 30 }) {
        SCOPED_TRACE(index);
        Run(0, 801);
        // This must follow Run, which sets a valid index.
        TimedEffectIndex = index;
        UpdateHeroTimedEffects();
        EXPECT_EQ(TimedEffectActive, 0);
        EXPECT_EQ(HeroTimedEffect, 0);
        EXPECT_EQ(Fov, 70.0f);
        // Back to 60, so the next index must set 70 anew.
        Fov = 60.0f;
    }
}

TEST_F(HeroTimedEffectsTest, LastTickInTheFutureRestartsTheSecondCount)
{
    // A new game: the clock went back; the next tick comes one second after the new time.
    HeroHealth = 50.0f;
    Run(1, 801);
    // Without a restart, the next tick would wait until the clock passed 500 again.
    LastRegenTime = 500.0f;
    GameTime = 20.0f;
    UpdateHeroTimedEffects();
    EXPECT_EQ(LastRegenTime, 20.0f);
    EXPECT_EQ(HeroHealth, 50.0f);
    GameTime = 20.9f;
    UpdateHeroTimedEffects();
    EXPECT_EQ(HeroHealth, 50.0f);
    GameTime = 21.0f;
    UpdateHeroTimedEffects();
    EXPECT_EQ(HeroHealth, 51.0f);
}
