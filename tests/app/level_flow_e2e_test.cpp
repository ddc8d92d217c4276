// The real executable offscreen, driven through its test driver file (input events and a few commands):
// the main menu is drawn and a click on "New game" then "Start" loads the first level; "-loadlevel" loads
// the sample level and its exit portal leads into the second one.
#include "game_process.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "test_support.h"

#include <chrono>
#include <cmath>
#include <cstdio>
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
    // The logo (a golden plate at about (122..168, 415..440) on a 640 x 480 screen) and the "New game"
    // button (640, 244, 128 x 32 on the 1024 x 768 design screen) differ from the black and the white that
    // the frames clear to. The first menu frames can come late on a busy machine: a few screenshots a
    // second apart are taken until the logo shows (for up to a minute).
    const uint32_t width = 640, height = 480;
    std::vector<gfx::Color4> pixels;
    auto pixel = [&](uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; };
    gfx::Color4 logo {};
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    for (int n = 0; std::chrono::steady_clock::now() < giveUp; ++n) {
        std::this_thread::sleep_for(1500ms); // a few menu frames
        game.Send("screenshot");
        char name[32];
        std::snprintf(name, sizeof name, "sshoots/shot%06d.bmp", n);
        const std::string shot = game.Folder() + name;
        ASSERT_TRUE(
            game.WaitFor([&] { return fs::exists(shot) && fs::file_size(shot) == width * height * 4u + 54u; }, 30s));
        const std::string bytes = testing_support::ReadFile(shot);
        gfx::Image image;
        ASSERT_TRUE(gfx::DecodeImageFile(bytes.data(), bytes.size(), image));
        ASSERT_EQ(image.Width(0), width);
        ASSERT_EQ(image.Height(0), height);
        ASSERT_TRUE(gfx::ReadPixels(image.Format(), image.Data(0, 0), image.RowPitchOf(0), width, height, pixels));
        logo = pixel(145, 420);
        if (logo.r > 0.05f && logo.r > 2.0f * logo.b)
            break;
    }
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
    // The exit names the arrival point "start" of the second level (200, 0, 500): the hero stands there, not
    // beside the second level's exit back (1800, 0, 500).
    game.Send("report");
    ASSERT_TRUE(game.WaitForLogText("test driver: hero position", 30s));
    const std::string html = game.HtmlLog();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(html.c_str() + html.rfind("test driver: hero position"),
                  "test driver: hero position %f %f %f", &x, &y, &z),
        3);
    EXPECT_NEAR(x, 200.0f, 50.0f);
    EXPECT_NEAR(z, 500.0f, 50.0f);
    EXPECT_EQ(game.Quit(), 0);
}

// A first start without any player, on a level that is missing or whose scene is damaged: the load fails and
// the player page comes up (its logo and buttons over the menu's background), neither a black screen nor the
// frozen loading screen, and the menu is built once (no element is made twice).
TEST(GameFlow, AFailedFirstStartWithoutAPlayerOpensThePlayerPage)
{
    for (const char* level : { "levels/broken/missing.txt", "levels/broken/zero.txt" }) {
        SCOPED_TRACE(level);
        GameProcess game({ "-loadlevel", level });
        game.RemoveProfile();
        // The work folder's levels become a folder of its own, beside the repository's sample levels.
        const fs::path levels = fs::path(game.WorkFolder()) / "levels";
        fs::remove(levels);
        fs::create_directories(levels / "broken");
        fs::create_symlink(fs::path(testing_support::RepoDataDir()) / "levels" / "sample", levels / "sample");
        testing_support::WriteFile((levels / "broken" / "zero.scn").string(), "");
        testing_support::WriteFile(
            (levels / "broken" / "zero.txt").string(), "MAPD #maps/sample.map\r\nSCENED #levels/broken/zero.scn\r\n");
        game.Start();
        ASSERT_TRUE(game.WaitFor(
            [&] {
                const std::string log = game.HtmlLog();
                return log.find("back to the menu") != std::string::npos
                    || log.find("no level file chosen") != std::string::npos;
            },
            120s));
        const uint32_t width = 640, height = 480;
        std::vector<gfx::Color4> pixels;
        gfx::Color4 logo {};
        float lit = 0.0f;
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        for (int n = 0; std::chrono::steady_clock::now() < giveUp; ++n) {
            std::this_thread::sleep_for(1500ms);
            game.Send("screenshot");
            char name[32];
            std::snprintf(name, sizeof name, "sshoots/shot%06d.bmp", n);
            const std::string shot = game.Folder() + name;
            ASSERT_TRUE(game.WaitFor(
                [&] { return fs::exists(shot) && fs::file_size(shot) == width * height * 4u + 54u; }, 30s));
            const std::string bytes = testing_support::ReadFile(shot);
            gfx::Image image;
            ASSERT_TRUE(gfx::DecodeImageFile(bytes.data(), bytes.size(), image));
            ASSERT_TRUE(gfx::ReadPixels(image.Format(), image.Data(0, 0), image.RowPitchOf(0), width, height, pixels));
            logo = pixels[size_t(420) * width + 145];
            lit = 0.0f; // the share of the screen that is not black (the loading screen's clear colour)
            for (const gfx::Color4& c : pixels)
                lit += c.r + c.g + c.b > 0.1f ? 1.0f : 0.0f;
            lit /= float(pixels.size());
            if (logo.r > 0.05f && logo.r > 2.0f * logo.b && lit > 0.3f)
                break;
        }
        EXPECT_GT(logo.r, 2.0f * logo.b) << "the menu's golden logo";
        EXPECT_GT(lit, 0.3f) << "the page is drawn, not a black screen";
        const std::string log = game.HtmlLog();
        EXPECT_EQ(log.find("is exist"), std::string::npos) << "a menu element was made twice";
        EXPECT_EQ(CountLines(game.StartupLog(), "LoadLevel End"), 0u);
        EXPECT_EQ(game.Quit(), 0);
    }
}

