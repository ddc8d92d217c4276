// The "-buildmap" switch of the game executable: the build runs instead of the game and the exit code
// tells whether the map was written.
#include "build_fixture.h"
#include "msh_writer.h"
#include "platform/os/os.h"
#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

int RunGame(const std::string& args, const std::string& userData)
{
    const std::string command = "cd '" + testing_support::RepoDataDir() + "' && XDG_DATA_HOME='" + userData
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

// A tool run's exit code and what it wrote on standard output and standard error.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// The smaller tool modes run in the folder the program starts in and stay inside it.
ToolRun RunToolCapturing(const std::string& dir, const std::string& args)
{
    testing_support::TempDir streams;
    const std::string command = "cd '" + dir + "' && XDG_DATA_HOME='" + dir + "user' SDL_VIDEODRIVER=offscreen '"
        + GAME_EXECUTABLE + "' " + args + " > '" + (streams / "out") + "' 2> '" + (streams / "err") + "'";
    const int status = std::system(command.c_str());
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing_support::ReadFile(streams / "out"),
        testing_support::ReadFile(streams / "err") };
}

int RunToolIn(const std::string& dir, const std::string& args)
{
    return RunToolCapturing(dir, args).status;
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

// A 4 x 4 24-bit BMP, written byte by byte: the top two rows red, the bottom two blue (rows stored bottom up).
std::string TinyBmp()
{
    std::string b;
    auto u16 = [&](uint32_t v) { b += char(v & 255), b += char(v >> 8 & 255); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    b += "BM";
    u32(54 + 48), u32(0), u32(54);
    u32(40), u32(4), u32(4), u16(1), u16(24), u32(0), u32(48), u32(2835), u32(2835), u32(0), u32(0);
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 4; ++x)
            b += row < 2 ? std::string("\xFF\x00\x00", 3) : std::string("\x00\x00\xFF", 3); // B, G, R
    return b;
}

uint32_t U32At(const std::string& s, size_t at)
{
    return at + 4 > s.size() ? 0
                             : uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8
            | uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

// "-converttextures" turns every BMP below the chosen folder into a DDS ".ddc" beside it, in the format named on
// the command line (DXT1 without one), deletes the converted BMPs, keeps a BMP whose ".ddc" exists or that cannot
// be read, notes the folder in "files.txt" and refuses a folder outside the working folder.
TEST(ToolModeSwitches, TextureConverterWritesDdsFilesBesideTheBmps)
{
    testing_support::TempDir dir;
    const std::string bmp = TinyBmp();
    testing_support::WriteFile(dir / "textures/a/red.bmp", bmp);
    testing_support::WriteFile(dir / "textures/a/b/deep.bmp", bmp);
    testing_support::WriteFile(dir / "textures/a/kept.bmp", bmp);
    testing_support::WriteFile(dir / "textures/a/kept.ddc", std::string("x"));
    testing_support::WriteFile(dir / "textures/a/broken.bmp", bmp.substr(0, 30));
    testing_support::WriteFile(dir / "textures/a/notes.txt", std::string("text"));
    testing_support::WriteFile(dir / "textures/other/outside.bmp", bmp);

    ASSERT_EQ(RunToolIn(dir.path(), "-converttextures textures/a 32bit"), 0);
    for (const char* name : { "textures/a/red.ddc", "textures/a/b/deep.ddc" }) {
        SCOPED_TRACE(name);
        const std::string dds = testing_support::ReadFile(dir / name);
        ASSERT_GE(dds.size(), 128u + 64u);
        EXPECT_EQ(dds.substr(0, 4), "DDS ");
        EXPECT_EQ(U32At(dds, 12), 4u); // height
        EXPECT_EQ(U32At(dds, 16), 4u); // width
        EXPECT_EQ(U32At(dds, 88), 32u); // bits per pixel
        EXPECT_EQ(U32At(dds, 128) & 0xFFFFFF, 0xFF0000u); // top-left: red (B, G, R, A in memory)
        EXPECT_EQ(U32At(dds, 128 + 3 * 16) & 0xFFFFFF, 0x0000FFu); // bottom-left: blue
    }
    EXPECT_FALSE(os::FileExists(dir / "textures/a/red.bmp"));
    EXPECT_FALSE(os::FileExists(dir / "textures/a/b/deep.bmp"));
    EXPECT_EQ(testing_support::ReadFile(dir / "textures/a/kept.ddc"), "x");
    EXPECT_TRUE(os::FileExists(dir / "textures/a/broken.bmp"));
    EXPECT_FALSE(os::FileExists(dir / "textures/a/broken.ddc"));
    EXPECT_TRUE(os::FileExists(dir / "textures/a/notes.txt"));
    EXPECT_TRUE(os::FileExists(dir / "textures/other/outside.bmp"));
    EXPECT_NE(testing_support::ReadFile(dir / "files.txt").find("DIR: "), std::string::npos);

    // Without a format name the textures are DXT1: a 4 x 4 image is one 8-byte block per level.
    ASSERT_EQ(RunToolIn(dir.path(), "-converttextures textures/other"), 0);
    const std::string dxt = testing_support::ReadFile(dir / "textures/other/outside.ddc");
    ASSERT_GE(dxt.size(), 136u);
    EXPECT_EQ(dxt.substr(84, 4), "DXT1");
    EXPECT_FALSE(os::FileExists(dir / "textures/other/outside.bmp"));

    // A folder outside the working folder is refused and left alone.
    testing_support::WriteFile(dir / "elsewhere/far.bmp", bmp);
    EXPECT_EQ(RunToolIn(dir / "textures/", "-converttextures ../elsewhere"), 1);
    EXPECT_TRUE(os::FileExists(dir / "elsewhere/far.bmp"));
}

// A mistyped path, an unknown format or a file where a folder belongs is refused before anything is converted or
// deleted; every refusal and failure gives its reason and the log's file on standard error and the exit code 1;
// a tool that did its work says what on standard output.
TEST(ToolModeSwitches, RefusalsChangeNothingAndSayWhyOnStandardError)
{
    testing_support::TempDir dir;
    const std::string bmp = TinyBmp();
    for (const char* f : { "textures/top.bmp", "textures/sample/a.bmp", "textures/sample/b.bmp" })
        testing_support::WriteFile(dir / f, bmp);
    testing_support::WriteFile(dir / "models/notanim.anm", std::string("short"));
    ase::Scene s;
    s.materials = { Mat("m") };
    s.objects = { Floor("f", 200) };
    const std::string exportText = ase::Write(s);
    testing_support::WriteFile(dir / "maps/cut.ase", exportText.substr(0, exportText.size() / 2));
    testing_support::WriteFile(dir / "maps/cut.map", "the map an earlier build wrote");
    const struct {
        const char* args;
        const char* reason;
    } cases[] = {
        { "-converttextures textures/sampel", "textures/sampel does not exist" },
        { "-converttextures textures/sample DXT9", "unknown format DXT9" },
        { "-converttextures textures/sample/a.bmp", "a.bmp is a file, not a folder" },
        { "-converttextures", "no path given" },
        { "-buildanim models/missing", "models/missing is not a folder" },
        { "-compactanim models/notanim.anm", "notanim.anm" },
        { "-buildmap", "no export given" },
        { "-buildmap maps/missing.ase", "missing.ase" },
        { "-buildmap maps/cut.ase", "Map build stopped" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunToolCapturing(dir.path(), c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" failed: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("scripts.html"), std::string::npos) << run.err;
        for (const char* f : { "textures/top.bmp", "textures/sample/a.bmp", "textures/sample/b.bmp" })
            EXPECT_TRUE(os::FileExists(dir / f)) << f;
        for (const char* f : { "textures/top.ddc", "textures/sample/a.ddc" })
            EXPECT_FALSE(os::FileExists(dir / f)) << f;
        // A refused build writes no map and leaves an earlier one as it was.
        EXPECT_EQ(testing_support::ReadFile(dir / "maps/cut.map"), "the map an earlier build wrote");
        for (const char* f : { "maps/missing.map", "maps/cut.map.part", "maps/cut.mapnak", "maps/cut.mapnak.part" })
            EXPECT_FALSE(os::FileExists(dir / f)) << f;
    }
    const ToolRun done = RunToolCapturing(dir.path(), "-converttextures textures/sample");
    EXPECT_EQ(done.status, 0);
    EXPECT_NE(done.out.find("Texture converter: 2 textures written"), std::string::npos) << done.out;
    EXPECT_TRUE(os::FileExists(dir / "textures/top.bmp"));
}

} // namespace
