// A recording device installed as the program's device, for drawing code under test.
#pragma once

#include "core/app_window.h"
#include "platform/gfx/device.h"
#include "platform/gfx/recording.h"

#include <cstring>
#include <gtest/gtest.h>

// Creates a 640 x 480 recording device for each test and points the program's global device and
// adapter at it, so drawing code runs as usual and its calls can be read back. State, Stage and
// Sampler ask the device for what is set now, while LastDraw returns the state captured with the
// latest draw. Comparing the two shows what a draw used and what it left behind.
class RecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::Backend::Recording));
        ASSERT_TRUE(adapter);
        gfx::PresentParameters pp;
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        ASSERT_EQ(adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, device.put()),
            gfx::GFX_OK);
        recorder = gfx::GetRecorder(device.get());
        D3DDevice = device.get();
        Direct3D = adapter.get();
    }
    void TearDown() override
    {
        // The globals borrow from the Ref members, so they are cleared before those let go. They
        // become null, not their earlier values.
        D3DDevice = nullptr;
        Direct3D = nullptr;
    }

    gfx::Ref<gfx::Texture> MakeTexture(uint32_t w, uint32_t h)
    {
        gfx::Ref<gfx::Texture> t;
        EXPECT_EQ(
            device->CreateTexture(w, h, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, t.put(), nullptr), gfx::GFX_OK);
        return t;
    }
    uint32_t State(gfx::RenderStateType s)
    {
        // Preset to 0 because the result code of the query is not checked.
        uint32_t v = 0;
        device->GetRenderState(s, &v);
        return v;
    }
    uint32_t Stage(uint32_t stage, gfx::TextureStageStateType s)
    {
        uint32_t v = 0;
        device->GetTextureStageState(stage, s, &v);
        return v;
    }
    uint32_t Sampler(uint32_t sampler, gfx::SamplerStateType s)
    {
        uint32_t v = 0;
        device->GetSamplerState(sampler, s, &v);
        return v;
    }
    gfx::RecordedDraw LastDraw()
    {
        // With no draws the test is marked failed, but a blank record is still returned, since
        // back() on an empty list is undefined.
        auto draws = recorder->Draws();
        EXPECT_FALSE(draws.empty());
        return draws.empty() ? gfx::RecordedDraw {} : draws.back();
    }

    gfx::Ref<gfx::Adapter> adapter;
    gfx::Ref<gfx::Device> device;
    gfx::Recorder* recorder = nullptr;
};