namespace {

// Where a world point lands on the screen for an eye at `eye` looking at `at` with +y up (left-handed), the
// vertical field of view fovDegrees and the screen's width over height.
struct ScreenPoint {
    uint32_t x, y;
};
struct Vec {
    float x, y, z;
    Vec operator-(const Vec& o) const { return { x - o.x, y - o.y, z - o.z }; }
    float Dot(const Vec& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec Cross(const Vec& o) const { return { y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x }; }
    Vec Unit() const
    {
        const float l = std::sqrt(Dot(*this));
        return { x / l, y / l, z / l };
    }
};
ScreenPoint Project(const Vec& eye, const Vec& at, const Vec& p, float fovDegrees, uint32_t width, uint32_t height)
{
    const Vec forward = (at - eye).Unit();
    const Vec right = Vec { 0.0f, 1.0f, 0.0f }.Cross(forward).Unit();
    const Vec up = forward.Cross(right);
    const Vec d = p - eye;
    const float t = std::tan(fovDegrees * 0.5f * 3.14159265f / 180.0f);
    const float aspect = float(width) / float(height);
    const float z = d.Dot(forward);
    const float nx = d.Dot(right) / z / (aspect * t), ny = d.Dot(up) / z / t;
    return { uint32_t((nx + 1.0f) * 0.5f * float(width)), uint32_t((1.0f - ny) * 0.5f * float(height)) };
}

float Luminance(const gfx::Color4& c)
{
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

} // namespace

// The sample map (tools/ase_sample): room A spans x 0..800, z 0..800 with its ceiling at 300; the lamp
// "omni_lamp" hangs at (300, 280, 150), reaches 900 and casts shadows; the pillar stands on x 260..340,
// z 260..340, 260 high. The hero is put near the wall z = 0 and looks along +z (its start yaw) across the room.
// The far wall comes out brighter nearer the lamp; of two floor points at the same distance from the lamp, the
// one behind the pillar lies in its shadow. Where no geometry is, the level's sky shows.
TEST(GameFlow, SampleLevelFrameShowsTheLitMapUnderItsSky)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample.txt] running"));
    game.Send("hero 500 0 20");
    ASSERT_TRUE(game.WaitForLogText("test driver: hero at 500.0 0.0 20.0", 30s));
    std::this_thread::sleep_for(2s); // frames of the running level; the hero settles on the floor

    // Where the camera is: the driver's latest camera line.
    Vec eye {}, at {};
    size_t cameras = 0;
    auto readCamera = [&] {
        game.Send("camera");
        ++cameras;
        ASSERT_TRUE(game.WaitFor([&] { return CountLines(game.HtmlLog(), "test driver: camera at") >= cameras; }, 30s));
        const std::string log = game.HtmlLog();
        ASSERT_EQ(
            std::sscanf(log.c_str() + log.rfind("test driver: camera at"),
                "test driver: camera at %f %f %f looking at %f %f %f", &eye.x, &eye.y, &eye.z, &at.x, &at.y, &at.z),
            6);
    };
    ASSERT_NO_FATAL_FAILURE(readCamera());
    EXPECT_NEAR(eye.x, 500.0f, 5.0f);
    EXPECT_NEAR(eye.z, 20.0f, 5.0f);
    EXPECT_GT(at.z, eye.z) << "the start yaw looks along +z";

