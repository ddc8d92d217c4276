// The recording graphics device installed as the program's device, for readers that create resources.
#pragma once

#include "core/app_window.h"
#include "core/config.h"
#include "platform/gfx/device.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void InstallRecordingDevice()
{
    // The references are static because D3DDevice gets a bare pointer, which must stay valid after
    // this function returns. The device, declared second, is released before its adapter at exit.
    static gfx::Ref<gfx::Adapter> adapter;
    static gfx::Ref<gfx::Device> device;
    adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::Backend::Recording));
    gfx::PresentParameters pp;
    pp.backBufferWidth = 40;
    pp.backBufferHeight = 30;
    // A null adapter ends the test before the call through it; either failure aborts the run.
    if (!adapter
        || adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, device.put())
            != gfx::GFX_OK) {
        std::fprintf(stderr, "fuzz: no recording device\n");
        std::abort();
    }
    D3DDevice = device.get();
    // Just these three format flags are set; the rest of FormatSupport is left as it was.
    FormatSupport.a8r8g8b8 = 1;
    FormatSupport.x8r8g8b8 = 1;
    FormatSupport.dxt1 = 1;
    HardwareTnL = 1;
    TextureQuality = 0;
}

} // namespace fuzz
