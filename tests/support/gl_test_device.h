// One OpenGL device for the tests that draw real pixels (offscreen, software rasteriser), with the frame
// read-back they share.
#pragma once

#include "platform/gfx/device.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace testing_support {

// An OpenGL device with a back buffer of the given size; false when the back end or the device cannot be
// made (the adapter is kept in `adapter` for the device's lifetime).
inline bool MakeGlTestDevice(
    uint32_t backBufferWidth, uint32_t backBufferHeight, gfx::Ref<gfx::Adapter>& adapter, gfx::Ref<gfx::Device>& device)
{
    adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::Backend::OpenGL));
    if (!adapter)
        return false;
    gfx::PresentParameters pp;
    pp.backBufferWidth = backBufferWidth;
    pp.backBufferHeight = backBufferHeight;
    pp.presentationInterval = gfx::PRESENT_INTERVAL_IMMEDIATE;
    return adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, device.put())
        == gfx::GFX_OK;
}

class GlTestDevice : public ::testing::Test {
protected:
    void SetUp() override { CreateDevice(64, 64); }

    // Makes the adapter and a device with a back buffer of the given size.
    void CreateDevice(uint32_t backBufferWidth, uint32_t backBufferHeight)
    {
        ASSERT_TRUE(MakeGlTestDevice(backBufferWidth, backBufferHeight, adapter, device)) << "no OpenGL device";
    }

    // Reads render target 0 as 0xAARRGGBB values, row 0 at the top.
    std::vector<uint32_t> ReadTarget()
    {
        gfx::Ref<gfx::Surface> rt, copy;
        device->GetRenderTarget(0, rt.put());
        gfx::SurfaceDesc d;
        rt->GetDesc(&d);
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(d.width, d.height, d.format, gfx::POOL_SYSTEMMEM, copy.put(), nullptr),
            gfx::GFX_OK);
        EXPECT_EQ(device->GetRenderTargetData(rt.get(), copy.get()), gfx::GFX_OK);
        width = d.width;
        height = d.height;
        gfx::LockedRect lr;
        copy->LockRect(&lr, nullptr, gfx::LOCK_READONLY);
        std::vector<uint32_t> px(size_t(d.width) * d.height);
        for (uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&px[size_t(y) * d.width], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, d.width * 4);
        copy->UnlockRect();
        return px;
    }

    uint32_t At(const std::vector<uint32_t>& px, uint32_t x, uint32_t y) const { return px[size_t(y) * width + x]; }

    gfx::Ref<gfx::Adapter> adapter;
    gfx::Ref<gfx::Device> device;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Each of the four channels within tolerance.
inline bool NearColor(uint32_t a, uint32_t b, int tolerance = 3)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

} // namespace testing_support
