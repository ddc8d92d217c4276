// The real executable on the sample level: the hero's team-mate (person 2) waits in the far corner of room A and,
// once the hero has gone more than 10 m away into room B, follows him over the way points until it is near him
// again.
#include "game_process.h"
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Ask;
using e2e::GameProcess;

namespace {

struct Point {
    float x = 0, y = 0, z = 0;
};

bool TeamMateAt(GameProcess& game, Point& at)
{
    std::string t;
    float hp = 0;
    return Ask(game, "persons", "test driver: person 2 at ", t)
        && std::sscanf(t.c_str(), "%f %f %f hp %f", &at.x, &at.y, &at.z, &hp) == 4;
}

float Distance(const Point& a, const Point& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

} // namespace

TEST(TeamMate, FollowsTheHeroWhoWentFarAwayUntilItIsNearHimAgain)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    // The soldier is held off: the team-mate, who would stand and fight him wherever it sees him, only follows.
    game.Send("brains 1 0");
    game.Send("behaviour 1 0");
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample.txt] running"));

    Point start;
    ASSERT_TRUE(TeamMateAt(game, start));
    EXPECT_NEAR(start.x, 90.0f, 30.0f);
    EXPECT_NEAR(start.z, 760.0f, 30.0f);

    // Room B, beside the doorway's wall: 1080 from the team-mate's corner.
    const Point hero { 1050.0f, 0.0f, 250.0f };
    game.Send("hero 1050 0 250");
    ASSERT_TRUE(game.WaitForLogText("test driver: hero at 1050.0 0.0 250.0", 30s));
    ASSERT_GT(Distance(start, hero), 1000.0f);

    // It walks over the way points of room A to the doorway and stops within the follow distance.
    Point now = start;
    const auto giveUp = std::chrono::steady_clock::now() + 180s;
    while (std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(TeamMateAt(game, now));
        if (Distance(now, hero) < 700.0f)
            break;
    }
    EXPECT_LT(Distance(now, hero), 1000.0f) << "at " << now.x << ", " << now.z;
    EXPECT_GT(Distance(now, start), 300.0f) << "it walked";
    const std::string log = game.HtmlLog();
    EXPECT_EQ(log.find("test driver: unknown command"), std::string::npos);
    EXPECT_EQ(game.Quit(), 0);
}
