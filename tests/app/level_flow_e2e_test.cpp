// The real executable offscreen, driven through its test driver file (input events and a few commands):
// the main menu is drawn and a click on "New game" then "Start" loads the first level; "-loadlevel" loads
// the sample level and its exit portal leads into the second one.
#include "game_process.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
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
    // It is a sun setting over water, not a plate: its top corners show the menu behind it.
    for (const auto& [x, y] : { std::pair { 124, 417 }, std::pair { 166, 417 } }) {
        const gfx::Color4 corner = pixel(uint32_t(x), uint32_t(y));
        EXPECT_FALSE(corner.r > 0.05f && corner.r > 2.0f * corner.b) << "the logo's corner " << x << " is golden";
    }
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

    // The loading screen shows the level's picture (page 0 of the comic its "SCREEN" line names from the data
    // folder's root): the plan of its rooms in amber lines on night blue, not the black it clears to.
    const auto expectLoadingPicture = [&](int shot, int roomLeft) {
        std::vector<gfx::Color4> pixels;
        ASSERT_TRUE(e2e::Screenshot(game, shot, pixels));
        const gfx::Color4 ground = pixels[48 * 640 + 192], line = pixels[240 * 640 + roomLeft];
        EXPECT_GT(ground.b, 0.15f) << "shot " << shot << ": the picture's ground";
        EXPECT_GT(ground.b, 1.5f * ground.r);
        EXPECT_GT(line.r, 0.5f) << "shot " << shot << ": the room's amber outline";
        EXPECT_GT(line.r, 1.5f * line.b);
    };
    ASSERT_NO_FATAL_FAILURE(expectLoadingPicture(0, 96));
    // The loading screen waits for a key once the level is loaded.
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample.txt] running"));
    // Frames of the running level: a screenshot is taken between two of them.
    game.Send("screenshot");
    EXPECT_TRUE(game.WaitFor([&] { return fs::exists(game.Folder() + "sshoots/shot000001.bmp"); }, 30s));

    game.Send("hero exit");
    ASSERT_TRUE(game.WaitForLogText("Level exit ", 30s)) << "the hero is inside the exit";
    ASSERT_TRUE(game.WaitFor([&] { return CountLines(game.StartupLog(), "LoadLevel End") == 2; }, 120s));
    ASSERT_NO_FATAL_FAILURE(expectLoadingPicture(2, 64));
    EXPECT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample2.txt] running"));
    // The item belt went through the exit in "wp.tmp": written at the exit, read and deleted by the next load.
    const std::string loads = game.StartupLog();
    const size_t saved = loads.find("CPDA::Save " + game.Folder() + "wp.tmp");
    EXPECT_NE(saved, std::string::npos);
    const size_t secondLoad = loads.find("WeaponSystemTempLoad Start", loads.find("LoadLevel End"));
    EXPECT_LT(saved, secondLoad);
    EXPECT_NE(loads.find("CPDA::Load " + game.Folder() + "wp.tmp", secondLoad), std::string::npos);
    EXPECT_FALSE(fs::exists(game.Folder() + "wp.tmp"));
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
    Vec operator+(const Vec& o) const { return { x + o.x, y + o.y, z + o.z }; }
    Vec operator*(float s) const { return { x * s, y * s, z * s }; }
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

// The running level as the player sees it: the camera the driver reports, the screenshots it takes, and the
// mean colour of a 9 x 9 block around the point where a world point lands (70 degrees of vertical view).
class LevelView {
public:
    explicit LevelView(GameProcess& game)
        : m_game(game)
    { }
    Vec eye {}, at {};
    uint32_t width = 0, height = 0;
    std::vector<gfx::Color4> pixels;

