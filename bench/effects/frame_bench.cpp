// The sample level's frame as the game draws it, on the OpenGL back end (llvmpipe): the game's own start-up
// (window, device, fonts, scene set-up) in a working folder of the data tree with a user folder of its own, the
// level loaded through LoadLevel behind the loading screen (closed by a key, as a player does), then whole game
// iterations (the tick, the sky, the persons, the renderer's passes, HDR as configured, the presentation) with
// the hero standing at the level's start. Counters: frames a second (wall clock) and the processor time of all
// the process's threads per frame (llvmpipe's included), at 1024 x 768. Argument -1: the passes as configured;
// else bits of the passes switched on: 1 ambient occlusion, 2 the sun, 4 shadow maps, 8 HDR (15: every pass the
// sample level can use), 16 rain with its lightning, splashes and wet surfaces (the console's "rain" 1), so that
// each one's share of the frame shows. The plain OpenGL
// side of the G-buffer fill is gbuffer_bench.cpp; the lighting passes have no plain counterpart (they are the
// renderer's own shading). Run with SDL_VIDEODRIVER=offscreen where there is no display, and on its own
// (--benchmark_filter='GameFrame|PassShares'): the game's start-up takes over the process's device and globals.
// BM_SampleLevelPassShares prints the share of each pass (motion blur included) in one run.
#include "core/ClipThread.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console.h"
#include "core/game_main.h"
#include "core/load_thread.h"
#include "effects/console_vars.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "platform/font/font.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "platform/os/threads.h"
#include "platform/os/window.h"
#include "render/game_font.h"
#include "render/scene_setup.h"
#include "sound/sound.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kScanSpace = 44;

double ProcessCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The game's font start-up: the working folder's private font in the three sizes the game uses.
bool InitGameFonts()
{
    const float s = (float(kHeight) / float(kWidth) + 0.2f) * (float(kWidth) / 1024.0f);
    font::AddPrivateFont(os::CurrentDir() + "/font.ttf");
    const uint32_t largeSize = uint32_t(15 * s);
    MainFont = new CGameFont("font", largeSize, 0);
    GameFonts[0] = new CGameFont("font", uint32_t(13 * s), 0);
    GameFonts[1] = new CGameFont("font", 10, 0);
    ConsoleLineHeight = int32_t(8 * s + largeSize);
    for (CGameFont* f : { MainFont, GameFonts[0], GameFonts[1] })
        if (gfx::Failed(f->InitDeviceObjects(D3DDevice)) || gfx::Failed(f->RestoreDeviceObjects()))
            return false;
    return true;
}

