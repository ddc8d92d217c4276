// The real executable on the sample level: the hero carries the level's weapons, and what he fires hits. A shot
// at the soldier takes hit points off him; a shot at the loose crate pushes it.
#include "game_process.h"
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <iterator>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Ask;
using e2e::GameProcess;

namespace {

constexpr int kSoldier = 1;
constexpr int kCrate = 0; // Nak model 0

struct Point {
    float x = 0, y = 0, z = 0;
};

bool SoldierState(GameProcess& game, Point& at, float& hp)
{
    const std::string line = "test driver: person " + std::to_string(kSoldier) + " at ";
    std::string t;
    return Ask(game, "persons", line, t) && std::sscanf(t.c_str(), "%f %f %f hp %f", &at.x, &at.y, &at.z, &hp) == 4;
}

bool CratePosition(GameProcess& game, Point& at)
{
    const std::string line = "test driver: nak " + std::to_string(kCrate) + " at ";
    std::string t;
    return Ask(game, "nak " + std::to_string(kCrate), line, t)
        && std::sscanf(t.c_str(), "%f %f %f", &at.x, &at.y, &at.z) == 3;
}

// Stands the hero at (target.x - dx, target.z - dz), aims at the point `height` above the target and holds the
// fire button for `hold`.
void FireFrom(
    GameProcess& game, const Point& target, float dx, float dz, float height, std::chrono::milliseconds hold = 1000ms)
{
    e2e::StandAndAim(game, target.x - dx, target.z - dz, target.x, target.y + height, target.z);
    game.Send("button 1 1");
    std::this_thread::sleep_for(hold);
    game.Send("button 1 0");
    std::this_thread::sleep_for(500ms);
}

TEST(WeaponsFlow, TheHeroShootsTheSoldierAndPushesTheCrate)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    // The team-mate and the guard take no part.
    e2e::HoldOff(game, { 2, 3 });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));

    // The hero starts with the first weapon of his grid, the knife: he takes the pistol, which the level's weapon
    // list loaded.
    std::string weapon;
    int group = -1, slot = -1, tool = 0;
    unsigned clip = 0, clipB = 0, reserve = 0;
    ASSERT_TRUE(Ask(game, "weapon 1 2", "test driver: weapon ", weapon));
    ASSERT_EQ(std::sscanf(weapon.c_str(), "group %d slot %d tool %d clip %u %u reserve %u", &group, &slot, &tool, &clip,
                  &clipB, &reserve),
        6)
        << weapon;
    EXPECT_EQ(group, 1);
    EXPECT_EQ(slot, 2);
    EXPECT_NE(tool, 0) << weapon;
    EXPECT_GT(clip + reserve, 0u) << weapon; // the first shot reloads an empty clip

    // The soldier loses hit points to the hero's shots. He walks his patrol, and once he sees the hero he steps
    // aside to a cover point: short bursts, each at where he stopped.
    Point soldier;
    float hpBefore = 0, hp = 0;
    ASSERT_TRUE(SoldierState(game, soldier, hpBefore));
    ASSERT_GT(hpBefore, 0.0f);
    // Bursts until he is hurt: a slow frame runs the game's time, and so the shots, slower than the clock.
    bool hurt = false;
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    for (int attempt = 0; !hurt && std::chrono::steady_clock::now() < giveUp; ++attempt) {
        // Where he stands still for a moment (at the cover point, at a patrol point), if he does within a while.
        Point before;
        game.WaitFor(
            [&] {
                before = soldier;
                std::this_thread::sleep_for(300ms);
                return SoldierState(game, soldier, hp) && std::hypot(soldier.x - before.x, soldier.z - before.z) < 2.0f;
            },
            10s);
        ASSERT_TRUE(SoldierState(game, soldier, hp));
        // From 200 away inside his room, from each side by turns (the pillar, a cover marker, the glass pane, the
        // door or a wall may stand across one of them). In room A (x 0 to 800, z 0 to 800) every side that stays
        // inside it; in room B from the east while he is by its west wall (the cover point), else from the west,
        // as the east of room B holds the exit, and from the north while the room reaches 200 beyond him (to
        // z 600), else from the south.
        std::vector<std::pair<float, float>> sides; // the hero stands at the soldier minus (dx, dz)
        if (soldier.x < 800.0f) {
            if (soldier.x + 200.0f < 780.0f)
                sides.emplace_back(-200.0f, 0.0f);
            if (soldier.z + 200.0f < 780.0f)
                sides.emplace_back(0.0f, -200.0f);
            if (soldier.x - 200.0f > 20.0f)
                sides.emplace_back(200.0f, 0.0f);
            if (soldier.z - 200.0f > 20.0f)
                sides.emplace_back(0.0f, 200.0f);
        } else {
            sides.emplace_back(soldier.x < 1050.0f ? -200.0f : 200.0f, 0.0f);
            sides.emplace_back(0.0f, soldier.z + 200.0f < 600.0f ? -200.0f : 200.0f);
        }
        // Round the sides at the chest of the standing soldier, then of the crouching one (behind cover), and so on.
        const auto [dx, dz] = sides[size_t(attempt) % sides.size()];
        const float height = (size_t(attempt) / sides.size()) % 2 == 0 ? 75.0f : 45.0f;
        FireFrom(game, soldier, dx, dz, height, 400ms);
        ASSERT_TRUE(SoldierState(game, soldier, hp));
        hurt = hp < hpBefore;
    }
    EXPECT_TRUE(hurt) << "hit points " << hpBefore << " -> " << hp << " at " << soldier.x << " " << soldier.z;
    std::string after;
    ASSERT_TRUE(Ask(game, "weapon", "test driver: weapon ", after));
    unsigned clipAfter = 0, reserveAfter = 0;
    std::sscanf(after.c_str(), "group %*d slot %*d tool %*d clip %u %*u reserve %u", &clipAfter, &reserveAfter);
    EXPECT_LT(clipAfter + reserveAfter, clip + reserve) << "the shots took rounds";

    // A shot at the crate pushes it. The bursts may have left the clip empty, and then the first press only
    // reloads: the hero fires again, from the west and from the south by turns (the soldier may walk across one),
    // until the crate moves within a few seconds of game time, however slow the frame.
    Point crate, moved;
    ASSERT_TRUE(CratePosition(game, crate));
    const std::pair<float, float> crateSides[] = { { 250.0f, 0.0f }, { 0.0f, 250.0f } };
    bool pushed = false;
    const auto crateGiveUp = std::chrono::steady_clock::now() + 90s;
    for (int attempt = 0; !pushed && std::chrono::steady_clock::now() < crateGiveUp; ++attempt) {
        const auto [dx, dz] = crateSides[size_t(attempt) % std::size(crateSides)];
        FireFrom(game, crate, dx, dz, 20.0f);
        pushed = game.WaitFor(
            [&] {
                std::this_thread::sleep_for(200ms);
                return CratePosition(game, moved) && std::hypot(moved.x - crate.x, moved.z - crate.z) > 1.0f;
            },
            10s);
    }
    ASSERT_TRUE(Ask(game, "weapon", "test driver: weapon ", after));
    EXPECT_TRUE(pushed) << "the crate stayed at " << crate.x << " " << crate.z << "; weapon " << after;

    EXPECT_EQ(game.Quit(), 0);
}

} // namespace
