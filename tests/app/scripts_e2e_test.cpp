// The real executable on the sample level (its scripts: data/scripts): the hero uses the keypad on the niche
// door in room A's wall at z 0 and clicks its code, whose trigger script slides the door aside with a humming
// sound; the player
// sees the doorway open where the door stood, hears the hum, and the level's run script and the door's own
// script report the open door (and the alarm music starts); its script shows a line on the screen and hides it again
// three seconds later.
#include "game_process.h"
#include "heard_mix.h"
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <initializer_list>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::GameProcess;
using e2e::HeardMix;

namespace {

constexpr int kScanReturn = e2e::kScanReturn; // the use key

// Places the hero at (x, 0, z) through the driver and lets it settle.
void PlaceHero(GameProcess& game, int x, int z)
{
    char placed[80];
    std::snprintf(placed, sizeof placed, "test driver: hero at %d.0 0.0 %d.0", x, z);
    const size_t before = e2e::CountLines(game.HtmlLog(), placed);
    game.Send("hero " + std::to_string(x) + " 0 " + std::to_string(z));
    ASSERT_TRUE(game.WaitFor([&] { return e2e::CountLines(game.HtmlLog(), placed) > before; }, 30s));
    std::this_thread::sleep_for(2s);
}

// The share of the middle of the picture (the middle third each way) whose colour differs between two shots.
float ChangedShare(const std::vector<gfx::Color4>& a, const std::vector<gfx::Color4>& b)
{
    constexpr int kWidth = 640, kHeight = 480;
    size_t changed = 0, total = 0;
    for (int y = kHeight / 3; y < 2 * kHeight / 3; ++y)
        for (int x = kWidth / 3; x < 2 * kWidth / 3; ++x) {
            const gfx::Color4& p = a[size_t(y * kWidth + x)];
            const gfx::Color4& q = b[size_t(y * kWidth + x)];
            ++total;
            if (std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b) > 0.15f)
                ++changed;
        }
    return float(changed) / float(total);
}

// The longest run of 50 ms windows louder than floor.
size_t LongestLoudRun(const std::vector<HeardMix::Window>& e, double floor)
{
    size_t best = 0, run = 0;
    for (const HeardMix::Window& w : e) {
        run = w.both > floor ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// The door's scripts' reports in the log, one a line (shown when one is missing).
std::string DoorReports(const std::string& log)
{
    std::string lines;
    for (size_t at = log.find("door script: "); at != std::string::npos; at = log.find("door script: ", at + 1))
        lines += log.substr(at, log.find('<', at) - at) + "\n";
    return lines;
}

// Whether the keypad's screen is drawn: the keys are light plates with their digits, of 85 x 95 pixels from
// (192, 180) at 640 x 480; the upright bar of the 1 in the first key and the middle bar of the 5 in the centre one
// are lit.
bool PadShown(const std::vector<gfx::Color4>& pad)
{
    for (const auto& [x, y] : { std::pair { 247, 227 }, std::pair { 320, 322 } }) {
        const gfx::Color4& p = pad[size_t(y * 640 + x)];
        if (p.g <= 0.7f || p.r <= 0.5f)
            return false;
    }
    return true;
}

// Standing before the niche door, looking at its keypad, the player presses the use key until the keypad's screen
// shows (a slow frame may miss a press); the screenshots are counted in `shots`.
void OpenKeypad(GameProcess& game, int& shots, std::vector<gfx::Color4>& pad)
{
    ASSERT_NO_FATAL_FAILURE(PlaceHero(game, 400, 90));
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        game.Send("look 400 120 0");
        ASSERT_TRUE(e2e::RunFrames(game, 2));
        game.Send("look 400 120 0");
        ASSERT_TRUE(e2e::RunFrames(game, 2));
        e2e::Press(game, kScanReturn);
        for (int look = 0; look < 5 && !shown; ++look) {
            ASSERT_TRUE(e2e::RunFrames(game, 5));
            ASSERT_TRUE(e2e::Screenshot(game, shots++, pad));
            shown = PadShown(pad);
        }
    }
    EXPECT_TRUE(shown) << "no key drawn on the keypad's screen";
}

} // namespace

