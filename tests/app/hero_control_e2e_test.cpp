// The real executable offscreen on the sample level: the mouse turns the hero and the forward key walks
// it, and what the screen shows changes with both.
#include "game_process.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::CountLines;
using e2e::GameProcess;
using e2e::Screenshot;

namespace {

constexpr int kScanUp = 82; // the up arrow: action 0, forward, in the default bindings

struct HeroReport {
    float x = 0, y = 0, z = 0, yaw = 0, pitch = 0;
};

// Sends a driver verb and returns the text after `line` in the n-th log line that starts so (counted from 1), or
// null when it did not come in time.
const char* NthDriverLine(GameProcess& game, const char* verb, const std::string& line, size_t n, std::string& log)
{
    game.Send(verb);
    if (!game.WaitFor([&] { return CountLines(game.HtmlLog(), line) >= n; }, 30s))
        return nullptr;
    log = game.HtmlLog();
    size_t at = std::string::npos;
    for (size_t i = 0, from = 0; i < n; ++i, from = at + 1)
        at = log.find(line, from);
    return log.c_str() + at + line.size();
}

// Asks for the n-th report (counted from 1) and reads it from the log.
bool Report(GameProcess& game, size_t n, HeroReport& out)
{
    std::string log;
    const char* text = NthDriverLine(game, "report", "test driver: hero position ", n, log);
    return text && std::sscanf(text, "%f %f %f view %f %f", &out.x, &out.y, &out.z, &out.yaw, &out.pitch) == 5;
}

// Asks for reports (the next after report n, which n then counts) until one shows what `seen` waits for or
// the time is up: frames come slowly on a busy machine, so one fixed pause could read the hero before the
// input reached it. False only when no report came; a report that never showed the change is left in out.
template <class Seen>
bool ReportWhen(GameProcess& game, size_t& n, HeroReport& out, Seen seen, std::chrono::seconds limit = 60s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (!Report(game, ++n, out))
            return false;
        if (seen(out) || std::chrono::steady_clock::now() >= end)
            return true;
        std::this_thread::sleep_for(200ms);
    }
}

// Asks for the n-th camera line (counted from 1) and reads the heading of its view: the angle of the look-at
// point about the eye, from +z toward +x, as the view yaw counts it.
bool CameraHeading(GameProcess& game, size_t n, float& heading)
{
    std::string log;
    const char* text = NthDriverLine(game, "camera", "test driver: camera at ", n, log);
    float eye[3] = {}, look[3] = {};
    if (!text
        || std::sscanf(text, "%f %f %f looking at %f %f %f", &eye[0], &eye[1], &eye[2], &look[0], &look[1], &look[2])
            != 6)
        return false;
    heading = std::atan2(look[0] - eye[0], look[2] - eye[2]);
    return true;
}

// The share of pixels whose colour differs by more than a small step in any channel.
float ChangedShare(const std::vector<gfx::Color4>& a, const std::vector<gfx::Color4>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0f;
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i].r - b[i].r) > 0.02f || std::fabs(a[i].g - b[i].g) > 0.02f
            || std::fabs(a[i].b - b[i].b) > 0.02f)
            ++changed;
    return float(changed) / float(a.size());
}

// Loads the sample level and waits for its first frames.
void StartSampleLevelAndSettle(GameProcess& game)
{
    ASSERT_NO_FATAL_FAILURE(StartSampleLevel(game));
    std::this_thread::sleep_for(1s);
}

} // namespace