    void ReadCamera()
    {
        m_game.Send("camera");
        ++m_cameras;
        ASSERT_TRUE(
            m_game.WaitFor([&] { return CountLines(m_game.HtmlLog(), "test driver: camera at") >= m_cameras; }, 30s));
        const std::string log = m_game.HtmlLog();
        ASSERT_EQ(
            std::sscanf(log.c_str() + log.rfind("test driver: camera at"),
                "test driver: camera at %f %f %f looking at %f %f %f", &eye.x, &eye.y, &eye.z, &at.x, &at.y, &at.z),
            6);
    }
    void Screenshot()
    {
        m_game.Send("screenshot");
        char name[32];
        std::snprintf(name, sizeof name, "sshoots/shot%06d.bmp", m_shots++);
        const std::string shot = m_game.Folder() + name;
        ASSERT_TRUE(
            m_game.WaitFor([&] { return fs::exists(shot) && fs::file_size(shot) == 640u * 480u * 4u + 54u; }, 30s));
        const std::string bytes = testing_support::ReadFile(shot);
        gfx::Image image;
        ASSERT_TRUE(gfx::DecodeImageFile(bytes.data(), bytes.size(), image));
        width = image.Width(0);
        height = image.Height(0);
        ASSERT_TRUE(gfx::ReadPixels(image.Format(), image.Data(0, 0), image.RowPitchOf(0), width, height, pixels));
    }
    bool OnScreen(const Vec& p) const
    {
        if ((p - eye).Dot((at - eye).Unit()) <= 1.0f)
            return false;
        const ScreenPoint s = Project(eye, at, p, 70.0f, width, height);
        return s.x >= 4 && s.x + 4 < width && s.y >= 4 && s.y + 4 < height;
    }
    gfx::Color4 Region(float x, float y, float z) const { return RegionOf(pixels, { x, y, z }); }
    gfx::Color4 RegionOf(const std::vector<gfx::Color4>& shot, const Vec& p) const
    {
        EXPECT_TRUE(OnScreen(p)) << p.x << " " << p.y << " " << p.z;
        gfx::Color4 sum { 0, 0, 0, 0 };
        if (!OnScreen(p))
            return sum;
        const ScreenPoint s = Project(eye, at, p, 70.0f, width, height);
        for (uint32_t v = s.y - 4; v <= s.y + 4; ++v)
            for (uint32_t u = s.x - 4; u <= s.x + 4; ++u) {
                const gfx::Color4& c = shot[size_t(v) * width + u];
                sum = { sum.r + c.r / 81.0f, sum.g + c.g / 81.0f, sum.b + c.b / 81.0f, 1.0f };
            }
        return sum;
    }

    // The mean difference, pixel by pixel, of two shots in the 9 x 9 block around the point.
    float BlockDifference(const std::vector<gfx::Color4>& a, const std::vector<gfx::Color4>& b, const Vec& p) const
    {
        EXPECT_TRUE(OnScreen(p)) << p.x << " " << p.y << " " << p.z;
        if (!OnScreen(p))
            return 0.0f;
        const ScreenPoint s = Project(eye, at, p, 70.0f, width, height);
        float sum = 0.0f;
        for (uint32_t v = s.y - 4; v <= s.y + 4; ++v)
            for (uint32_t u = s.x - 4; u <= s.x + 4; ++u) {
                const gfx::Color4 &x = a[size_t(v) * width + u], &y = b[size_t(v) * width + u];
                sum += (std::fabs(x.r - y.r) + std::fabs(x.g - y.g) + std::fabs(x.b - y.b)) / 81.0f;
            }
        return sum;
    }

    // Sends a mouse move of `counts` to the right (0.005 radians a count) and waits until the view looks along
    // `aim` (a unit vector) to within the cosine `close`.
    void Turn(int counts, const Vec& aim, float close)
    {
        m_game.Send("move " + std::to_string(counts) + " 0");
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        do {
            std::this_thread::sleep_for(500ms);
            ASSERT_NO_FATAL_FAILURE(ReadCamera());
        } while ((at - eye).Unit().Dot(aim) < close && std::chrono::steady_clock::now() < giveUp);
        ASSERT_GT((at - eye).Unit().Dot(aim), close) << "the view turned";
    }

    // The luminance range (brightest less darkest pixel) of the 9 x 9 block around the point.
    float BlockSpread(const Vec& p) const
    {
        EXPECT_TRUE(OnScreen(p)) << p.x << " " << p.y << " " << p.z;
        if (!OnScreen(p))
            return 0.0f;
        const ScreenPoint s = Project(eye, at, p, 70.0f, width, height);
        float low = 1e9f, high = -1e9f;
        for (uint32_t v = s.y - 4; v <= s.y + 4; ++v)
            for (uint32_t u = s.x - 4; u <= s.x + 4; ++u) {
                const float l = Luminance(pixels[size_t(v) * width + u]);
                low = std::min(low, l);
                high = std::max(high, l);
            }
        return high - low;
    }

private:
    GameProcess& m_game;
    size_t m_cameras = 0;
    int m_shots = 0;
};

