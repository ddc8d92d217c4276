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
// (--benchmark_filter=SampleLevel): the game's start-up takes over the process's device and globals, so each level
// runs in a process of its own. BM_SampleLevelPassShares prints the share of each pass (motion blur included) in one
// run. The second sample level (Sample2, with its rain) and its snow variant (Sample2Snow) are below.
#define GL_GLEXT_PROTOTYPES 1
#include "../plain_gl.h"
#include "core/ClipThread.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console.h"
#include "core/console_vars.h"
#include "core/game_main.h"
#include "core/game_rand.h"
#include "core/load_thread.h"
#include "effects/console_vars.h"
#include "effects/render_passes.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/hero_frame.h"
#include "platform/font/font.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "platform/os/threads.h"
#include "platform/os/window.h"
#include "render/device_objects.h"
#include "render/effect_textures.h"
#include "render/game_font.h"
#include "render/map_scene.h"
#include "render/scene_setup.h"
#include "sound/sound.h"
#include "world/map_visibility.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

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
    explicit GameFrame(const std::string& level)
        : m_level(level)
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
        CheckCommandLineParams({ "-loadlevel", level });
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
        // The soldier fights the hero: without the cheat the hero falls after some seconds of measured frames and
        // the benchmarks that follow would time the menu that opens then.
        GodMode = 1;
        if (m_ok) // a second of play, so that the start of the level is behind
            for (int i = 0; i < 60; ++i)
                Iterate();
    }

    bool ok() const { return m_ok; }
    const std::string& level() const { return m_level; }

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

    static bool Playing()
    {
        return game.m_worldReady && !LoadThreadControl.loadPending && MenuState == 0 && LevelRunning == 1;
    }

private:
    void Send(const std::string& line) const
    {
        std::ofstream out(m_driver, std::ios::app);
        out << line << '\n';
    }

    std::string m_level, m_dir, m_driver;
    os::Thread m_soundLoader;
    bool m_ok = false;
};

// The game started on the level; null when this process already runs another level (the start-up takes over
// the process's globals, so each level needs a process of its own: run with --benchmark_filter).
GameFrame* TheGame(const std::string& level)
{
    static GameFrame* frame = new GameFrame(level); // kept to the end of the process, as the game keeps its state
    return frame->level() == level ? frame : nullptr;
}

// The running level for a benchmark, or null with the benchmark skipped: the game did not start it (what names
// it), or another level runs in this process (filter: the benchmark filter that runs this one on its own).
GameFrame* LevelFor(benchmark::State& state, const std::string& level, const char* what, const char* filter)
{
    GameFrame* game = TheGame(level);
    if (!game || !game->ok()) {
        const std::string why = game
            ? "the game did not start " + std::string(what) + " (build the game's data first)"
            : "another level runs in this process (--benchmark_filter=" + std::string(filter) + ")";
        state.SkipWithError(why.c_str());
        return nullptr;
    }
    return game;
}

// Milliseconds a frame: wall clock, and processor time of all the process's threads.
struct FrameCost {
    double wallMs = 0.0, cpuMs = 0.0;
};

// Whole game iterations: frames a second and processor milliseconds a frame.
FrameCost MeasureFrames(benchmark::State& state, GameFrame& frame)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state)
        frame.Iterate();
    const double cpuMs = ProcessCpuMs() - cpuStart;
    if (!GameFrame::Playing())
        state.SkipWithError("the level stopped running during the measured frames (a menu opened)");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double frames = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["fps"] = frames / seconds;
    state.counters["cpu_ms_per_frame"] = cpuMs / frames;
    return { seconds * 1e3 / frames, cpuMs / frames };
}

