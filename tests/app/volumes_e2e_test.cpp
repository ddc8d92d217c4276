// The real executable on the sample level (its volumes: tools/scene_writer): the hero climbs the ladder of room B
// up and down, at two frame rates; walks into room A's water tank, where the view turns to the water's blue fog;
// and uses the switch on room A's far wall, which spends its trigger's one activation.
#include "game_process.h"
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::CountLines;
using e2e::GameProcess;

namespace {

constexpr int kScanUp = 82; // action 0, forward
constexpr int kScanReturn = e2e::kScanReturn; // action 8, use
constexpr int kSwitchTrigger = 5; // the switch's trigger in the sample scene (after the scripted two)

struct Report {
    float x = 0, y = 0, z = 0, yaw = 0, pitch = 0;
};

// The driver's answers, counted as the game writes them.
class Probe {
public:
    explicit Probe(GameProcess& game)
        : m_game(game)
    { }

    // The text after `line` in the newest log line that starts so, once `verb` has been answered.
    bool Ask(const std::string& verb, const std::string& line, size_t& count, std::string& text)
    {
        m_game.Send(verb);
        ++count;
        if (!m_game.WaitFor([&] { return CountLines(m_game.HtmlLog(), line) >= count; }, 30s))
            return false;
        const std::string log = m_game.HtmlLog();
        text = log.substr(log.rfind(line) + line.size());
        return true;
    }
    bool Hero(Report& r)
    {
        std::string t;
        return Ask("report", "test driver: hero position ", m_reports, t)
            && std::sscanf(t.c_str(), "%f %f %f view %f %f", &r.x, &r.y, &r.z, &r.yaw, &r.pitch) == 5;
    }
    bool Trigger(int n, int& active, int& activations)
    {
        std::string t;
        const std::string line = "test driver: trigger " + std::to_string(n) + " ";
        return Ask("trigger " + std::to_string(n), line, m_triggers, t)
            && std::sscanf(t.c_str(), "active %d activations %d", &active, &activations) == 2;
    }
    // Places the hero and waits for the driver's answer.
    void Place(int x, int z)
    {
        char placed[80];
        std::snprintf(placed, sizeof placed, "test driver: hero at %d.0 0.0 %d.0", x, z);
        const size_t before = CountLines(m_game.HtmlLog(), placed);
        m_game.Send("hero " + std::to_string(x) + " 0 " + std::to_string(z));
        ASSERT_TRUE(m_game.WaitFor([&] { return CountLines(m_game.HtmlLog(), placed) > before; }, 30s));
        std::this_thread::sleep_for(1s); // the hero settles on the floor
    }
    // Turns the view by mouse counts and waits until the report shows the pitch reached.
    template <class Reached> bool Turn(int dx, int dy, Reached reached)
    {
        m_game.Send("move " + std::to_string(dx) + " " + std::to_string(dy));
        Report r;
        for (int n = 0; n < 100; ++n) {
            if (!Hero(r))
                return false;
            if (reached(r))
                return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
    // Holds a key until the report shows `done` (or the time is up); the last report is left in r.
    template <class Done> void HoldUntil(int scan, Report& r, Done done, std::chrono::seconds limit = 40s)
    {
        m_game.Send("key " + std::to_string(scan) + " 1");
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Hero(r) && !done(r) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(200ms);
        m_game.Send("key " + std::to_string(scan) + " 0");
        std::this_thread::sleep_for(500ms);
    }
    bool Screenshot(std::vector<gfx::Color4>& pixels) { return e2e::Screenshot(m_game, m_shots++, pixels); }

private:
    GameProcess& m_game;
    size_t m_reports = 0, m_triggers = 0;
    int m_shots = 0;
};

// The share of the picture whose blue stands clearly above its red and green, as the water's fog
// (0x1060A0) colours it.
float BlueShare(const std::vector<gfx::Color4>& pixels)
{
    size_t blue = 0;
    for (const gfx::Color4& c : pixels)
        if (c.b > c.r + 0.15f && c.b > c.g + 0.05f)
            ++blue;
    return pixels.empty() ? 0.0f : float(blue) / float(pixels.size());
}

// One game frame of the driver's trace: game time and the hero's height.
struct TracePoint {
    float time = 0, y = 0;
};

std::vector<TracePoint> ReadTrace(const std::string& log, size_t from)
{
    const std::string line = "test driver: trace ";
    std::vector<TracePoint> trace;
    for (size_t at = log.find(line, from); at != std::string::npos; at = log.find(line, at + 1)) {
        TracePoint p;
        float units[2], x = 0, z = 0;
        if (std::sscanf(log.c_str() + at + line.size(), "%f units %f %f hero %f %f %f", &p.time, &units[0], &units[1],
                &x, &p.y, &z)
            == 6)
            trace.push_back(p);
    }
    return trace;
}

// The game time the hero took to climb from height a to height b in the trace; negative when he did not.
float ClimbTime(const std::vector<TracePoint>& trace, float a, float b)
{
    float start = -1.0f;
    for (const TracePoint& p : trace) {
        if (start < 0.0f && p.y >= a)
            start = p.time;
        if (start >= 0.0f && p.y >= b)
            return p.time - start;
    }
    return -1.0f;
}

} // namespace

TEST(VolumesFlow, LadderWaterAndSwitchOfTheSampleLevel)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    Probe probe(game);
    Report r;

