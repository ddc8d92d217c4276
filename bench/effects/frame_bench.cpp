// Frames of the sample map at 1024 x 768 on the OpenGL back end (llvmpipe): the G-buffer fill and the scene pass
// (ambient occlusion, a sun in three ranges, the map's shadow-casting lamp and a frame light with their shadow
// maps, the composition), then the same with each part off, so that each part's share of the frame shows.
// Argument bits: 1 ambient occlusion, 2 sun, 4 the two lights, 8 shadow maps. The plain OpenGL side of the
// G-buffer fill is gbuffer_bench.cpp; the lighting passes have no plain counterpart (they are the renderer's own
// shading). Run with SDL_VIDEODRIVER=offscreen where there is no display.
#include "core/ClipThread.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "effects/console_vars.h"
#include "effects/frame_lights.h"
#include "effects/gbuffer.h"
#include "effects/map_drawing.h"
#include "effects/scene_pass.h"
#include "effects/world_lights.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "world/level_map.h"
#include "world/map_visibility.h"
#include "world/material_table.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <filesystem>
#include <unistd.h>

using namespace gfx;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// Inside room A, looking across it past the pillar.
const Vector3 kEye { 500.0f, 170.0f, 20.0f };
const Vector3 kAt { 300.0f, 60.0f, 500.0f };

