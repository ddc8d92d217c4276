// The real executable on the sample level, played with the keys and buttons: each weapon the hero holds does what a
// player asks of it and is seen in his hands. The knife's swing breaks the crate and hurts the soldier, the reload
// key refills a half-empty clip from the reserve, one tap of the attack button throws one grenade or one fire bottle
// (where it breaks the ground burns), a picked-up weapon comes with its rounds and keeps the reserve the level gave,
// and the dart gun shoots.
#include "game_process.h"
#include "test_support.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Ask;
using e2e::GameProcess;

namespace {

constexpr int kScanR = 21; // action 15, reload, in the shipped bindings
constexpr int kSoldier = 1, kCrate = 6;
constexpr float kPistol[3] = { 130, 25, 280 }, kDartGun[3] = { 110, 25, 215 }; // where they lie

struct Weapon {
    int group = -1, slot = -1, tool = 0;
    unsigned clip = 0, reserve = 0;
};

bool ReadWeapon(GameProcess& game, Weapon& w, const std::string& verb = "weapon")
{
    std::string t;
    return Ask(game, verb, "test driver: weapon ", t)
        && std::sscanf(t.c_str(), "group %d slot %d tool %d clip %u %*u reserve %u", &w.group, &w.slot, &w.tool,
               &w.clip, &w.reserve)
        == 5;
}

// Presses the attack button for `frames` frames of the level and lets it go.
void Tap(GameProcess& game, long frames)
{
    game.Send("button 1 1");
    e2e::RunFrames(game, frames);
    game.Send("button 1 0");
    e2e::RunFrames(game, 2);
}

bool SkipWithoutLevel()
{
    return !fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt");
}

// The sample level with every person held off (each stands where he is), running as at `fps` frames a second.
void StartQuietLevel(GameProcess& game, int fps)
{
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    game.Send("framerate " + std::to_string(fps));
}

// Until the soldier loses hit points (or a minute and a half passes): each time he stands still for a moment, the
// hero stands `distance` west of him (east while he is by room B's west wall or too near room A's, as on the cover
// point beside the pillar), looks at his chest (aims a gun at his middle, which a crouch keeps in sight) and taps
// the attack button; an empty clip is reloaded first. He walks his patrol and, once he sees the hero, steps aside
// to cover; his brains take the hits.
bool HurtTheSoldier(GameProcess& game, float distance, bool gun, long tapFrames, float& hpBefore, float& hp)
{
    e2e::Point soldier, before;
    if (!e2e::PersonState(game, kSoldier, soldier, hpBefore))
        return false;
    hp = hpBefore;
    const auto giveUp = std::chrono::steady_clock::now() + 90s;
    while (hp >= hpBefore && std::chrono::steady_clock::now() < giveUp) {
        game.WaitFor(
            [&] {
                before = soldier;
                std::this_thread::sleep_for(300ms);
                return e2e::PersonState(game, kSoldier, soldier, hp)
                    && std::hypot(soldier.x - before.x, soldier.z - before.z) < 2.0f;
            },
            10s);
        const bool byWall = (soldier.x > 800.0f && soldier.x < 1050.0f) || soldier.x - distance < 50.0f;
        const float x = soldier.x + (byWall ? distance : -distance);
        Weapon held;
        if (gun && ReadWeapon(game, held) && held.clip == 0) {
            e2e::Press(game, kScanR);
            game.WaitFor([&] { return ReadWeapon(game, held) && held.clip > 0; }, 10s);
        }
        if (gun) // the shots leave the muzzle, right of and below the eye
            e2e::StandAndAim(game, x, soldier.z, soldier.x, soldier.y + 60.0f, soldier.z);
        else // the blade comes down before the middle of the body
            e2e::StandAt(game, x, soldier.z, soldier.x, soldier.y + 75.0f, soldier.z);
        Tap(game, tapFrames);
        game.WaitFor([&] { return e2e::PersonState(game, kSoldier, soldier, hp) && hp < hpBefore; }, 3s);
    }
    return hp < hpBefore;
}

class HeroArmsFlow : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (SkipWithoutLevel())
            GTEST_SKIP() << "the sample level is not in the data folder";
    }
};