// Starts the sample level and puts the hero at (x, 0, z); the level then runs a little for the hero to settle.
void RunSampleLevelWithHeroAt(GameProcess& game, int x, int z)
{
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample.txt] running"));
    game.Send("hero " + std::to_string(x) + " 0 " + std::to_string(z));
    char placed[80];
    std::snprintf(placed, sizeof placed, "test driver: hero at %d.0 0.0 %d.0", x, z);
    ASSERT_TRUE(game.WaitForLogText(placed, 30s));
    std::this_thread::sleep_for(2s); // frames of the running level; the hero settles on the floor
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
    // The soldiers and the team-mate take no part: they see the lit hero, come and fire at him across the view.
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(RunSampleLevelWithHeroAt(game, 500, 20));

    LevelView view(game);
    Vec& eye = view.eye;
    Vec& at = view.at;
    auto readCamera = [&] { view.ReadCamera(); };
    ASSERT_NO_FATAL_FAILURE(readCamera());
    EXPECT_NEAR(eye.x, 500.0f, 5.0f);
    EXPECT_NEAR(eye.z, 20.0f, 5.0f);
    EXPECT_GT(at.z, eye.z) << "the start yaw looks along +z";
    auto screenshot = [&] { view.Screenshot(); };
    auto region = [&](float x, float y, float z) { return view.Region(x, y, z); };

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
        // The view may still be rising when the turn is first seen: a shot counts once the view stands still
        // around it (the regions are placed with the camera read beside it, and the motion blur smears a turn).
        ASSERT_NO_FATAL_FAILURE(readCamera());
        const Vec eyeBefore = eye, lookBefore = (at - eye).Unit();
        ASSERT_NO_FATAL_FAILURE(screenshot());
        ASSERT_NO_FATAL_FAILURE(readCamera());
        if ((eye - eyeBefore).Dot(eye - eyeBefore) > 1.0f || (at - eye).Unit().Dot(lookBefore) < 0.99999f)
            continue;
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

