// The real executable on the sample level: the soldier fights the hero. He hears the hero's shots from the next
// room and comes to search; seeing the hero he fires his rifle at him (the hero's hit points drop), from a cover
// point when one faces the hero; shot
// dead by the hero, he plays his dying clip and falls as a ragdoll.
#include "game_process.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Ask;
using e2e::GameProcess;

namespace {

constexpr int kSoldier = 1, kTeamMate = 2, kGuard = 3; // the second soldier stands guard by the exit
constexpr int kStayBehaviour = 1, kPatrolBehaviour = 4, kBattleBehaviour = 6, kSearchBehaviour = 7;
constexpr float kCoverX = 1000, kCoverZ = 560; // the cover point of room B (Nak model 10)
constexpr int kBurstClip = 100; // the soldier fires a burst

bool HeroHp(GameProcess& game, float& hp)
{
    std::string t;
    if (!Ask(game, "belt", "test driver: belt ", t))
        return false;
    const size_t at = t.find(" hp ");
    return at != std::string::npos && std::sscanf(t.c_str() + at, " hp %f", &hp) == 1;
}

struct Point {
    float x = 0, y = 0, z = 0;
};

bool SoldierState(GameProcess& game, Point& at, float& hp)
{
    const std::string line = "test driver: person " + std::to_string(kSoldier) + " at ";
    std::string t;
    return Ask(game, "persons", line, t) && std::sscanf(t.c_str(), "%f %f %f hp %f", &at.x, &at.y, &at.z, &hp) == 4;
}

struct Ai {
    int behaviour = -1, fallback = -1, target = -1, clip = -1, dead = 0;
};

bool SoldierAi(GameProcess& game, Ai& ai, int person = kSoldier)
{
    const std::string line = "test driver: ai " + std::to_string(person) + " ";
    std::string t;
    return Ask(game, "ai " + std::to_string(person), line, t)
        && std::sscanf(t.c_str(), "behaviour %d default %d target %d clip %d dead %d", &ai.behaviour, &ai.fallback,
               &ai.target, &ai.clip, &ai.dead)
        == 5;
}

TEST(FightFlow, TheSoldierHearsTheHerosShotsAndComesToSearch)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { kGuard });
    // The soldier would see the hero at his start through the doorway: his brains are held off until the hero
    // stands behind the pillar of room A, out of his sight, facing the wall.
    game.Send("brains " + std::to_string(kSoldier) + " 0");
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    std::string weapon;
    ASSERT_TRUE(Ask(game, "weapon 2 5", "test driver: weapon ", weapon));
    game.Send("hero 150 0 300");
    std::this_thread::sleep_for(300ms);
    game.Send("look 0 100 300");
    Point soldier;
    float hp = 0;
    ASSERT_TRUE(SoldierState(game, soldier, hp));
    ASSERT_GT(soldier.x, 850.0f) << "the soldier starts in room B";
    game.Send("brains " + std::to_string(kSoldier) + " 1");
    Ai ai;
    ASSERT_TRUE(SoldierAi(game, ai));
    EXPECT_EQ(ai.fallback, kPatrolBehaviour);
    EXPECT_NE(ai.behaviour, kSearchBehaviour);
    // The hero fires at the wall: the soldier hears it, searches and comes through the doorway to the shots.
    game.Send("button 1 1");
    std::this_thread::sleep_for(800ms);
    game.Send("button 1 0");
    bool searched = false;
    for (int second = 0; second < 60 && !(searched && soldier.x < 700.0f); ++second) {
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(SoldierAi(game, ai));
        searched = searched || ai.behaviour == kSearchBehaviour;
        ASSERT_TRUE(SoldierState(game, soldier, hp));
    }
    EXPECT_TRUE(searched);
    EXPECT_LT(soldier.x, 700.0f) << "the soldier stayed in room B";
    EXPECT_EQ(game.Quit(), 0);
}

