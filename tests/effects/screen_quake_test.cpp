// The screen quake over frames at two frame rates, its end, its starters, and the arcs of the electric bolts.
#include "box_person.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "effects/light_bolts.h"
#include "effects/screen_quake.h"
#include "effects/trigger_effects.h"
#include "persons/hero_control.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "world/game_flags.h"

#include <gtest/gtest.h>

namespace {

class ScreenQuakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_frameUnits = FrameUnits;
        m_animUnits = AnimFrameUnits;
        m_gameTime = GameTime;
        ScreenQuake = ScreenQuakeState {};
        QuakeOffset = vector3();
        GameSrand(7);
        ClearElectricArcs();
    }
    void TearDown() override
    {
        FrameUnits = m_frameUnits;
        AnimFrameUnits = m_animUnits;
        GameTime = m_gameTime;
        ScreenQuake = ScreenQuakeState {};
        QuakeOffset = vector3();
        ClearElectricArcs();
    }

    float m_frameUnits = 1.0f, m_animUnits = 1.0f, m_gameTime = 0.0f;
};

TEST_F(ScreenQuakeTest, NewOffsetsComeOncePerFrameUnitAtAnyFrameRateAndStayWithinHalfTheAmplitude)
{
    struct Case {
        float fps;
        int draws; // new offsets in the first second
    };
    for (const Case c : { Case { 30.0f, 15 }, Case { 60.0f, 20 } }) {
        SCOPED_TRACE(c.fps);
        ScreenQuake = ScreenQuakeState {};
        GameTime = 100.0f;
        StartScreenQuake(5.0f, 40.0f);
        FrameUnits = 30.0f / c.fps;
        // Slow motion scales only the smoothed factor: the shaking keeps its pace.
        AnimFrameUnits = 0.1f;
        int draws = 0;
        float last[3] = { 1e9f, 1e9f, 1e9f };
        for (int frame = 0; frame < int(c.fps); ++frame) {
            ASSERT_TRUE(UpdateScreenQuake());
            const float* o = ScreenQuake.offset;
            for (float v : { o[0], o[1], o[2] }) {
                EXPECT_LE(v, 20.0f);
                EXPECT_GE(v, -20.0f);
            }
            EXPECT_EQ(QuakeOffset.x, o[0]);
            EXPECT_EQ(QuakeOffset.y, o[1]);
            EXPECT_EQ(QuakeOffset.z, o[2]);
            if (o[0] != last[0] || o[1] != last[1] || o[2] != last[2])
                ++draws;
            std::copy(o, o + 3, last);
            GameTime += 1.0f / c.fps;
        }
        EXPECT_EQ(draws, c.draws);
    }
}

TEST_F(ScreenQuakeTest, AQuakeEndsAtTheFirstDrawAfterItsDurationAndClearsTheOffset)
{
    FrameUnits = 0.5f;
    GameTime = 10.0f;
    StartScreenQuake(0.25f, 50.0f);
    ASSERT_TRUE(UpdateScreenQuake()); // draws, the timer is 1
    const float kept = ScreenQuake.offset[0];
    GameTime = 11.0f; // long past the end
    // The timer still runs: the last offsets stay for this frame unit.
    EXPECT_TRUE(UpdateScreenQuake());
    EXPECT_TRUE(UpdateScreenQuake());
    EXPECT_EQ(ScreenQuake.offset[0], kept);
    EXPECT_FALSE(UpdateScreenQuake());
    EXPECT_EQ(ScreenQuake.active, 0);
    EXPECT_EQ(ScreenQuake.stepTimer, 0.0f);
    for (float v : ScreenQuake.offset)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(QuakeOffset.x, 0.0f);
    // An inactive quake stays as it is.
    EXPECT_FALSE(UpdateScreenQuake());
    EXPECT_EQ(ScreenQuake.stepTimer, 0.0f);
}

TEST_F(ScreenQuakeTest, TheTriggerStarterRestartsARunningQuakeWithItsValues)
{
    GameTime = 3.0f;
    StartScreenQuake(2.0f, 8.0f);
    GameTime = 4.0f;
    StartScreenQuake(6.0f, 12.0f);
    EXPECT_EQ(ScreenQuake.active, 1);
    EXPECT_EQ(ScreenQuake.startTime, 4.0f);
    EXPECT_EQ(ScreenQuake.duration, 6.0f);
    EXPECT_EQ(ScreenQuake.amplitude, 12.0f);
}

