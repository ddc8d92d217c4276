// The real executable on the sample level: the hero carries the level's weapons, and what he fires hits. A shot
// at the soldier takes hit points off him; a shot at the loose crate pushes it.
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

// Stands the hero `distance` short of the target on the x axis, looks at the point `height` above it and holds
// the fire button for a second.
void FireAt(GameProcess& game, const Point& target, float distance, float height)
{
    e2e::StandAndLook(game, target.x, target.y + height, target.z, distance);
    game.Send("button 1 1");
    std::this_thread::sleep_for(1s);
    game.Send("button 1 0");
    std::this_thread::sleep_for(500ms);
}

TEST(WeaponsFlow, TheHeroShootsTheSoldierAndPushesTheCrate)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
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

    // The soldier loses hit points to the hero's shots (he walks his patrol: try again where he went).
    Point soldier;
    float hpBefore = 0, hp = 0;
    ASSERT_TRUE(SoldierState(game, soldier, hpBefore));
    ASSERT_GT(hpBefore, 0.0f);
    bool hurt = false;
    for (int attempt = 0; attempt < 3 && !hurt; ++attempt) {
        ASSERT_TRUE(SoldierState(game, soldier, hp));
        FireAt(game, soldier, 200.0f, 120.0f);
        ASSERT_TRUE(SoldierState(game, soldier, hp));
        hurt = hp < hpBefore;
    }
    EXPECT_TRUE(hurt) << "hit points " << hpBefore << " -> " << hp;
    std::string after;
    ASSERT_TRUE(Ask(game, "weapon", "test driver: weapon ", after));
    unsigned clipAfter = 0, reserveAfter = 0;
    std::sscanf(after.c_str(), "group %*d slot %*d tool %*d clip %u %*u reserve %u", &clipAfter, &reserveAfter);
    EXPECT_LT(clipAfter + reserveAfter, clip + reserve) << "the shots took rounds";

    // A shot at the crate pushes it.
    Point crate, moved;
    ASSERT_TRUE(CratePosition(game, crate));
    FireAt(game, crate, 250.0f, 20.0f);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(CratePosition(game, moved));
    const float dx = moved.x - crate.x, dz = moved.z - crate.z;
    EXPECT_GT(std::sqrt(dx * dx + dz * dz), 1.0f) << "the crate stayed at " << crate.x << " " << crate.z;

    EXPECT_EQ(game.Quit(), 0);
}

} // namespace
