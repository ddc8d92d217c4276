// The lighting passes of the shader renderer on OpenGL (llvmpipe) at 1024 x 768 over a G-buffer of a floor:
// ambient occlusion, the sun in three ranges and two point lights, then the same with each pass off, so that
// each pass's share of the frame shows. The G-buffer fill and the composition are not part of this work.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/ambient_occlusion.h"
#include "effects/console_vars.h"
#include "effects/frame_lights.h"
#include "effects/gbuffer.h"
#include "effects/light_pass.h"
#include "effects/screen_quad.h"
#include "effects/sun_light.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "world/map_visibility.h"

#include <benchmark/benchmark.h>
#include <filesystem>

using namespace gfx;

namespace {

constexpr uint32_t kW = 1024, kH = 768;

// Holds the device and everything the passes read. The constructor prepares the camera, a constant
// G-buffer and the sun once, and Frame then runs the chosen passes over it. While ok is false the
// device is missing and Frame must not be called.
struct Scene {
    Ref<Adapter> adapter;
    Ref<Device> device;
    Ref<Surface> probe;
    Ref<Surface> probeCopy;
    bool ok = false;

    Scene()
    {
        adapter = Ref<Adapter>(CreateAdapter(Backend::OpenGL));
        PresentParameters pp;
        pp.backBufferWidth = kW;
        pp.backBufferHeight = kH;
        pp.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
        if (!adapter
            || adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MULTITHREADED, &pp, device.put()) != GFX_OK)
            return;
        // The global device is set before the effects are created below.
        D3DDevice = device.get();
        std::filesystem::current_path(std::string(ENGINE_SOURCE_DIR) + "/data");
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        RendererMode = 1;
        CreateDeferredEffects();
        InitPostProcessEffect();
        ScreenWidth = RenderTargetWidth = float(kW);
        ScreenHeight = RenderTargetHeight = float(kH);
        ZFar = 1000.0f;
        Fov = 90.0f;
        Aspect = float(kW) / float(kH);
        const Vector3 eye { 0, 0, 0 }, at { 0, -1, 0.3f }, up { 0, 0, 1 };
        // The camera looks almost straight down, so z serves as the up vector; y would be nearly
        // parallel to the view direction.
        MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
        // The eye is at the origin, so the view has no translation and its inverse is already a
        // pure rotation.
        InverseViewRotation = InverseViewMatrix;
        // 90 degrees in radians, in step with Fov above.
        MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * 0.017453292f, Aspect, 1.0f, ZFar);
        Format formats[4] = { FMT_A8R8G8B8, FMT_A8R8G8B8, FMT_A8R8G8B8, FMT_A8R8G8B8 };
        Color fills[4] = { 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF };
        fills[kGBufferColourSlot] = 0x00808080;
        // Encodes a normal pointing straight up: x and z at 0x80 are about 0 and y at 0xFF is 1.
        fills[kGBufferNormalSlot] = 0x0080FF80;
        // Red 0x1A is 26 / 255, about 0.102, which times ZFar puts the whole floor about 102 units
        // away.
        fills[kGBufferDepthSlot] = 0x001A0000;
        formats[kGBufferDepthSlot] = FMT_G16R16F;
        Ref<Surface> back;
        // The loop binds each scene texture as target 0, so the back buffer is kept here and put
        // back afterwards.
        device->GetRenderTarget(0, back.put());
        for (int slot = 0; slot < 4; ++slot) {
            device->CreateTexture(
                kW, kH, 1, USAGE_RENDERTARGET, formats[slot], POOL_DEFAULT, &SceneTextures[slot], nullptr);
            Ref<Surface> s;
            SceneTextures[slot]->GetSurfaceLevel(0, s.put());
            device->SetRenderTarget(0, s.get());
            device->Clear(0, nullptr, CLEAR_TARGET, fills[slot], 1.0f, 0);
        }
        device->SetRenderTarget(0, back.get());
        device->CreateRenderTarget(1, 1, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, false, probe.put(), nullptr);
        device->CreateOffscreenPlainSurface(1, 1, FMT_A8R8G8B8, POOL_SYSTEMMEM, probeCopy.put(), nullptr);
        LightPass.RestoreDeviceObjects();
        FillScreenQuad();
        // The sun and two point lights.
        LevelMaps[0].lights.clear();
        const int32_t sun = AddWorldLight(0, { 0, 5000, 0 }, { 0, 0, 0 }, 0x00fff0e0, 0, 100000, 90, 1, 0, 1, 0);
        LevelMaps[0].lights[size_t(sun)]->bytes[worldlight::kKind] = worldlight::kDirectional;
        // The direction has unit length: 0.64 + 0.36 = 1.
        SetLightVec(*LevelMaps[0].lights[size_t(sun)], worldlight::kDirection, { 0.0f, -0.8f, 0.6f });
        SunLightIndex = sun;
        ok = true;
        Frame(true, true, true); // compiles the programs the passes use
    }

    // Waits until the frame is drawn: a one-pixel copy read back.
    void Finish()
    {
        Ref<Surface> back;
        device->GetRenderTarget(0, back.put());
        const Rect one { 0, 0, 1, 1 };
        // Goes through the probe because the read-back needs a source of the same size and format
        // as the system copy, here a single pixel.
        device->StretchRect(back.get(), &one, probe.get(), &one, TEXF_NONE);
        device->GetRenderTargetData(probe.get(), probeCopy.get());
    }

    void Frame(bool ao, bool sun, bool lights)
    {
        Device* d = device.get();
        // Stencil 2 is the value the G-buffer fill leaves on map geometry, so the whole screen
        // counts as drawn.
        d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 2);
        // The pass is called either way; this variable is what switches it.
        AmbientOcclusion = ao ? 1 : 0;
        RenderAmbientOcclusion();
        // Stays 1 until a light has been drawn. With the sun on, both point lights get 0; with it
        // off, the first gets 1 and the second 0.
        uint8_t ambientPending = 1;
        if (sun) {
            Deferred_Dir_Light.Begin(1, SunLightIndex);
            Deferred_Dir_Light.Render(0);
            ambientPending = 0;
        }
        if (lights) {
            // The list is rebuilt each frame, otherwise the two lights would be added again on
            // every iteration.
            ClearDynamicLights();
            AddDynamicLight({ -200.0f, -60.0f, 300.0f }, 400.0f, 0x00ffc080, 0, 0.0f, nullptr, -1, 0.0f);
            AddDynamicLight({ 250.0f, -60.0f, 500.0f }, 400.0f, 0x0080c0ff, 0, 0.0f, nullptr, -1, 0.0f);
            CommitDynamicLights();
            // Starts over each frame because the stencil buffer was cleared above.
            LightPass.stencilCounter = kFirstLightStencil;
            for (uint32_t k = 0; k < 2; ++k) {
                LightPass.SetupFrameLight(k, 100.0f, ambientPending, 0);
                // Set after SetupFrameLight and before the volume and the draw, so that both
                // lights are drawn as not casting shadows.
                LightPass.castsShadows = 0;
                LightPass.StencilVolume(0);
                LightPass.BeginStates();
                LightPass.Draw();
                // The effect is closed for each light before the next one is set up.
                DeferredEffectSet.Slot(0)->EndPass();
                DeferredEffectSet.Slot(0)->End();
                ambientPending = 0;
            }
        }
        Finish();
    }
};

Scene& TheScene()
{
    // Built on the first call and shared by all argument runs, so set-up and the compiling first
    // frame stay outside the timed loops.
    static Scene scene;
    return scene;
}

// Argument bits: 1 ambient occlusion, 2 sun, 4 point lights.
void BM_LightingPasses(benchmark::State& state)
{
    Scene& scene = TheScene();
    if (!scene.ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const int bits = int(state.range(0));
    for (auto _ : state)
        scene.Frame(bits & 1, bits & 2, bits & 4);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// 7 runs everything; 6, 5 and 3 leave out ambient occlusion, the sun and the point lights in turn,
// so the time of 7 minus that of 6 is the share of ambient occlusion. 0 is the baseline with all
// three off.
BENCHMARK(BM_LightingPasses)->Arg(7)->Arg(6)->Arg(5)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
