// What the player hears: the real executable mixes into a file through OpenAL's wave writer (32-bit float
// stereo at 44.1 kHz, written as the mix runs), with the music switched off so that only the sounds under test
// remain. A menu button sounds on hover and on click; the sample level plays its ambience, and steps while the
// hero walks.
#include "game_process.h"
#include "heard_mix.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::GameProcess;

namespace {

constexpr int kScanUp = 82; // forward in the default bindings
using e2e::HeardMix;

// Onsets in the left channel: windows louder than floor and than the one before, and 2.5 times as loud as the
// quieter of the two before. The soldier patrols at larger x than the hero ever walks, so its steps come from
// the right; the hero's own, at the listener, sound as loud on the left.
int LeftOnsets(const std::vector<HeardMix::Window>& e, double floor)
{
    int count = 0;
    for (size_t i = 2; i < e.size(); ++i)
        if (e[i].left > floor && e[i].left > e[i - 1].left && e[i].left > 2.5 * std::min(e[i - 1].left, e[i - 2].left))
            ++count;
    return count;
}

// The windows as text for a failure message: both channels, left and right.
std::string Describe(const std::vector<HeardMix::Window>& e)
{
    std::string out;
    char text[48];
    for (const HeardMix::Window& w : e) {
        std::snprintf(text, sizeof text, " %.3f/%.3f/%.3f", w.both, w.left, w.right);
        out += text;
    }
    return out;
}

double Mean(const std::vector<HeardMix::Window>& e)
{
    double sum = 0.0;
    for (const HeardMix::Window& w : e)
        sum += w.both;
    return e.empty() ? 0.0 : sum / double(e.size());
}

bool SampleLevelPresent()
{
    return fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt")
        && fs::exists(testing_support::RepoDataDir() + "/sounds/menu/Bott1.wav")
        && fs::exists(testing_support::RepoDataDir() + "/saves/config.cfg");
}

// Starts the sample level with only the level and the hero to be heard: the soldiers, who would see him and
// fire, are held off.
void StartQuietSampleLevel(GameProcess& game)
{
    e2e::HoldOff(game, { 1, 2, 3 });
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample.txt] running"));
}

} // namespace

TEST(HeardSound, AMenuButtonSoundsWhenThePointerComesOverItAndWhenItIsClicked)
{
    if (!SampleLevelPresent())
        GTEST_SKIP() << "the sample data is not in the data folder";
    GameProcess game;
    HeardMix mix(game);
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("App_OneTimeSceneInit Ok", 60s));
    game.Send("move -100000 -100000"); // the pointer in a corner, over no button
    std::this_thread::sleep_for(1500ms);
    const size_t quietFrom = mix.Frames();
    std::this_thread::sleep_for(1000ms);
    const std::vector<HeardMix::Window> quiet = mix.Envelope(quietFrom);
    ASSERT_FALSE(quiet.empty()) << "the game writes no mix";
    for (const HeardMix::Window& w : quiet)
        EXPECT_LT(w.both, 0.002) << "the menu is silent with the music off";

    const size_t hoverFrom = mix.Frames();
    game.Send("move " + std::to_string(704 * 640 / 1024) + " " + std::to_string(260 * 480 / 768)); // "New game"
    EXPECT_TRUE(mix.WaitForSound(game, hoverFrom, 0.02)) << "no sound when the pointer came over the button";
    std::this_thread::sleep_for(500ms); // the hover sound has ended
    const size_t clickFrom = mix.Frames();
    game.Send("button 1 1");
    std::this_thread::sleep_for(300ms);
    game.Send("button 1 0");
    EXPECT_TRUE(mix.WaitForSound(game, clickFrom, 0.02)) << "no sound when the button was clicked";
    // The settings leave the environment reverb off, and the log says so (not what the output could do).
    EXPECT_NE(game.HtmlLog().find("sound: environment reverb off"), std::string::npos);
    EXPECT_EQ(game.Quit(), 0);
}

TEST(HeardSound, TheSampleLevelPlaysItsAmbienceAndTheHerosStepsWhileItWalks)
{
    if (!SampleLevelPresent())
        GTEST_SKIP() << "the sample data is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    HeardMix mix(game);
    ASSERT_NO_FATAL_FAILURE(StartQuietSampleLevel(game));
    std::this_thread::sleep_for(1500ms); // the landing and the loops' fade-in are over

    const size_t standFrom = mix.Frames();
    std::this_thread::sleep_for(4s);
    const std::vector<HeardMix::Window> standing = mix.Envelope(standFrom);
    game.Send("key " + std::to_string(kScanUp) + " 1");
    const size_t walkFrom = mix.Frames();
    std::this_thread::sleep_for(4s);
    const size_t walkTo = mix.Frames();
    game.Send("key " + std::to_string(kScanUp) + " 0");
    const std::vector<HeardMix::Window> walking = mix.Envelope(walkFrom, walkTo);
    ASSERT_GE(standing.size(), 60u) << "the mix fell behind";
    ASSERT_GE(walking.size(), 60u) << "the mix fell behind";

    EXPECT_GT(Mean(standing), 0.002) << "no ambience while the hero stands";
    // A step every 0.55 s while walking: seven in four seconds, over what the soldier and the drips add.
    const int stand = LeftOnsets(standing, 0.05), walk = LeftOnsets(walking, 0.05);
    EXPECT_GE(walk, stand + 3) << "no steps while the hero walks:" << Describe(walking)
                               << "\nstanding:" << Describe(standing);
    EXPECT_EQ(game.Quit(), 0);
}

// A pistol shot, heard at the hero, stands well above (20 dB) what he heard standing still the moment before.
void ExpectShotAboveTheBed(GameProcess& game, const HeardMix& mix)
{
    std::string weapon;
    ASSERT_TRUE(e2e::Ask(game, "weapon 1 2", "test driver: weapon ", weapon)); // the pistol in his hands
    std::this_thread::sleep_for(2500ms); // the landing, the loops' fade-in and the draw are over
    const size_t before = mix.Frames();
    std::this_thread::sleep_for(2s);
    const size_t shot = mix.Frames();
    game.Send("button 1 1");
    std::this_thread::sleep_for(300ms);
    game.Send("button 1 0");
    std::this_thread::sleep_for(1500ms);
    const std::vector<HeardMix::Window> still = mix.Envelope(before, shot), after = mix.Envelope(shot);
    ASSERT_GE(still.size(), 30u) << "the mix fell behind";
    ASSERT_GE(after.size(), 20u) << "the mix fell behind";
    double loudest = 0;
    for (const HeardMix::Window& w : after)
        loudest = std::max(loudest, w.both);
    // The bed is what he hears most of the time: the median window (a drip now and then stands above it).
    std::vector<double> levels;
    for (const HeardMix::Window& w : still)
        levels.push_back(w.both);
    std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 2), levels.end());
    EXPECT_GT(loudest, 10.0 * levels[levels.size() / 2])
        << "the shot:" << Describe(after) << "\nbefore it:" << Describe(still);
}

// The first level's ambience (its wind loop and drips) stays a bed under the play, with the effects at full volume
// as shipped.
TEST(HeardSound, AShotStandsWellAboveTheAmbience)
{
    if (!SampleLevelPresent())
        GTEST_SKIP() << "the sample data is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    HeardMix mix(game);
    ASSERT_NO_FATAL_FAILURE(StartQuietSampleLevel(game));
    ExpectShotAboveTheBed(game, mix);
    EXPECT_EQ(game.Quit(), 0);
}
