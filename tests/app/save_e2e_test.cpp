// The real executable on the sample level: a quick save with its key, then the soldier fights the hero, then a
// quick load with its key puts both back where the save found them, the hero with his hit points of then.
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

constexpr int kSoldier = 1, kGuard = 3;
constexpr int kScanF5 = 62, kScanF9 = 66; // the shipped keys of quick save and quick load

struct Point {
    float x = 0, y = 0, z = 0;
};

float Distance(const Point& a, const Point& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

bool SoldierAt(GameProcess& game, Point& at)
{
    const std::string line = "test driver: person " + std::to_string(kSoldier) + " at ";
    std::string t;
    float hp = 0;
    return Ask(game, "persons", line, t) && std::sscanf(t.c_str(), "%f %f %f hp %f", &at.x, &at.y, &at.z, &hp) == 4;
}

bool HeroAt(GameProcess& game, Point& at)
{
    std::string t;
    if (!Ask(game, "trace 1", "test driver: trace ", t))
        return false;
    const size_t hero = t.find(" hero ");
    return hero != std::string::npos && std::sscanf(t.c_str() + hero, " hero %f %f %f", &at.x, &at.y, &at.z) == 3;
}

bool HeroHp(GameProcess& game, float& hp)
{
    std::string t;
    if (!Ask(game, "belt", "test driver: belt ", t))
        return false;
    const size_t at = t.find(" hp ");
    return at != std::string::npos && std::sscanf(t.c_str() + at, " hp %f", &hp) == 1;
}

// Holds the key down until the start-up log shows the line once more than before.
bool PressUntilStartupLine(GameProcess& game, int scan, const std::string& line)
{
    const auto count = [&] { return e2e::CountLines(game.StartupLog(), line); };
    const size_t before = count();
    game.Send("key " + std::to_string(scan) + " 1");
    const bool seen = game.WaitFor([&] { return count() > before; }, 60s);
    game.Send("key " + std::to_string(scan) + " 0");
    return seen;
}

TEST(SavedGameFlow, AQuickLoadPutsTheSoldierAndTheHeroBackWhereTheQuickSaveFoundThem)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    // The soldier stands still until the save is made.
    e2e::HoldOff(game, { kGuard, kSoldier });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game, e2e::Hero::Mortal));
    // The hero at the east end of room B, in the soldier's sight once his brains work.
    e2e::StandAndLook(game, 1100, 120, 460, -250);
    std::this_thread::sleep_for(500ms);
    Point soldier, hero;
    float hp = 0;
    ASSERT_TRUE(SoldierAt(game, soldier));
    ASSERT_TRUE(HeroAt(game, hero));
    ASSERT_TRUE(HeroHp(game, hp));
    ASSERT_TRUE(PressUntilStartupLine(game, kScanF5, "SaveGame Ok")) << "the quick save key saved nothing";
    const std::string slot = game.Folder() + "Profile/Tester/save014/";
    ASSERT_TRUE(game.WaitFor([&] { return fs::exists(slot + "last.sav") && fs::exists(slot + "slot.sum"); }, 30s));

    // The soldier goes for the hero until he has moved or hurt him; the hero steps aside.
    game.Send("brains " + std::to_string(kSoldier) + " 1");
    game.Send("behaviour " + std::to_string(kSoldier) + " 1");
    Point now;
    float hpNow = hp;
    ASSERT_TRUE(game.WaitFor(
        [&] { return SoldierAt(game, now) && HeroHp(game, hpNow) && (Distance(now, soldier) > 50 || hpNow < hp); },
        90s))
        << "the soldier neither moved nor hurt the hero";
    e2e::StandAt(game, 300, 300, 600, 120, 300);
    Point moved;
    ASSERT_TRUE(HeroAt(game, moved));
    ASSERT_GT(Distance(moved, hero), 100.0f);

    e2e::HoldOff(game, { kSoldier });
    // The saved level is the running one: it is restored in place.
    ASSERT_TRUE(PressUntilStartupLine(game, kScanF9, "LoadSavedGame Ok")) << "the quick load key loaded nothing";
    std::this_thread::sleep_for(1s);
    Point soldierBack, heroBack;
    float hpBack = 0;
    ASSERT_TRUE(SoldierAt(game, soldierBack));
    ASSERT_TRUE(HeroAt(game, heroBack));
    ASSERT_TRUE(HeroHp(game, hpBack));
    EXPECT_LT(Distance(soldierBack, soldier), 20.0f) << "the soldier is at " << soldierBack.x << " " << soldierBack.z
                                                     << ", saved at " << soldier.x << " " << soldier.z;
    EXPECT_LT(Distance(heroBack, hero), 20.0f)
        << "the hero is at " << heroBack.x << " " << heroBack.z << ", saved at " << hero.x << " " << hero.z;
    EXPECT_EQ(hpBack, hp);
    EXPECT_EQ(game.Quit(), 0);
}

} // namespace
