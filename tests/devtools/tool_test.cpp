// The "-buildmap" switch of the game executable: the build runs instead of the game and the exit code
// tells whether the map was written.
#include "build_fixture.h"
#include "msh_writer.h"
#include "platform/os/os.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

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

// The smaller tool modes run in the folder the program starts in and stay inside it.
int RunToolIn(const std::string& dir, const std::string& args)
{
    const std::string command = "cd '" + dir + "' && XDG_DATA_HOME='" + dir + "user' SDL_VIDEODRIVER=offscreen '"
        + GAME_EXECUTABLE + "' " + args + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ToolModeSwitches, MapCleaningAndAnimationBuildRunInsteadOfTheGame)
{
    testing_support::TempDir dir;
    ase::Scene s;
    s.materials = { Mat("m") }; // textures\walls\brick.bmp
    s.objects = { Floor("f", 200) };
    s.lights = { Omni("lamp", { 100, 100, 100 }) };
    ASSERT_TRUE(os::CreateDirs(dir / "maps"));
    ASSERT_TRUE(ase::WriteFile(s, dir / "maps/room.ase"));
    ASSERT_EQ(RunGame("-buildmap '" + (dir / "maps/room.ase") + "'", dir / "user"), 0);
    for (const char* f : { "dextures/walls/brick.dds", "dextures/walls/brick.ddc", "dextures/walls/brick.bmp",
             "dextures/walls/other.dds", "textures/walls/brick.bmp" })
        testing_support::WriteFile(dir / f, std::string("x"));
    EXPECT_EQ(RunToolIn(dir.path(), "-cleanmaps"), 0);
    EXPECT_FALSE(os::FileExists(dir / "dextures/walls/brick.dds"));
    EXPECT_FALSE(os::FileExists(dir / "dextures/walls/brick.ddc"));
    EXPECT_FALSE(os::FileExists(dir / "dextures/walls/brick.bmp"));
    EXPECT_TRUE(os::FileExists(dir / "dextures/walls/other.dds"));
    EXPECT_TRUE(os::FileExists(dir / "textures/walls/brick.bmp"));
    EXPECT_TRUE(os::FileExists(dir / "maps/room.map"));
    // Inside the data folder the build's map is loaded back and baked on the tool's device, pass after pass.
    ASSERT_EQ(RunToolIn(dir.path(), "-buildmap maps/room.ase"), 0);
    {
        std::ifstream log(dir / "maps/room.txt");
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("Radiosity Pass:1 End"), std::string::npos);
        EXPECT_NE(text.find("Radiosity Pass:2 End"), std::string::npos);
    }

    meshgen::MeshFile clip = meshgen::SampleBox();
    clip.frameCount = 2;
    clip.rotationKeys = { { 0, 0, 0, 1 } };
    clip.positionKeys = { { 0, 0, 0 } };
    clip.bones[0].rotationKeys = { 0, 0 };
    clip.bones[0].positionKeys = { 0, 0 };
    testing_support::WriteFile(dir / "models/anim/000.msh", meshgen::Write(clip));
    EXPECT_EQ(RunToolIn(dir.path(), "-buildanim models/anim"), 0);
    EXPECT_GT(os::FileSize(dir / "models/anim/full.anm").value_or(0), 2048u * 44);
    EXPECT_EQ(RunToolIn(dir.path(), "-compactanim models/anim/full.anm"), 0);
    // Paths outside the working folder are refused.
    EXPECT_EQ(RunToolIn(dir / "models/", "-buildanim ../maps"), 1);
    EXPECT_EQ(RunToolIn(dir / "models/", "-compactanim ../models/anim/full.anm"), 0);
    EXPECT_EQ(RunToolIn(dir / "maps/", "-compactanim ../models/anim/full.anm"), 1);
}

} // namespace