class GameFrame {
public:
    GameFrame()
    {
        std::string pattern = (fs::temp_directory_path() / "frame_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_dir = pattern;
        const std::string work = m_dir + "/work", user = m_dir + "/user";
        m_driver = m_dir + "/driver.txt";
        fs::create_directories(work);
        fs::create_directories(user);
        std::ofstream(m_driver).flush();
        for (const auto& entry : fs::directory_iterator(std::string(ENGINE_SOURCE_DIR) + "/data"))
            fs::create_symlink(entry.path(), fs::path(work) / entry.path().filename());
        // A known player, so that the menu opens on its main page.
        fs::create_directories(user + "/Zandar/Quorvel/Profile/Tester");
        std::ofstream(user + "/Zandar/Quorvel/Profile/curUser.info") << "Tester";
        setenv("XDG_DATA_HOME", user.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("ALSOFT_DRIVERS", "null", 0);
        setenv("ENGINE_TEST_DRIVER", m_driver.c_str(), 1);
        if (chdir(work.c_str()) != 0)
            return;
        os::RefreshPathIndex();

        // A player's configuration: the defaults at 1024 x 768, saved as the game saves it on exit.
        SetConfigDefaults();
        ScreenWidth = float(kWidth);
        ScreenHeight = float(kHeight);
        SaveConfig(1);

        // The start-up of the program's entry, up to its message loop; the worker threads stop at the exit.
        os::MarkMainThread();
        CreateStartupLog();
        CheckCommandLineParams({ "-loadlevel", "levels/sample/sample.txt" });
        LoadThreadControl.thread.Start("load", LoadThreadMain);
        m_soundLoader.Start("sound loader", SoundLoaderThread);
        std::atexit([] {
            StopClipThread();
            StopLoadThread();
            StopSoundLoaderThread();
        });
        if (InitApp() != 0)
            return;
        PhysXOption = 1;
        if (InitDirectInput() < 0 || AcquireInput() < 0 || !InitGameFonts() || App_OneTimeSceneInit() != 0)
            return;
        // The level loads behind the loading screen; a key closes it once the level is there.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        int frames = 0;
        while (!Playing() && std::chrono::steady_clock::now() < limit) {
            if (!LoadThreadControl.loadPending || LoadThreadControl.loadDone) {
                if (frames % 20 == 0)
                    Send("key " + std::to_string(kScanSpace) + " 1");
                if (frames % 20 == 10)
                    Send("key " + std::to_string(kScanSpace) + " 0");
            }
            Iterate();
            ++frames;
        }
        Send("key " + std::to_string(kScanSpace) + " 0");
        m_ok = Playing();
        if (m_ok) // a second of play, so that the start of the level is behind
            for (int i = 0; i < 60; ++i)
                Iterate();
    }

    bool ok() const { return m_ok; }

    // One pass of the game's message loop: the messages, then one game iteration.
    void Iterate()
    {
        os::PumpMessageBoxes();
        os::WindowMessage msg;
        while (os::PeekMessage(msg))
            if (msg.type != os::MessageType::Quit)
                WndProc(msg);
        GameIteration();
    }

private:
    static bool Playing()
    {
        return game.m_worldReady && !LoadThreadControl.loadPending && MenuState == 0 && LevelRunning == 1;
    }
    void Send(const std::string& line) const
    {
        std::ofstream out(m_driver, std::ios::app);
        out << line << '\n';
    }

    std::string m_dir, m_driver;
    os::Thread m_soundLoader;
    bool m_ok = false;
};

GameFrame& TheGame()
{
    static GameFrame* frame = new GameFrame; // kept to the end of the process, as the game keeps its state
    return *frame;
}

void BM_SampleLevelGameFrame(benchmark::State& state)
{
    GameFrame& frame = TheGame();
    if (!frame.ok()) {
        state.SkipWithError("the game did not start the sample level (build the game's data first)");
        return;
    }
    if (int(ScreenWidth) != kWidth || int(ScreenHeight) != kHeight)
        state.SetLabel("at " + std::to_string(int(ScreenWidth)) + " x " + std::to_string(int(ScreenHeight)));
    const uint8_t ao = AmbientOcclusion, sun = DisableSun, shadows = ShadowsEnabled, hdr = HdrEnabled;
    const int32_t rain = RainMode;
    const int parts = int(state.range(0));
    if (parts >= 0) {
        AmbientOcclusion = (parts & 1) ? 1 : 0;
        DisableSun = (parts & 2) ? 0 : 1;
        ShadowsEnabled = (parts & 4) ? 0 : 1; // the console's "shadows" 1 switches the shadow maps off
        HdrEnabled = (parts & 8) ? 1 : 0;
        RainMode = (parts & 16) ? 1 : 0;
    }
    frame.Iterate(); // the programs of the switched passes are compiled outside the measurement
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state)
        frame.Iterate();
    const double cpuMs = ProcessCpuMs() - cpuStart;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double frames = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["fps"] = frames / seconds;
    state.counters["cpu_ms_per_frame"] = cpuMs / frames;
    state.counters["ambient_occlusion"] = AmbientOcclusion;
    state.counters["hdr_mode"] = HdrMode;
    state.counters["hdr"] = HdrEnabled;
    state.counters["rain"] = RainMode;
    AmbientOcclusion = ao;
    DisableSun = sun;
    ShadowsEnabled = shadows;
    HdrEnabled = hdr;
    RainMode = rain;
}
// As configured; every pass on; every pass with rain; then without ambient occlusion, the sun, shadow maps, HDR.
BENCHMARK(BM_SampleLevelGameFrame)
    ->Arg(-1)
    ->Arg(15)
    ->Arg(31)
    ->Arg(14)
    ->Arg(13)
    ->Arg(11)
    ->Arg(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each pass's share of the frame in one run: the frames with every pass on (ambient occlusion, the sun, shadow maps,
// HDR and the camera motion blur that HDR carries), then with each pass off in turn; a pass's share is the time its
// frames save without it, over the whole frame. Printed as a table and kept as counters (percent).
void BM_SampleLevelPassShares(benchmark::State& state)
{
    GameFrame& frame = TheGame();
    if (!frame.ok()) {
        state.SkipWithError("the game did not start the sample level (build the game's data first)");
        return;
    }
    struct Pass {
        const char* name;
        uint8_t* on;
        bool offValue; // what the switch holds while the pass is off
    };
    const Pass passes[] = { { "ambient_occlusion", &AmbientOcclusion, false }, { "sun", &DisableSun, true },
        { "shadow_maps", &ShadowsEnabled, true }, { "hdr", &HdrEnabled, false }, { "motion_blur", &MenuMBlur, false } };
    uint8_t saved[std::size(passes)];
    for (size_t i = 0; i < std::size(passes); ++i)
        saved[i] = *passes[i].on;
    const uint8_t savedMode = HdrMode;
    const int32_t rain = RainMode;
    RainMode = 0;
    if (HdrMode == 0)
        HdrMode = 1;
    constexpr int kFrames = 20;
    // Milliseconds a frame with the passes set (off: the index of the pass switched off, -1 none).
    auto measure = [&](int off) {
        for (size_t i = 0; i < std::size(passes); ++i)
            *passes[i].on = uint8_t(int(i) == off ? passes[i].offValue : !passes[i].offValue);
        frame.Iterate(); // programs of the switched passes compile outside the measurement
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f)
            frame.Iterate();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kFrames;
    };
    for (auto _ : state) {
        const double all = measure(-1);
        state.counters["frame_ms"] = all;
        std::printf("\n%-20s %10s %8s\n", "pass", "ms saved", "share");
        double rest = all;
        for (size_t i = 0; i < std::size(passes); ++i) {
            const double saving = all - measure(int(i));
            rest -= saving;
            const double share = all > 0.0 ? 100.0 * saving / all : 0.0;
            state.counters[std::string(passes[i].name) + "_pct"] = share;
            std::printf("%-20s %10.2f %7.1f%%\n", passes[i].name, saving, share);
        }
        std::printf("%-20s %10.2f %7.1f%%\n%-20s %10.2f\n", "everything else", rest,
            all > 0.0 ? 100.0 * rest / all : 0.0, "whole frame", all);
    }
    for (size_t i = 0; i < std::size(passes); ++i)
        *passes[i].on = saved[i];
    HdrMode = savedMode;
    RainMode = rain;
}
BENCHMARK(BM_SampleLevelPassShares)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