void BM_SampleLevelGameFrame(benchmark::State& state)
{
    GameFrame* game = LevelFor(state, "levels/sample/sample.txt", "the sample level", "SampleLevel");
    if (!game)
        return;
    GameFrame& frame = *game;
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
    MeasureFrames(state, frame);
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
// As configured; every pass on; then without ambient occlusion, the sun, shadow maps, HDR; last every pass with
// rain (switched off, the rain lets its drops fall out of the sky for seconds: a frame measured after it would
// carry them).
BENCHMARK(BM_SampleLevelGameFrame)
    ->Arg(-1)
    ->Arg(15)
    ->Arg(14)
    ->Arg(13)
    ->Arg(11)
    ->Arg(7)
    ->Arg(31)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each pass's share of the frame in one run: for each pass (ambient occlusion, the sun, shadow maps, HDR and the
// camera motion blur that HDR carries) the frames with every pass on, then with that pass off; a pass's share is the
// time its frames save without it, over the whole frame (the mean of the frames with every pass on). Printed as a
// table and kept as counters (percent).
void BM_SampleLevelPassShares(benchmark::State& state)
{
    GameFrame* game = LevelFor(state, "levels/sample/sample.txt", "the sample level", "SampleLevel");
    if (!game)
        return;
    GameFrame& frame = *game;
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
    constexpr int kFrames = 60; // the soldier's fight changes the frame from second to second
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
        // The fight changes the frame over the seconds the measurements take: each pass is compared with frames
        // measured just before it.
        double savings[std::size(passes)], all = 0.0;
        for (size_t i = 0; i < std::size(passes); ++i) {
            const double on = measure(-1);
            all += on / double(std::size(passes));
            savings[i] = on - measure(int(i));
        }
        state.counters["frame_ms"] = all;
        std::printf("\n%-20s %10s %8s\n", "pass", "ms saved", "share");
        double rest = all;
        for (size_t i = 0; i < std::size(passes); ++i) {
            const double saving = savings[i];
            rest -= saving;
            const double share = all > 0.0 ? 100.0 * saving / all : 0.0;
            state.counters[std::string(passes[i].name) + "_pct"] = share;
            std::printf("%-20s %10.2f %7.1f%%\n", passes[i].name, saving, share);
        }
        if (!GameFrame::Playing())
            state.SkipWithError("the level stopped running during the measured frames (a menu opened)");
        std::printf("%-20s %10.2f %7.1f%%\n%-20s %10.2f\n", "everything else", rest,
            all > 0.0 ? 100.0 * rest / all : 0.0, "whole frame", all);
    }
    for (size_t i = 0; i < std::size(passes); ++i)
        *passes[i].on = saved[i];
    HdrMode = savedMode;
    RainMode = rain;
}
BENCHMARK(BM_SampleLevelPassShares)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The second sample level as its description configures it: rain (with its lightning, splashes and wet surfaces)
// and wind. Argument 0: as configured; 1: the same frame without rain (the console's "rain" 0, no drop left).
constexpr const char* kRainLevel = "levels/sample/sample2.txt";
FrameCost g_rainFrame; // the last measured frame with rain, for the passes' shares

GameFrame* RainGame(benchmark::State& state)
{
    return LevelFor(state, kRainLevel, "the second sample level", "'Sample2(GameFrame|Rain)'");
}