    // The ladder (x 1340..1400, z 520..600, up to 300) against room B's back wall: looking up, the forward key
    // climbs; looking down it climbs down again. The climb takes the same game time at 30 and 60 frames a second.
    float climbTimes[2] = {};
    const int rates[2] = { 30, 60 };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(rates[i]);
        game.Send("framerate " + std::to_string(rates[i]));
        ASSERT_NO_FATAL_FAILURE(probe.Place(1370, 560));
        // Placing the hero levels his view; he looks up again.
        ASSERT_TRUE(probe.Turn(0, -200, [](const Report& h) { return h.pitch < -0.6f; })) << "the view looks up";
        ASSERT_TRUE(probe.Hero(r));
        const float floor = r.y;
        const size_t traceFrom = game.HtmlLog().size();
        game.Send("trace 100000");
        probe.HoldUntil(kScanUp, r, [&](const Report& h) { return h.y > floor + 105.0f; });
        game.Send("trace 0");
        EXPECT_GT(r.y, floor + 105.0f) << "the hero climbed the ladder (his head meets the ceiling at about 110)";
        EXPECT_GT(r.x, 1340.0f - 30.0f) << "along the ladder";
        climbTimes[i] = ClimbTime(ReadTrace(game.HtmlLog(), traceFrom), floor + 20.0f, floor + 100.0f);
        EXPECT_GT(climbTimes[i], 0.0f);
    }
    EXPECT_NEAR(climbTimes[0], climbTimes[1], 0.25f * climbTimes[1]) << "the same climb in game time";
    game.Send("framerate 0");
    const float top = r.y;
    ASSERT_TRUE(probe.Turn(0, 400, [](const Report& h) { return h.pitch > 0.6f; })) << "the view looks down";
    probe.HoldUntil(kScanUp, r, [&](const Report& h) { return h.y < top - 60.0f; });
    EXPECT_LT(r.y, top - 60.0f) << "looking down the forward key climbs down";
    ASSERT_TRUE(probe.Turn(0, -200, [](const Report& h) { return std::fabs(h.pitch) < 0.2f; })) << "level view";

    // The switch on room A's far wall (x 380..420, 120..200 high, z 780..800). Out of reach the use key does
    // nothing; in front of it, looking at it, one press spends the one activation of its trigger.
    int active = 0, activations = 0;
    ASSERT_TRUE(probe.Trigger(kSwitchTrigger, active, activations));
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(active, 0);
    ASSERT_NO_FATAL_FAILURE(probe.Place(400, 600));
    probe.HoldUntil(kScanReturn, r, [](const Report&) { return true; });
    ASSERT_TRUE(probe.Trigger(kSwitchTrigger, active, activations));
    EXPECT_EQ(activations, 1) << "the switch is out of reach";
    ASSERT_NO_FATAL_FAILURE(probe.Place(400, 720));
    probe.HoldUntil(kScanReturn, r, [](const Report&) { return true; });
    ASSERT_TRUE(probe.Trigger(kSwitchTrigger, active, activations));
    EXPECT_EQ(activations, 0) << "the switch was used";
    probe.HoldUntil(kScanReturn, r, [](const Report&) { return true; });
    ASSERT_TRUE(probe.Trigger(kSwitchTrigger, active, activations));
    EXPECT_EQ(activations, 0) << "a spent switch stays spent";

    // The water tank (x 610..790, z 10..140, up to 250) is deeper than the hero is tall. From beside it, turned
    // to face it (+x), the forward key walks him in through the doorway of its west wall (z 25..125). Turned round, he
    // looks back across the room: his eye is under the surface and the view is the water's blue fog. Walking out, the
    // room is seen as before.
    ASSERT_NO_FATAL_FAILURE(probe.Place(540, 75));
    ASSERT_TRUE(probe.Turn(314, 0, [](const Report& h) { return std::sin(h.yaw) > 0.99f; }))
        << "the view looks along +x";
    probe.HoldUntil(kScanUp, r, [](const Report& h) { return h.x > 690.0f; });
    EXPECT_GT(r.x, 690.0f) << "the hero walked into the water";
    ASSERT_TRUE(probe.Turn(628, 0, [](const Report& h) { return std::sin(h.yaw) < -0.99f; }))
        << "the view looks along -x";
    std::vector<gfx::Color4> wet, dry;
    float wetShare = 0.0f;
    for (int n = 0; n < 20 && wetShare < 0.5f; ++n) {
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(probe.Screenshot(wet));
        wetShare = BlueShare(wet);
    }
    EXPECT_GT(wetShare, 0.5f) << "under water the view is the water's blue fog";
    probe.HoldUntil(kScanUp, r, [](const Report& h) { return h.x < 560.0f; });
    EXPECT_LT(r.x, 560.0f) << "the hero walked out of the water";
    ASSERT_TRUE(probe.Screenshot(dry));
    EXPECT_LT(BlueShare(dry), 0.2f) << "out of the water the level's own view is back";
    EXPECT_EQ(game.Quit(), 0);
}