TEST(HeroControlFlow, MouseTurnsTheHeroView)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSampleLevelAndSettle(game));
    HeroReport start, right, down;
    size_t reports = 1;
    ASSERT_TRUE(Report(game, reports, start));
    game.Send("move 60 0");
    ASSERT_TRUE(ReportWhen(game, reports, right, [&](const HeroReport& r) { return r.yaw > start.yaw + 0.1f; }));
    EXPECT_GT(right.yaw, start.yaw + 0.1f) << "the mouse turns the view to the right";
    EXPECT_FLOAT_EQ(right.pitch, start.pitch);
    EXPECT_NEAR(right.x, start.x, 1.0f) << "turning alone does not move the hero";
    EXPECT_NEAR(right.z, start.z, 1.0f);
    // Far down: the pitch stops at its limit, that of the hero's controller (the sample hero views from its
    // head bone).
    game.Send("move 0 5000");
    ASSERT_TRUE(ReportWhen(game, reports, down, [](const HeroReport& r) { return r.pitch >= 1.0f; }));
    EXPECT_FLOAT_EQ(down.pitch, 1.0f);
    EXPECT_FLOAT_EQ(down.yaw, right.yaw);

    // On to the right in steps of about one radian (the default sensitivity takes 0.005 a count), more than
    // half way round: nothing holds the turn back, and the camera turns along (its heading, taken step by step
    // across the half turn, adds up to the view yaw's turn; the pitch of 1 leaves the heading readable).
    const auto wrapped = [](float a) { return a > 3.1415927f ? a - 6.2831853f : a < -3.1415927f ? a + 6.2831853f : a; };
    size_t cameras = 0;
    float heading = 0, cameraTurn = 0, yawTurn = 0;
    ASSERT_TRUE(CameraHeading(game, ++cameras, heading));
    HeroReport last = down;
    for (int step = 0; step < 4; ++step) {
        game.Send("move 200 0");
        HeroReport now;
        ASSERT_TRUE(ReportWhen(game, reports, now, [&](const HeroReport& r) { return r.yaw != last.yaw; }));
        std::this_thread::sleep_for(300ms); // a frame builds the view from the turned hero
        float next = 0;
        ASSERT_TRUE(CameraHeading(game, ++cameras, next));
        const float d = wrapped(next - heading);
        EXPECT_GT(d, 0.5f) << "each step turns the camera to the right";
        cameraTurn += d;
        yawTurn += wrapped(now.yaw - last.yaw);
        heading = next;
        last = now;
    }
    EXPECT_GT(yawTurn, 3.1415927f) << "the mouse turned the hero by more than 180 degrees";
    EXPECT_NEAR(cameraTurn, yawTurn, 0.05f) << "and the camera with it";
    EXPECT_EQ(game.Quit(), 0);
}

namespace {

constexpr int kScanRightCtrl = 228; // action 4, crouch, in the default bindings

// Reports, eye heights and screenshots of one running game, counted as the game numbers them.
class HeroProbe {
public:
    explicit HeroProbe(GameProcess& game)
        : m_game(game)
    { }

    bool Report(HeroReport& out) { return ::Report(m_game, ++m_reports, out); }
    bool Screenshot(std::vector<gfx::Color4>& pixels) { return ::Screenshot(m_game, m_shots++, pixels); }

    // Screenshots a second apart until two in a row show the same: the lights have faded in and the
    // shadows are drawn (the first frames come late on a busy machine).
    bool SteadyScreenshot(std::vector<gfx::Color4>& pixels)
    {
        std::vector<gfx::Color4> last;
        for (int n = 0; n < 10; ++n) {
            if (n > 0)
                std::this_thread::sleep_for(1s);
            if (!Screenshot(pixels))
                return false;
            if (n > 0 && ChangedShare(last, pixels) < 0.002f)
                return true;
            last = pixels;
        }
        return true;
    }

    // Holds the key for the time, releases it and lets the hero's glide end.
    void HoldKey(int scan, std::chrono::milliseconds held)
    {
        m_game.Send("key " + std::to_string(scan) + " 1");
        std::this_thread::sleep_for(held);
        m_game.Send("key " + std::to_string(scan) + " 0");
        std::this_thread::sleep_for(800ms);
    }

    // The eye's height as the camera reports it.
    bool EyeHeight(float& y)
    {
        const std::string line = "test driver: camera at ";
        m_game.Send("camera");
        ++m_cameras;
        if (!m_game.WaitFor([&] { return CountLines(m_game.HtmlLog(), line) >= m_cameras; }, 30s))
            return false;
        const std::string log = m_game.HtmlLog();
        float x = 0, z = 0;
        return std::sscanf(log.c_str() + log.rfind(line) + line.size(), "%f %f %f", &x, &y, &z) == 3;
    }

private:
    GameProcess& m_game;
    size_t m_reports = 0, m_cameras = 0;
    int m_shots = 0;
};

// The walk from `from` to `to` goes along the view yaw and covers at least `minimum`.
void ExpectWalkedAlong(const HeroReport& from, const HeroReport& to, float minimum)
{
    const float dx = to.x - from.x, dz = to.z - from.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    EXPECT_GT(distance, minimum) << "the hero walked";
    if (distance > 0.0f) {
        EXPECT_NEAR(dx / distance, std::sin(from.yaw), 0.1f) << "along the view";
        EXPECT_NEAR(dz / distance, std::cos(from.yaw), 0.1f);
    }
    EXPECT_NEAR(to.y, from.y, 2.0f) << "on the floor";
}

} // namespace