// From room A the open doorway (x = 800, z 200..600, 220 high; tools/ase_sample) shows room B: its back wall
// (x = 1400), lit near the flickering lamp "dynamic_02_500_lamp" at (1300, 200, 400), which reaches 400, and the
// soldier (tools/scene_writer) on his patrol from (1300, 0, 460) through the doorway to (400, 0, 400). Nothing in
// the doorway may hide them: where the wall is, no sky shows. The hero looks from (150, 0, 700) across the
// patrol, so that the soldier's walk crosses the picture. He is found where the game says he stands: his body
// changes the picture there against a shot taken when he had walked on.
TEST(GameFlow, RoomBIsSeenThroughTheDoorway)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    // Only the soldier's patrol walk is watched: he must not stop to fight the hero he sees, nor the team-mate
    // (person 2) fire at him across the view.
    game.Send("brains 1 0");
    game.Send("brains 2 0");
    game.Send("behaviour 2 0");
    game.Send("brains 3 0"); // nor the guard by the exit
    game.Send("behaviour 3 0");
    ASSERT_NO_FATAL_FAILURE(RunSampleLevelWithHeroAt(game, 150, 700));

    // The start yaw looks along +z; turning right (0.005 a count) by 115 degrees looks toward (800, 400).
    LevelView view(game);
    ASSERT_NO_FATAL_FAILURE(view.Turn(401, Vec { 650, 0, -300 }.Unit(), 0.97f)) << "the view looks toward the doorway";

    // A point is seen through the doorway when the line from the eye crosses x = 800 inside it.
    auto throughDoorway = [&](const Vec& p) {
        const float t = (800.0f - view.eye.x) / (p.x - view.eye.x);
        const float y = view.eye.y + t * (p.y - view.eye.y), z = view.eye.z + t * (p.z - view.eye.z);
        return t > 0 && t < 1 && y > 0 && y < 220 && z > 200 && z < 600;
    };
    // The back wall beside the lamp and low down on its far side (the map's crate, x 1100..1200, z 300..400,
    // 100 high, is below both lines of sight).
    const Vec nearLamp { 1400, 200, 400 }, awayFromLamp { 1400, 40, 230 };
    ASSERT_TRUE(throughDoorway(nearLamp) && throughDoorway(awayFromLamp));
    gfx::Color4 wall {}, dim {};
    float brightest = 0.0f;
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    for (int n = 0; std::chrono::steady_clock::now() < giveUp; ++n) {
        if (n > 0)
            std::this_thread::sleep_for(1500ms);
        ASSERT_NO_FATAL_FAILURE(view.Screenshot());
        const gfx::Color4 w = view.Region(nearLamp.x, nearLamp.y, nearLamp.z);
        if (Luminance(w) >= brightest) {
            brightest = Luminance(w);
            wall = w;
            dim = view.Region(awayFromLamp.x, awayFromLamp.y, awayFromLamp.z);
        }
        if (brightest > Luminance(dim) + 0.05f && wall.r > wall.b)
            break;
    }
    EXPECT_GT(wall.r, wall.b + 0.02f) << "room B's wall in the lamp's warm light, not the blue sky";
    EXPECT_LT(dim.b, dim.r + 0.1f) << "no sky behind the doorway";
    EXPECT_GT(Luminance(dim), 0.0f) << "the wall is drawn, lit by the ambient";
    EXPECT_GT(Luminance(wall), Luminance(dim) + 0.05f) << "the lamp lights the wall near it";

    // The soldier (person 1), where the game reports his feet; his body (the sample figure is about 100 tall) is looked
    // for 25, 45 and 65 above them.
    size_t listed = 0;
    auto soldierBody = [&](Vec& body) {
        game.Send("persons");
        ++listed;
        ASSERT_TRUE(game.WaitFor([&] { return CountLines(game.HtmlLog(), "test driver: persons listed") >= listed; }));
        const std::string log = game.HtmlLog();
        const size_t line = log.rfind("test driver: person 1 at ", log.rfind("test driver: persons listed"));
        ASSERT_NE(line, std::string::npos) << "the soldier is in the level";
        int index = 0;
        ASSERT_EQ(
            std::sscanf(log.c_str() + line, "test driver: person %d at %f %f %f", &index, &body.x, &body.y, &body.z),
            4);
        body.y += 45.0f;
    };
    auto bodyDifference = [&](const std::vector<gfx::Color4>& a, const std::vector<gfx::Color4>& b, const Vec& body) {
        float most = 0.0f;
        for (float dy : { -20.0f, 0.0f, 20.0f })
            most = std::max(most, view.BlockDifference(a, b, { body.x, body.y + dy, body.z }));
        return most;
    };
    // The most either shot differs along the bit of his walk between two position reports.
    auto alongWalk
        = [&](const std::vector<gfx::Color4>& a, const std::vector<gfx::Color4>& b, const Vec& from, const Vec& to) {
              float most = 0.0f;
              for (float t : { 0.0f, 0.5f, 1.0f })
                  most = std::max(most, bodyDifference(a, b, from + (to - from) * t));
              return most;
          };
    // Beyond about 900 units the figure is a few pixels wide and blends with the checkered crate and wall behind
    // him: he is compared only nearer than that.
    // The AI door of room A (its leaf spans z 350..450 at x 700, open or shut) hides what lies behind it.
    auto behindDoor = [&](const Vec& body) {
        if (body.x <= 700.0f)
            return false;
        const float t = (700.0f - view.eye.x) / (body.x - view.eye.x);
        const float z = view.eye.z + t * (body.z - view.eye.z);
        return z > 330.0f && z < 470.0f;
    };
    auto seen = [&](const Vec& body) {
        const Vec d = body - view.eye;
        if (d.Dot(d) > 900.0f * 900.0f || behindDoor(body))
            return false;
        for (float dy : { -20.0f, 20.0f }) {
            const Vec p { body.x, body.y + dy, body.z };
            if (!view.OnScreen(p) || (p.x > 800 && !throughDoorway(p)))
                return false;
        }
        return true;
    };
    auto screenX
        = [&](const Vec& body) { return int(Project(view.eye, view.at, body, 70.0f, view.width, view.height).x); };
    // Shot one with him in view; shot two once he has walked 40 pixels or more across the picture.
    bool compared = false;
    float atFirst = 0.0f, atSecond = 0.0f, elsewhere = 0.0f;
    std::string where;
    const auto soldierGiveUp = std::chrono::steady_clock::now() + 120s;
    while (!compared && std::chrono::steady_clock::now() < soldierGiveUp) {
        // He walks on while a shot is taken: where he is is asked just before and just after each shot.
        Vec firstBefore {}, first {}, second {};
        ASSERT_NO_FATAL_FAILURE(soldierBody(firstBefore));
        ASSERT_NO_FATAL_FAILURE(view.Screenshot());
        ASSERT_NO_FATAL_FAILURE(soldierBody(first));
        const std::vector<gfx::Color4> shotOne = view.pixels;
        if (!seen(first)) {
            std::this_thread::sleep_for(1s);
            continue;
        }
        do {
            std::this_thread::sleep_for(1s);
            ASSERT_NO_FATAL_FAILURE(soldierBody(second));
        } while (std::abs(screenX(second) - screenX(first)) < 40 && std::chrono::steady_clock::now() < soldierGiveUp);
        const Vec secondBefore = second;
        ASSERT_NO_FATAL_FAILURE(view.Screenshot());
        ASSERT_NO_FATAL_FAILURE(soldierBody(second));
        if (!seen(second) || std::abs(screenX(second) - screenX(first)) < 40)
            continue;
        compared = true;
        where = std::to_string(first.x) + " " + std::to_string(first.z) + " then " + std::to_string(second.x) + " "
            + std::to_string(second.z);
        // Pixel by pixel: his checkered body against a checkered crate behind him still differs.
        atFirst = alongWalk(shotOne, view.pixels, firstBefore, first);
        atSecond = alongWalk(shotOne, view.pixels, secondBefore, second);
        // Room A's wall beside the doorway (x = 800, z 600..800), away from both: it changes only with the light.
        elsewhere = view.BlockDifference(shotOne, view.pixels, { 799, 150, 700 });
    }
    ASSERT_TRUE(compared) << "the soldier walked in view";
    // Even at 900 the figure is only a dozen pixels wide: the block around his middle mixes his colours with what
    // is behind him.
    EXPECT_GT(atFirst, elsewhere + 0.04f) << "the soldier is drawn where he stood first (" << where << ")";
    EXPECT_GT(atSecond, elsewhere + 0.04f) << "the soldier is drawn where he stood next (" << where << ")";
    EXPECT_EQ(game.Quit(), 0);
}

