// The real executable on the sample level: the soldier walks his patrol through the door in room A, which opens
// for him as he comes near and shuts while he is away at the end of room B.
#include "game_process.h"
#include "test_support.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Ask;
using e2e::GameProcess;

namespace {

constexpr int kSoldier = 1;
// The door across the soldier's way (the last Nak model the scene adds; see tools/scene_writer).
constexpr int kAIDoorNak = 9;
// Motion states of the door's leaf: 0 shut, 1 and 3 opening, 5 and 6 open, 2 and 4 closing.
bool Opened(int motion)
{
    return motion == 1 || motion == 3 || motion == 5 || motion == 6;
}

bool DoorMotion(GameProcess& game, int& motion)
{
    std::string t;
    const std::string line = "test driver: nak " + std::to_string(kAIDoorNak) + " at ";
    return Ask(game, "nak " + std::to_string(kAIDoorNak), line, t)
        && std::sscanf(t.c_str(), "%*f %*f %*f broken %*d motion %d", &motion) == 1;
}

bool SoldierX(GameProcess& game, float& x)
{
    std::string t;
    const std::string line = "test driver: person " + std::to_string(kSoldier) + " at ";
    return Ask(game, "persons", line, t) && std::sscanf(t.c_str(), "%f", &x) == 1;
}

TEST(DoorFlow, TheDoorOpensForTheSoldierOnHisPatrolAndShutsBehindHim)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    // Only the soldier's walk is watched: from the first frame on he must not turn to the hero he hears or sees.
    game.Send("brains 1 0");
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    // The hero waits in room A's far corner, out of the door's reach.
    game.Send("hero 100 0 700");
    int motion = -1;
    // He starts in room B within the door's reach: it opens for him. He walks to the end of room B, out of its
    // reach, and it shuts; on his way back it opens again, and he walks through it (x 700) into room A.
    EXPECT_TRUE(game.WaitFor([&] { return DoorMotion(game, motion) && Opened(motion); }, 30s)) << motion;
    float x = 0.0f;
    EXPECT_TRUE(game.WaitFor([&] { return SoldierX(game, x) && x > 1250.0f; }, 30s)) << x;
    EXPECT_TRUE(game.WaitFor([&] { return DoorMotion(game, motion) && motion == 0; }, 30s)) << motion;
    EXPECT_TRUE(game.WaitFor([&] { return SoldierX(game, x) && x < 650.0f; }, 90s))
        << "the soldier has not passed the door: at " << x;
    EXPECT_TRUE(DoorMotion(game, motion) && Opened(motion)) << motion;
    EXPECT_EQ(game.Quit(), 0);
}

} // namespace