void BM_Sample2GameFrame(benchmark::State& state)
{
    GameFrame* game = RainGame(state);
    if (!game)
        return;
    const int32_t rain = RainMode;
    if (state.range(0) == 1) {
        RainMode = 0;
        Def_Rain.activeDrops = 0;
    }
    game->Iterate();
    const FrameCost cost = MeasureFrames(state, *game);
    if (state.range(0) == 0)
        g_rainFrame = cost;
    state.counters["rain"] = RainMode;
    state.counters["drops"] = Def_Rain.activeDrops;
    RainMode = rain;
    game->Iterate();
}
BENCHMARK(BM_Sample2GameFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each pass of the rain on its own after a whole frame, waited for (glFinish), so that its share of the rain
// frame shows: 0 the drop update with its upload, 1 the occlusion map, 2 the wet surfaces, 3 the rain's late draw
// (visibility queries, lightning, drops, splashes), 4 the splashes alone.
void BM_Sample2RainPass(benchmark::State& state)
{
    GameFrame* game = RainGame(state);
    if (!game)
        return;
    const int pass = int(state.range(0));
    auto run = [&] {
        switch (pass) {
        case 0:
            Def_Rain.Update();
            break;
        case 1:
            Def_Rain.RenderOcclusionMap();
            break;
        case 2:
            Def_Rain.DrawWetSurfaces();
            break;
        case 3:
            Def_Rain.Draw();
            break;
        default:
            Def_Rain.DrawSplashes();
            break;
        }
        glFinish();
    };
    game->Iterate();
    glFinish();
    run();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state)
        run();
    const double frames = double(std::max<int64_t>(1, int64_t(state.iterations())));
    const double ms
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
    const double cpuMs = (ProcessCpuMs() - cpuStart) / frames;
    state.counters["cpu_ms_per_pass"] = cpuMs;
    state.counters["drops"] = Def_Rain.activeDrops;
    state.counters["splashes"] = double(Def_Rain.splashes.size());
    if (g_rainFrame.wallMs > 0.0) { // the shares of the frame measured before in this process
        state.counters["share_of_frame"] = ms / g_rainFrame.wallMs;
        state.counters["cpu_share_of_frame"] = cpuMs / g_rainFrame.cpuMs;
    }
    game->Iterate();
}
BENCHMARK(BM_Sample2RainPass)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The drops alone, against the plain OpenGL way of drawing the same drops: each frame moves every drop, writes its
// four corners and draws them streaked into the 1024 x 768 back buffer inside a sample query, waited for. Then
// both sides draw one frame of the same drops (the same positions, fall direction and view, the occlusion map
// left out on both sides) and must count the same pixels. Argument of the device side: 0 through the level's
// occlusion map, 1 with every drop outside it (the cost of the cover test). Run after the device side in the
// same process, the plain side compares against a depth map open everywhere, in hardware.
struct DropFrame {
    std::vector<gfx::Vector3> drops;
    gfx::Vector3 fallDir, eye, side;
    gfx::Matrix transform, mapTexMatrix, realMap;
    std::vector<uint32_t> streak; // 0xAARRGGBB, level 0 of the streak texture
    uint32_t streakWidth = 0, streakHeight = 0;
    uint32_t devicePixels = 0;
    bool linear = true; // the streak's filter at the device's drop draw
    bool ready = false;
} g_drops;