// The level's one-bone models stand where the level puts them: the crate (the Nak model "models\\dynamic_box.msh",
// 50 wide, its centre at (650, 25, 700); tools/scene_writer) and the barrel (the static model
// "static_barrel.msh", radius 30, 90 high, on the floor at (600, 0, 200); tools/ase_sample). Both carry the
// sample checker, squares a few pixels wide from across room A. The hero looks along +x from the west side of
// the room: where a model stands its block shows the checker's light and dark squares, while points beside it
// at the same distance and height, where nothing stands, show the far wall or the floor at its foot, even
// at that scale. (The barrel has the water tank's walls on one side and the doorway to room B on the other: the
// points clear of it stand above it, before room A's east wall.)
TEST(GameFlow, CrateAndBarrelStandWhereTheLevelPutsThem)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    // The soldiers and the team-mate take no part: they see the lit hero, come and fire at him across the view.
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(RunSampleLevelWithHeroAt(game, 60, 700));
    LevelView view(game);
    // The start yaw looks along +z; turning right (0.005 a count) by 90 degrees looks along +x.
    ASSERT_NO_FATAL_FAILURE(view.Turn(314, { 1, 0, 0 }, 0.99f)) << "the view looks along +x";

    struct Model {
        const char* name;
        int heroZ;
        Vec onModel; // inside the model's outline
        Vec beside[2]; // clear of it, the lines of sight going on to the same wall
    };
    const Model models[] = {
        { "crate", 700, { 650, 25, 700 }, { { 650, 25, 770 }, { 650, 25, 630 } } },
        { "barrel", 190, { 600, 60, 190 }, { { 600, 140, 170 }, { 600, 140, 190 } } },
    };
    for (const Model& m : models) {
        SCOPED_TRACE(m.name);
        if (m.heroZ != 700) {
            game.Send("hero 60 0 " + std::to_string(m.heroZ));
            ASSERT_TRUE(game.WaitForLogText("test driver: hero at 60.0 0.0 " + std::to_string(m.heroZ) + ".0", 30s));
            std::this_thread::sleep_for(2s);
            ASSERT_NO_FATAL_FAILURE(view.ReadCamera());
        }
        float model = 0.0f, beside = 0.0f;
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        for (int n = 0; std::chrono::steady_clock::now() < giveUp; ++n) {
            if (n > 0)
                std::this_thread::sleep_for(1500ms);
            ASSERT_NO_FATAL_FAILURE(view.Screenshot());
            model = view.BlockSpread(m.onModel);
            beside = std::max(view.BlockSpread(m.beside[0]), view.BlockSpread(m.beside[1]));
            if (model > beside + 0.05f)
                break;
        }
        EXPECT_GT(model, beside + 0.05f) << "the " << m.name << "'s checker shows where the level puts it";
    }
    EXPECT_EQ(game.Quit(), 0);
}

