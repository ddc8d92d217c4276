// The real executable on the sample level: the hero takes what lies round his start onto the belt and into his
// hands with the use key, heals with a med-kit and takes the belt through the exit; rockets break the crate on the
// way to the soldier and hurt the soldier, and so do hand grenades; the dart gun goes into his hands loaded.
#include "game_process.h"
#include "test_support.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Ask;
using e2e::Belt;
using e2e::GameProcess;
using e2e::kScanReturn;
using e2e::ReadBelt;
using e2e::TakeWithUseKey;

namespace {

constexpr int kScanJ = 13; // the shipped big first-aid key

TEST(BeltFlow, TheHeroTakesAPistolAndAMedKitHealsAndCarriesTheBeltIntoTheNextLevel)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample2.txt"))
        GTEST_SKIP() << "the sample levels are not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));

    // A new belt: empty hands (the knife), only the "nothing" entry.
    Belt belt;
    ASSERT_TRUE(ReadBelt(game, belt));
    EXPECT_EQ(belt.set, 0);
    EXPECT_EQ(belt.weapon, "");
    EXPECT_EQ(belt.entries, " nothing 1");
    ASSERT_GT(belt.maxHp, 0.0f);

    // World tool 0, the pistol, goes into the hands; world tool 7, the med-kit, onto the belt.
    const float pistol[3] = { 130, 25, 280 }, medkit[3] = { 200, 25, 130 };
    ASSERT_TRUE(TakeWithUseKey(game, 200, 200, pistol, "pistol", belt)) << belt.weapon << " |" << belt.entries;
    EXPECT_EQ(belt.set, 1);
    std::string weapon;
    ASSERT_TRUE(Ask(game, "weapon", "test driver: weapon ", weapon));
    EXPECT_EQ(weapon.rfind("group 1 slot 2 ", 0), 0u) << weapon;
    ASSERT_TRUE(TakeWithUseKey(game, 200, 200, medkit, "health", belt)) << belt.entries;
    EXPECT_NE(belt.entries.find(" health 1"), std::string::npos) << belt.entries;

    // Hurt, the hero uses the kit with its shipped key: it heals half his maximum and leaves the belt.
    game.Send("console set_health 20");
    ASSERT_TRUE(game.WaitForLogText("test driver: console [set_health 20] entered", 30s));
    ASSERT_TRUE(ReadBelt(game, belt));
    ASSERT_FLOAT_EQ(belt.hp, 20.0f);
    e2e::Press(game, kScanJ);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(ReadBelt(game, belt));
    EXPECT_NEAR(belt.hp, std::min(belt.maxHp, 20.0f + 0.5f * belt.maxHp), 1.0f);
    EXPECT_EQ(belt.entries.find(" health "), std::string::npos) << belt.entries;

    // Through the exit the belt goes along: the pistol is in his hands in the second level.
    game.Send("hero exit");
    ASSERT_TRUE(game.WaitForLogText("Level exit ", 30s));
    ASSERT_TRUE(game.WaitFor([&] { return e2e::CountLines(game.StartupLog(), "LoadLevel End") == 2; }, 120s));
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample2.txt] running"));
    ASSERT_TRUE(ReadBelt(game, belt));
    EXPECT_EQ(belt.weapon, "pistol");
    EXPECT_EQ(belt.set, 1);
    EXPECT_EQ(game.Quit(), 0);
}

// A new player's keys as shipped: the med-kit he picks up has its key (J), as on the Controls pages.
// Through the exit into the second level and through its exit back, each level running before the next exit.
void ThereAndBack(GameProcess& game)
{
    for (const char* level : { "sample/sample2.txt", "sample/sample.txt" }) {
        const std::string running = std::string("Level [") + level + "] running";
        const size_t before = e2e::CountLines(game.HtmlLog(), running);
        game.Send("hero exit");
        game.Send("key " + std::to_string(kScanReturn) + " 1"); // the loading screen closes on a key
        const bool ran = game.WaitFor([&] { return e2e::CountLines(game.HtmlLog(), running) > before; }, 180s);
        game.Send("key " + std::to_string(kScanReturn) + " 0");
        ASSERT_TRUE(ran) << level << " did not run";
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(e2e::RunFrames(game, 3));
    }
}