// The hero starts with the knife in his hand. Tapped, the attack button swings it: standing over the crate between
// the start and the soldier, looking at it, he breaks it with one chop.
TEST_P(HeroArmsFlow, TheKnifeBreaksTheCrate)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartQuietLevel(game, GetParam()));
    Weapon knife;
    ASSERT_TRUE(ReadWeapon(game, knife));
    EXPECT_EQ(knife.tool, 9905);
    e2e::Point crate;
    ASSERT_TRUE(e2e::NakState(game, kCrate, crate));
    ASSERT_EQ(crate.broken, 0);
    e2e::StandAt(game, crate.x - 60.0f, crate.z, crate.x, crate.y, crate.z);
    Tap(game, GetParam() / 10 + 1);
    EXPECT_TRUE(game.WaitFor([&] { return e2e::NakState(game, kCrate, crate) && crate.broken == 10; }, 30s));
    EXPECT_EQ(game.Quit(), 0);
}

// Standing before the soldier, wherever he stops, the knife's chop takes hit points off him.
TEST_P(HeroArmsFlow, TheKnifeHurtsTheSoldier)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { 2, 3 }); // the soldier fights on: his brains take the hits
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    game.Send("framerate " + std::to_string(GetParam()));
    float hpBefore = 0, hp = 0;
    EXPECT_TRUE(HurtTheSoldier(game, 60.0f, false, GetParam() / 10 + 1, hpBefore, hp))
        << "hit points " << hpBefore << " -> " << hp;
    EXPECT_EQ(game.Quit(), 0);
}

// The pistol from the level's weapon list (its reserve of 60): a few shots leave the clip half empty, and the reload
// key fills it again from the reserve, which loses as many rounds as the clip took.
TEST_P(HeroArmsFlow, TheReloadKeyRefillsAHalfEmptyClipFromTheReserve)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartQuietLevel(game, GetParam()));
    Weapon pistol;
    ASSERT_TRUE(ReadWeapon(game, pistol, "weapon 1 2"));
    ASSERT_EQ(pistol.tool, 9912);
    // At a wall of room A, away from everyone.
    e2e::StandAt(game, 200.0f, 600.0f, 0.0f, 120.0f, 600.0f);
    // The first press loads the empty clip; then the button is held until it is half empty, and the pistol is let
    // settle (a reload asked for during a shot plays on the legs' layer only). At 144 frames a second of game time
    // on a busy machine a shot's clip takes several seconds of real time: the wait is long.
    game.Send("button 1 1");
    EXPECT_TRUE(game.WaitFor([&] { return ReadWeapon(game, pistol) && pistol.clip > 0 && pistol.clip <= 6; }, 240s))
        << "clip " << pistol.clip;
    game.Send("button 1 0");
    e2e::RunFrames(game, GetParam());
    ASSERT_TRUE(ReadWeapon(game, pistol));
    ASSERT_GT(pistol.clip, 0u);
    ASSERT_LT(pistol.clip, 12u);
    const unsigned total = pistol.clip + pistol.reserve;
    e2e::Press(game, kScanR);
    Weapon reloaded;
    EXPECT_TRUE(game.WaitFor([&] { return ReadWeapon(game, reloaded) && reloaded.clip == 12; }, 120s))
        << "clip " << reloaded.clip << " reserve " << reloaded.reserve;
    EXPECT_EQ(reloaded.clip + reloaded.reserve, total);
    EXPECT_EQ(game.Quit(), 0);
}

// Takes the thrown weapon lying at `at` with the use key (`name` on the belt) and stands in the open room, away from
// the crates, facing east: the hero model of `tool` is in his hands with a load of `load`.
void TakeToThrowIntoTheOpenRoom(GameProcess& game, const float at[3], const char* name, int tool, unsigned load)
{
    e2e::Belt belt;
    ASSERT_TRUE(e2e::TakeWithUseKey(game, 200, 200, at, name, belt)) << belt.weapon;
    Weapon held;
    ASSERT_TRUE(ReadWeapon(game, held));
    ASSERT_EQ(held.tool, tool);
    ASSERT_EQ(held.clip, load);
    e2e::StandAt(game, 200.0f, 600.0f, 700.0f, 200.0f, 600.0f);
}

// How many projectiles of `kind` fly (or lie with a running fuse): 4 thrown grenades, 5 fire bottles.
bool Flying(GameProcess& game, int kind, int& count)
{
    std::string t;
    int kinds[6] = {};
    if (!Ask(game, "projectiles", "test driver: projectiles ", t)
        || std::sscanf(t.c_str(), "%d %d %d %d %d %d", &kinds[0], &kinds[1], &kinds[2], &kinds[3], &kinds[4], &kinds[5])
            != 6)
        return false;
    count = kinds[kind];
    return true;
}

