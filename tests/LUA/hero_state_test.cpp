// The main hero's state: the footstep settings of "persons/mainhero.cfg" and the list of switched-off way-point groups.
#include "LUA/HeroStateAbilities.h"
#include "LUA/hero_state_queries.h"
#include "core/GameMgr.h"
#include "core/frame_timing.h"
#include "core/math_helpers.h"
#include "persons/console_vars.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "script_fixture.h"
#include "weapons/tool_desc.h"

#include <boost/archive/binary_oarchive.hpp>
#include <cmath>
#include <sstream>

namespace {

using HeroState = ScriptFixture;

// Covers both kinds of fallback. Without a file the volumes are 0; with a file, a volume that is
// missing or malformed gets 300, 1000 or 150, the same numbers as the radii.
TEST_F(HeroState, FootstepSettingsComeFromTheFileOrTheirFallbacks)
{
    // Besides plain values, the rows cover the separators '=', ':' and tab, text with trailing
    // letters such as 1x, a key in another section and a line commented out with '#'.
    const struct Case {
        const char* name;
        const char* file; // null: no file
        float radii[3];
        float volumes[3];
    } cases[] = {
        { "no file", nullptr, { 300, 1000, 150 }, { 0, 0, 0 } },
        { "all keys",
            "[SoundEvents]\nstepSoundRadius=10\nrunSoundRadius:20\nsneakSoundRadius\t30\n"
            "stepSoundVolume = 1\nrunSoundVolume = 2\nsneakSoundVolume = 3\n",
            { 10, 20, 30 }, { 1, 2, 3 } },
        { "not a number", "[SoundEvents]\nstepSoundRadius=loud\nrunSoundVolume=1x\n", { 300, 1000, 150 },
            { 300, 1000, 150 } },
        { "commented and other sections", "[Other]\nstepSoundRadius=5\n[SoundEvents]\n#stepSoundRadius=6\n",
            { 300, 1000, 150 }, { 300, 1000, 150 } },
    };
    // The row without a file has to come first, because nothing removes the file once a later row
    // has written it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file)
            Write("persons/mainhero.cfg", c.file);
        // The settings are read during construction, so the object must be made after the file is
        // written, and anew for each row.
        HeroStateAbilities hero;
        EXPECT_EQ(hero.stepSoundRadius, c.radii[0]);
        EXPECT_EQ(hero.runSoundRadius, c.radii[1]);
        EXPECT_EQ(hero.sneakSoundRadius, c.radii[2]);
        EXPECT_EQ(hero.stepSoundVolume, c.volumes[0]);
        EXPECT_EQ(hero.runSoundVolume, c.volumes[1]);
        EXPECT_EQ(hero.sneakSoundVolume, c.volumes[2]);
    }
}

TEST_F(HeroState, AWaypointGroupIsListedOnce)
{
    HeroStateAbilities hero;
    hero.AddDisabledWaypointGroup(3);
    hero.AddDisabledWaypointGroup(7);
    // A repeated group is ignored, so a single removal is enough to clear it.
    hero.AddDisabledWaypointGroup(3);
    EXPECT_EQ(hero.DisabledWaypointGroups(), (std::vector<int32_t> { 3, 7 }));
    hero.RemoveDisabledWaypointGroup(3);
    // Removing a group that is not listed leaves the list unchanged.
    hero.RemoveDisabledWaypointGroup(9);
    EXPECT_EQ(hero.DisabledWaypointGroups(), (std::vector<int32_t> { 7 }));
}

TEST_F(HeroState, ABadPartChangesNothing)
{
    std::ostringstream foreign;
    {
        // The archive lives in its own block so that it is finished and destroyed before the
        // stream's bytes are taken.
        boost::archive::binary_oarchive ar(foreign);
        int32_t format = 2;
        ar << format;
    }
    HeroStateAbilities hero;
    // Sets recognisable values first, so that a partial load would show as a change.
    hero.SetRotLimits(0.5f, 0.25f);
    hero.AddDisabledWaypointGroup(3);
    // Three ways to fail: no data, bytes that are no archive, and a real archive holding nothing
    // but the number 2.
    for (const std::string& bytes : { std::string(), std::string(40, 'x'), foreign.str() }) {
        std::istringstream in(bytes);
        EXPECT_FALSE(hero.Load(in));
        EXPECT_EQ(hero.yawLimit, 0.5f);
        EXPECT_EQ(hero.DisabledWaypointGroups(), (std::vector<int32_t> { 3 }));
    }
}

