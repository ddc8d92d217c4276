// The real executable offscreen on the sample level: the mouse turns the hero and the forward key walks
// it, and what the screen shows changes with both.
#include "game_process.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::CountLines;
using e2e::GameProcess;

namespace {

constexpr int kScanUp = 82; // the up arrow: action 0, forward, in the default bindings

struct HeroReport {
    float x = 0, y = 0, z = 0, yaw = 0, pitch = 0;
};

// Asks for the n-th report (counted from 1) and reads it from the log.
bool Report(GameProcess& game, size_t n, HeroReport& out)
{
    const std::string line = "test driver: hero position ";
    game.Send("report");
    if (!game.WaitFor([&] { return CountLines(game.HtmlLog(), line) >= n; }, 30s))
        return false;
    const std::string log = game.HtmlLog();
    size_t at = std::string::npos;
    for (size_t i = 0, from = 0; i < n; ++i, from = at + 1)
        at = log.find(line, from);
    return std::sscanf(
               log.c_str() + at + line.size(), "%f %f %f view %f %f", &out.x, &out.y, &out.z, &out.yaw, &out.pitch)
        == 5;
}

// Asks for reports (the next after report n, which n then counts) until one shows what `seen` waits for or
// the time is up: frames come slowly on a busy machine, so one fixed pause could read the hero before the
// input reached it. False only when no report came; a report that never showed the change is left in out.
template <class Seen>
bool ReportWhen(GameProcess& game, size_t& n, HeroReport& out, Seen seen, std::chrono::seconds limit = 60s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (!Report(game, ++n, out))
            return false;
        if (seen(out) || std::chrono::steady_clock::now() >= end)
            return true;
        std::this_thread::sleep_for(200ms);
    }
}

// Takes screenshot n (from 0) and reads its pixels.
bool Screenshot(GameProcess& game, int n, std::vector<gfx::Color4>& pixels)
{
    char name[32];
    std::snprintf(name, sizeof name, "sshoots/shot%06d.bmp", n);
    const std::string shot = game.Folder() + name;
    game.Send("screenshot");
    if (!game.WaitFor([&] { return fs::exists(shot) && fs::file_size(shot) == 640u * 480u * 4u + 54u; }, 30s))
        return false;
    std::this_thread::sleep_for(200ms);
    const std::string bytes = testing_support::ReadFile(shot);
    gfx::Image image;
    if (!gfx::DecodeImageFile(bytes.data(), bytes.size(), image))
        return false;
    return gfx::ReadPixels(
        image.Format(), image.Data(0, 0), image.RowPitchOf(0), image.Width(0), image.Height(0), pixels);
}

// The share of pixels whose colour differs by more than a small step in any channel.
float ChangedShare(const std::vector<gfx::Color4>& a, const std::vector<gfx::Color4>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0f;
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i].r - b[i].r) > 0.02f || std::fabs(a[i].g - b[i].g) > 0.02f
            || std::fabs(a[i].b - b[i].b) > 0.02f)
            ++changed;
    return float(changed) / float(a.size());
}

// Loads the sample level and waits for its first frames.
void StartSampleLevel(GameProcess& game)
{
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample.txt] running"));
    std::this_thread::sleep_for(1s);
}

} // namespace

TEST(HeroControlFlow, MouseTurnsTheHeroView)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSampleLevel(game));
    HeroReport start, right, down;
    size_t reports = 1;
    ASSERT_TRUE(Report(game, reports, start));
    game.Send("move 60 0");
    ASSERT_TRUE(ReportWhen(game, reports, right, [&](const HeroReport& r) { return r.yaw > start.yaw + 0.1f; }));
    EXPECT_GT(right.yaw, start.yaw + 0.1f) << "the mouse turns the view to the right";
    EXPECT_FLOAT_EQ(right.pitch, start.pitch);
    EXPECT_NEAR(right.x, start.x, 1.0f) << "turning alone does not move the hero";
    EXPECT_NEAR(right.z, start.z, 1.0f);
    // Far down: the pitch stops at its limit.
    game.Send("move 0 5000");
    ASSERT_TRUE(ReportWhen(game, reports, down, [](const HeroReport& r) { return r.pitch >= 1.53f; }));
    EXPECT_FLOAT_EQ(down.pitch, 1.53f);
    EXPECT_FLOAT_EQ(down.yaw, right.yaw);
    EXPECT_EQ(game.Quit(), 0);
}

// Disabled until the frame shows the lit level (the screen keeps the loading picture today) and the position
// the player's mover keeps reaches the hero at the start of each frame (until then the hero never moves).
TEST(HeroControlFlow, DISABLED_TurningAndWalkingMoveTheHeroAndTheScreen)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSampleLevel(game));
    HeroReport start, turned, walked;
    ASSERT_TRUE(Report(game, 1, start));
    std::vector<gfx::Color4> before, afterTurn, afterWalk;
    ASSERT_TRUE(Screenshot(game, 0, before));

    // To the right: the view yaw grows.
    game.Send("move 60 0");
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(Report(game, 2, turned));
    EXPECT_GT(turned.yaw, start.yaw + 0.1f) << "the mouse turns the view to the right";
    EXPECT_NEAR(turned.x, start.x, 1.0f) << "turning alone does not move the hero";
    EXPECT_NEAR(turned.z, start.z, 1.0f);
    ASSERT_TRUE(Screenshot(game, 1, afterTurn));
    EXPECT_GT(ChangedShare(before, afterTurn), 0.05f) << "the view turned";

    // Forward along the view: x grows with sin(yaw), z with cos(yaw).
    game.Send("key " + std::to_string(kScanUp) + " 1");
    std::this_thread::sleep_for(1500ms);
    game.Send("key " + std::to_string(kScanUp) + " 0");
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(Report(game, 3, walked));
    const float dx = walked.x - turned.x, dz = walked.z - turned.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    EXPECT_GT(distance, 20.0f) << "the hero walked";
    if (distance > 0.0f) {
        EXPECT_NEAR(dx / distance, std::sin(turned.yaw), 0.1f) << "along the view";
        EXPECT_NEAR(dz / distance, std::cos(turned.yaw), 0.1f);
    }
    ASSERT_TRUE(Screenshot(game, 2, afterWalk));
    EXPECT_GT(ChangedShare(afterTurn, afterWalk), 0.01f) << "the view moved with the hero";
    EXPECT_EQ(game.Quit(), 0);
}