// Hand grenades taken from beside the start (a load of three): each short tap of the attack button throws one
// grenade and takes one from the load.
TEST_P(HeroArmsFlow, OneTapThrowsOneGrenade)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartQuietLevel(game, GetParam()));
    const float grenades[3] = { 280, 25, 160 }; // where they lie
    ASSERT_NO_FATAL_FAILURE(TakeToThrowIntoTheOpenRoom(game, grenades, "grenade", 9960, 3));
    for (unsigned left : { 2u, 1u }) {
        SCOPED_TRACE(left);
        // A tap of some 0.15 s.
        Tap(game, std::lround(0.15 * GetParam()));
        int thrown = -1;
        ASSERT_TRUE(Flying(game, 4, thrown));
        EXPECT_EQ(thrown, int(3 - left));
        Weapon held;
        ASSERT_TRUE(ReadWeapon(game, held));
        EXPECT_EQ(held.clip, left);
    }
    EXPECT_EQ(game.Quit(), 0);
}

// The fire bottle at a low and a high frame rate: its flight and its fuse run on game time.
class FireBottleFlow : public HeroArmsFlow { };

// The two fire bottles lying near the start, taken with the use key: a short tap of the attack button throws one
// bottle into the open room, and where it breaks once its fuse has run, on the floor ahead of the hero, the ground
// burns.
TEST_P(FireBottleFlow, OneTapThrowsOneFireBottleAndTheGroundBurnsWhereItBreaks)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartQuietLevel(game, GetParam()));
    const float bottles[3] = { 240, 25, 120 }; // where they lie
    ASSERT_NO_FATAL_FAILURE(TakeToThrowIntoTheOpenRoom(game, bottles, "molotov", 9941, 2));
    const auto burning = [&game](int& fires, e2e::Point& at) {
        std::string t;
        return Ask(game, "fires", "test driver: fires ", t)
            && std::sscanf(t.c_str(), "%d at %f %f %f", &fires, &at.x, &at.y, &at.z) >= 1;
    };
    int thrown = -1, fires = -1;
    e2e::Point fire;
    ASSERT_TRUE(burning(fires, fire));
    ASSERT_EQ(fires, 0);
    Tap(game, std::lround(0.15 * GetParam()));
    ASSERT_TRUE(Flying(game, 5, thrown));
    EXPECT_EQ(thrown, 1);
    Weapon held;
    ASSERT_TRUE(ReadWeapon(game, held));
    EXPECT_EQ(held.clip, 1u);
    // The fuse runs four seconds of game time; the fire burns for ten.
    ASSERT_TRUE(e2e::RunFrames(game, std::lround(4.5 * GetParam()), 600s));
    EXPECT_TRUE(game.WaitFor([&] { return burning(fires, fire) && fires > 0; }, 60s));
    EXPECT_EQ(fires, 1);
    // Ahead of him, where the bottle came to rest (it may roll on through the doorway into room B).
    EXPECT_GT(fire.x, 250.0f) << "not at his feet";
    EXPECT_LT(fire.x, 2000.0f);
    EXPECT_NEAR(fire.z, 600.0f, 100.0f);
    EXPECT_LT(fire.y, 30.0f) << "on the floor";
    ASSERT_TRUE(Flying(game, 5, thrown));
    EXPECT_EQ(thrown, 0) << "the bottle broke";
    EXPECT_EQ(game.Quit(), 0);
}

