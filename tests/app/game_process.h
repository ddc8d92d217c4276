// The real game executable started offscreen in a folder of its own, driven through its test driver file
// (input events and a few commands), with its logs read back.
#pragma once

#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "test_support.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// SDL scan codes the tests press.
constexpr int kScanReturn = 40;

class GameProcess {
public:
    explicit GameProcess(const std::vector<std::string>& args = {})
    {
        m_work = m_dir / "work";
        m_user = m_dir / "user";
        m_driver = m_dir / "driver.txt";
        fs::create_directories(m_work);
        fs::create_directories(m_user);
        testing_support::WriteFile(m_driver, "");
        for (const auto& entry : fs::directory_iterator(testing_support::RepoDataDir()))
            fs::create_symlink(entry.path(), fs::path(m_work) / entry.path().filename());
        // A known player, so that the menu opens on its main page.
        const std::string profile = Folder() + "Profile/";
        fs::create_directories(profile + "Tester");
        testing_support::WriteFile(profile + "curUser.info", "Tester");
        m_args = args;
    }

    std::string WorkFolder() const { return m_work; }
    // No player known: the menu then opens on its player page.
    void RemoveProfile() { fs::remove_all(Folder() + "Profile"); }
    // An environment variable the game starts with (before Start).
    void SetEnvironment(const std::string& name, const std::string& value) { m_env.emplace_back(name, value); }

    ~GameProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    void Start()
    {
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(m_work.c_str()) != 0)
                _exit(90);
            setenv("XDG_DATA_HOME", m_user.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ENGINE_TEST_DRIVER", m_driver.c_str(), 1);
            // What the game prints goes to a file of its own (Output).
            if (!std::freopen((m_dir / "output.txt").c_str(), "w", stdout))
                _exit(92);
            // A file grown past a size limit (LimitFileSize) fails the write instead of ending the game.
            signal(SIGXFSZ, SIG_IGN);
            for (const auto& [name, value] : m_env)
                setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(GAME_EXECUTABLE));
            for (const std::string& a : m_args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(GAME_EXECUTABLE, argv.data());
            _exit(91);
        }
    }

    // From now on no file of the running game may grow past `bytes` (a full disk); 0 lifts the limit.
    bool LimitFileSize(rlim_t bytes)
    {
        rlimit limit {};
        if (m_pid <= 0 || prlimit(m_pid, RLIMIT_FSIZE, nullptr, &limit) != 0)
            return false;
        limit.rlim_cur = bytes ? bytes : limit.rlim_max; // the soft limit only, so that it can be lifted again
        return prlimit(m_pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
    }

    std::string Folder() const { return m_user + "/Zandar/Quorvel/"; }
    // What the game printed on its standard output.
    std::string Output() const { return testing_support::ReadFile(m_dir / "output.txt"); }
    std::string StartupLog() const { return testing_support::ReadFile(Folder() + "startup_log.txt"); }
    std::string HtmlLog() const { return testing_support::ReadFile(Folder() + "scripts.html"); }

    // Waits until the condition holds (true) or the time is up or the game ended (false).
    bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return condition();
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    bool WaitForStartupLine(const std::string& line, std::chrono::seconds limit = 60s)
    {
        return WaitFor([&] { return StartupLog().find(line) != std::string::npos; }, limit);
    }
    bool WaitForLogText(const std::string& text, std::chrono::seconds limit = 60s)
    {
        return WaitFor([&] { return HtmlLog().find(text) != std::string::npos; }, limit);
    }

    void Send(const std::string& line)
    {
        // Appended whole, so that the game never sees the file shrink.
        std::ofstream out(m_driver, std::ios::app | std::ios::binary);
        out << line << '\n';
    }
    // A left click at (x, y) pixels: the pointer is pushed to the top-left corner first.
    void Click(int x, int y)
    {
        // Two frames apart: the motions of one frame add up before the pointer is clamped.
        Send("move -100000 -100000");
        std::this_thread::sleep_for(500ms);
        Send("move " + std::to_string(x) + " " + std::to_string(y));
        std::this_thread::sleep_for(500ms);
        Send("button 1 1");
        std::this_thread::sleep_for(800ms); // held over several frames, even on a slow machine
        Send("button 1 0");
        std::this_thread::sleep_for(500ms);
    }

    // Holds a key down until the log shows text (a press shorter than a frame could go unseen).
    bool HoldKeyUntilLogText(const std::string& text)
    {
        Send("key " + std::to_string(kScanReturn) + " 1");
        const bool seen = WaitForLogText(text, 90s);
        Send("key " + std::to_string(kScanReturn) + " 0");
        std::this_thread::sleep_for(300ms);
        return seen;
    }

    // Asks the game to close (the window system's close request) and returns its exit code.
    int Quit()
    {
        if (m_pid > 0)
            kill(m_pid, SIGTERM);
        WaitFor([] { return false; }, 30s);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return -1;
        }
        return m_exitCode;
    }