// A texture matrix that puts every point outside the occlusion map (where the shaders count it open to the sky).
gfx::Matrix OutsideTheMap()
{
    gfx::Matrix m;
    gfx::MatrixTranslation(&m, 0.0f, 0.0f, 0.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = 0.0f;
    m.m[3][0] = 10.0f;
    m.m[3][1] = 10.0f;
    return m;
}

uint32_t DeviceDropPixels(gfx::Query* query)
{
    gfx::Device* d = D3DDevice;
    d->SetRenderTarget(0, BackBufferSurface);
    d->SetDepthStencilSurface(DepthStencilSurface);
    gfx::Viewport vp;
    vp.width = kWidth;
    vp.height = kHeight;
    d->SetViewport(&vp);
    d->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0, 1.0f, 0);
    d->SetRenderState(gfx::RS_ZENABLE, 1);
    d->SetRenderState(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
    d->SetRenderState(gfx::RS_STENCILENABLE, 0);
    if (!Def_Rain.BindDropStates())
        return 0;
    uint32_t filter = gfx::TEXF_LINEAR;
    d->GetSamplerState(1, gfx::SAMP_MAGFILTER, &filter);
    g_drops.linear = filter != gfx::TEXF_POINT;
    query->Issue(gfx::ISSUE_BEGIN);
    Def_Rain.DrawDrops();
    query->Issue(gfx::ISSUE_END);
    glFinish(); // waits as the plain side's query read does, instead of polling
    uint32_t pixels = 0;
    while (query->GetData(&pixels, 4, gfx::GETDATA_FLUSH) == gfx::GFX_S_FALSE) { }
    d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    return pixels;
}

void BM_Sample2RainDrops(benchmark::State& state)
{
    GameFrame* game = RainGame(state);
    if (!game)
        return;
    game->Iterate();
    gfx::Query* query = nullptr;
    if (Def_Rain.activeDrops == 0 || D3DDevice->CreateQuery(gfx::QUERYTYPE_OCCLUSION, &query) < 0) {
        state.SkipWithError("no falling drops or no occlusion query");
        return;
    }
    uint32_t pixels = 0;
    const gfx::Matrix realMap = Def_Rain.mapTexMatrix;
    if (state.range(0) == 1)
        Def_Rain.mapTexMatrix = OutsideTheMap();
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        Def_Rain.Update();
        pixels = DeviceDropPixels(query);
    }
    Def_Rain.mapTexMatrix = realMap;
    state.counters["cpu_ms_per_frame"] = (ProcessCpuMs() - cpuStart) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["drops"] = Def_Rain.activeDrops;
    state.counters["pixels"] = pixels;

    // The frame both sides draw.
    g_drops.drops.assign(RainDrops.begin(), RainDrops.begin() + Def_Rain.activeDrops);
    g_drops.fallDir = Def_Rain.fallDir;
    g_drops.eye = gfx::Vector3(ViewPosition[0], ViewPosition[1], ViewPosition[2]);
    const gfx::Vector3 f = [] {
        const float x = CameraViewDirection[0], z = CameraViewDirection[2], l = std::sqrt(x * x + z * z);
        return l > 0.0f ? gfx::Vector3(x / l, 0.0f, z / l) : gfx::Vector3(x, 0.0f, z);
    }();
    g_drops.side = gfx::Vector3(-f.z * 10.0f, f.x * 10.0f, 150.0f);
    gfx::Matrix translation;
    gfx::MatrixTranslation(&translation, ViewPosition[0], ViewPosition[1], ViewPosition[2]);
    g_drops.transform = translation * ViewMatrix * ProjectionMatrix;
    const gfx::Matrix map = g_drops.realMap = Def_Rain.mapTexMatrix;
    Def_Rain.mapTexMatrix = g_drops.mapTexMatrix = OutsideTheMap();
    // The drop buffer holds what the last update wrote: the positions captured above.
    g_drops.devicePixels = DeviceDropPixels(query);
    Def_Rain.mapTexMatrix = map;
    gfx::SurfaceDesc desc;
    gfx::LockedRect lr;
    if (RainStreakTexture && RainStreakTexture->GetLevelDesc(0, &desc) == gfx::GFX_OK
        && (desc.format == gfx::FMT_A8R8G8B8 || desc.format == gfx::FMT_X8R8G8B8)
        && RainStreakTexture->LockRect(0, &lr, nullptr, gfx::LOCK_READONLY) == gfx::GFX_OK) {
        g_drops.streakWidth = desc.width;
        g_drops.streakHeight = desc.height;
        g_drops.streak.resize(size_t(desc.width) * desc.height);
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(&g_drops.streak[size_t(y) * desc.width], static_cast<uint8_t*>(lr.bits) + y * lr.pitch,
                size_t(desc.width) * 4);
        RainStreakTexture->UnlockRect(0);
        g_drops.ready = true;
    }
    state.counters["check_pixels"] = g_drops.devicePixels;
    query->Release();
    game->Iterate();
}
BENCHMARK(BM_Sample2RainDrops)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

const char* kDropVertex = R"(#version 330 core
in vec3 pos; in vec2 corner;
uniform mat4 transform; uniform mat4 mapMatrix; uniform vec4 param; uniform vec3 fall; uniform vec3 eye;
uniform vec2 pixel;
out vec2 uv; out vec3 mapPos;
void main()
{
    vec3 local = pos + vec3(param.x, 0.0, param.y) * (corner.x * 2.0 - 1.0) + fall * param.z * corner.y;
    vec4 p = transform * vec4(local, 1.0);
    vec4 m = mapMatrix * vec4(local + eye, 1.0);
    mapPos = m.xyz / m.w;
    uv = corner;
    gl_Position = vec4(p.x + p.w * pixel.x, -p.y + p.w * pixel.y, 2.0 * p.z - p.w, p.w);
}
)";
const char* kDropFragment = R"(#version 330 core
in vec2 uv; in vec3 mapPos; uniform sampler2D streak; uniform sampler2DShadow map;
out vec4 colour;
void main()
{
    bool outside = mapPos.x < 0.0 || mapPos.x > 1.0 || mapPos.y < 0.0 || mapPos.y > 1.0;
    float open = outside ? 1.0 : texture(map, vec3(mapPos.xy, mapPos.z - 0.002));
    float a = texture(streak, uv).a * 0.45 * open;
    if (a <= 0.0)
        discard;
    colour = vec4(0.72, 0.76, 0.82, a);
}
)";

