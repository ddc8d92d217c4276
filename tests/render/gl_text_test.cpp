// Text and the console drawn through the OpenGL back end (offscreen, software rasteriser).
#include "core/app_window.h"
#include "core/config.h"
#include "core/console.h"
#include "platform/font/font.h"
#include "platform/gfx/device.h"
#include "render/game_font.h"
#include "gl_test_device.h"
#include "test_support.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace gfx;

namespace {

struct GlTextTest : testing_support::GlTestDevice {
    void SetUp() override
    {
        ASSERT_TRUE(font::AddPrivateFont(testing_support::RepoDataDir() + "/font.ttf"));
        CreateDevice(320, 200);
        savedDevice = D3DDevice;
        D3DDevice = device.get();
        savedWidth = ScreenWidth;
        ScreenWidth = 320;
    }
    void TearDown() override
    {
        DeleteGameFonts();
        D3DDevice = savedDevice;
        ScreenWidth = savedWidth;
        font::RemovePrivateFonts();
    }

    // Bounding box of the pixels whose red channel is above the threshold; false when there are none.
    bool InkBox(const std::vector<uint32_t>& px, int threshold, int box[4])
    {
        box[0] = box[1] = 1 << 30;
        box[2] = box[3] = -1;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if (int((px[y * width + x] >> 16) & 0xFF) > threshold) {
                    box[0] = std::min(box[0], int(x));
                    box[1] = std::min(box[1], int(y));
                    box[2] = std::max(box[2], int(x));
                    box[3] = std::max(box[3], int(y));
                }
        return box[2] >= 0;
    }

    Device* savedDevice = nullptr;
    float savedWidth = 0;
};

} // namespace

TEST_F(GlTextTest, LineOfTextAppearsWhereItIsDrawn)
{
    CGameFont f("font", 20, 0);
    ASSERT_EQ(f.InitDeviceObjects(device.get()), GFX_OK);
    ASSERT_EQ(f.RestoreDeviceObjects(), GFX_OK);
    float w = 0, h = 0;
    ASSERT_EQ(f.GetTextExtent(u"HELLO", &w, &h), GFX_OK);
    device->BeginScene();
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(f.DrawText(40, 60, 0xFFFFFFFFu, u"HELLO", 0), GFX_OK);
    device->EndScene();
    const auto px = ReadTarget();
    int box[4];
    ASSERT_TRUE(InkBox(px, 128, box));
    // The ink lies inside the text's cells, starts near the left edge and spans most of the width.
    EXPECT_GE(box[0], 40);
    EXPECT_LE(box[0], 44);
    EXPECT_LE(box[2], 40 + int(w));
    EXPECT_GE(box[2], 40 + int(w) - 5);
    EXPECT_GE(box[1], 60);
    EXPECT_LE(box[3], 60 + int(h));
    EXPECT_GT(box[3] - box[1], 10); // capitals of a 20-pixel font
    // Everything else stays black.
    int stray = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if ((int(x) < 39 || int(x) > 41 + int(w) || int(y) < 59 || int(y) > 61 + int(h))
                && (px[y * width + x] & 0xFFFFFF))
                ++stray;
    EXPECT_EQ(stray, 0);
}

TEST_F(GlTextTest, ConsoleDrawsItsBandAndLines)
{
    MainFont = new CGameFont("font", 12, 0);
    ASSERT_EQ(MainFont->InitDeviceObjects(device.get()), GFX_OK);
    ASSERT_EQ(MainFont->RestoreDeviceObjects(), GFX_OK);
    ResetConsoleForTests();
    ConsoleLineHeight = 16;
    std::strcpy(ConsoleLines[1], "WWWWWWWW"); // newest output line: drawn at 7 lines down
    std::strcpy(ConsoleLines[0], "");
    device->BeginScene();
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
    DrawConsole(); // closed: nothing
    device->EndScene();
    auto px = ReadTarget();
    EXPECT_EQ(px[5 * width + 300] & 0xFFFFFF, 0xFFFFFFu);

    ConsoleOpen = 1;
    device->BeginScene();
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
    DrawConsole();
    device->EndScene();
    px = ReadTarget();
    ConsoleOpen = 0;
    // The band darkens the top ten lines to half; below it the clear colour stays.
    const uint32_t band = px[158 * width + 310];
    EXPECT_NEAR(int((band >> 8) & 0xFF), 127, 3);
    EXPECT_EQ(px[170 * width + 310] & 0xFFFFFF, 0xFFFFFFu);
    // Yellow text: the asterisk row at the top, the output line at row 7 right of the prompt.
    const auto yellowIn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = px[size_t(y) * width + size_t(x)];
                n += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) < 100;
            }
        return n;
    };
    EXPECT_GT(yellowIn(0, 0, 100, 16), 10);
    EXPECT_GT(yellowIn(10, 7 * 16, 100, 8 * 16), 30); // "WWWWWWWW" from x = 320 * 30 / 1024
    EXPECT_EQ(yellowIn(100, 6 * 16, 300, 7 * 16), 0); // line 2 is empty
    EXPECT_GT(yellowIn(0, 8 * 16, 9, 9 * 16), 5); // ">>" before the input line
}
