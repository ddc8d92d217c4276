/*
 * Runs the level build as a tool: the calling thread checks the export, gets a window and a
 * graphics adapter, takes the settings and starts one worker thread. The worker makes the device,
 * compiles the map and lets the device go, while the calling thread polls the status text and
 * prints its changes. The two meet in done, which ends the polling, and in outcome, which is read
 * only after the join.
 */
#include "devtools/map_build_tool.h"

#include "core/LogMgr.h"
#include "devtools/map_compiler.h"
#include "devtools/radiosity.h"
#include "devtools/tool_modes.h"
#include "devtools/tool_settings.h"
#include "platform/gfx/device.h"
#include "platform/os/os.h"
#include "platform/os/threads.h"
#include "platform/os/window.h"
#include "world/level_map.h"

#include <atomic>
#include <cstdio>

uint8_t MapBuildMode = 0;
std::string MapBuildExport;

int RunMapBuildTool()
{
    if (MapBuildExport.empty()) {
        LOG_ERROR("Map build: no export given (-buildmap <file.ase>)");
        return ReportToolFailure("Map build", "no export");
    }
    os::Window& window = os::MainWindowObject();
    if (!window.Exists() && !window.Create({ "Map build", 0, 0, 400, 150, true })) {
        LOG_ERROR("Map build: the tool window cannot be created: %s", os::Window::LastError().c_str());
        return ReportToolFailure("Map build", MapBuildExport);
    }
    gfx::Ref<gfx::Adapter> adapter(gfx::CreateAdapter(gfx::BackendFromEnvironment()));
    if (!adapter) {
        LOG_ERROR("Map build: no graphics adapter");
        return ReportToolFailure("Map build", MapBuildExport);
    }
    devtools::RunRadiositySetup();
    const devtools::MapBuildSettings settings = devtools::CurrentMapBuildSettings();
    devtools::MapBuildOutcome outcome;
    std::atomic<bool> done { false };
    // Set before the worker starts, so it cannot overwrite a status the build has already set.
    devtools::SetToolStatus("Start");
    // The device belongs to the build's worker thread, which draws the radiosity views: it is made, used and
    // released there.
    os::Thread worker;
    // The lambda captures this function's locals by reference, so the function must not return
    // before the join.
    worker.Start("map build", [&] {
        gfx::PresentParameters pp;
        pp.backBufferWidth = devtools::kRadiosityViewSize;
        pp.backBufferHeight = devtools::kRadiosityViewSize;
        pp.backBufferFormat = gfx::FMT_X8R8G8B8;
        pp.windowed = true;
        pp.enableAutoDepthStencil = true;
        pp.autoDepthStencilFormat = gfx::FMT_D24S8;
        pp.deviceWindow = window.NativeHandle();
        pp.presentationInterval = gfx::PRESENT_INTERVAL_IMMEDIATE;
        gfx::Ref<gfx::Device> device;
        const uint32_t behaviour = gfx::CREATE_SOFTWARE_VERTEXPROCESSING | gfx::CREATE_FPU_PRESERVE;
        if (gfx::Failed(
                adapter->CreateDevice(0, gfx::DEVTYPE_HAL, window.NativeHandle(), behaviour, &pp, device.put()))) {
            // Second try with a 16-bit depth buffer, for adapters that refuse the 24-bit one with
            // stencil.
            pp.autoDepthStencilFormat = gfx::FMT_D16;
            if (gfx::Failed(
                    adapter->CreateDevice(0, gfx::DEVTYPE_HAL, window.NativeHandle(), behaviour, &pp, device.put()))) {
                LOG_ERROR("Map build: the tool's device cannot be created");
                // Needed on this path too, or the loop below would never end; outcome keeps its
                // default, which MapCompiler also returns for a refused build.
                done = true;
                return;
            }
        }
        // The radiosity views' render target and read-back; without them the build keeps its direct lighting.
        devtools::CreateRadiosityResources(device.get());
        outcome = devtools::MapCompiler(MapBuildExport, settings, device.get());
        ClearMap(&LevelMaps[0]);
        devtools::ReleaseRadiosityResources();
        done = true;
    });
    // The tool loop: the two texts are shown (here on standard output) every 50 ms until the build ends.
    std::string shown;
    while (!done) {
        os::SleepMs(50);
        const std::string status = devtools::GetToolStatus();
        // A status replaced within one 50 ms sleep is not printed.
        if (status != shown) {
            shown = status;
            std::printf("%s: %s\n", devtools::GetToolTitle().c_str(), status.c_str());
            std::fflush(stdout);
        }
    }
    // done is set before the lambda's device reference is dropped, so the join also waits for that
    // release.
    worker.Join();
    // ok is also false when the map was written but the import counted errors.
    if (!outcome.ok)
        return ReportToolFailure("Map build", MapBuildExport);
    std::printf("Map build done: %s (%u triangles, %u polygons, %u lumels)\n", outcome.mapPath.c_str(),
        outcome.triangles, outcome.polygons, outcome.lumels);
    return 0;
}
