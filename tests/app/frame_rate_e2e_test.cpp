// The real executable on the sample level with its frame clock forced to 30, 60 and 144 frames a second: the
// soldier's patrol, the hero's crouch and the head bob keep the same pace in game time at every rate.
#include "game_process.h"
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::CountLines;
using e2e::GameProcess;

namespace {

constexpr int kScanUp = 82; // action 0, forward, in the default bindings
constexpr int kScanRightCtrl = 228; // action 4, crouch
constexpr float kTracedSeconds = 6.0f;
const std::string kTrace = "test driver: trace ";

struct Point {
    float x = 0, y = 0, z = 0;
};

// One game frame as the driver's trace writes it.
struct TraceLine {
    float time = 0, frameUnits = 0, animUnits = 0;
    Point hero;
    float eye = 0, crouch = 0, bobPhase = 0, bobAmount = 0;
    std::map<int, Point> persons;
};

std::vector<TraceLine> ReadTrace(const std::string& log)
{
    std::vector<TraceLine> trace;
    for (size_t at = log.find(kTrace); at != std::string::npos; at = log.find(kTrace, at + 1)) {
        const char* text = log.c_str() + at + kTrace.size();
        TraceLine l;
        int used = 0;
        if (std::sscanf(text, "%f units %f %f hero %f %f %f eye %f crouch %f bob %f %f%n", &l.time, &l.frameUnits,
                &l.animUnits, &l.hero.x, &l.hero.y, &l.hero.z, &l.eye, &l.crouch, &l.bobPhase, &l.bobAmount, &used)
            != 10)
            continue;
        text += used;
        int index = 0;
        Point p;
        while (std::sscanf(text, " person %d %f %f %f%n", &index, &p.x, &p.y, &p.z, &used) == 4) {
            l.persons[index] = p;
            text += used;
        }
        trace.push_back(l);
    }
    return trace;
}

// Plays the sample level at the forced rate: from its first frame the driver traces kTracedSeconds of game time,
// during which the hero crouches for 0.8 s from 1 s on and then walks forward for 1.5 s. Keys are pressed and
// released when the trace shows that much game time has passed, whatever the frames cost in real time.
std::vector<TraceLine> PlayAtRate(int fps)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    const size_t frames = size_t(std::lround(kTracedSeconds * float(fps)));
    // Before the start, so that the game's first frame already runs on the forced clock and is traced.
    game.Send("framerate " + std::to_string(fps));
    game.Send("trace " + std::to_string(frames));
    // Only the soldier's walk is watched: he must not turn to the hero he hears or sees.
    game.Send("brains 1 0");
    game.Start();
    EXPECT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    EXPECT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample.txt] running"));
    const auto afterSeconds = [&](float seconds) {
        const size_t lines = size_t(std::lround(seconds * float(fps)));
        EXPECT_TRUE(game.WaitFor([&] { return CountLines(game.HtmlLog(), kTrace) >= lines; }, 300s)) << seconds;
    };
    const auto key = [&](int scan, bool down) { game.Send("key " + std::to_string(scan) + (down ? " 1" : " 0")); };
    afterSeconds(1.0f);
    key(kScanRightCtrl, true);
    afterSeconds(1.8f);
    key(kScanRightCtrl, false);
    afterSeconds(2.6f);
    key(kScanUp, true);
    afterSeconds(4.1f);
    key(kScanUp, false);
    afterSeconds(kTracedSeconds);
    const std::string log = game.HtmlLog();
    EXPECT_EQ(log.find("test driver: unknown command"), std::string::npos);
    EXPECT_EQ(game.Quit(), 0);
    return ReadTrace(log);
}

// The game time at which the value, read from the line on, first reaches the level (linear between frames);
// negative when it never does.
template <class Value>
float TimeOfReaching(const std::vector<TraceLine>& trace, size_t from, float level, bool rising, Value value)
{
    for (size_t i = std::max<size_t>(from, 1); i < trace.size(); ++i) {
        const float a = value(trace[i - 1]), b = value(trace[i]);
        if (rising ? (a < level && b >= level) : (a > level && b <= level)) {
            const float f = (level - a) / (b - a);
            return trace[i - 1].time + f * (trace[i].time - trace[i - 1].time);
        }
    }
    return -1.0f;
}