TEST(FightFlow, TheSoldierWhoSeesTheHeroWhereNoCoverFacesHimFiresAtHim)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { kGuard });
    game.Send("brains " + std::to_string(kSoldier) + " 0");
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game, e2e::Hero::Mortal));
    float before = 0, hp = 0;
    ASSERT_TRUE(HeroHp(game, before));
    // At the east end of room B, in the soldier's sight; no cover point faces there.
    e2e::StandAndLook(game, 1100, 120, 460, -250);
    std::this_thread::sleep_for(300ms);
    game.Send("brains " + std::to_string(kSoldier) + " 1");
    hp = before;
    for (int second = 0; second < 45 && hp >= before; ++second) {
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(HeroHp(game, hp));
    }
    EXPECT_LT(hp, before) << "the soldier never hit the hero";
    EXPECT_EQ(game.Quit(), 0);
}

TEST(FightFlow, ShotDeadTheSoldierDoublesOverAndFallsAsARagdoll)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { kGuard });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    game.Send("watch " + std::to_string(kSoldier));
    std::string weapon;
    ASSERT_TRUE(Ask(game, "weapon 2 5", "test driver: weapon ", weapon));
    const std::string dead = "test driver: person " + std::to_string(kSoldier) + " clip ";
    // Bursts until he is down: a slow frame runs the game's time, and so the shots, slower than the clock.
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < giveUp) {
        Point soldier;
        float hp = 0;
        ASSERT_TRUE(SoldierState(game, soldier, hp));
        if (hp <= 0)
            break;
        // From 200 away inside the room he is in: in room B from the east while there is room (he may stand at
        // the cover point by its west wall), else from the west.
        const bool fromEast = soldier.x > 800.0f && soldier.x + 200.0f < 1380.0f;
        const float dx = fromEast ? -200.0f : 200.0f;
        e2e::StandAndAim(game, soldier.x - dx, soldier.z, soldier.x, soldier.y + 60, soldier.z);
        game.Send("button 1 1");
        std::this_thread::sleep_for(600ms);
        game.Send("button 1 0");
        std::this_thread::sleep_for(300ms);
    }
    // The watch logs each change: the last clip he plays alive is the dying clip of his description (20), and
    // he is dead as soon as his ragdoll is free.
    std::string log;
    size_t fell = std::string::npos;
    ASSERT_TRUE(game.WaitFor(
        [&] {
            log = game.HtmlLog();
            fell = log.find(" dead 1 ragdoll 2");
            return fell != std::string::npos;
        },
        20s))
        << "the soldier never fell as a ragdoll";
    const size_t dying = log.rfind(dead, fell);
    const size_t alive = log.rfind(" dead 0", fell);
    ASSERT_NE(alive, std::string::npos);
    ASSERT_NE(dying, std::string::npos);
    EXPECT_EQ(log.substr(log.rfind(dead, alive), dead.size() + 9), dead + "20 dead 0") << "no dying clip";
    Ai ai;
    ASSERT_TRUE(SoldierAi(game, ai));
    EXPECT_EQ(ai.dead, 1);
    EXPECT_EQ(game.Quit(), 0);
}