std::string MakeDataCopy()
{
    char pattern[] = "/tmp/frame_bench_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir)
        return {};
    const std::string data = std::string(ENGINE_SOURCE_DIR) + "/data/";
    for (const char* name : { "pshaders/deffered.psh", "pshaders/postprocess.psh", "maps/sample.map",
             "textures/eff/gray.bmp", "textures/samples/checker.bmp", "textures/samples/spot_argb.dds",
             "txt/materialnum.txt", "txt/total.txt" }) {
        const std::filesystem::path to = std::filesystem::path(dir) / name;
        std::filesystem::create_directories(to.parent_path());
        std::error_code ec;
        std::filesystem::copy_file(data + name, to, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            return {};
    }
    return dir;
}

struct Frame {
    std::string data;
    Ref<Adapter> adapter;
    Ref<Device> device;
    Ref<Surface> probe, probeCopy;
    int32_t lamp = -1, sun = -1;
    bool ok = false;

    Frame()
    {
        data = MakeDataCopy();
        if (data.empty() || chdir(data.c_str()) != 0)
            return;
        os::RefreshPathIndex();
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        adapter = Ref<Adapter>(CreateAdapter(Backend::OpenGL));
        PresentParameters pp;
        pp.backBufferWidth = kWidth;
        pp.backBufferHeight = kHeight;
        pp.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
        if (!adapter || adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, 0, &pp, device.put()) != GFX_OK)
            return;
        Device* d = device.get();
        D3DDevice = d;
        Direct3D = adapter.get();
        FormatSupport = TextureFormatSupport();
        FormatSupport.a8r8g8b8 = FormatSupport.x8r8g8b8 = 1;
        DepthTexD24X8 = 1;
        DepthTexDF24 = 0;
        HardwareTnL = 1;
        RendererMode = 1;
        RenderTargetsEnabled = 1;
        HdrMode = 0;
        TextureCompression = 0;
        PixelShaderLevel = 30;
        ScreenWidth = RenderTargetWidth = float(kWidth);
        ScreenHeight = RenderTargetHeight = float(kHeight);
        Fov = 70.0f;
        Aspect = float(kWidth) / float(kHeight);
        ZNear = 6.0f;
        ZFar = 5000.0f;
        MenuState = 0;
        ClipThreadControl.active = 0;
        SceneCullMode = CULL_CW;
        FrameTiming.speedFactor = 1.0f;
        Materials.Reset();
        d->GetRenderTarget(0, &BackBufferSurface);
        d->GetDepthStencilSurface(&DepthStencilSurface);
        CreateMainObjects();
        CreateDeferredEffects();
        InitPostProcessEffect();
        d->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, 17), &VertexDecls[17]);
        CurrentMapSlot = 0;
        LevelMap& map = LevelMaps[0];
        if (!LoadMap(&map, "maps/sample.map", kMapLoadGame))
            return;
        LoadMapTextures(&map);
        lamp = 0; // "omni_lamp", casting shadows
        sun = AddWorldLight(0, { 0, 5000, 0 }, { 0, 0, 0 }, 0x00fff0e0, 0, 100000, 90, 1, 0, 1, 0);
        if (sun < 0)
            return;
        MapLight& s = *map.lights[size_t(sun)];
        s.bytes[worldlight::kKind] = worldlight::kDirectional;
        SetLightVec(s, worldlight::kDirection, { 0.3f, 0.8f, -0.5f });
        SetLightVec(s, worldlight::kCurrentColor, { 0.5f, 0.48f, 0.45f });
        SunLightIndex = sun;
        // Only the lamp and the sun of the map's lights take part.
        for (size_t i = 0; i < map.lights.size(); ++i)
            if (int32_t(i) != lamp && int32_t(i) != sun)
                map.lights[i]->bytes[worldlight::kRemoved] = 1;
        const Vector3 up { 0.0f, 1.0f, 0.0f };
        MatrixLookAtLH(&ViewMatrix, &kEye, &kAt, &up);
        MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
        InverseViewRotation = InverseViewMatrix;
        InverseViewRotation._41 = InverseViewRotation._42 = InverseViewRotation._43 = 0.0f;
        for (int i = 0; i < 3; ++i) {
            CameraPosition[i] = (&kEye.x)[i];
            CameraLookAt[i] = (&kAt.x)[i];
            ViewPosition[i] = (&kEye.x)[i];
        }
        d->SetTransform(TS_VIEW, &ViewMatrix.m[0][0]);
        d->CreateRenderTarget(1, 1, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, false, probe.put(), nullptr);
        d->CreateOffscreenPlainSurface(1, 1, FMT_A8R8G8B8, POOL_SYSTEMMEM, probeCopy.put(), nullptr);
        ok = true;
        Draw(15); // compiles every program the frame uses
        // Everything is loaded: the copy of the data goes (the device and the map stay until the process ends).
        std::filesystem::remove_all(data);
    }

    void Draw(int parts)
    {
        Device* d = device.get();
        LevelMap& map = LevelMaps[0];
        AmbientOcclusion = (parts & 1) ? 1 : 0;
        DisableSun = (parts & 2) ? 0 : 1;
        map.lights[size_t(lamp)]->bytes[worldlight::kRemoved] = (parts & 4) ? 0 : 1;
        ShadowsEnabled = (parts & 8) ? 0 : 1; // the console's "shadows" 1 switches the shadow maps off
        ClearDynamicLights();
        if (parts & 4) {
            AddDynamicLight({ 600.0f, 120.0f, 600.0f }, 500.0f, 0x0080c0ff, 0, 0.0f, nullptr, -1, 0.0f);
        }
        CommitDynamicLights();

        d->SetDepthStencilSurface(DepthStencilSurface);
        d->SetRenderTarget(0, SceneSurfaces[kGBufferDepthSlot]);
        d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFFFFFFFFu, 1.0f, 0);
        d->SetRenderTarget(0, SceneSurfaces[kGBufferColourSlot]);
        d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
        d->SetRenderTarget(1, SceneSurfaces[kGBufferNormalSlot]);
        d->SetRenderTarget(2, SceneSurfaces[kGBufferDepthSlot]);
        d->BeginScene();
        RenderMapScene(&map);
        d->SetRenderTarget(1, nullptr);
        d->SetRenderTarget(2, nullptr);
        d->SetRenderTarget(0, BackBufferSurface);
        d->SetDepthStencilSurface(DepthStencilSurface);
        d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
        RenderDeferredScene();
        d->EndScene();
        // Waits until the frame is drawn: a one-pixel copy read back.
        const Rect one { 0, 0, 1, 1 };
        d->StretchRect(BackBufferSurface, &one, probe.get(), &one, TEXF_NONE);
        d->GetRenderTargetData(probe.get(), probeCopy.get());
    }
};

Frame& TheFrame()
{
    static Frame* frame = new Frame; // kept to the end of the process, past the static objects it uses
    return *frame;
}

void BM_SampleLevelFrame(benchmark::State& state)
{
    Frame& frame = TheFrame();
    if (!frame.ok) {
        state.SkipWithError("no OpenGL device or no sample map (build the sample map first)");
        return;
    }
    const int parts = int(state.range(0));
    // The work of every thread of the process (llvmpipe's included) per frame: steadier than the wall clock
    // on a loaded machine.
    timespec start {}, end {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    for (auto _ : state)
        frame.Draw(parts);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    const double cpuMs = double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) * 1e-6;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["all_threads_cpu_ms"] = cpuMs / double(std::max<int64_t>(1, int64_t(state.iterations())));
}
// All on; then without ambient occlusion, without the sun, without the lights, without shadow maps; nothing.
BENCHMARK(BM_SampleLevelFrame)
    ->Arg(15)
    ->Arg(14)
    ->Arg(13)
    ->Arg(11)
    ->Arg(7)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
