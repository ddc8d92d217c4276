// The real executable on the second sample level: the hero gets into the truck parked in the first room with the
// use key, drives it some metres along the room, brakes, and gets out beside it with the use key; from the seat he
// looks out ahead of the truck; rammed into the room's walls, head-on, in reverse or steered into them at an angle,
// the truck comes to rest on its wheels and drives away.
#include "game_process.h"
#include "test_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Ask;
using e2e::GameProcess;

namespace {

constexpr int kScanReturn = 40; // the use key
constexpr int kScanUp = 82, kScanDown = 81; // forward and backward in the default bindings
constexpr int kScanLeft = 80, kScanRight = 79; // steering
constexpr int kTruck = 0;

// Holds the key down for `frames` frames of game time (a sixtieth of a second each), however slow the frames.
void Press(GameProcess& game, int scan, long frames)
{
    game.Send("key " + std::to_string(scan) + " 1");
    EXPECT_TRUE(e2e::RunFrames(game, frames));
    game.Send("key " + std::to_string(scan) + " 0");
    EXPECT_TRUE(e2e::RunFrames(game, 18));
}

// Where the truck's body is drawn (centimetres).
bool TruckAt(GameProcess& game, float at[3])
{
    std::string t;
    const std::string line = "test driver: nak " + std::to_string(kTruck) + " at ";
    return Ask(game, "nak " + std::to_string(kTruck), line, t)
        && std::sscanf(t.c_str(), "%*f %*f %*f broken %*d motion %*d drawn at %f %f %f", &at[0], &at[1], &at[2]) == 3;
}

bool HeroAt(GameProcess& game, float at[3])
{
    std::string t;
    return Ask(game, "report", "test driver: hero position ", t)
        && std::sscanf(t.c_str(), "%f %f %f", &at[0], &at[1], &at[2]) == 3;
}

// The hero's view angles (yaw, pitch; radians).
bool HeroView(GameProcess& game, float view[2])
{
    std::string t;
    return Ask(game, "report", "test driver: hero position ", t)
        && std::sscanf(t.c_str(), "%*f %*f %*f view %f %f", &view[0], &view[1]) == 2;
}

// How far the truck's up axis leans from the vertical (degrees); 180 when it cannot be read.
float TruckLean(GameProcess& game)
{
    std::string t;
    float up[3] = {};
    const std::string line = "test driver: nak " + std::to_string(kTruck) + " at ";
    if (!Ask(game, "nak " + std::to_string(kTruck), line, t)
        || std::sscanf(
               t.c_str(), "%*f %*f %*f broken %*d motion %*d drawn at %*f %*f %*f up %f %f %f", &up[0], &up[1], &up[2])
            != 3)
        return 180.0f;
    const float length = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    return length > 0.0f ? std::acos(std::clamp(up[1] / length, -1.0f, 1.0f)) * 57.29578f : 180.0f;
}

// Starts the second sample level and seats the hero at the wheel of the parked truck with the use key, from beside
// the truck's middle looking at its side.
void StartSeated(GameProcess& game, float parked[3])
{
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample2.txt] running"));
    ASSERT_TRUE(TruckAt(game, parked));
    float hero[3] = {};
    bool seated = false;
    for (int attempt = 0; attempt < 3 && !seated; ++attempt) {
        e2e::StandAt(game, 250.0f, 420.0f, 250.0f, 170.0f, 250.0f);
        std::this_thread::sleep_for(300ms);
        Press(game, kScanReturn, 18);
        ASSERT_TRUE(HeroAt(game, hero));
        seated = std::fabs(hero[2] - parked[2]) < 60.0f && std::fabs(hero[0] - parked[0]) < 150.0f;
    }
    ASSERT_TRUE(seated) << "the hero stands at " << hero[0] << " " << hero[2];
}

