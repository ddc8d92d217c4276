// Sprites through the OpenGL back end: the pixels that the quads produce.
#include <gtest/gtest.h>

#include <cstring>

#include "core/app_window.h"
#include "gl_test_device.h"
#include "platform/gfx/device.h"
#include "render/sprites.h"

using namespace gfx;

class GlSpritesTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(64, 64);
        D3DDevice = device.get();
    }
    void TearDown() override { D3DDevice = nullptr; }

    uint32_t Pixel(int x, int y) { return At(ReadTarget(), uint32_t(x), uint32_t(y)) & 0x00FFFFFF; }
};

TEST_F(GlSpritesTest, AlphaTestedBlendedSpriteOverTheBackground)
{
    // 16 x 16: top half alpha 0x20, bottom half alpha 0xFF; white.
    Ref<Texture> tex;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, tex.put(), nullptr), GFX_OK);
    LockedRect lr;
    tex->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] =
                y < 8 ? 0x20FFFFFFu : 0xFFFFFFFFu;
    tex->UnlockRect(0);
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000080, 1.0f, 0);
    device->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
    device->BeginScene();
    // The colour factor halves the alpha: the bottom half (0x80) passes the test at 0x40 and blends
    // half-and-half; the top half (0x10) fails it.
    DrawSprite(tex.get(), 8, 8, nullptr, 1, 0x40, 0x80FF0000, 2, 2, 0, 0, false);
    device->EndScene();
    EXPECT_EQ(Pixel(20, 12), 0x000080u);  // top half: alpha test failed, background kept
    const uint32_t blended = Pixel(20, 30);
    EXPECT_NEAR(int((blended >> 16) & 0xFF), 0x80, 3);  // red 1.0 * 0.5
    EXPECT_NEAR(int(blended & 0xFF), 0x40, 3);          // blue 0.5 * 0.5
    EXPECT_EQ(Pixel(4, 30), 0x000080u);                 // left of the quad
}
