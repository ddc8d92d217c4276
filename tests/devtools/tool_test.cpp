// The "-buildmap" switch of the game executable: the build runs instead of the game and the exit code
// tells whether the map was written.
#include "build_fixture.h"
#include "platform/os/os.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace {

int RunGame(const std::string& args, const std::string& userData)
{
    const std::string command = "cd '" + std::string(ENGINE_DATA_DIR) + "' && XDG_DATA_HOME='" + userData
        + "' SDL_VIDEODRIVER=offscreen '" + GAME_EXECUTABLE + "' " + args + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BuildMapSwitch, BuildsTheExportAndReportsFailure)
{
    testing_support::TempDir dir;
    ase::Scene s;
    s.materials = { Mat("m") };
    s.objects = { Floor("f", 200) };
    s.lights = { Omni("lamp", { 100, 100, 100 }) };
    ASSERT_TRUE(ase::WriteFile(s, dir / "room.ase"));
    EXPECT_EQ(RunGame("-buildmap '" + (dir / "room.ase") + "'", dir / "user"), 0);
    EXPECT_GT(os::FileSize(dir / "room.map").value_or(0), 20u);
    EXPECT_EQ(os::FileSize(dir / "room.mapnak").value_or(0), 8u);

    EXPECT_NE(RunGame("-buildmap '" + (dir / "missing.ase") + "'", dir / "user"), 0);
    std::string bad = ase::Write(s);
    bad.replace(bad.find("*MATERIAL_COUNT 1"), 17, "*MATERIAL_COUNT 999");
    {
        std::ofstream(dir / "bad.ase") << bad;
    }
    EXPECT_NE(RunGame("-buildmap '" + (dir / "bad.ase") + "'", dir / "user"), 0);

    // A map the game would refuse (no textured material) is a failed build, not "Map build done".
    s.materials = { Mat("plain", "") };
    ASSERT_TRUE(ase::WriteFile(s, dir / "plain.ase"));
    EXPECT_EQ(RunGame("-buildmap '" + (dir / "plain.ase") + "'", dir / "user"), 1);
    {
        std::ofstream(dir / "empty.ase");
    }
    EXPECT_EQ(RunGame("-buildmap '" + (dir / "empty.ase") + "'", dir / "user"), 1);
}

} // namespace