    // The screenshots, and the mean colour of a 9 x 9 block around the point where (x, y, z) lands.
    int shots = 0;
    uint32_t width = 0, height = 0;
    std::vector<gfx::Color4> pixels;
    auto screenshot = [&] {
        game.Send("screenshot");
        char name[32];
        std::snprintf(name, sizeof name, "sshoots/shot%06d.bmp", shots++);
        const std::string shot = game.Folder() + name;
        ASSERT_TRUE(
            game.WaitFor([&] { return fs::exists(shot) && fs::file_size(shot) == 640u * 480u * 4u + 54u; }, 30s));
        const std::string bytes = testing_support::ReadFile(shot);
        gfx::Image image;
        ASSERT_TRUE(gfx::DecodeImageFile(bytes.data(), bytes.size(), image));
        width = image.Width(0);
        height = image.Height(0);
        ASSERT_TRUE(gfx::ReadPixels(image.Format(), image.Data(0, 0), image.RowPitchOf(0), width, height, pixels));
    };
    auto region = [&](float x, float y, float z) {
        const ScreenPoint p = Project(eye, at, { x, y, z }, 70.0f, width, height);
        EXPECT_TRUE(p.x >= 4 && p.x + 4 < width && p.y >= 4 && p.y + 4 < height) << x << " " << y << " " << z;
        gfx::Color4 sum { 0, 0, 0, 0 };
        if (p.x < 4 || p.x + 4 >= width || p.y < 4 || p.y + 4 >= height)
            return sum;
        for (uint32_t v = p.y - 4; v <= p.y + 4; ++v)
            for (uint32_t u = p.x - 4; u <= p.x + 4; ++u) {
                const gfx::Color4& c = pixels[size_t(v) * width + u];
                sum = { sum.r + c.r / 81.0f, sum.g + c.g / 81.0f, sum.b + c.b / 81.0f, 1.0f };
            }
        return sum;
    };

    // Lights fade in and the shadow maps are refreshed over the first frames, which come slowly on a busy
    // machine: screenshots a second or two apart are taken until the lit frame shows (for up to a minute).
    float nearLamp = 0.0f, farFromLamp = 0.0f, shadowed = 0.0f, lit = 0.0f;
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    for (int n = 0; std::chrono::steady_clock::now() < giveUp; ++n) {
        if (n > 0)
            std::this_thread::sleep_for(1500ms);
        ASSERT_NO_FATAL_FAILURE(screenshot());
        // The far wall (z = 800, grey) 668 and 816 units from the lamp, both in its light.
        nearLamp = Luminance(region(150.0f, 250.0f, 800.0f));
        farFromLamp = Luminance(region(790.0f, 250.0f, 800.0f));
        // Both 355 units from the lamp's foot: the pillar stands between the lamp and the first.
        shadowed = Luminance(region(360.0f, 0.0f, 500.0f));
        lit = Luminance(region(551.0f, 0.0f, 401.0f));
        if (nearLamp > farFromLamp + 0.05f && lit > shadowed + 0.1f)
            break;
    }
    EXPECT_GT(nearLamp, farFromLamp + 0.05f) << "the wall nearer the lamp is lit more";
    EXPECT_GT(farFromLamp, 0.0f) << "the level's ambient light reaches every lit surface";
    EXPECT_GT(lit, shadowed + 0.1f) << "the pillar's shadow darkens the floor behind it";
    EXPECT_GT(shadowed, 0.0f) << "the ambient light reaches the shadow";

    // Room B's ceiling is open over x 950..1250, z 300..500. Looking up about 46 degrees (0.005 a count) along
    // +z from below its edge (the head-bone eye swings back as the head tilts), the opening's middle shows the
    // level's sky, the blue gradient of "textures/eff/sky1.bmp" on the environment box "maps/sky.map": no
    // geometry is there. The ceiling beyond the opening is not sky.
    game.Send("hero 1100 0 300");
    ASSERT_TRUE(game.WaitForLogText("test driver: hero at 1100.0 0.0 300.0", 30s));
    game.Send("move 0 -160");
    const auto turnGiveUp = std::chrono::steady_clock::now() + 30s;
    do {
        std::this_thread::sleep_for(500ms);
        ASSERT_NO_FATAL_FAILURE(readCamera());
    } while (at.y <= eye.y + 0.5f * std::fabs(at.z - eye.z) && std::chrono::steady_clock::now() < turnGiveUp);
    ASSERT_GT(at.y, eye.y + 0.5f * std::fabs(at.z - eye.z)) << "the view looks up";
    gfx::Color4 sky {}, ceiling {};
    const auto skyGiveUp = std::chrono::steady_clock::now() + 30s;
    for (int n = 0; std::chrono::steady_clock::now() < skyGiveUp; ++n) {
        if (n > 0)
            std::this_thread::sleep_for(1s);
        ASSERT_NO_FATAL_FAILURE(screenshot());
        sky = region(1100.0f, 300.0f, 400.0f);
        ceiling = region(1100.0f, 300.0f, 580.0f);
        if (sky.b > sky.r + 0.1f)
            break;
    }
    EXPECT_GT(sky.b, sky.r + 0.1f) << "the sky is blue";
    EXPECT_GT(Luminance(sky), 0.15f) << "the sky is a day sky";
    EXPECT_LT(ceiling.b, ceiling.r + 0.1f) << "the ceiling beside the opening is not sky";
    EXPECT_EQ(game.Quit(), 0);
}