// What the measures of one run came to.
struct Pace {
    int fps = 0;
    float crouchRate = 0; // crouch blend gained per game second
    float eyeDrop = 0, eyeDropTime = 0; // centimetres and game seconds from the first crouching frame to half way down
    float bobRate = 0; // bob phase gained per game second while walking
    int soldier = -1;
    std::vector<float> soldierWalked; // centimetres of its way by every 0.5 s of game time from the first frame
    float soldierArrives = -1; // game seconds to the first patrol point
};

// The person's way along the floor up to the game time (linear between frames).
float WalkedBy(const std::vector<TraceLine>& trace, int person, float time)
{
    float walked = 0.0f;
    for (size_t i = 1; i < trace.size() && trace[i - 1].time < time; ++i) {
        const Point a = trace[i - 1].persons.at(person), b = trace[i].persons.at(person);
        const float f = trace[i].time <= time ? 1.0f : (time - trace[i - 1].time) / (trace[i].time - trace[i - 1].time);
        walked += f * std::hypot(b.x - a.x, b.z - a.z);
    }
    return walked;
}

Pace Measure(int fps, const std::vector<TraceLine>& trace)
{
    Pace pace;
    pace.fps = fps;
    const float start = trace.front().time;
    // The step factors the game wrote: 30 / the rate, measured from the level's first two frames on (the first
    // opens the measurement, the second has the rate for the third).
    for (size_t i = 1; i < trace.size(); ++i) {
        if (i >= 2) {
            EXPECT_NEAR(trace[i].frameUnits, 30.0f / float(fps), 1e-3f) << fps << " fps, frame " << i;
            EXPECT_NEAR(trace[i].animUnits, 30.0f / float(fps), 1e-3f) << fps << " fps, frame " << i;
        }
        EXPECT_NEAR(trace[i].time - trace[i - 1].time, 1.0f / float(fps), 1e-4f) << fps << " fps, frame " << i;
    }
    // Crouch: the blend's climb from its first crouching frame to its last below 1.
    size_t down = 0;
    while (down < trace.size() && trace[down].crouch <= 0.0f)
        ++down;
    size_t full = down;
    while (full < trace.size() && trace[full].crouch < 1.0f)
        ++full;
    EXPECT_LT(full, trace.size()) << fps << " fps: the hero crouched all the way";
    if (full >= trace.size() || full - down < 2)
        return pace;
    pace.crouchRate = (trace[full - 1].crouch - trace[down].crouch) / (trace[full - 1].time - trace[down].time);
    const float standing = trace[down - 1].eye;
    float lowest = standing;
    for (size_t i = down; i < trace.size() && trace[i].time < start + 1.8f; ++i)
        lowest = std::min(lowest, trace[i].eye);
    pace.eyeDrop = standing - lowest;
    const float half
        = TimeOfReaching(trace, down, standing - pace.eyeDrop * 0.5f, false, [](const TraceLine& l) { return l.eye; });
    pace.eyeDropTime = half - trace[down - 1].time;
    // Bob: the phase's climb over the frames of the walk.
    size_t walk = full;
    while (walk + 1 < trace.size() && trace[walk + 1].bobPhase <= trace[walk].bobPhase)
        ++walk;
    size_t stop = walk + 1;
    while (stop + 1 < trace.size() && trace[stop + 1].bobPhase > trace[stop].bobPhase)
        ++stop;
    if (stop > walk + 2)
        pace.bobRate = (trace[stop].bobPhase - trace[walk].bobPhase) / (trace[stop].time - trace[walk].time);
    // The soldiers (persons 1 and 3) and the team-mate (person 2) besides the hero.
    EXPECT_EQ(trace.front().persons.size(), 3u) << fps << " fps";
    if (trace.front().persons.count(1) == 0)
        return pace;
    pace.soldier = 1;
    for (float t = 0.5f; t <= kTracedSeconds - 0.25f; t += 0.5f)
        pace.soldierWalked.push_back(WalkedBy(trace, pace.soldier, start + t));
    // The patrol's first point: the end of room B, levels/sample (the route's point nearest the soldier's start).
    pace.soldierArrives = TimeOfReaching(trace, 0, 30.0f, false, [&](const TraceLine& l) {
        const Point p = l.persons.at(pace.soldier);
        return std::hypot(p.x - 1300.0f, p.z - 460.0f);
    }) - start;
    return pace;
}

} // namespace