// A player who comes to the ladder from room B: walking up to it, he passes the help line that says how it is
// climbed; turned to it and looking up, the forward key carries him into the ladder and up along it.
TEST(VolumesFlow, WalkingIntoTheLadderLookingUpClimbsIt)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    Probe probe(game);
    Report r;
    constexpr int kLadderHint = 12;
    int active = 0, activations = 0;
    ASSERT_TRUE(probe.Trigger(kLadderHint, active, activations));
    EXPECT_EQ(activations, 1);
    ASSERT_NO_FATAL_FAILURE(probe.Place(1200, 560));
    // Turned from +z to +x, he walks up to the ladder: the help line comes on the way.
    ASSERT_TRUE(probe.Turn(314, 0, [](const Report& h) { return std::sin(h.yaw) > 0.99f; })) << "facing the ladder";
    probe.HoldUntil(kScanUp, r, [](const Report& h) { return h.x > 1300.0f; });
    ASSERT_TRUE(probe.Trigger(kLadderHint, active, activations));
    EXPECT_EQ(activations, 0) << "no help line in front of the ladder";
    const float floor = r.y;
    ASSERT_TRUE(probe.Turn(0, -200, [](const Report& h) { return h.pitch < -0.6f; })) << "the view looks up";
    probe.HoldUntil(kScanUp, r, [&](const Report& h) { return h.y > floor + 100.0f; });
    EXPECT_GT(r.y, floor + 100.0f) << "walking into the ladder looking up did not climb it";
    EXPECT_GT(r.x, 1310.0f) << "in the ladder";
    EXPECT_EQ(game.Quit(), 0);
}

// The damage zone in room B's corner (x 1320..1400, z 200..300) takes 5 hit points a second, as its level author
// set it, from a hero who walks in and stays, at 30 and at 60 frames a second.
TEST(VolumesFlow, TheDamageZoneHurtsAsItsLevelSetsIt)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game, e2e::Hero::Mortal));
    Probe probe(game);
    Report r;
    const auto hp = [&] {
        std::string t;
        float value = -1;
        if (e2e::Ask(game, "belt", "test driver: belt ", t) && t.find(" hp ") != std::string::npos)
            std::sscanf(t.c_str() + t.find(" hp "), " hp %f", &value);
        return value;
    };
    for (int rate : { 30, 60 }) {
        SCOPED_TRACE(rate);
        game.Send("console set_health 100");
        ASSERT_TRUE(game.WaitForLogText("test driver: console [set_health 100] entered", 30s));
        game.Send("framerate " + std::to_string(rate));
        // North of the zone, clear of the exit's box (x 1250..1350, z 350..450) and a body's width from the wall,
        // turned from +z to -z.
        ASSERT_NO_FATAL_FAILURE(probe.Place(1358, 330));
        ASSERT_TRUE(probe.Hero(r));
        if (std::cos(r.yaw) > -0.99f) // the second time round he still faces -z
            ASSERT_TRUE(probe.Turn(628, 0, [](const Report& h) { return std::cos(h.yaw) < -0.99f; })) << "facing -z";
        const float outside = hp();
        probe.HoldUntil(kScanUp, r, [](const Report& h) { return h.z < 270.0f; });
        ASSERT_LT(r.z, 300.0f) << "the hero did not walk into the zone; hit points " << outside << " then " << hp();
        const float before = hp();
        ASSERT_TRUE(e2e::RunFrames(game, 8L * rate, 240s)); // eight seconds of play
        const float after = hp();
        EXPECT_NEAR(before - after, 40.0f, 10.0f) << "from " << before << " to " << after;
        // Each hit shows where it came from along the screen's edges: a red glow, which leaves the wall he
        // faces in view (the top strip is as bright as the middle, between the side glows).
        std::vector<gfx::Color4> hit;
        ASSERT_TRUE(probe.Screenshot(hit));
        const auto strip = [&](int y0, int y1, float& red, float& green) {
            red = green = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = 200; x < 440; ++x) {
                    red += hit[size_t(y * 640 + x)].r;
                    green += hit[size_t(y * 640 + x)].g;
                }
            red /= float((y1 - y0) * 240);
            green /= float((y1 - y0) * 240);
        };
        float topRed = 0, topGreen = 0, midRed = 0, midGreen = 0;
        strip(10, 60, topRed, topGreen);
        strip(300, 350, midRed, midGreen);
        EXPECT_GT(topRed, 0.85f * midRed) << "the top of the view goes dark when the hero is hit";
        EXPECT_GT(topRed, topGreen) << "the glow is red";
        ASSERT_NO_FATAL_FAILURE(probe.Place(1358, 330)); // out of the zone again
    }
    game.Send("framerate 0");
    EXPECT_EQ(game.Quit(), 0);
}
