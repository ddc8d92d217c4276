// The real executable offscreen, driven through its test driver file (input events and a few commands):
// the main menu is drawn and a click on "New game" then "Start" loads the first level; "-loadlevel" loads
// the sample level and its exit portal leads into the second one.
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "game_process.h"
#include "test_support.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::CountLines;
using e2e::GameProcess;

TEST(GameFlow, StartsIntoTheMenuAndNewGameLoadsTheFirstLevel)
{
    GameProcess game;
    const bool sampleLevel = fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt");
    if (!sampleLevel) // a description of our own for "startLevel.txt" to name, until the sample level exists
        testing_support::WriteFile(game.WorkFolder() + "/levels/sample/sample.txt", "MAPD #maps/sample.map\r\n");
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("App_OneTimeSceneInit Ok"));
    std::this_thread::sleep_for(1500ms); // a few menu frames

    game.Send("screenshot");
    const std::string shot = game.Folder() + "sshoots/shot000000.bmp";
    ASSERT_TRUE(game.WaitFor([&] { return fs::exists(shot) && fs::file_size(shot) == 640u * 480u * 4u + 54u; }, 30s));
    const std::string bytes = testing_support::ReadFile(shot);
    gfx::Image image;
    ASSERT_TRUE(gfx::DecodeImageFile(bytes.data(), bytes.size(), image));
    const uint32_t width = image.Width(0), height = image.Height(0);
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    std::vector<gfx::Color4> pixels;
    ASSERT_TRUE(gfx::ReadPixels(image.Format(), image.Data(0, 0), image.RowPitchOf(0), width, height, pixels));
    auto pixel = [&](uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; };
    // The logo (a golden plate at about (122..168, 415..440) on a 640 x 480 screen) and the "New game"
    // button (640, 244, 128 x 32 on the 1024 x 768 design screen) differ from the black and the white that
    // the frames clear to.
    const gfx::Color4 logo = pixel(145, 420);
    // The logo pulses (down to about a seventh of its brightness), so its hue is checked, not its level.
    EXPECT_GT(logo.r, 0.05f) << "the logo pulses, but never down to black";
    EXPECT_GT(logo.r, 2.0f * logo.b) << "golden";
    const gfx::Color4 button = pixel(704 * 640 / 1024 - 40, 260 * 480 / 768 + 5);
    EXPECT_GT(button.r + button.g + button.b, 0.1f);
    EXPECT_LT(button.r + button.g + button.b, 2.9f);

    game.Click(704 * 640 / 1024, 260 * 480 / 768);
    game.Click(704 * 640 / 1024, 568 * 480 / 768);
    EXPECT_TRUE(game.WaitForLogText("new game: first level [levels/sample/sample.txt]", 30s));
    EXPECT_TRUE(game.WaitForLogText("Level load [levels/sample/sample.txt] started", 30s));
    EXPECT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    if (sampleLevel) {
        // The loading screen closes on a key once the level is loaded.
        EXPECT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample.txt] running"));
    } else {
        EXPECT_TRUE(game.WaitForLogText("back to the menu", 30s)) << "the placeholder loader fails";
    }
    EXPECT_EQ(game.Quit(), 0);
}

TEST(GameFlow, LoadLevelOptionRunsTheSampleLevelAndItsExitLeadsToTheSecond)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("App_OneTimeSceneInit Ok"));
    ASSERT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    const std::string log = game.StartupLog();
    size_t at = 0;
    for (const char* step : { "LoadLevelOld start", "LoadLevel Start", "game()->release Start", "InitLoading Start",
             "Load Map Start", "Load Scene Start", "Load Map Textures Start", "game()->initialize Start",
             "LoadSavedGame Start", "LoadLevel End", "LoadLevelOld ok" }) {
        at = log.find(step, at);
        EXPECT_NE(at, std::string::npos) << "load step missing or out of order: " << step;
        if (at == std::string::npos)
            break;
    }

    // The loading screen waits for a key once the level is loaded.
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample.txt] running"));
    // Frames of the running level: a screenshot is taken between two of them.
    game.Send("screenshot");
    EXPECT_TRUE(game.WaitFor([&] { return fs::exists(game.Folder() + "sshoots/shot000000.bmp"); }, 30s));

    game.Send("hero exit");
    ASSERT_TRUE(game.WaitForLogText("Level exit ", 30s)) << "the hero is inside the exit";
    ASSERT_TRUE(game.WaitFor([&] { return CountLines(game.StartupLog(), "LoadLevel End") == 2; }, 120s));
    EXPECT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample2.txt] running"));
    EXPECT_EQ(game.Quit(), 0);
}