TEST(FightFlow, TheSoldierTakesCoverAndFiresFromIt)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { kGuard });
    // The hero stands in room A on the line the cover point of room B faces through the doorway, out of the
    // turret's reach, before the soldier may see him; the team-mate and the guard keep out of it.
    game.Send("brains " + std::to_string(kSoldier) + " 0");
    e2e::HoldOff(game, { kTeamMate });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game, e2e::Hero::Mortal));
    e2e::StandAt(game, 650, 280, 800, 120, 400);
    float before = 0, hp = 0;
    ASSERT_TRUE(HeroHp(game, before));
    game.Send("brains " + std::to_string(kSoldier) + " 1");
    // He sees him once his patrol turns into room A and steps back to the cover point of room B (1000, 560),
    // facing him, without pushing him out of his place ...
    Point soldier;
    const auto atCover = [&] {
        float ignored = 0;
        return SoldierState(game, soldier, ignored) && std::hypot(soldier.x - kCoverX, soldier.z - kCoverZ) < 40.0f;
    };
    if (!game.WaitFor(atCover, 180s)) {
        Ai ai;
        SoldierAi(game, ai);
        HeroHp(game, hp);
        FAIL() << "the soldier stayed at " << soldier.x << " " << soldier.z << " in behaviour " << ai.behaviour
               << " with target " << ai.target << "; the hero's hit points went from " << before << " to " << hp;
    }
    // ... and fires from there.
    hp = before;
    EXPECT_TRUE(game.WaitFor([&] { return HeroHp(game, hp) && hp < before; }, 45s)) << "never hit from cover";
    ASSERT_TRUE(atCover());
    EXPECT_EQ(game.Quit(), 0);
}

TEST(FightFlow, TheGuardByTheExitFiresAtTheHeroWhoComesIntoHisView)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { kSoldier });
    e2e::HoldOff(game, { kTeamMate });
    // The guard stands at (1300, 250) looking at the exit; the hero steps in front of him beside the exit, clear
    // of the crate, where no cover point faces him.
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game, e2e::Hero::Mortal));
    Ai ai;
    ASSERT_TRUE(SoldierAi(game, ai, kGuard));
    EXPECT_EQ(ai.fallback, kStayBehaviour);
    e2e::StandAt(game, 1180, 480, 1300, 120, 250);
    float before = 0, hp = 0;
    ASSERT_TRUE(HeroHp(game, before));
    hp = before;
    EXPECT_TRUE(game.WaitFor([&] { return HeroHp(game, hp) && hp < before; }, 60s)) << "the guard never fired";
    EXPECT_EQ(game.Quit(), 0);
}

// The hero, far off at the east end of room B, vanishes from the soldier's senses ("unvisible") once the soldier
// fights him. The soldier looks for him and gives up in bounded time: his battle ends (he searches, wanders and
// goes back to his patrol) and he never walks on the spot for longer than his walk's stuck check.
TEST(FightFlow, TheSoldierWhoLosesTheHeroLooksForHimAndNeverWalksOnTheSpot)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { kGuard, kTeamMate });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    e2e::StandAt(game, 1350, 460, 1100, 120, 460);
    Ai ai;
    ASSERT_TRUE(game.WaitFor([&] { return SoldierAi(game, ai) && ai.clip == kBurstClip; }, 90s))
        << "the soldier never fired at the hero";
    game.Send("console unvisible 1");
    ASSERT_TRUE(game.WaitForLogText("test driver: console [unvisible 1] entered", 30s));
    // His walk clips: ahead, back and aside.
    const auto walking = [](int clip) { return clip == 9 || clip == 13 || clip == 14 || clip == 16 || clip == 17; };
    Point soldier, anchor;
    float hp = 0, stuckFor = 0, longest = 0;
    bool gaveUp = false;
    ASSERT_TRUE(SoldierState(game, anchor, hp));
    const auto start = std::chrono::steady_clock::now();
    while (!gaveUp && std::chrono::steady_clock::now() - start < 240s) {
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(SoldierState(game, soldier, hp));
        ASSERT_TRUE(SoldierAi(game, ai));
        if (walking(ai.clip) && std::hypot(soldier.x - anchor.x, soldier.z - anchor.z) < 30.0f) {
            stuckFor += 1.0f;
            longest = std::max(longest, stuckFor);
        } else {
            stuckFor = 0.0f;
            anchor = soldier;
        }
        gaveUp = ai.behaviour != kBattleBehaviour;
    }
    EXPECT_TRUE(gaveUp) << "the soldier still fights the vanished hero, at " << soldier.x << " " << soldier.z;
    EXPECT_LT(longest, 8.0f) << "the soldier walked on the spot";
    EXPECT_EQ(game.Quit(), 0);
}

} // namespace