// Holds the loading screen's key until the level's "running" line shows once more than before.
bool HoldKeyUntilRunningAgain(GameProcess& game, const std::string& level)
{
    const std::string line = "Level [" + level + "] running";
    const size_t before = CountLines(game.HtmlLog(), line);
    game.Send("key " + std::to_string(e2e::kScanReturn) + " 1");
    const bool seen = game.WaitFor([&] { return CountLines(game.HtmlLog(), line) > before; }, 90s);
    game.Send("key " + std::to_string(e2e::kScanReturn) + " 0");
    return seen;
}

// The niche door in room A's wall at z 0 (Nak model 5), slid open by its script once the player typed the code on
// its keypad, stands open where it was left when the hero leaves through the exit to the second level and comes
// back through that level's exit.
TEST(GameFlow, TheNicheDoorOpenedBeforeLeavingTheLevelIsOpenOnReturn)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    constexpr int kDoor = 5;
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    e2e::Point shut, open;
    ASSERT_TRUE(e2e::NakState(game, kDoor, shut));
    // Before the door, looking at its keypad: the use key shows its keys, and the digit keys 1, 5 and 9 type the
    // code (a slow frame may miss a press: the use key is pressed again until the door opens).
    for (int attempt = 0; attempt < 3 && game.HtmlLog().find("door trigger: the niche door opens") == std::string::npos;
         ++attempt) {
        e2e::StandAt(game, 400, 90, 400, 120, 0);
        e2e::Press(game, e2e::kScanReturn);
        ASSERT_TRUE(e2e::RunFrames(game, 10));
        for (int scan : { 30, 34, 38 })
            e2e::Press(game, scan);
        game.WaitForLogText("door trigger: the niche door opens", 10s);
    }
    ASSERT_TRUE(game.WaitForLogText("door trigger: the niche door is open", 30s)) << "the code did not open the door";
    ASSERT_TRUE(e2e::NakState(game, kDoor, open));
    ASSERT_GT(std::hypot(open.x - shut.x, open.z - shut.z), 50.0f) << "the door did not slide";

    game.Send("hero exit");
    ASSERT_TRUE(game.WaitFor([&] { return CountLines(game.StartupLog(), "LoadLevel End") == 2; }, 120s));
    ASSERT_TRUE(HoldKeyUntilRunningAgain(game, "sample/sample2.txt"));
    game.Send("hero exit"); // the second level's exit leads back
    ASSERT_TRUE(game.WaitFor([&] { return CountLines(game.StartupLog(), "LoadLevel End") == 3; }, 120s));
    ASSERT_TRUE(HoldKeyUntilRunningAgain(game, "sample/sample.txt"));
    ASSERT_TRUE(e2e::RunFrames(game, 10));
    e2e::Point back;
    ASSERT_TRUE(e2e::NakState(game, kDoor, back));
    EXPECT_LT(std::hypot(back.x - open.x, back.z - open.z), 2.0f)
        << "the door is at " << back.x << " " << back.z << ", left open at " << open.x << " " << open.z << ", shut at "
        << shut.x << " " << shut.z;
    EXPECT_EQ(game.Quit(), 0);
}