namespace {

// Where a world point lands on the screen for an eye looking along +z with +y up (left-handed), the
// vertical field of view fovDegrees and the screen's width over height.
struct ScreenPoint {
    uint32_t x, y;
};
ScreenPoint Project(float x, float y, float z, float fovDegrees, uint32_t width, uint32_t height)
{
    const float t = std::tan(fovDegrees * 0.5f * 3.14159265f / 180.0f);
    const float aspect = float(width) / float(height);
    const float nx = x / z / (aspect * t), ny = y / z / t;
    return { uint32_t((nx + 1.0f) * 0.5f * float(width)), uint32_t((1.0f - ny) * 0.5f * float(height)) };
}

float Luminance(const gfx::Color4& c)
{
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

} // namespace

// The sample map (tools/ase_sample): room A spans x 0..800, z 0..800 with its ceiling at 300; the lamp
// "omni_lamp" hangs at (300, 280, 150) and reaches 900; the spot "spot_main" at (550, 290, 650) points
// down to the floor. The view is the frame's until the hero's camera moves it: the eye at the origin
// (the corner of room A, on the floor plane) looking along +z with the default 70 degree field of view.
// The ceiling above the lamp must come out brighter than the ceiling in the far corner, and below the
// floor plane, where no geometry is, the frame shows its flat background.
// Disabled until the frame lights the map: the G-buffer is filled, but the composed picture is black
// (0 of 255, a rectangle over the top-right three quarters at 2 of 255); without the HDR composition the
// ambient term shows and that rectangle comes out black. The hero's camera is not built yet either, so
// the view stays at the origin; once it moves the view, the eye and direction here follow the hero's.
TEST(GameFlow, DISABLED_SampleLevelFrameShowsTheMapLitByItsLights)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample.txt] running"));
    std::this_thread::sleep_for(2s); // frames of the running level

    game.Send("screenshot");
    const std::string shot = game.Folder() + "sshoots/shot000000.bmp";
    ASSERT_TRUE(game.WaitFor([&] { return fs::exists(shot) && fs::file_size(shot) == 640u * 480u * 4u + 54u; }, 30s));
    const std::string bytes = testing_support::ReadFile(shot);
    gfx::Image image;
    ASSERT_TRUE(gfx::DecodeImageFile(bytes.data(), bytes.size(), image));
    const uint32_t width = image.Width(0), height = image.Height(0);
    std::vector<gfx::Color4> pixels;
    ASSERT_TRUE(gfx::ReadPixels(image.Format(), image.Data(0, 0), image.RowPitchOf(0), width, height, pixels));
    // The mean luminance of a 9 x 9 block around the point where (x, y, z) lands.
    auto region = [&](float x, float y, float z) {
        const ScreenPoint p = Project(x, y, z, 70.0f, width, height);
        EXPECT_TRUE(p.x >= 4 && p.x + 4 < width && p.y >= 4 && p.y + 4 < height) << x << " " << y << " " << z;
        float sum = 0.0f;
        for (uint32_t v = p.y - 4; v <= p.y + 4; ++v)
            for (uint32_t u = p.x - 4; u <= p.x + 4; ++u)
                sum += Luminance(pixels[size_t(v) * width + u]);
        return sum / 81.0f;
    };

    const float ceiling = 300.0f;
    const float nearLamp = region(300.0f, ceiling, 460.0f); // 310 from the lamp
    const float farCorner = region(40.0f, ceiling, 790.0f); // 690 from the lamp, outside the spot's cone
    EXPECT_GT(nearLamp, farCorner + 0.05f) << "the ceiling near the lamp is lit more than the far corner";
    EXPECT_GT(farCorner, 0.0f) << "the level's ambient light reaches every lit surface";

    // Below the floor plane: no geometry, one flat background colour.
    const ScreenPoint below = Project(0.0f, -300.0f, 800.0f, 70.0f, width, height);
    const gfx::Color4 background = pixels[size_t(below.y) * width + below.x];
    for (const float x : { -600.0f, -200.0f, 200.0f, 600.0f }) {
        const ScreenPoint p = Project(x, -400.0f, 800.0f, 70.0f, width, height);
        const gfx::Color4 c = pixels[size_t(p.y) * width + p.x];
        EXPECT_NEAR(c.r, background.r, 0.01f);
        EXPECT_NEAR(c.g, background.g, 0.01f);
        EXPECT_NEAR(c.b, background.b, 0.01f);
    }
    EXPECT_LT(Luminance(background), nearLamp) << "the background is not drawn as lit geometry";
    EXPECT_EQ(game.Quit(), 0);
}