// Mean red, green and blue (0..255) of the screenshot's pixels in the rectangle (fractions of the picture).
std::array<float, 3> MeanColour(const std::vector<gfx::Color4>& pixels, float x0, float y0, float x1, float y1)
{
    constexpr int kW = 640, kH = 480;
    std::array<float, 3> sum {};
    int n = 0;
    for (int y = int(y0 * kH); y < int(y1 * kH); ++y)
        for (int x = int(x0 * kW); x < int(x1 * kW); ++x, ++n) {
            const gfx::Color4& c = pixels[size_t(y) * kW + size_t(x)];
            sum[0] += c.r * 255.0f;
            sum[1] += c.g * 255.0f;
            sum[2] += c.b * 255.0f;
        }
    for (float& c : sum)
        c /= float(std::max(n, 1));
    return sum;
}

} // namespace

TEST(VehicleFlow, TheHeroGetsIntoTheTruckDrivesItAndGetsOut)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample2.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample2.txt" });
    float parked[3] = {}, hero[3] = {};
    ASSERT_NO_FATAL_FAILURE(StartSeated(game, parked));
    EXPECT_NEAR(parked[0], 250.0f, 5.0f);
    EXPECT_NEAR(parked[2], 250.0f, 5.0f);

    // Past the wait after getting in, forward pulls the truck away along +x; backward brakes it to a stop.
    // The game's steps follow the clock, so a slow frame moves it further: the keys are held until it has done
    // what they ask, not for a time.
    float moved[3] = {};
    game.Send("key " + std::to_string(kScanUp) + " 1");
    EXPECT_TRUE(game.WaitFor([&] { return TruckAt(game, moved) && moved[0] - parked[0] > 100.0f; }, 90s));
    game.Send("key " + std::to_string(kScanUp) + " 0");
    game.Send("key " + std::to_string(kScanDown) + " 1");
    float last[3] = {};
    EXPECT_TRUE(game.WaitFor(
        [&] {
            std::copy(moved, moved + 3, last);
            return e2e::RunFrames(game, 6) && TruckAt(game, moved) && std::fabs(moved[0] - last[0]) < 0.5f;
        },
        90s))
        << "the truck did not stop";
    game.Send("key " + std::to_string(kScanDown) + " 0");
    ASSERT_TRUE(e2e::RunFrames(game, 6));
    ASSERT_TRUE(TruckAt(game, moved));
    EXPECT_GT(moved[0] - parked[0], 50.0f) << "the truck did not drive";
    EXPECT_LT(moved[0], 1000.0f - 150.0f) << "the truck went through the room's wall";
    EXPECT_NEAR(moved[2], parked[2], 50.0f);
    ASSERT_TRUE(HeroAt(game, hero));
    EXPECT_NEAR(hero[0], moved[0], 150.0f) << "the hero stayed behind";

    // The use key takes him out: he stands beside the truck, which stays where it stopped.
    Press(game, kScanReturn, 18);
    ASSERT_TRUE(HeroAt(game, hero));
    EXPECT_GT(std::fabs(hero[2] - moved[2]), 150.0f) << "the hero is still in the truck";
    float after[3] = {};
    ASSERT_TRUE(TruckAt(game, after));
    EXPECT_NEAR(after[0], moved[0], 20.0f);
}