// Without a level, persons or Nak models nothing stops the bolt: its arc runs from start to end.
TEST_F(ScreenQuakeTest, ABoltWritesItsArcIntoTheFirstFreeRecordAndALifelessBoltNothing)
{
    const float start[3] = { 1, 2, 3 }, end[3] = { 100, 2, 3 };
    for (float life : { 0.0f, -1.0f }) {
        AddElectricBolt(start, end, 0xFF00FFFF, 1.0f, life, 1, 10.0f, 0, 150.0f, 1, 150.0f, 0, 30.0f, 500.0f, -1);
        EXPECT_LE(ElectricArcPool[0].life, 0.0f) << life;
    }
    ElectricArcPool[0].life = 5.0f; // taken
    AddElectricBolt(start, end, 0xFF00FFFF, 1.0f, 2.0f, 1, 10.0f, 0, 150.0f, 1, 150.0f, 0, 30.0f, 500.0f, -1);
    const ElectricArc& arc = ElectricArcPool[1];
    EXPECT_EQ(arc.life, 2.0f);
    EXPECT_EQ(arc.colour, 0xFF00FFFFu);
    EXPECT_EQ(arc.start[0], 1.0f);
    EXPECT_EQ(arc.end[0], 100.0f);
    EXPECT_EQ(arc.pair1.flag, 1);
    EXPECT_EQ(arc.pair1.value, 10.0f);
    EXPECT_EQ(arc.pair3.value, 150.0f);
    EXPECT_LE(ElectricArcPool[2].life, 0.0f);

    // A full pool takes nothing and loses nothing.
    for (ElectricArc& a : ElectricArcPool)
        a.life = 1.0f;
    AddElectricBolt(start, end, 0x12345678, 1.0f, 3.0f, 1, 10.0f, 0, 150.0f, 1, 150.0f, 0, 30.0f, 500.0f, -1);
    for (const ElectricArc& a : ElectricArcPool)
        EXPECT_NE(a.colour, 0x12345678u);
}

// Persons made by code: each an upright 40 cm box of bone 0 around a centre, on one shared mesh.
class ElectricBoltPersonTest : public ScreenQuakeTest {
protected:
    void SetUp() override
    {
        ScreenQuakeTest::SetUp();
        ReleasePersons();
        ResetPersonTables();
        m_mesh.boneCount = 1;
        m_box.hasBox = 1;
        m_mesh.hitBoxes = &m_box;
        Meshes[7] = &m_mesh;
        MainHeroIndex = HeroAuxIndex = -1;
        LevelCounters[40] = 0;
    }
    void TearDown() override
    {
        Meshes[7] = nullptr;
        m_mesh.hitBoxes = nullptr;
        ReleasePersons();
        ResetPersonTables();
        MainHeroIndex = HeroAuxIndex = -1;
        LevelCounters[40] = 0;
        ScreenQuakeTest::TearDown();
    }
    Person& Add(const vector3& centre) { return testing_support::AddBoxPerson(centre, 7, 50.0f); }
    void Bolt(const float start[3], const float end[3], int shooter)
    {
        AddElectricBolt(start, end, 0xFFFFFFFF, 1.0f, 1.0f, 1, 10.0f, 0, 150.0f, 1, 150.0f, 0, 30.0f, 500.0f, shooter);
    }

    BoneHitBox m_box;
    Mesh m_mesh;
};

TEST_F(ElectricBoltPersonTest, APersonCrossedIsHurtAndTheHerosBoltSoursItsAttitude)
{
    Person& hero = Add({ -500.0f, 100.0f, 0.0f });
    Person& target = Add({ 0.0f, 100.0f, 0.0f });
    MainHeroIndex = 0;
    target.deathCounter = 40;
    const float start[3] = { -100, 100, 0 }, end[3] = { 100, 100, 0 };

    // Without a shooter: the counter is reached, the attitude stays.
    Bolt(start, end, -1);
    EXPECT_EQ(LevelCounters[40], 1);
    EXPECT_EQ(target.attitudeToHero, 0);
    // Persons do not shorten the arc: it runs to the end.
    EXPECT_FLOAT_EQ(ElectricArcPool[0].end[0], 100.0f);

    // The hero's bolt: the attitude drops by one each time, not below -3.
    for (int i = 0; i < 5; ++i) {
        ClearElectricArcs();
        Bolt(start, end, 0);
    }
    EXPECT_EQ(target.attitudeToHero, -3);
    EXPECT_EQ(hero.attitudeToHero, 0);

    // A bolt that stops short of the person hurts nobody.
    LevelCounters[40] = 0;
    const float shortEnd[3] = { -30, 100, 0 };
    Bolt(start, shortEnd, -1);
    EXPECT_EQ(LevelCounters[40], 0);
}

} // namespace
