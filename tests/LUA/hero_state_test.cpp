// The main hero's state: the footstep settings of "persons/mainhero.cfg" and the list of switched-off way-point groups.
#include "LUA/HeroStateAbilities.h"
#include "script_fixture.h"

#include <boost/archive/binary_oarchive.hpp>
#include <sstream>

namespace {

using HeroState = ScriptFixture;

TEST_F(HeroState, FootstepSettingsComeFromTheFileOrTheirFallbacks)
{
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file)
            Write("persons/mainhero.cfg", c.file);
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
    hero.AddDisabledWaypointGroup(3);
    EXPECT_EQ(hero.DisabledWaypointGroups(), (std::vector<int32_t> { 3, 7 }));
    hero.RemoveDisabledWaypointGroup(3);
    hero.RemoveDisabledWaypointGroup(9);
    EXPECT_EQ(hero.DisabledWaypointGroups(), (std::vector<int32_t> { 7 }));
}

TEST_F(HeroState, ABadPartChangesNothing)
{
    std::ostringstream foreign;
    {
        boost::archive::binary_oarchive ar(foreign);
        int32_t format = 2;
        ar << format;
    }
    HeroStateAbilities hero;
    hero.SetRotLimits(0.5f, 0.25f);
    hero.AddDisabledWaypointGroup(3);
    for (const std::string& bytes : { std::string(), std::string(40, 'x'), foreign.str() }) {
        std::istringstream in(bytes);
        EXPECT_FALSE(hero.Load(in));
        EXPECT_EQ(hero.yawLimit, 0.5f);
        EXPECT_EQ(hero.DisabledWaypointGroups(), (std::vector<int32_t> { 3 }));
    }
}

} // namespace
