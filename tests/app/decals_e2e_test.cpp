// The real executable on the sample level: the trigger around the hero's start runs the sample's decal script,
// whose bullet mark the player sees on the floor in front of the start until the mark's 30 seconds are over.
#include "game_process.h"
#include "test_support.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Ask;
using e2e::GameProcess;

namespace {

constexpr int kDecalTrigger = 7; // the sample scene's trigger around the hero's start

// Mean brightness (0..3) of the square of half side h around (x, y) of a 640 x 480 screenshot.
float Brightness(const std::vector<gfx::Color4>& pixels, int x, int y, int h)
{
    float sum = 0.0f;
    int n = 0;
    for (int py = y - h; py <= y + h; ++py)
        for (int px = x - h; px <= x + h; ++px, ++n) {
            const gfx::Color4& c = pixels[size_t(py) * 640 + size_t(px)];
            sum += c.r + c.g + c.b;
        }
    return sum / float(n);
}

TEST(DecalsFlow, TheSampleBulletMarkShowsInFrontOfTheStartUntilItsLifeIsOver)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    // Nobody else walks into the view or fires at the hero while the mark ages.
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    // The mark ages on the game's clock, while the hint below goes by the level's updates, whose step is at most a
    // tenth of a second: at ten frames a second of the game's clock both go alike however slowly the frames come.
    game.Send("framerate 10");
    ASSERT_TRUE(game.WaitForLogText("test driver: frame rate 10", 30s));

    // The hero starting inside it has spent the trigger's one activation.
    const std::string triggerLine = "test driver: trigger " + std::to_string(kDecalTrigger) + " ";
    int active = 0, activations = 1;
    ASSERT_TRUE(game.WaitFor(
        [&] {
            std::string t;
            return Ask(game, "trigger " + std::to_string(kDecalTrigger), triggerLine, t)
                && std::sscanf(t.c_str(), "active %d activations %d", &active, &activations) == 2 && activations == 0;
        },
        30s))
        << "the decal trigger ran";

    // Standing just before the mark, looking down at it.
    game.Send("hero 200 0 170");
    ASSERT_TRUE(game.WaitForLogText("test driver: hero at 200.0 0.0 170.0"));
    ASSERT_TRUE(e2e::RunFrames(game, 10)) << "the level ran on";
    game.Send("move 0 400");
    std::string report;
    ASSERT_TRUE(game.WaitFor(
        [&] {
            float x, y, z, yaw, pitch = 0;
            return Ask(game, "report", "test driver: hero position ", report)
                && std::sscanf(report.c_str(), "%f %f %f view %f %f", &x, &y, &z, &yaw, &pitch) == 5 && pitch > 0.9f;
        },
        30s))
        << "the view looks down";
    // `fps` frames a second of the game's clock while game time goes on by `seconds`; then the real clock.
    auto runFor = [&](float seconds, int fps) {
        game.Send("framerate " + std::to_string(fps));
        float start = -1.0f, now = -1.0f;
        const bool ran = game.WaitFor(
            [&] {
                std::string t;
                if (!Ask(game, "trace 1", "test driver: trace ", t) || std::sscanf(t.c_str(), "%f", &now) != 1)
                    return false;
                if (start < 0.0f)
                    start = now;
                return now > start + seconds;
            },
            300s);
        game.Send("framerate 0");
        return ran;
    };
    // The eyes get used to the view (its exposure follows the scene over the frames) and the door's hint, up for
    // eight seconds of the running level, leaves the lower left of the view before the first picture.
    ASSERT_TRUE(runFor(10.0f, 10)) << "game time went on";
    std::vector<gfx::Color4> withMark, afterLife;
    ASSERT_TRUE(e2e::Screenshot(game, 0, withMark));

    // Until the mark is more than 30 s old; then the same view again.
    ASSERT_TRUE(runFor(32.0f, 2)) << "game time went on";
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(e2e::Screenshot(game, 1, afterLife));

    // The mark's dark hole lies just above the crosshair.
    const float marked = Brightness(withMark, 320, 215, 20), bare = Brightness(afterLife, 320, 215, 20);
    EXPECT_LT(marked, bare - 0.3f) << marked << " " << bare;
    // Far from it the floor looks the same in both.
    EXPECT_NEAR(Brightness(withMark, 100, 400, 20), Brightness(afterLife, 100, 400, 20), 0.1f);
}

} // namespace