private:
    testing_support::TempDir m_dir;
    std::string m_work, m_user, m_driver;
    std::vector<std::string> m_args;
    std::vector<std::pair<std::string, std::string>> m_env;
    pid_t m_pid = -1;
    int m_exitCode = -1;
};

// Counts the lines of the startup log equal to line.
inline size_t CountLines(const std::string& log, const std::string& line)
{
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    return count;
}

// The newest answer of the driver to `verb`: the text after `line` once one more answer is in the log.
inline bool Ask(GameProcess& game, const std::string& verb, const std::string& line, std::string& text)
{
    const size_t count = CountLines(game.HtmlLog(), line) + 1;
    game.Send(verb);
    if (!game.WaitFor([&] { return CountLines(game.HtmlLog(), line) >= count; }, 30s))
        return false;
    const std::string log = game.HtmlLog();
    text = log.substr(log.rfind(line) + line.size());
    return true;
}

// A point of the level and, for a Nak model, its broken state.
struct Point {
    float x = 0, y = 0, z = 0;
    int broken = 0;
};

// Where person n (not the hero) stands and his hit points.
inline bool PersonState(GameProcess& game, int n, Point& at, float& hp)
{
    std::string t;
    return Ask(game, "persons", "test driver: person " + std::to_string(n) + " at ", t)
        && std::sscanf(t.c_str(), "%f %f %f hp %f", &at.x, &at.y, &at.z, &hp) == 4;
}

// Where Nak model n stands and whether it is broken.
inline bool NakState(GameProcess& game, int n, Point& at)
{
    std::string t;
    const std::string verb = "nak " + std::to_string(n);
    return Ask(game, verb, "test driver: " + verb + " at ", t)
        && std::sscanf(t.c_str(), "%f %f %f broken %d", &at.x, &at.y, &at.z, &at.broken) == 4;
}

// Lets the game run `frames` more frames of the level, however slowly they are drawn; false when they did not come
// within `limit`. (A frame's step follows the clock, so a wait for what the game did is surer than a count.)
inline bool RunFrames(GameProcess& game, long frames, std::chrono::seconds limit = 120s)
{
    long start = -1, now = -1;
    return game.WaitFor(
        [&] {
            std::string t;
            if (!Ask(game, "frames", "test driver: frames ", t) || std::sscanf(t.c_str(), "%ld", &now) != 1)
                return false;
            if (start < 0)
                start = now;
            return now >= start + frames;
        },
        limit);
}

// A key pressed for 300 ms and let go. The game takes one input line a frame, so it sees the key down in one frame
// and up in a later one however slowly the frames come; the hold stays short of half a second, after which a held
// key may act again (the hand-held computer's key toggles it every half second it is held). The next step waits
// for two frames after the release.
inline void Press(GameProcess& game, int scan)
{
    game.Send("key " + std::to_string(scan) + " 1");
    std::this_thread::sleep_for(300ms);
    game.Send("key " + std::to_string(scan) + " 0");
    std::this_thread::sleep_for(300ms);
    RunFrames(game, 2);
}

// The driver's "belt" answer: the set in the hands, the remembered weapon and item, the hero's hit points and
// the entries with their counts.
struct Belt {
    int set = -1;
    std::string weapon, item, entries;
    float hp = 0, maxHp = 0;
};

// The text between "<key> [" and the next "]".
inline std::string Bracketed(const std::string& t, const std::string& key)
{
    const size_t at = t.find(key + " [");
    if (at == std::string::npos)
        return {};
    const size_t from = at + key.size() + 2;
    return t.substr(from, t.find(']', from) - from);
}

inline bool ReadBelt(GameProcess& game, Belt& belt)
{
    std::string t;
    if (!Ask(game, "belt", "test driver: belt set ", t))
        return false;
    t = t.substr(0, t.find('<')); // the log line's end
    belt.weapon = Bracketed(t, "weapon");
    belt.item = Bracketed(t, "item");
    const size_t cash = t.find("] cash "), entries = t.find(" entries");
    if (cash == std::string::npos || entries == std::string::npos)
        return false;
    int money = 0;
    if (std::sscanf(t.c_str(), "%d", &belt.set) != 1
        || std::sscanf(t.c_str() + cash, "] cash %d hp %f of %f", &money, &belt.hp, &belt.maxHp) != 3)
        return false;
    belt.entries = t.substr(entries + 8);
    return true;
}

// Stands the hero at (x, z) and turns his view to the point (lx, ly, lz); the view is set once more after the hero
// settled. The view is aimed from the eye, which follows the hero only in the frames after he was moved: each step
// waits for the game's answer and for frames of the level, not only for time, so that slow frames do not aim it
// from where he stood before.
inline void StandAt(GameProcess& game, float x, float z, float lx, float ly, float lz)
{
    char line[96];
    std::string answer;
    std::snprintf(line, sizeof line, "hero %.1f 0 %.1f", double(x), double(z));
    Ask(game, line, "test driver: hero at ", answer);
    std::this_thread::sleep_for(300ms);
    RunFrames(game, 2);
    std::snprintf(line, sizeof line, "look %.1f %.1f %.1f", double(lx), double(ly), double(lz));
    Ask(game, line, "test driver: looking at ", answer);
    std::this_thread::sleep_for(200ms);
    RunFrames(game, 2);
    Ask(game, line, "test driver: looking at ", answer);
}