// The pistol picked up with the use key comes with the rounds it lay with: a full clip and two more in the reserve,
// on top of the 60 the level's weapon list gave. The dart gun picked up next shoots the soldier: each tap takes a
// dart from its clip of eight, and a dart hurts him.
TEST(HeroArmsPickUpFlow, PickedUpWeaponsComeWithTheirRoundsAndTheDartGunShoots)
{
    if (SkipWithoutLevel())
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { 2, 3 }); // the soldier fights on: his brains take the hits
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    game.Send("framerate 60");
    e2e::Belt belt;
    ASSERT_TRUE(e2e::TakeWithUseKey(game, 200, 200, kPistol, "pistol", belt)) << belt.weapon;
    Weapon pistol;
    ASSERT_TRUE(ReadWeapon(game, pistol));
    EXPECT_EQ(pistol.tool, 9912);
    EXPECT_EQ(pistol.clip, 12u);
    EXPECT_EQ(pistol.reserve, 60u + 24u);

    ASSERT_TRUE(e2e::TakeWithUseKey(game, 200, 200, kDartGun, "dartgun", belt)) << belt.weapon;
    Weapon darts;
    ASSERT_TRUE(ReadWeapon(game, darts));
    EXPECT_EQ(darts.tool, 9945);
    EXPECT_EQ(darts.clip, 8u);
    EXPECT_EQ(darts.reserve, 16u);
    e2e::StandAt(game, 200.0f, 600.0f, 0.0f, 120.0f, 600.0f);
    Tap(game, 2);
    ASSERT_TRUE(ReadWeapon(game, darts));
    EXPECT_EQ(darts.clip, 7u);
    float hpBefore = 0, hp = 0;
    EXPECT_TRUE(HurtTheSoldier(game, 200.0f, true, 2, hpBefore, hp)) << "hit points " << hpBefore << " -> " << hp;
    EXPECT_EQ(game.Quit(), 0);
}

// The share of the pixels in the lower right of the view, below and right of the crosshair where the hero holds his
// weapon (left of the ammunition counter), whose colour differs by more than a tenth in some channel.
float HeldWeaponAreaChange(const std::vector<gfx::Color4>& a, const std::vector<gfx::Color4>& b)
{
    constexpr int kWidth = 640, kHeight = 480;
    if (a.size() != size_t(kWidth * kHeight) || b.size() != a.size())
        return -1.0f;
    int changed = 0, all = 0;
    for (int y = 240; y < 440; ++y)
        for (int x = 320; x < 560; ++x, ++all) {
            const gfx::Color4 &p = a[size_t(y * kWidth + x)], &q = b[size_t(y * kWidth + x)];
            if (std::fabs(p.r - q.r) > 0.1f || std::fabs(p.g - q.g) > 0.1f || std::fabs(p.b - q.b) > 0.1f)
                ++changed;
        }
    return float(changed) / float(all);
}

// Each sample weapon, taken with the use key from where it lies round the start (the knife is in his hands from the
// start), is drawn in the hero's hands: looking at a bare wall, the composed frame's lower right differs from the same
// view with the hero's model left out (the console's "disable_mh").
TEST(HeroArmsViewFlow, EveryHeldWeaponIsSeenInTheHands)
{
    if (SkipWithoutLevel())
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartQuietLevel(game, 30));
    const struct {
        const char* name;
        float at[3];
    } weapons[] = { { "knife", {} }, { "pistol", { 130, 25, 280 } }, { "rifle", { 130, 25, 350 } },
        { "launcher", { 300, 25, 210 } }, { "dartgun", { 110, 25, 215 } }, { "grenade", { 280, 25, 160 } },
        { "molotov", { 240, 25, 120 } } };
    int shot = 0;
    for (const auto& w : weapons) {
        SCOPED_TRACE(w.name);
        e2e::Belt belt;
        if (w.at[0] != 0.0f) {
            ASSERT_TRUE(e2e::TakeWithUseKey(game, 200, 200, w.at, w.name, belt)) << belt.weapon;
        }
        // Room A's west wall, bare and evenly lit, once the weapon has come up into the view.
        e2e::StandAt(game, 200.0f, 600.0f, 0.0f, 150.0f, 600.0f);
        e2e::RunFrames(game, 40);
        std::vector<gfx::Color4> held, without;
        ASSERT_TRUE(e2e::Screenshot(game, shot++, held));
        game.Send("console disable_mh 1");
        e2e::RunFrames(game, 5);
        ASSERT_TRUE(e2e::Screenshot(game, shot++, without));
        game.Send("console disable_mh 0");
        e2e::RunFrames(game, 5);
        EXPECT_GT(HeldWeaponAreaChange(held, without), 0.005f); // the knife, the smallest, changes 1%
    }
    EXPECT_EQ(game.Quit(), 0);
}

std::string FrameRateName(const testing::TestParamInfo<int>& info)
{
    return std::to_string(info.param) + "fps";
}

INSTANTIATE_TEST_SUITE_P(FrameRates, HeroArmsFlow, testing::Values(30, 60, 144), FrameRateName);
INSTANTIATE_TEST_SUITE_P(FrameRates, FireBottleFlow, testing::Values(30, 144), FrameRateName);

} // namespace
