// The real executable on the sample level: the turret beside the doorway in room B leaves the hero alone at his
// start, out of its reach, turns onto him and shoots him once he stands in room A in front of the doorway, and
// stops again when he goes back.
#include "game_process.h"
#include "test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Ask;
using e2e::GameProcess;

namespace {

// The hero's hit points, from the test driver's belt line.
bool HeroHp(GameProcess& game, float& hp)
{
    std::string t;
    if (!Ask(game, "belt", "test driver: belt set ", t))
        return false;
    const size_t cash = t.find("] cash ");
    int money = 0;
    float maxHp = 0;
    return cash != std::string::npos
        && std::sscanf(t.c_str() + cash, "] cash %d hp %f of %f", &money, &hp, &maxHp) == 3;
}

// Stands the hero at (x, z) looking at the turret; true once the driver has placed him.
bool PlaceHero(GameProcess& game, int x, int z)
{
    const std::string at = std::to_string(x) + " 0 " + std::to_string(z);
    game.Send("hero " + at);
    if (!game.WaitForLogText("test driver: hero at " + std::to_string(x) + ".0 0.0 " + std::to_string(z) + ".0"))
        return false;
    game.Send("look 830 150 230");
    std::this_thread::sleep_for(1s); // a repeated place answers with a line already in the log
    return true;
}

// The hero's hit points at the start and the end of the span, and whether they fell at any time between (his
// health comes back on its own after a few seconds without hits, so only a fall tells of a shot).
void WatchHp(GameProcess& game, std::chrono::seconds span, float& first, float& last, bool* fell = nullptr)
{
    ASSERT_TRUE(HeroHp(game, first));
    float previous = first;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_TRUE(HeroHp(game, last));
        if (fell && last < previous)
            *fell = true;
        previous = last;
    }
    ASSERT_TRUE(HeroHp(game, last));
    if (fell && last < previous)
        *fell = true;
}

} // namespace

TEST(TurretFlow, TheSampleTurretShootsTheHeroOnlyWhileHeIsWithinItsReach)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    ASSERT_TRUE(game.WaitForLogText("turret script: turret on Nak model 8"));
    // Only the turret may hurt him: the brains of everybody else in the level are held off.
    game.Send("persons");
    ASSERT_TRUE(game.WaitForLogText("test driver: persons listed"));
    const std::string log = game.HtmlLog();
    const std::string line = "test driver: person ";
    std::set<int> others;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        others.insert(std::atoi(log.c_str() + at + line.size()));
    ASSERT_FALSE(others.empty());
    // (Their behaviours too: a fight they began before stays on without brains.)
    for (int person : others) {
        game.Send("brains " + std::to_string(person) + " 0");
        ASSERT_TRUE(game.WaitForLogText("test driver: brains of person " + std::to_string(person) + " held off"));
        game.Send("behaviour " + std::to_string(person) + " 0");
        ASSERT_TRUE(game.WaitForLogText("test driver: behaviour of person " + std::to_string(person) + " held off"));
    }

    // From now on the hero can be hurt (the others' brains were held off while he could not).
    game.Send("console finam health 0");
    ASSERT_TRUE(game.WaitForLogText("test driver: console [finam health 0] entered", 30s));

    // At his start the turret cannot turn to him: nothing happens.
    float first = 0, last = 0;
    bool hitAtStart = false;
    ASSERT_TRUE(PlaceHero(game, 200, 200));
    ASSERT_NO_FATAL_FAILURE(WatchHp(game, 4s, first, last, &hitAtStart));
    ASSERT_GT(first, 0.0f);
    EXPECT_FALSE(hitAtStart) << "shot at his start: " << first << " -> " << last;

    // In front of the doorway, in its sight: it turns onto him and its shots take his hit points.
    // (His health comes back on its own: a fall between two readings tells of a shot.)
    ASSERT_TRUE(PlaceHero(game, 700, 500));
    float hp = last, previous = last;
    EXPECT_TRUE(game.WaitFor(
        [&] {
            previous = hp;
            return HeroHp(game, hp) && hp < previous;
        },
        20s))
        << "hit points " << last << " -> " << hp;

    // Back out of its reach: no more shots.
    ASSERT_TRUE(PlaceHero(game, 200, 200));
    std::this_thread::sleep_for(2s); // the last bullets land
    bool fell = false;
    ASSERT_NO_FATAL_FAILURE(WatchHp(game, 4s, first, last, &fell));
    EXPECT_FALSE(fell) << "shot out of its reach: " << first << " -> " << last;
    EXPECT_GT(last, 0.0f);
}