TEST(VehicleFlow, FromTheSeatTheDriverLooksOutAheadWithinTheSeatsLimits)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample2.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample2.txt" });
    float parked[3] = {};
    ASSERT_NO_FATAL_FAILURE(StartSeated(game, parked));
    ASSERT_TRUE(e2e::RunFrames(game, 10));

    // He looks along the truck (+x), level, from the eye point its description gives (1 m ahead of the body's
    // middle, 0.5 m above it), below the tops of the walls (300).
    float view[2] = {};
    ASSERT_TRUE(HeroView(game, view));
    EXPECT_NEAR(view[0], 1.5708f, 0.05f);
    EXPECT_NEAR(view[1], 0.0f, 0.05f);
    std::string t;
    float eye[3] = {};
    ASSERT_TRUE(Ask(game, "camera", "test driver: camera at ", t));
    ASSERT_EQ(std::sscanf(t.c_str(), "%f %f %f", &eye[0], &eye[1], &eye[2]), 3);
    float truck[3] = {};
    ASSERT_TRUE(TruckAt(game, truck));
    EXPECT_NEAR(eye[0], truck[0] + 100.0f, 10.0f);
    EXPECT_NEAR(eye[1], truck[1] + 50.0f, 10.0f);
    EXPECT_NEAR(eye[2], truck[2], 10.0f);
    EXPECT_LT(eye[1], 300.0f);

    // What he sees: the wall ahead of the truck across the middle of the picture and below it, the sky only above
    // the wall's top (from over the walls the middle would be sky too, as bright as the top).
    std::vector<gfx::Color4> pixels;
    ASSERT_TRUE(e2e::Screenshot(game, 0, pixels));
    ASSERT_EQ(pixels.size(), 640u * 480u);
    const auto brightness = [&](float x0, float y0, float x1, float y1) {
        const std::array<float, 3> c = MeanColour(pixels, x0, y0, x1, y1);
        return (c[0] + c[1] + c[2]) / 3.0f;
    };
    const float sky = brightness(0.3f, 0.02f, 0.7f, 0.2f), ahead = brightness(0.3f, 0.45f, 0.7f, 0.6f);
    EXPECT_GT(std::fabs(ahead - sky), 60.0f) << "the middle of the view looks like the sky: " << ahead << " " << sky;
    // The mouse turns his view about the truck's heading, no further than the seat's limit (0.93) either way.
    for (int dx : { -30000, 60000 }) {
        game.Send("move " + std::to_string(dx) + " 0");
        ASSERT_TRUE(e2e::RunFrames(game, 4));
        ASSERT_TRUE(HeroView(game, view));
        EXPECT_GT(std::fabs(view[0] - 1.5708f), 0.3f) << "the mouse did not turn the view";
        EXPECT_LT(std::fabs(view[0] - 1.5708f), 0.9325f + 0.01f);
    }
}

TEST(VehicleFlow, RammedIntoTheWallsTheTruckComesToRestOnItsWheelsAndDrivesAway)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample2.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample2.txt" });
    float parked[3] = {};
    ASSERT_NO_FATAL_FAILURE(StartSeated(game, parked));
    // Head-on into the dividing wall at x 1000 and in reverse into the west wall at x 0, the key held all the way
    // from a standstill (up to 9 m/s at the wall) and a second longer, then a second of the other key; at two frame
    // rates.
    for (int fps : { 60, 30 }) {
        SCOPED_TRACE(std::to_string(fps) + " frames a second");
        game.Send("framerate " + std::to_string(fps));
        ASSERT_TRUE(e2e::RunFrames(game, fps * 2)); // past the wait after getting in
        for (int direction : { 1, -1 }) {
            SCOPED_TRACE(direction > 0 ? "head-on" : "in reverse");
            const int into = direction > 0 ? kScanUp : kScanDown, away = direction > 0 ? kScanDown : kScanUp;
            float at[3] = {}, last[3] = {};
            ASSERT_TRUE(TruckAt(game, at));
            game.Send("key " + std::to_string(into) + " 1");
            EXPECT_TRUE(game.WaitFor(
                [&] {
                    std::copy(at, at + 3, last);
                    return e2e::RunFrames(game, fps / 10) && TruckAt(game, at)
                        && (direction > 0 ? at[0] > 700.0f : at[0] < 300.0f) && std::fabs(at[0] - last[0]) < 1.0f;
                },
                120s))
                << "the truck did not reach the wall";
            ASSERT_TRUE(e2e::RunFrames(game, fps));
            game.Send("key " + std::to_string(into) + " 0");
            ASSERT_TRUE(e2e::RunFrames(game, fps * 2));
            EXPECT_LT(TruckLean(game), 6.0f) << "the truck does not stand on its wheels";
            float stopped[3] = {};
            ASSERT_TRUE(TruckAt(game, stopped));
            EXPECT_NEAR(stopped[1], parked[1], 10.0f);
            game.Send("key " + std::to_string(away) + " 1");
            ASSERT_TRUE(e2e::RunFrames(game, fps));
            game.Send("key " + std::to_string(away) + " 0");
            ASSERT_TRUE(e2e::RunFrames(game, fps / 2));
            ASSERT_TRUE(TruckAt(game, at));
            EXPECT_GT((at[0] - stopped[0]) * float(-direction), 100.0f) << "the truck was not driven away";
            EXPECT_LT(TruckLean(game), 6.0f);
        }
    }
}