// Room A of the sample level is 800 x 800; the hero is placed at (200, 0, 200) looking along +z (his start lies
// behind the pillar); the pillar stands at x 260..340, z 260..340, so the walk turns left of it.
TEST(HeroControlFlow, TurningAndWalkingMoveTheHeroAndTheScreen)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSampleLevelAndSettle(game));
    e2e::StandAt(game, 200.0f, 200.0f, 200.0f, 160.0f, 600.0f);
    HeroProbe probe(game);
    HeroReport start, turned, walked, stopped;
    std::vector<gfx::Color4> before, afterTurn, afterWalk;
    ASSERT_TRUE(probe.SteadyScreenshot(before));
    ASSERT_TRUE(probe.Report(start));

    // To the left: the view yaw falls.
    game.Send("move -60 0");
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(probe.Report(turned));
    EXPECT_LT(turned.yaw, start.yaw - 0.1f) << "the mouse turns the view to the left";
    EXPECT_NEAR(turned.x, start.x, 1.0f) << "turning alone does not move the hero";
    EXPECT_NEAR(turned.z, start.z, 1.0f);
    ASSERT_TRUE(probe.Screenshot(afterTurn));
    EXPECT_GT(ChangedShare(before, afterTurn), 0.05f) << "the view turned";

    // Forward along the view: at most 0.6 s of game time at 4 m/s and the glide, short of every wall.
    probe.HoldKey(kScanUp, 600ms);
    ASSERT_TRUE(probe.Report(walked));
    ExpectWalkedAlong(turned, walked, 20.0f);
    ASSERT_TRUE(probe.Screenshot(afterWalk));
    EXPECT_GT(ChangedShare(afterTurn, afterWalk), 0.01f) << "the view moved with the hero";

    // On toward the wall at z = 800 until the hero stops: the capsule stays in front of it.
    game.Send("key " + std::to_string(kScanUp) + " 1");
    HeroReport last = walked;
    for (int n = 0; n < 30; ++n) {
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(probe.Report(stopped));
        if (stopped.z > 600.0f && std::fabs(stopped.z - last.z) < 0.5f)
            break;
        last = stopped;
    }
    game.Send("key " + std::to_string(kScanUp) + " 0");
    EXPECT_GT(stopped.z, 700.0f) << "the hero reached the wall";
    EXPECT_LT(stopped.z, 800.0f - 30.0f) << "and did not pass into it";
    EXPECT_EQ(game.Quit(), 0);
}

// The jump is checked in process (tests/persons): the shipped settings leave its action unbound.
TEST(HeroControlFlow, CrouchKeyLowersTheEyeAndReleasingItRaisesItAgain)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSampleLevelAndSettle(game));
    HeroProbe probe(game);
    float standing = 0, crouched = 0, risen = 0;
    ASSERT_TRUE(probe.EyeHeight(standing));

    // persons/mhero.xml: the capsule shrinks from 0.9 to 0.3 metres in 0.4 s of game time, which slow frames
    // stretch: the eye is read until it stops moving.
    auto settledEye = [&](float& y, bool lowered) {
        float last = -1e9f;
        for (int n = 0; n < 30; ++n) {
            std::this_thread::sleep_for(500ms);
            if (!probe.EyeHeight(y))
                return false;
            if (std::fabs(y - last) < 0.5f && (y < standing - 0.5f) == lowered)
                return true;
            last = y;
        }
        return true;
    };
    game.Send("key " + std::to_string(kScanRightCtrl) + " 1");
    ASSERT_TRUE(settledEye(crouched, true));
    game.Send("key " + std::to_string(kScanRightCtrl) + " 0");
    ASSERT_TRUE(settledEye(risen, false));
    EXPECT_NEAR(crouched, standing - 60.0f, 2.0f) << "crouching lowers the eye";
    EXPECT_NEAR(risen, standing, 2.0f) << "standing up raises it again";
    EXPECT_EQ(game.Quit(), 0);
}

// The player's way in: the main menu, "New game", "Start", the first level, and the keys walk the hero.
TEST(HeroControlFlow, NewGameFromTheMenuThenTheKeysWalkTheHero)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game;
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("App_OneTimeSceneInit Ok"));
    // The menu is up once its golden logo (about (145, 420) on the 640 x 480 screen) shows.
    HeroProbe probe(game);
    std::vector<gfx::Color4> pixels;
    bool menu = false;
    for (int n = 0; n < 10 && !menu; ++n) {
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(probe.Screenshot(pixels));
        const gfx::Color4 logo = pixels[size_t(420) * 640 + 145];
        menu = logo.r > 0.05f && logo.r > 2.0f * logo.b;
    }
    ASSERT_TRUE(menu) << "the main menu shows";
    game.Click(704 * 640 / 1024, 260 * 480 / 768); // "New game"
    game.Click(704 * 640 / 1024, 568 * 480 / 768); // "Start"
    ASSERT_TRUE(game.WaitForLogText("new game: first level [levels/sample/sample.txt]", 30s));
    ASSERT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample.txt] running"));
    std::this_thread::sleep_for(1s);

    HeroReport start, walked;
    ASSERT_TRUE(probe.Report(start));
    probe.HoldKey(kScanUp, 600ms);
    ASSERT_TRUE(probe.Report(walked));
    ExpectWalkedAlong(start, walked, 20.0f);
    EXPECT_EQ(game.Quit(), 0);
}
