// Burning persons: the pool of flame and smoke pairs, ignition near a fire with its box and sight tests, the burn
// over frames of the game's clock and the level start that puts every fire out.
#include "core/frame_timing.h"
#include "effects/fire_sources.h"
#include "emitter_files.h"
#include "fire_persons.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "scoped_frame_clock.h"

#include <memory>

namespace {

constexpr int kFlameEntries[6] = { 0, 1, 5, 6, 7, 8 };

class PersonFireTest : public EmitterFilesFixture {
protected:
    void SetUp() override
    {
        EmitterFilesFixture::SetUp();
        WriteEmitter("emitters/man_fire.emt", SmallEmitter());
        WriteEmitter("emitters/man_fire_smoke.emt", SmallEmitter());
        ResetPersonTables();
    }
    void TearDown() override
    {
        m_physics.reset();
        ReleasePersons();
        ResetPersonTables();
        for (int i = 0; i < kPersonFirePairs; ++i)
            PersonFireSmoke[i] = PersonFireFlame[i] = PersonFireOwner[i] = -1;
        EmitterFilesFixture::TearDown();
    }

    // n persons that can burn, 200 apart on x (fire_persons.h).
    void MakePersons(int n)
    {
        std::vector<float> xs;
        for (int i = 0; i < n; ++i)
            xs.push_back(200.0f * float(i));
        ASSERT_NO_FATAL_FAILURE(fire_test::StandPersons(xs));
        MainHeroIndex = -1;
    }
    Person& P(int i) { return *GetPerson(i); }

    std::unique_ptr<Physics> m_physics;
};

} // namespace

TEST_F(PersonFireTest, IgnitionHandsOutSixPairsUntilThePoolRunsOut)
{
    InitPersonFireEmitters();
    for (int i = 0; i < kPersonFirePairs; ++i) {
        ASSERT_NE(PersonFireFlame[i], -1);
        ASSERT_NE(PersonFireSmoke[i], -1);
        ASSERT_EQ(PersonFireOwner[i], -1);
    }
    MakePersons(22);
    for (int i = 0; i < 22; ++i)
        P(i).boneEmitterB[5] = 1234; // a second-array entry the exhausted pool must leave alone
    for (int i = 0; i < 21; ++i)
        IgnitePerson(i);
    const SmokeEmitter* flame = GetSmokeEmitter(P(0).boneEmitterA[0]);
    ASSERT_NE(flame, nullptr);
    EXPECT_EQ(flame->active, 1);
    EXPECT_EQ(flame->alwaysOn, 1);
    EXPECT_EQ(flame->alwaysVisible, 1);
    EXPECT_FLOAT_EQ(flame->textureFrame, -1.0f);
    for (int entry : kFlameEntries) {
        EXPECT_NE(P(20).boneEmitterA[entry], -1) << entry;
        EXPECT_NE(P(20).boneEmitterB[entry], 1234) << entry;
    }
    // 126 pairs are taken: the 22nd person gets the last two, in entries 0 and 1.
    IgnitePerson(21);
    EXPECT_EQ(P(21).burnState, 1);
    EXPECT_NE(P(21).boneEmitterA[0], -1);
    EXPECT_NE(P(21).boneEmitterA[1], -1);
    for (int entry : { 5, 6, 7, 8 })
        EXPECT_EQ(P(21).boneEmitterA[entry], -1) << entry;
    EXPECT_EQ(P(21).boneEmitterB[5], 1234);
    for (int i = 0; i < kPersonFirePairs; ++i)
        EXPECT_NE(PersonFireOwner[i], -1) << i;

    // Igniting a burning person again takes nothing.
    const int32_t before = P(0).boneEmitterA[5];
    IgnitePerson(0);
    EXPECT_EQ(P(0).boneEmitterA[5], before);
}

TEST_F(PersonFireTest, PairsWhoseFlameDidNotLoadAreNeverHandedOut)
{
    WriteText("emitters/man_fire.emt", "no");
    InitPersonFireEmitters();
    EXPECT_EQ(PersonFireFlame[0], -1);
    MakePersons(1);
    IgnitePerson(0);
    EXPECT_EQ(P(0).burnState, 1); // it burns and dies all the same
    for (int entry : kFlameEntries)
        EXPECT_EQ(P(0).boneEmitterA[entry], -1);
}