// A quick save and a quick load, then the med-kit onto the belt, the level left and entered again: the kit stays
// taken (it does not lie there again for a second take) and the belt keeps it (the saved game does not roll it
// back).
TEST(BeltFlow, ALevelLeftAndEnteredAgainKeepsTheTakenMedKitTakenAndTheBeltWhole)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample2.txt"))
        GTEST_SKIP() << "the sample levels are not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    constexpr int kScanF5 = 62, kScanF9 = 66;
    for (const auto& [scan, line] :
        { std::pair { kScanF5, "SaveGame Ok" }, std::pair { kScanF9, "LoadSavedGame Ok" } }) {
        const size_t before = e2e::CountLines(game.StartupLog(), line);
        game.Send("key " + std::to_string(scan) + " 1");
        ASSERT_TRUE(game.WaitFor([&] { return e2e::CountLines(game.StartupLog(), line) > before; }, 60s)) << line;
        game.Send("key " + std::to_string(scan) + " 0");
        std::this_thread::sleep_for(1s);
    }
    Belt belt;
    const float medkit[3] = { 200, 25, 130 };
    ASSERT_TRUE(TakeWithUseKey(game, 200, 200, medkit, "health", belt)) << belt.entries;
    ASSERT_NE(belt.entries.find(" health 1"), std::string::npos) << belt.entries;

    ASSERT_NO_FATAL_FAILURE(ThereAndBack(game));
    ASSERT_TRUE(ReadBelt(game, belt));
    EXPECT_NE((belt.entries + " ").find(" health 1 "), std::string::npos)
        << "the belt was rolled back:" << belt.entries;
    TakeWithUseKey(game, 200, 200, medkit, "a second kit", belt); // three tries where the kit lay
    EXPECT_EQ((belt.entries + " ").find(" health 2 "), std::string::npos) << "the kit lay there again:" << belt.entries;
    EXPECT_EQ(game.Quit(), 0);
}

struct Point {
    float x = 0, y = 0, z = 0;
};

bool SoldierState(GameProcess& game, Point& at, float& hp)
{
    std::string t;
    return Ask(game, "persons", "test driver: person 1 at ", t)
        && std::sscanf(t.c_str(), "%f %f %f hp %f", &at.x, &at.y, &at.z, &hp) == 4;
}

int CrateBreakState(GameProcess& game)
{
    std::string t;
    int state = -1;
    if (!Ask(game, "nak 6", "test driver: nak 6 at ", t)
        || std::sscanf(t.c_str(), "%*f %*f %*f broken %d", &state) != 1)
        return -1;
    return state;
}

// Stands the hero at (target.x - dx, target.z - dz), looks at the point `height` above the target and fires the
// load in the clip, tapping the attack button: a tap fires one rocket or throws one grenade, and so takes exactly one
// round (from the clip, which the reserve may refill). A tap while the hero cannot attack (hit by the soldier) takes
// none, and another follows.
void EmptyTheClipAt(GameProcess& game, const Point& target, float dx, float dz, float height)
{
    e2e::StandAt(game, target.x - dx, target.z - dz, target.x, target.y + height, target.z);
    std::string weapon;
    unsigned clip = 0, reserve = 0;
    const auto readRounds = [&] {
        return Ask(game, "weapon", "test driver: weapon ", weapon)
            && std::sscanf(weapon.c_str(), "group %*d slot %*d tool %*d clip %u %*u reserve %u", &clip, &reserve) == 2;
    };
    ASSERT_TRUE(readRounds()) << weapon;
    const unsigned load = clip;
    unsigned rounds = clip + reserve, shots = 0;
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    while (shots < load && std::chrono::steady_clock::now() < giveUp) {
        game.Send("button 1 1");
        std::this_thread::sleep_for(100ms);
        game.Send("button 1 0");
        e2e::RunFrames(game, 60); // a second at 60 frames a second: the attack clip has ended
        ASSERT_TRUE(readRounds());
        if (clip + reserve == rounds)
            continue;
        EXPECT_EQ(clip + reserve, rounds - 1) << "one tap, one round: " << weapon;
        rounds = clip + reserve;
        ++shots;
    }
    EXPECT_EQ(shots, load) << weapon;
}

