// The real executable on the sample level: the hero takes the mine that lies by his start, fixes it to room A's
// far wall with its beam across the soldier's way, and steps aside; the soldier walking through the beam sets it
// off, and the blast hurts the hero standing near it.
#include "game_process.h"
#include "test_support.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Ask;
using e2e::GameProcess;

namespace {

constexpr int kScanReturn = 40; // the use key
// The shipped keys: M picks the mine on the belt, G uses the picked entry (lays the mine).
constexpr int kScanM = 16, kScanG = 10;
constexpr int kSoldier = 1;

// The belt's entries (" name count" each) and the hero's hit points.
bool ReadBelt(GameProcess& game, std::string& entries, float& hp)
{
    std::string t;
    if (!Ask(game, "belt", "test driver: belt set ", t))
        return false;
    t = t.substr(0, t.find('<')); // the log line's end
    const size_t at = t.find("] cash "), list = t.find(" entries");
    if (at == std::string::npos || list == std::string::npos)
        return false;
    int cash = 0;
    float maxHp = 0;
    entries = t.substr(list + 8);
    return std::sscanf(t.c_str() + at, "] cash %d hp %f of %f", &cash, &hp, &maxHp) == 3;
}

// Stands the hero at (x, z) and turns his view to the point (set again once he has settled).
void StandAndLookAt(GameProcess& game, float x, float z, float ax, float ay, float az)
{
    char line[96];
    std::snprintf(line, sizeof line, "hero %.1f 0 %.1f", double(x), double(z));
    game.Send(line);
    std::this_thread::sleep_for(300ms);
    std::snprintf(line, sizeof line, "look %.1f %.1f %.1f", double(ax), double(ay), double(az));
    game.Send(line);
    std::this_thread::sleep_for(200ms);
    game.Send(line);
    std::this_thread::sleep_for(200ms);
}

TEST(MineFlow, TheSoldierWalkingThroughTheBeamSetsOffTheHerosMine)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    // The soldier only walks his round: he never turns on the hero (his brains are held off from the level's
    // first frame, before he could see him), so any hurt is the mine's.
    game.Send("brains " + std::to_string(kSoldier) + " 0");
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    ASSERT_TRUE(game.WaitForLogText("test driver: brains of person 1 held off", 30s));
    game.Send("framerate 60");

    // World tool 6, the mine, goes onto the belt.
    std::string entries;
    float hp = 0;
    for (int attempt = 0; attempt < 3 && entries.find(" mine 1") == std::string::npos; ++attempt) {
        StandAndLookAt(game, 200, 200, 160, 25, 150);
        e2e::Press(game, kScanReturn);
        ASSERT_TRUE(ReadBelt(game, entries, hp));
    }
    ASSERT_NE(entries.find(" mine 1"), std::string::npos) << entries;

    // Facing the far wall 150 away, clear of the crate, the mine is picked and fixed to the wall: its beam runs
    // back along -z across room A, through the soldier's way in from the doorway.
    for (int attempt = 0; attempt < 3 && entries.find(" mine ") != std::string::npos; ++attempt) {
        StandAndLookAt(game, 720, 650, 720, 100, 800);
        e2e::Press(game, kScanM);
        e2e::Press(game, kScanG);
        ASSERT_TRUE(ReadBelt(game, entries, hp));
    }
    ASSERT_EQ(entries.find(" mine "), std::string::npos) << "the mine was not placed:" << entries;

    // Out of the beam at once (it arms after 3 s), within the blast's reach, and out of the turret's sight
    // (which reaches the wall by the doorway): from now on the hero can be hurt.
    StandAndLookAt(game, 560, 700, 720, 100, 800);
    game.Send("console finam health 0");
    ASSERT_TRUE(game.WaitForLogText("test driver: console [finam health 0] entered", 30s));
    float before = 0;
    ASSERT_TRUE(ReadBelt(game, entries, before));
    ASSERT_GT(before, 0.0f);
    // The blast comes when the soldier, on his round between room B and the pillar, walks through the beam at
    // x 720: within one round, however far he has to go first (a round can take minutes on a loaded machine).
    float soldierX = 0, soldierZ = 0, soldierHp = 0;
    EXPECT_TRUE(game.WaitFor(
        [&] {
            std::string t;
            return Ask(game, "persons", "test driver: person 1 at ", t)
                && std::sscanf(t.c_str(), "%f %*f %f hp %f", &soldierX, &soldierZ, &soldierHp) == 3
                && ReadBelt(game, entries, hp) && hp < before;
        },
        300s))
        << "hit points " << before << " -> " << hp;
    EXPECT_NEAR(soldierX, 720.0f, 100.0f) << "the soldier stood at " << soldierX << " " << soldierZ;
    EXPECT_EQ(game.Quit(), 0);
}

} // namespace