// The plain side in a context of its own (the game's context is made current again at the end): the same drop
// motion on the processor, one buffer upload and one draw a frame, the streak and occlusion-map look-ups.
void BM_Sample2RainDropsPlainGl(benchmark::State& state)
{
    if (!g_drops.ready) {
        state.SkipWithError("run after BM_Sample2RainDrops (the streak texture must be 32-bit)");
        return;
    }
    SDL_Window* gameWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext gameContext = SDL_GL_GetCurrentContext();
    PlainGlContext plain;
    if (!OpenPlainGlContext(plain, kWidth, kHeight)) {
        SDL_GL_MakeCurrent(gameWindow, gameContext);
        state.SkipWithError("no OpenGL context");
        return;
    }
    const size_t n = g_drops.drops.size();
    GLuint program = PlainGlProgram(kDropVertex, kDropFragment, { "pos", "corner" });
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    glUseProgram(program);
    // Row-vector matrices as stored: read column by column they are their own transposes, as GLSL needs.
    glUniformMatrix4fv(glGetUniformLocation(program, "transform"), 1, GL_FALSE, &g_drops.transform.m[0][0]);
    const GLint mapAt = glGetUniformLocation(program, "mapMatrix");
    glUniformMatrix4fv(mapAt, 1, GL_FALSE, &g_drops.realMap.m[0][0]);
    glUniform4f(glGetUniformLocation(program, "param"), g_drops.side.x, g_drops.side.y, 150.0f, 0.0f);
    glUniform3f(glGetUniformLocation(program, "eye"), g_drops.eye.x, g_drops.eye.y, g_drops.eye.z);
    glUniform2f(glGetUniformLocation(program, "pixel"), 1.0f / kWidth, 1.0f / kHeight);
    glUniform1i(glGetUniformLocation(program, "streak"), 0);
    glUniform1i(glGetUniformLocation(program, "map"), 1);
    const GLint fallAt = glGetUniformLocation(program, "fall");
    if (!linked)
        state.SkipWithError("the plain drop program did not link");

    GLuint fbo, colour, depth;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);

    GLuint textures[2];
    glGenTextures(2, textures);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(g_drops.streakWidth), GLsizei(g_drops.streakHeight), 0, GL_BGRA,
        GL_UNSIGNED_BYTE, g_drops.streak.data());
    // One level, as the streak texture has.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, g_drops.linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, g_drops.linear ? GL_LINEAR : GL_NEAREST);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    // A depth map open everywhere, compared in hardware and filtered as the device's depth-texture kind does.
    const std::vector<float> open(512 * 512, 1.0f);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 512, 512, 0, GL_DEPTH_COMPONENT, GL_FLOAT, open.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    GLuint vao, buffers[3];
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(3, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n * 48), nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    std::vector<float> corners(n * 8);
    std::vector<uint32_t> indices(n * 6);
    for (size_t i = 0; i < n; ++i) {
        const float c[8] = { 0, 0, 0, 1, 1, 0, 1, 1 };
        std::memcpy(&corners[i * 8], c, sizeof c);
        const uint32_t v = uint32_t(i * 4), q[6] = { v, v + 1, v + 2, v + 2, v + 1, v + 3 };
        std::memcpy(&indices[i * 6], q, sizeof q);
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(corners.size() * 4), corners.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);

    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GLuint query;
    glGenQueries(1, &query);
    std::vector<gfx::Vector3> drops = g_drops.drops;
    std::vector<float> vertices(n * 12);
    auto draw = [&](const gfx::Vector3& fall) {
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vertices.size() * 4), vertices.data());
        glUniform3f(fallAt, fall.x, fall.y, fall.z);
        glClearColor(0, 0, 0, 0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDepthMask(GL_FALSE);
        glBeginQuery(GL_SAMPLES_PASSED, query);
        glDrawElements(GL_TRIANGLES, GLsizei(n * 6), GL_UNSIGNED_INT, nullptr);
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint pixels = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &pixels);
        return pixels;
    };
    auto write = [&](const std::vector<gfx::Vector3>& from) {
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < 4; ++c)
                std::memcpy(&vertices[i * 12 + size_t(c) * 3], &from[i], 12);
    };
    const float half = Def_Rain.halfSize, size = Def_Rain.size, frameUnits = 1.0f;
    const gfx::Vector3 fall = g_drops.fallDir;
    GLuint pixels = 0;
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        for (gfx::Vector3& p : drops) {
            const float speed = float(GameRand()) / 32767.0f * 50.0f + 150.0f;
            p += fall * (speed * frameUnits);
            if (p.y < -half) {
                p.x = float(GameRand()) / 32767.0f * size - half;
                p.z = float(GameRand()) / 32767.0f * size - half;
                p.y = float(GameRand()) / 32767.0f * 200.0f + half;
            }
        }
        write(drops);
        pixels = draw(fall);
    }
    state.counters["cpu_ms_per_frame"] = (ProcessCpuMs() - cpuStart) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["drops"] = double(n);
    state.counters["pixels"] = pixels;
    // The same drops as the device's last frame: the same pixels (llvmpipe rasterises both the same way).
    glUniformMatrix4fv(mapAt, 1, GL_FALSE, &g_drops.mapTexMatrix.m[0][0]);
    write(g_drops.drops);
    const GLuint check = draw(fall);
    state.counters["check_pixels"] = check;
    state.counters["device_check_pixels"] = g_drops.devicePixels;
    const double off = std::fabs(double(check) - double(g_drops.devicePixels));
    if (off > 0.005 * std::max(1.0, double(g_drops.devicePixels))) {
        const std::string why = "the plain drops cover " + std::to_string(check) + " pixels, the device's "
            + std::to_string(g_drops.devicePixels);
        state.SkipWithError(why.c_str());
    }

    glDeleteQueries(1, &query);
    glDeleteBuffers(3, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(2, textures);
    glDeleteTextures(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    glDeleteFramebuffers(1, &fbo);
    glDeleteProgram(program);
    ClosePlainGlContext(plain);
    SDL_GL_MakeCurrent(gameWindow, gameContext);
}
BENCHMARK(BM_Sample2RainDropsPlainGl)->Unit(benchmark::kMillisecond)->UseRealTime();

// The snow variant of the second sample level (its own process: --benchmark_filter=Sample2Snow). Argument 0: as
// configured; 1: the same frame without snow (the console's "rain" 0, no flake left); 2: the flake update alone
// and 3 the flake draw alone, each waited for (glFinish).
void BM_Sample2SnowGameFrame(benchmark::State& state)
{
    GameFrame* game = LevelFor(state, "levels/sample/sample2_snow.txt", "the snow level", "Sample2Snow");
    if (!game)
        return;
    const int32_t weather = RainMode;
    const int mode = int(state.range(0));
    if (mode == 1) {
        RainMode = 0;
        Def_Snow.activeFlakes = 0;
    }
    game->Iterate();
    if (mode >= 2) {
        glFinish();
        for (auto _ : state) {
            if (mode == 2)
                Def_Snow.Update();
            else
                Def_Snow.Draw();
            glFinish();
        }
    } else {
        MeasureFrames(state, *game);
    }
    state.counters["weather"] = RainMode;
    state.counters["flakes"] = Def_Snow.activeFlakes;
    RainMode = weather;
    game->Iterate();
}
BENCHMARK(BM_Sample2SnowGameFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