// The sample level at 60 frames a second with a weapon that lies round the hero's start taken into his hands:
// the launcher of world tool 4 (three rockets) or the hand grenades of world tool 3 (three).
struct Explosive {
    const char* name;
    float at[3];
    const char* weaponLine; // how the weapon line starts once it is in his hands
};
constexpr Explosive kLauncher { "launcher", { 300, 25, 210 }, "group 3 slot 5 tool 9935 clip 3 " };
constexpr Explosive kGrenades { "grenade", { 280, 25, 160 }, "group 6 slot 0 tool 9960 clip 3 " };
// The dart gun of world tool 8, with its clip of eight darts.
constexpr Explosive kDartGun { "dartgun", { 110, 25, 215 }, "group 4 slot 5 tool 9945 clip 8 " };

void TakeIntoHands(GameProcess& game, const Explosive& explosive)
{
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    // A blast's damage is taken frame by frame: the game runs as at 60 frames a second however slowly the frames
    // come on a loaded machine.
    game.Send("framerate 60");
    Belt belt;
    ASSERT_TRUE(TakeWithUseKey(game, 200, 200, explosive.at, explosive.name, belt)) << belt.weapon;
    std::string weapon;
    ASSERT_TRUE(Ask(game, "weapon", "test driver: weapon ", weapon));
    EXPECT_EQ(weapon.rfind(explosive.weaponLine, 0), 0u) << weapon;
}

class ExplosivesFlow : public testing::TestWithParam<Explosive> {
protected:
    void SetUp() override
    {
        if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
            GTEST_SKIP() << "the sample level is not in the data folder";
    }
};

TEST_P(ExplosivesFlow, TheyBreakTheCrateOnTheWayToTheSoldier)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    // Nobody else takes part: the soldiers would fire at the hero through the doorway.
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(TakeIntoHands(game, GetParam()));
    ASSERT_EQ(CrateBreakState(game), 0);
    EmptyTheClipAt(game, { 500, 25, 250 }, 300.0f, 0.0f, 0.0f);
    // However slowly the frames come: the blasts' and the pieces' game time runs one step a frame.
    EXPECT_TRUE(game.WaitFor([&] { return CrateBreakState(game) == 10; }, 90s));
    EXPECT_EQ(game.Quit(), 0);
}

TEST_P(ExplosivesFlow, TheyHurtTheSoldier)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { 2, 3 }); // the team-mate and the guard keep out of it
    ASSERT_NO_FATAL_FAILURE(TakeIntoHands(game, GetParam()));
    // Wherever his patrol or the fight took him, once he stands still for a moment (if he does within a while):
    // the blasts at his feet take hit points off him.
    Point soldier, before;
    float hpBefore = 0, hp = 0;
    ASSERT_TRUE(SoldierState(game, soldier, hpBefore));
    game.WaitFor(
        [&] {
            before = soldier;
            std::this_thread::sleep_for(300ms);
            return SoldierState(game, soldier, hpBefore)
                && std::hypot(soldier.x - before.x, soldier.z - before.z) < 2.0f;
        },
        10s);
    ASSERT_TRUE(SoldierState(game, soldier, hpBefore));
    ASSERT_GT(hpBefore, 0.0f);
    // From inside his room: from the east while he is by room B's west wall (the cover point), else from the west;
    // from the north where the glass pane of room A (z 500, x 450..650) would stand in the way.
    const bool fromEast = soldier.x > 800.0f && soldier.x < 1050.0f;
    const bool acrossGlass = soldier.x > 450.0f && soldier.x - 250.0f < 650.0f && std::fabs(soldier.z - 500.0f) < 60.0f;
    if (acrossGlass)
        EmptyTheClipAt(game, soldier, 0.0f, -250.0f, 0.0f);
    else
        EmptyTheClipAt(game, soldier, fromEast ? -250.0f : 250.0f, 0.0f, 0.0f);
    EXPECT_TRUE(game.WaitFor([&] { return SoldierState(game, soldier, hp) && hp < hpBefore; }, 90s))
        << "hit points " << hpBefore << " -> " << hp << " at " << soldier.x << " " << soldier.z;
    EXPECT_EQ(game.Quit(), 0);
}

// The dart gun behind the hero's start goes into his hands loaded, held by its own hero model (group 4, slot 5).
TEST(DartGunFlow, TheHeroTakesTheDartGunLoaded)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(TakeIntoHands(game, kDartGun));
    EXPECT_EQ(game.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(LauncherAndGrenades, ExplosivesFlow, testing::Values(kLauncher, kGrenades),
    [](const testing::TestParamInfo<Explosive>& info) { return std::string(info.param.name); });

} // namespace