TEST_F(HeroState, HandsAndMovementLocks)
{
    HeroStateAbilities hero;
    // The global is about to point at a local object. The old pointer is put back at the end so
    // that it does not outlive hero.
    HeroStateAbilities* const before = game.m_pHeroState;
    game.m_pHeroState = &hero;
    HeroPitch = 0.25f;
    HeroYaw = -1.5f;
    // Switching the hands off stores the current view: pitch 0.25 in lookBaseA and yaw -1.5 in
    // lookBaseB.
    hero.SetHandsDisabled(true);
    EXPECT_EQ(hero.handsDisabled, 1);
    EXPECT_EQ(hero.lookBaseA, 0.25f);
    EXPECT_EQ(hero.lookBaseB, -1.5f);
    // Set by hand to show that switching the hands back on clears it.
    NoClip = 1;
    // Changes the pitch so that a second capture would show as 0 in lookBaseA.
    HeroPitch = 0.0f;
    hero.SetHandsDisabled(false);
    EXPECT_EQ(hero.handsDisabled, 0);
    EXPECT_EQ(NoClip, 0);
    EXPECT_EQ(hero.lookBaseA, 0.25f); // kept from when the hands went off

    EXPECT_FALSE(HeroMovementForbidden());
    hero.SetMoveDisabled(true);
    EXPECT_TRUE(HeroMovementForbidden());
    game.m_pHeroState = nullptr;
    EXPECT_FALSE(HeroMovementForbidden()); // no hero state forbids nothing
    game.m_pHeroState = before;
}

TEST_F(HeroState, ShotEffectStartsOnlyForAToolWithAMuzzleFlash)
{
    ToolDescTable.assign(2, ToolDesc {});
    ToolDescCount = 2;
    // Maps tool id 50 to the second table entry; id 51 gets no entry here.
    ToolIdMap[50] = 1;
    // A reference into the vector, valid only while the table is neither resized nor cleared.
    FireModeDesc& mode = ToolDescTable[1].modeA;
    mode.flashModelSlot = -1;
    HeroStateAbilities hero;
    const vector3 origin(1, 2, 3);
    hero.StartShotEffect(4, 50, origin);
    EXPECT_EQ(hero.shotEffectActive, 0); // no flash model
    hero.StartShotEffect(4, 51, origin);
    EXPECT_EQ(hero.shotEffectActive, 0); // no such tool

    // Slot 0 counts as a model; the -1 above meant none.
    mode.flashModelSlot = 0;
    mode.ejectsShells = 1;
    // A fixed clock lets the stored start time be compared exactly.
    GameTime = 12.0f;
    const struct Case {
        uint8_t randomRoll;
        uint32_t step;
    } cases[] = { { 0, 0 }, { 1, 90 }, { 1, 0 } };
    // The rows stand for no roll at all, a random multiple of 90 degrees, and a random angle
    // without steps.
    for (const Case& c : cases) {
        mode.flashRandomRoll = c.randomRoll;
        mode.flashRollStep = c.step;
        // The roll is random, so each setting is tried repeatedly to give an out-of-range value a
        // chance to appear.
        for (int i = 0; i < 20; ++i) {
            hero.StartShotEffect(4, 50, origin);
            ASSERT_EQ(hero.shotEffectActive, 1);
            EXPECT_EQ(hero.shotStartTime, 12.0f);
            EXPECT_EQ(hero.shellsPending, 1);
            EXPECT_EQ(hero.shotNakModel, 4);
            EXPECT_EQ(hero.shotToolId, 50);
            EXPECT_EQ(hero.shotOrigin[2], 3.0f);
            const float roll = hero.shotFlashRoll;
            if (!c.randomRoll) {
                EXPECT_EQ(roll, 0.0f);
            } else if (c.step) {
                // A whole multiple (0..100) of the step.
                const float steps = roll / (90.0f * 0.017453292f);
                // The roll is in radians and was divided by 90 degrees in radians, about 1.5708. A
                // roll of 4.712 gives 3 steps, up to float rounding, hence the tolerance.
                EXPECT_NEAR(steps, std::round(steps), 1e-3f);
                EXPECT_GE(steps, -1e-3f);
                EXPECT_LE(steps, 100.0f + 1e-3f);
            } else {
                // Without a step the angle may lie anywhere within about half a turn either way.
                EXPECT_LE(std::fabs(roll), 3.14f + 1e-3f);
            }
        }
    }
    // These tables are global, so they are emptied again for the tests that follow.
    ToolIdMap[50] = 0;
    ToolDescTable.clear();
    ToolDescCount = 0;
}

} // namespace