// Stands the hero at (x, z), looks at the point and presses the use key until the belt shows `expect`.
inline bool TakeWithUseKey(
    GameProcess& game, float x, float z, const float at[3], const std::string& expect, Belt& belt)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Placed and turned once the game has answered and drawn frames since, however slowly the frames come.
        StandAt(game, x, z, at[0], at[1], at[2]);
        Press(game, kScanReturn);
        if (!ReadBelt(game, belt))
            return false;
        if (belt.weapon == expect || belt.entries.find(" " + expect + " ") != std::string::npos)
            return true;
    }
    return false;
}

// The brightness of a pixel (0..1).
inline float Luma(const gfx::Color4& c)
{
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

// Mean brightness (0..255) of the box (x0, y0, width w, height h) of a 640 x 480 shot.
inline float MeanBrightness(const std::vector<gfx::Color4>& p, int x0, int y0, int w, int h)
{
    double sum = 0.0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            sum += Luma(p[size_t(y) * 640 + size_t(x)]);
    return float(sum / double(w * h) * 255.0);
}

// Sharp steps in brightness (more than `step`, 0..1) between neighbouring pixels of a row, in the box (x0, y0, width
// w, height h) of a 640 x 480 shot: the edges of a fine checker texture, which plain walls and floors do not give.
inline size_t SharpSteps(const std::vector<gfx::Color4>& p, int x0, int y0, int w, int h, float step)
{
    size_t steps = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            steps += std::fabs(Luma(p[size_t(y) * 640 + size_t(x)]) - Luma(p[size_t(y) * 640 + size_t(x) + 1])) > step;
    return steps;
}

// Takes screenshot n (counted from 0 in the game's run) and reads its pixels; false when it did not come.
inline bool Screenshot(GameProcess& game, int n, std::vector<gfx::Color4>& pixels)
{
    char name[32];
    std::snprintf(name, sizeof name, "sshoots/shot%06d.bmp", n);
    const std::string shot = game.Folder() + name;
    game.Send("screenshot");
    if (!game.WaitFor([&] { return fs::exists(shot) && fs::file_size(shot) == 640u * 480u * 4u + 54u; }, 30s))
        return false;
    std::this_thread::sleep_for(200ms);
    const std::string bytes = testing_support::ReadFile(shot);
    gfx::Image image;
    return gfx::DecodeImageFile(bytes.data(), bytes.size(), image)
        && gfx::ReadPixels(
            image.Format(), image.Data(0, 0), image.RowPitchOf(0), image.Width(0), image.Height(0), pixels);
}

// Holds the persons' brains and behaviours off from now on, in every level (it may be sent before the start): each
// stands where he is and takes no part.
inline void HoldOff(GameProcess& game, std::initializer_list<int> persons)
{
    for (int person : persons) {
        game.Send("brains " + std::to_string(person) + " 0");
        game.Send("behaviour " + std::to_string(person) + " 0");
    }
}

// Stands the hero at (x, z) with his gun on the point (tx, ty, tz). His bullets leave the muzzle of the held weapon,
// 12 to the right of his eye and 15 below it, and fly parallel to his view: against a figure as slim as the sample
// persons (22 across) a view straight at the target passes beside it, so he looks that far to its left and above.
inline void StandAndAim(GameProcess& game, float x, float z, float tx, float ty, float tz)
{
    constexpr float kMuzzleRight = 12.0f, kMuzzleDown = 15.0f;
    const float fx = tx - x, fz = tz - z, flat = std::hypot(fx, fz);
    const float rx = flat > 0.0f ? fz / flat : 0.0f, rz = flat > 0.0f ? -fx / flat : 0.0f; // his right hand
    StandAt(game, x, z, tx - rx * kMuzzleRight, ty + kMuzzleDown, tz - rz * kMuzzleRight);
}

// Stands the hero `distance` short of (x, z) on the x axis, looking at the point (x, y, z).
inline void StandAndLook(GameProcess& game, float x, float y, float z, float distance)
{
    StandAt(game, x - distance, z, x, y, z);
}

// The level's soldier and turret shoot the hero: unless a test watches the hero being hurt, he is made
// invulnerable (the god-mode cheat) once the level runs.
enum class Hero { Invulnerable, Mortal };

inline void StartSampleLevel(GameProcess& game, Hero hero = Hero::Invulnerable)
{
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample.txt] running"));
    if (hero == Hero::Invulnerable) {
        game.Send("console finam health 1");
        ASSERT_TRUE(game.WaitForLogText("test driver: console [finam health 1] entered", 30s));
    }
}

} // namespace e2e
