// The hero control on the sample level as the level load leaves it.
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/frame_units.h"
#include "map_fixture.h"
#include "persons/hero_control.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/persons.h"
#include "world/load3d.h"

#include <gtest/gtest.h>

namespace {

// Checks the hero control against a really loaded level: whether a crouched hero may stand up, and
// whether the view pitch reaches the motion input of his person. Each test loads the sample level
// itself, sets the hero's global state by hand, runs the update and reads the globals back. That
// state outlives a test, so the fixture resets it on both sides.
class HeroLevelTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        UseRepositoryData();
        ResetActionInputForTests();
        ResetHeroControl();
        // Both frame units are globals, so they are kept here and put back in TearDown; at 1 a
        // step does not depend on an earlier test's timing.
        m_savedUnits[0] = FrameUnits;
        m_savedUnits[1] = AnimFrameUnits;
        FrameUnits = AnimFrameUnits = 1.0f;
    }
    void TearDown() override
    {
        game.release();
        ReleasePersons();
        HeroCrouched = 0;
        CrouchBlend = 0.0f;
        HeroPosition = vector3();
        FrameUnits = m_savedUnits[0];
        AnimFrameUnits = m_savedUnits[1];
        MapFixture::TearDown();
    }
    float m_savedUnits[2] = {};
};

} // namespace

// Room A of the sample map has its ceiling at 300: the standing box (180 high) fits on the floor and not
// with the feet at 200.
TEST_F(HeroLevelTest, CrouchedHeroStandsUpOnlyWhereTheStandingBoxFits)
{
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    ASSERT_NE(GetPerson(MainHeroIndex), nullptr);
    struct Case {
        float y;
        uint8_t crouched;
    };
    // With the feet at 200 the box would reach 380, past the ceiling at 300, so the hero stays
    // crouched; at 10 it reaches 190 and he stands.
    for (const Case c : { Case { 200.0f, 1 }, Case { 10.0f, 0 } }) {
        HeroPosition = vector3(400.0f, c.y, 400.0f);
        HeroCrouched = 1;
        CrouchBlend = 1.0f;
        UpdateHeroControl();
        EXPECT_EQ(HeroCrouched, c.crouched) << c.y;
        EXPECT_TRUE(HeroPosition == vector3(400.0f, c.y, 400.0f)) << "the probe leaves the hero where it was";
    }
}

TEST_F(HeroLevelTest, HeadBoneHeroIsPosedWithTheViewPitch)
{
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    Person* hero = GetPerson(MainHeroIndex);
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(hero->personMotion, nullptr);
    hero->headCamera = 1;
    // Cleared first, so that a 0.4 found afterwards must come from the updates below.
    hero->personMotion->m_input.viewPitch = 0.0f;
    HeroPitch = HeroPitchAccumulator = 0.4f;
    HeroYawAccumulator = 0.0f;
    UpdateHeroViewAngles();
    UpdateHeroControl();
    EXPECT_FLOAT_EQ(hero->personMotion->m_input.viewPitch, 0.4f);
    // TearDown does not reset the pitch, so the test does it here.
    HeroPitch = HeroPitchAccumulator = 0.0f;
}