TEST(SampleScripts, TheCodeOnTheNicheDoorsKeypadHasItsScriptSlideItOpenWithItsSound)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/sounds/objects/door_slide.wav"))
        GTEST_SKIP() << "the sample data is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    HeardMix mix(game);
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    // The level's run script and the door's own script run from the level's first updates.
    EXPECT_TRUE(game.WaitForLogText("run script: level variables registered", 30s));
    EXPECT_TRUE(game.WaitForLogText("door script: door 5 closed at x 400, shown", 30s));
    EXPECT_TRUE(game.WaitForLogText("run script: rope and gauge set up", 30s));

    // Facing the door from outside its trigger (the view turned from +z to -z): the door shut.
    ASSERT_NO_FATAL_FAILURE(PlaceHero(game, 400, 230));
    game.Send("move 628 0");
    std::this_thread::sleep_for(2s);
    std::vector<gfx::Color4> shut, open, pad;
    int shots = 0;
    ASSERT_TRUE(e2e::Screenshot(game, shots++, shut));
    EXPECT_EQ(game.HtmlLog().find("door trigger:"), std::string::npos) << "the door's script started early";

    // In front of the door, looking at its keypad: the use key opens the keypad's screen, and the keys 1, 5 and 9
    // (the three-key pad's tiles at 640 x 480: 85 x 95 pixels each from (192, 180)) unlock the door.
    // A wrong code (1, 2, 3) closes the screen and leaves the door shut; the pad opens again for the right one.
    // The click that closes the screen is no attack: the knife in the hero's hand would otherwise swing at the door
    // before him each time, and two blows break it.
    const auto typeCode = [&](std::initializer_list<std::pair<int, int>> keys) {
        for (const auto& [column, row] : keys)
            game.Click(192 + 85 * column + 42, 180 + 95 * row + 47);
    };
    ASSERT_NO_FATAL_FAILURE(OpenKeypad(game, shots, pad));
    typeCode({ { 0, 0 }, { 1, 0 }, { 2, 0 } });
    ASSERT_TRUE(e2e::RunFrames(game, 60));
    EXPECT_EQ(game.HtmlLog().find("door trigger:"), std::string::npos) << "the door opened without its code";
    const size_t heardFrom = mix.Frames();
    ASSERT_NO_FATAL_FAILURE(OpenKeypad(game, shots, pad));
    typeCode({ { 0, 0 }, { 1, 1 }, { 2, 2 } });
    EXPECT_TRUE(game.WaitForLogText("door trigger: the niche door opens", 30s));
    EXPECT_TRUE(game.WaitForLogText("door trigger: the niche door is open", 30s));
    EXPECT_TRUE(game.WaitForLogText("run script: the niche door stands open", 30s));
    EXPECT_TRUE(game.WaitForLogText("run script: the alarm music fades in", 30s));
    EXPECT_TRUE(game.WaitForLogText("door script: door 5 open at x 510", 30s)) << DoorReports(game.HtmlLog());
    EXPECT_TRUE(game.WaitForLogText("door trigger: the open door's line is shown", 30s));
    // The hum of the sliding door lasts over a second, unlike the short drips and steps of the level.
    EXPECT_TRUE(game.WaitFor([&] { return LongestLoudRun(mix.Envelope(heardFrom), 0.02) >= 16; }, 20s))
        << "no sound of the sliding door";

    // From where the first shot was taken: the doorway is open where the door stood.
    ASSERT_NO_FATAL_FAILURE(PlaceHero(game, 400, 230));
    ASSERT_TRUE(e2e::Screenshot(game, shots++, open));
    EXPECT_GT(ChangedShare(shut, open), 0.1f) << "the door looks the same as before";
    // The open door's line goes after three seconds.
    EXPECT_TRUE(game.WaitForLogText("door trigger: the open door's line is hidden", 30s));
    EXPECT_EQ(game.Quit(), 0);
}

// As the help line says: looking at the keypad on the niche door the player presses the use key, sees the pad's
// keys 1 to 9 and types 1, 5, 9 on the keyboard; the door opens.
TEST(SampleScripts, TheNicheDoorsKeypadShowsItsKeysAndTakesTheCodeFromTheDigitKeys)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    std::vector<gfx::Color4> pad;
    int shots = 0;
    ASSERT_NO_FATAL_FAILURE(OpenKeypad(game, shots, pad));
    EXPECT_EQ(game.HtmlLog().find("door trigger:"), std::string::npos) << "the door opened without its code";
    for (int scan : { 30, 34, 38 }) // the digit keys 1, 5 and 9
        e2e::Press(game, scan);
    EXPECT_TRUE(game.WaitForLogText("door trigger: the niche door opens", 30s));
    EXPECT_EQ(game.Quit(), 0);
}