// The glass pane of room A (z = 500, x 450..650, 20..200 high, material "glass_window") is drawn over the far
// wall with its texture (textures/samples/spot_argb.dds, tools/texgen: a soft round spot of colour
// (1, 0.8 - 0.5 d, 0.3) and opacity 1 - d, d being twice the distance from its middle in texture units), unlit and
// blended by that opacity. Seen from (550, 0, 300) along +z, the frame is taken with the pane drawn, with its
// material switched to a kind that no pass draws, and with the pane drawn again: through the pane the picture is
// the texture's colour mixed over what lies behind it by the texture's opacity; past the pane nothing changes.
TEST(GameFlow, GlassPaneIsDrawn)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    // The soldiers and the team-mate take no part: they would walk into the view.
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(RunSampleLevelWithHeroAt(game, 550, 300));
    LevelView view(game);
    ASSERT_NO_FATAL_FAILURE(view.ReadCamera());
    ASSERT_GT(view.at.z, view.eye.z) << "the start yaw looks along +z";

    // The pane's material kind: 4 drawn late, blended by its opacity; 3 drawn by no pass. The screenshot is taken
    // after the game confirmed the switch and answered one more command, so a frame drawn after it is shown.
    size_t switches = 0;
    auto shotWithPaneKind = [&](int kind, std::vector<gfx::Color4>& shot) {
        game.Send("overlay spot_argb " + std::to_string(kind));
        ++switches;
        ASSERT_TRUE(game.WaitFor(
            [&] { return CountLines(game.HtmlLog(), "test driver: overlay [spot_argb]") >= switches; }, 30s));
        const std::string log = game.HtmlLog(),
                          said = "test driver: overlay [spot_argb] " + std::to_string(kind) + " on 1 materials";
        ASSERT_EQ(log.compare(log.rfind("test driver: overlay [spot_argb]"), said.size(), said), 0)
            << "the pane's one material is switched";
        ASSERT_NO_FATAL_FAILURE(view.ReadCamera());
        ASSERT_NO_FATAL_FAILURE(view.Screenshot());
        shot = view.pixels;
    };
    struct Spot {
        const char* where;
        Vec p;
        float opacity; // of the texture there; 0 past the pane
        gfx::Color4 glass; // the texture's colour there
    };
    const Spot spots[] = {
        { "the pane's middle", { 550, 110, 500 }, 0.95f, { 1.0f, 0.78f, 0.3f, 1 } },
        { "half way to the pane's right edge", { 600, 110, 500 }, 0.5f, { 1.0f, 0.55f, 0.3f, 1 } },
        { "half way to the pane's left edge", { 500, 110, 500 }, 0.5f, { 1.0f, 0.55f, 0.3f, 1 } },
        { "above the pane", { 550, 260, 500 }, 0.0f, {} },
    };
    auto largest = [](const gfx::Color4& a, const gfx::Color4& b) {
        return std::max({ std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b) });
    };
    // The lights fade in over the first frames and a passing flicker can touch one shot: the three shots are taken
    // again until the two with the pane drawn agree.
    std::vector<gfx::Color4> drawn, hidden, again;
    bool steady = false;
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    while (!steady && std::chrono::steady_clock::now() < giveUp) {
        ASSERT_NO_FATAL_FAILURE(shotWithPaneKind(4, drawn));
        ASSERT_NO_FATAL_FAILURE(shotWithPaneKind(3, hidden));
        ASSERT_NO_FATAL_FAILURE(shotWithPaneKind(4, again));
        steady = std::all_of(std::begin(spots), std::end(spots),
            [&](const Spot& s) { return largest(view.RegionOf(drawn, s.p), view.RegionOf(again, s.p)) < 0.03f; });
    }
    ASSERT_TRUE(steady) << "two frames with the pane drawn agree";
    for (const Spot& s : spots) {
        SCOPED_TRACE(s.where);
        const gfx::Color4 with = view.RegionOf(drawn, s.p), behind = view.RegionOf(hidden, s.p);
        const float a = s.opacity;
        const gfx::Color4 mixed { a * s.glass.r + (1 - a) * behind.r, a * s.glass.g + (1 - a) * behind.g,
            a * s.glass.b + (1 - a) * behind.b, 1 };
        // The composition's glow adds a little light around the bright glass.
        EXPECT_LT(largest(with, mixed), 0.12f)
            << "drawn " << with.r << " " << with.g << " " << with.b << ", the glass mixed over " << behind.r << " "
            << behind.g << " " << behind.b << " by " << a << " gives " << mixed.r << " " << mixed.g << " " << mixed.b;
        // Where the pane is, what lies behind it is far from the mix: a frame without the glass fails.
        if (a > 0.0f) {
            EXPECT_GT(largest(behind, mixed), 0.15f) << "the glass differs from the wall behind it";
        }
    }
    EXPECT_EQ(game.Quit(), 0);
}