// The burn ends in the first frame whose game time is 2 s past the ignition: the person dies and gives its pairs
// back, the flames living out; at 30 and at 60 frames a second alike.
TEST_F(PersonFireTest, ABurnLastsTwoSecondsOfGameTimeAtEitherFrameRate)
{
    InitPersonFireEmitters();
    for (float fps : { 30.0f, 60.0f }) {
        SCOPED_TRACE(fps);
        ReleasePersons();
        ResetPersonTables();
        MakePersons(2);
        ScopedFrameClock clock;
        double now = 0.0;
        auto frame = [&] {
            now += 1000.0 / fps;
            UpdateFrameTiming(FrameTiming, now, false, 1.0f, false);
            for (int i = 0; i < PersonCount; ++i)
                UpdatePersonBurning(i);
        };
        for (int i = 0; i < 3; ++i)
            frame();
        const float start = GameTime;
        IgnitePerson(1);
        const int32_t flameSlot = P(1).boneEmitterA[0];
        int frames = 0;
        float before = 0.0f;
        while (P(1).burnState == 1 && frames < 1000) {
            before = GameTime - start;
            frame();
            ++frames;
        }
        EXPECT_LT(before, 2.0f);
        EXPECT_GE(GameTime - start, 2.0f);
        EXPECT_NEAR(float(frames), 2.0f * fps, 1.0f);
        EXPECT_EQ(P(1).burnState, 2);
        EXPECT_FLOAT_EQ(P(1).health, 0.0f);
        EXPECT_FLOAT_EQ(P(0).health, 100.0f);
        for (int entry : kFlameEntries) {
            EXPECT_EQ(P(1).boneEmitterA[entry], -1);
            EXPECT_EQ(P(1).boneEmitterB[entry], -1);
        }
        EXPECT_EQ(GetSmokeEmitter(flameSlot)->finished, 1);
        for (int i = 0; i < kPersonFirePairs; ++i)
            EXPECT_EQ(PersonFireOwner[i], -1) << i;
        IgnitePerson(1); // burnt out: nothing
        EXPECT_EQ(P(1).burnState, 2);
    }
}

TEST_F(PersonFireTest, AFireReachesPersonsWhoseGrownBoxHoldsItAndThatItSees)
{
    InitPersonFireEmitters();
    MakePersons(6);
    // Box of person 0: centre (0, 90, 0), half extents (30, 90, 30); radius 50.
    struct Case {
        const char* what;
        gfx::Vector3 point;
        int burns;
    } cases[] = {
        { "on the face grown by the radius", { 80, 90, 0 }, 1 },
        { "just beyond it", { 80.01f, 90, 0 }, 0 },
        { "above the head", { 0, 230, 0 }, 1 },
        { "too high", { 0, 231, 0 }, 0 },
        { "beyond on z", { 0, 90, -81 }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        P(0).burnState = 0;
        EXPECT_EQ(IgniteNearbyPersons(&c.point.x, 50.0f), c.burns);
        EXPECT_EQ(P(0).burnState, c.burns);
        ExtinguishAllPersons();
    }
    // The main hero, an excluded person and one not enabled are never set on fire.
    MainHeroIndex = 1;
    P(2).excluded = 1;
    P(3).inUse = 0;
    for (int i = 1; i <= 3; ++i) {
        const gfx::Vector3 at(200.0f * float(i), 90, 0);
        EXPECT_EQ(IgniteNearbyPersons(&at.x, 0.0f), 0) << i;
    }
    // Sight: a low wall hides the feet of person 4, the middle is seen; person 5 is hidden from feet to head.
    P(0).burnState = 2;
    fire_test::AddWall(m_physics, { 760, 40, 0 }, { 5, 40, 100 });
    fire_test::AddWall(m_physics, { 960, 150, 0 }, { 5, 150, 100 });
    const gfx::Vector3 left(740, 90, 0);
    EXPECT_EQ(IgniteNearbyPersons(&left.x, 100.0f), 1);
    EXPECT_EQ(P(4).burnState, 1);
    const gfx::Vector3 right(940, 90, 0);
    EXPECT_EQ(IgniteNearbyPersons(&right.x, 100.0f), 0);
    EXPECT_EQ(P(5).burnState, 0);
}

TEST_F(PersonFireTest, TheLevelStartPutsEveryFireOut)
{
    InitPersonFireEmitters();
    MakePersons(2);
    IgnitePerson(0);
    const int32_t flame = P(0).boneEmitterA[0];
    ExtinguishAllPersons();
    EXPECT_EQ(P(0).burnState, 1); // left as it was
    EXPECT_EQ(P(0).boneEmitterA[0], -1);
    EXPECT_EQ(GetSmokeEmitter(flame)->finished, 1);
    for (int i = 0; i < kPersonFirePairs; ++i) {
        EXPECT_EQ(PersonFireOwner[i], -1);
        EXPECT_EQ(GetSmokeEmitter(PersonFireFlame[i])->active, 0);
        EXPECT_EQ(GetSmokeEmitter(PersonFireSmoke[i])->active, 0);
    }
}