class SteeredVehicleFlow : public testing::TestWithParam<int> { };

TEST_P(SteeredVehicleFlow, IntoTheWallsAtAnAngleTheTruckComesToRestOnItsWheelsAndDrivesAway)
{
    const int fps = GetParam();
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample2.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample2.txt" });
    float parked[3] = {};
    ASSERT_NO_FATAL_FAILURE(StartSeated(game, parked));
    ASSERT_TRUE(e2e::RunFrames(game, 120)); // past the wait after getting in
    // Steered into the walls: backward until the truck stops at a wall, then forward with the wheel turned to one
    // side all the way until, some metres on, it stops at the wall it meets at an angle (up to 10 m/s), then a
    // second of backward. The doorway to the second yard (x 1000, z 400..600) is narrower than the truck is long: a
    // truck steered into its mouth jams between its jambs, which is no wall met at an angle, so such a run is driven
    // again from where it backed out (the slower the machine, the longer the keys stay held, and the runs end in
    // other places). At the given frame rate.
    game.Send("framerate " + std::to_string(fps));
    for (int steer : { kScanLeft, kScanRight }) {
        SCOPED_TRACE(std::to_string(fps) + " frames a second, steered " + (steer == kScanLeft ? "left" : "right"));
        const auto holdUntilStopped = [&](std::initializer_list<int> keys, float atLeast) {
            float at[3] = {}, last[3] = {}, start[3] = {};
            if (!TruckAt(game, start))
                return false;
            std::copy(start, start + 3, at);
            for (int key : keys)
                game.Send("key " + std::to_string(key) + " 1");
            const bool stopped = game.WaitFor(
                [&] {
                    std::copy(at, at + 3, last);
                    return e2e::RunFrames(game, fps / 10) && TruckAt(game, at)
                        && std::hypot(at[0] - start[0], at[2] - start[2]) >= atLeast
                        && std::hypot(at[0] - last[0], at[2] - last[2]) < 1.0f;
                },
                120s);
            const bool held = e2e::RunFrames(game, fps);
            for (int key : keys)
                game.Send("key " + std::to_string(key) + " 0");
            return stopped && held && e2e::RunFrames(game, fps * 2);
        };
        const auto inDoorway = [](const float at[3]) { return at[0] > 800.0f && at[2] > 300.0f && at[2] < 700.0f; };
        float stopped[3] = {}, at[3] = {};
        for (int run = 0; run < 4; ++run) {
            ASSERT_TRUE(holdUntilStopped({ kScanDown }, 0.0f)) << "the truck did not back up to a wall";
            ASSERT_TRUE(holdUntilStopped({ kScanUp, steer }, 100.0f)) << "the truck did not reach a wall";
            ASSERT_TRUE(TruckAt(game, stopped));
            if (!inDoorway(stopped))
                break;
        }
        ASSERT_FALSE(inDoorway(stopped)) << "every run ended in the doorway";
        EXPECT_LT(TruckLean(game), 6.0f) << "the truck does not stand on its wheels";
        EXPECT_NEAR(stopped[1], parked[1], 10.0f);
        game.Send("key " + std::to_string(kScanDown) + " 1");
        ASSERT_TRUE(e2e::RunFrames(game, fps));
        game.Send("key " + std::to_string(kScanDown) + " 0");
        ASSERT_TRUE(e2e::RunFrames(game, fps * 2)); // it rolls out and settles
        ASSERT_TRUE(TruckAt(game, at));
        EXPECT_GT(std::hypot(at[0] - stopped[0], at[2] - stopped[2]), 100.0f) << "the truck was not driven away";
        EXPECT_LT(TruckLean(game), 6.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(FrameRates, SteeredVehicleFlow, testing::Values(60, 30),
    [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "fps"; });
