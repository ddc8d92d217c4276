// The real executable on the second sample level: the hero gets into the truck parked in the first room with the
// use key, drives it some metres along the room, brakes, and gets out beside it with the use key.
#include "game_process.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Ask;
using e2e::GameProcess;

namespace {

constexpr int kScanReturn = 40; // the use key
constexpr int kScanUp = 82, kScanDown = 81; // forward and backward in the default bindings
constexpr int kTruck = 0;

// Holds the key down for `frames` frames of game time (a sixtieth of a second each), however slow the frames.
void Press(GameProcess& game, int scan, long frames)
{
    game.Send("key " + std::to_string(scan) + " 1");
    EXPECT_TRUE(e2e::RunFrames(game, frames));
    game.Send("key " + std::to_string(scan) + " 0");
    EXPECT_TRUE(e2e::RunFrames(game, 18));
}

// Where the truck's body is drawn (centimetres).
bool TruckAt(GameProcess& game, float at[3])
{
    std::string t;
    const std::string line = "test driver: nak " + std::to_string(kTruck) + " at ";
    return Ask(game, "nak " + std::to_string(kTruck), line, t)
        && std::sscanf(t.c_str(), "%*f %*f %*f broken %*d motion %*d drawn at %f %f %f", &at[0], &at[1], &at[2]) == 3;
}

bool HeroAt(GameProcess& game, float at[3])
{
    std::string t;
    return Ask(game, "report", "test driver: hero position ", t)
        && std::sscanf(t.c_str(), "%f %f %f", &at[0], &at[1], &at[2]) == 3;
}

} // namespace

TEST(VehicleFlow, TheHeroGetsIntoTheTruckDrivesItAndGetsOut)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample2.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample2.txt" });
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample2.txt] running"));

    float parked[3] = {}, hero[3] = {};
    ASSERT_TRUE(TruckAt(game, parked));
    EXPECT_NEAR(parked[0], 250.0f, 5.0f);
    EXPECT_NEAR(parked[2], 250.0f, 5.0f);

    // Beside the truck's middle, looking at its side: the use key seats the hero at the wheel.
    bool seated = false;
    for (int attempt = 0; attempt < 3 && !seated; ++attempt) {
        e2e::StandAt(game, 250.0f, 420.0f, 250.0f, 170.0f, 250.0f);
        std::this_thread::sleep_for(300ms);
        Press(game, kScanReturn, 18);
        ASSERT_TRUE(HeroAt(game, hero));
        seated = std::fabs(hero[2] - parked[2]) < 60.0f && std::fabs(hero[0] - parked[0]) < 150.0f;
    }
    ASSERT_TRUE(seated) << "the hero stands at " << hero[0] << " " << hero[2];

    // Past the wait after getting in, forward pulls the truck away along +x; backward brakes it to a stop.
    // The game's steps follow the clock, so a slow frame moves it further: the keys are held until it has done
    // what they ask, not for a time.
    float moved[3] = {};
    game.Send("key " + std::to_string(kScanUp) + " 1");
    EXPECT_TRUE(game.WaitFor([&] { return TruckAt(game, moved) && moved[0] - parked[0] > 100.0f; }, 90s));
    game.Send("key " + std::to_string(kScanUp) + " 0");
    game.Send("key " + std::to_string(kScanDown) + " 1");
    float last[3] = {};
    EXPECT_TRUE(game.WaitFor(
        [&] {
            std::copy(moved, moved + 3, last);
            return e2e::RunFrames(game, 6) && TruckAt(game, moved) && std::fabs(moved[0] - last[0]) < 0.5f;
        },
        90s))
        << "the truck did not stop";
    game.Send("key " + std::to_string(kScanDown) + " 0");
    ASSERT_TRUE(e2e::RunFrames(game, 6));
    ASSERT_TRUE(TruckAt(game, moved));
    EXPECT_GT(moved[0] - parked[0], 50.0f) << "the truck did not drive";
    EXPECT_LT(moved[0], 1000.0f - 150.0f) << "the truck went through the room's wall";
    EXPECT_NEAR(moved[2], parked[2], 50.0f);
    ASSERT_TRUE(HeroAt(game, hero));
    EXPECT_NEAR(hero[0], moved[0], 150.0f) << "the hero stayed behind";

    // The use key takes him out: he stands beside the truck, which stays where it stopped.
    Press(game, kScanReturn, 18);
    ASSERT_TRUE(HeroAt(game, hero));
    EXPECT_GT(std::fabs(hero[2] - moved[2]), 150.0f) << "the hero is still in the truck";
    float after[3] = {};
    ASSERT_TRUE(TruckAt(game, after));
    EXPECT_NEAR(after[0], moved[0], 20.0f);
}