// Each rate runs the level in a game of its own; the 60-frame run is the measure of the others.
TEST(FrameRate, SamplePatrolCrouchAndBobKeepTheirPaceAtEveryFrameRate)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    std::vector<Pace> paces;
    for (const int fps : { 60, 30, 144 }) {
        SCOPED_TRACE(fps);
        const std::vector<TraceLine> trace = PlayAtRate(fps);
        ASSERT_EQ(trace.size(), size_t(std::lround(kTracedSeconds * float(fps)))) << fps << " fps";
        paces.push_back(Measure(fps, trace));
    }
    const Pace& base = paces.front();
    // 0.15 of the blend a thirtieth of a second, 0.3 radian of bob phase.
    EXPECT_NEAR(base.crouchRate, 4.5f, 0.05f);
    EXPECT_NEAR(base.bobRate, 9.0f, 0.1f);
    EXPECT_GT(base.eyeDrop, 20.0f) << "the eye goes down with the crouch";
    ASSERT_EQ(base.soldierWalked.size(), size_t(2.0f * kTracedSeconds - 0.5f));
    EXPECT_GT(base.soldierWalked.back(), 300.0f) << "the soldier walks its patrol";
    EXPECT_GT(base.soldierArrives, 1.0f);
    for (const Pace& p : paces) {
        SCOPED_TRACE(p.fps);
        EXPECT_NEAR(p.crouchRate, base.crouchRate, base.crouchRate * 0.02f);
        EXPECT_NEAR(p.bobRate, base.bobRate, base.bobRate * 0.02f);
        EXPECT_NEAR(p.eyeDrop, base.eyeDrop, base.eyeDrop * 0.03f);
        // Half a 30-frame period either way, a few per cent of the 60-frame run's time otherwise.
        EXPECT_NEAR(p.eyeDropTime, base.eyeDropTime, base.eyeDropTime * 0.05f + 0.5f / 30.0f);
        ASSERT_EQ(p.soldier, base.soldier);
        ASSERT_EQ(p.soldierWalked.size(), base.soldierWalked.size());
        std::printf(
            "%d fps: crouch %.3f/s, eye %.1f cm in %.3f s, bob %.3f/s, soldier at the point after %.3f s, walked",
            p.fps, double(p.crouchRate), double(p.eyeDrop), double(p.eyeDropTime), double(p.bobRate),
            double(p.soldierArrives));
        for (const float w : p.soldierWalked)
            std::printf(" %.1f", double(w));
        std::printf("\n");
        // The soldier keeps the 60-frame run's times within 5 % and two frames at 30 frames a second (the clips'
        // and behaviours' changes come a frame late, and a looping clip's pass over its end starts again at the
        // loop frame): its arrival at the first point, and its way at the walk's 85.5 cm/s (57 cm a 20-frame
        // loop at 30 frames a second).
        const float slack = 2.0f / 30.0f;
        EXPECT_NEAR(p.soldierArrives, base.soldierArrives, base.soldierArrives * 0.05f + slack);
        for (size_t k = 0; k < p.soldierWalked.size(); ++k) {
            const float t = 0.5f * float(k + 1);
            EXPECT_NEAR(p.soldierWalked[k], base.soldierWalked[k], 85.5f * (t * 0.05f + slack)) << "by " << t << " s";
        }
    }
}
