// Beams on OpenGL: a shot's two crossed quads drawn additively in the beam's colour across the screen, where
// the beam runs and only there, fading out over its half second.
#include "core/frame_timing.h"
#include "emitter_draw_fixture.h"
#include "gl_test_device.h"
#include "weapons/beam_effects.h"
#include "weapons/level_reset.h"
#include "weapons/scene_drawing.h"

using namespace gfx;

namespace {

constexpr uint32_t kW = 96, kH = 72;

// A white 4 x 4 picture as a 24-bit BMP file.
std::vector<uint8_t> WhiteBmp()
{
    std::vector<uint8_t> b = { 'B', 'M' };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    u32(54 + 48);
    u32(0);
    u32(54);
    u32(40);
    u32(4);
    u32(4);
    u16(1);
    u16(24);
    u32(0);
    u32(48);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    b.insert(b.end(), 48, 0xFF);
    return b;
}

class GlBeamsTest : public testing_support::GlTestDevice, protected EmitterDrawSetup {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        SetUpEmitterDrawing(device.get(), kW, kH);
        testing_support::WriteFile(m_data / "textures/eff/laser_shoot.bmp", WhiteBmp());
        os::RefreshPathIndex();
        ResetBeamEffects();
        ClipVolumeFirstPlane = 1;
    }
    void TearDown() override
    {
        BeamEffects::clear();
        BillboardSprites.clear();
        TearDownEmitterDrawing();
        D3DDevice = nullptr;
    }
    std::vector<uint32_t> DrawFrame()
    {
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        UpdateShoots();
        device->EndScene();
        BillboardSprites.clear();
        return ReadTarget();
    }
};

int Red(uint32_t c)
{
    return int((c >> 16) & 255);
}

TEST_F(GlBeamsTest, ABeamLightsItsOwnBandInItsColourAndFades)
{
    ASSERT_NE(BeamEffects::beamTexture, -1);
    // 100 ahead of the eye, from 40 left to 40 right, 8 to either side: a band across the middle of the screen.
    BeamEffects::add(vector3(-40, 0, 100), vector3(1, 0, 0), 80.0f, 8.0f, 0xFF604000u, 1.0f, 0.0f, 1, 0, nullptr, 0.0f);
    const std::vector<uint32_t> px = DrawFrame();
    // Seen from the side, the two crossed quads cover the same band and add up: twice the beam's colour.
    const uint32_t middle = At(px, kW / 2, kH / 2);
    EXPECT_NEAR(Red(middle), 2 * 0x60, 6) << std::hex << middle;
    EXPECT_NEAR(int((middle >> 8) & 255), 2 * 0x40, 6) << "the beam's green";
    EXPECT_LT(int(middle & 255), 6) << "no blue in an orange beam";
    EXPECT_EQ(At(px, kW / 2, 4) & 0xFFFFFF, 0u) << "above the band";
    EXPECT_EQ(At(px, kW / 2, kH - 5) & 0xFFFFFF, 0u) << "below the band";
    EXPECT_EQ(At(px, kW - 3, kH / 2) & 0xFFFFFF, 0u) << "past the beam's end";

    // A quarter of a second later the beam shines at half strength.
    UpdateFrameTiming(FrameTiming, FrameTiming.lastClockMs + 250.0, false, 1.0f, false);
    const uint32_t faded = At(DrawFrame(), kW / 2, kH / 2);
    EXPECT_NEAR(Red(faded), 0x60, 6) << std::hex << faded;
}

} // namespace
