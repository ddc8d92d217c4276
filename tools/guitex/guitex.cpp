// Writes the script GUI's textures and its text table into the data tree (made by code, never committed):
//   textures/Interface/gui/buttons.dds   256 x 128: four button states of 128 x 32 down the left half
//                                        (normal, cursor over, disabled, checked) and the same at half
//                                        width for the small arrow buttons on the right
//   textures/Interface/gui/check.dds     64 x 32: ticked box, empty box
//   textures/Interface/gui/bar.dds       128 x 32: track (128 x 16) above the roll knob (32 x 16)
//   textures/Interface/gui/edit.dds      128 x 32: text edit background
//   textures/Interface/gui/digits.dds    160 x 16: the digits 0 to 9, 16 x 16 each
//   textures/Interface/gui/logo.dds      256 x 64: a title plate
//   textures/Interface/hud_512.dds       512 x 512: the item belt selector's icons (a coloured plate per item kind
//                                        at its place), its big (28 x 33) and small (14 x 17) digits and the
//                                        in-game HUD's life bar, gauges and prompt icons, and the hand-held
//                                        computer's menu, gauge and terminal icons, and the crosshair's dot
//   textures/Interface/deadScreen.dds    1024 x 1024: the dead screen (its top 786 rows are shown)
//   textures/Interface/hint_panel.dds    256 x 256: the hint panel's background
//   textures/Interface/keypad.dds        1024 x 1024: the keypad screens' sheet: the 800 x 600 background with
//                                        the three-key pad's keys 1 to 9 on it, the same keys as tiles (107 x 119
//                                        each) from row 600 and the scan line
//                                        at row 974
//   textures/Interface/cpc_screen.dds    512 x 512: the hand-held computer's screen, which the game draws into
//   textures/Interface/PDA_wallpaper.dds 512 x 512: the hand-held computer's screen background (381 x 511 shown)
//   txt/interface.txt                    UTF-16LE text table of the sample interface
// Usage: guitex <data folder>
#include "../texgen/draw.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace texgen;
using gfx::ImageFileFormat;
using gfx::ImageFormat;

namespace {

Color4 Rgb(int r, int g, int b, float a = 1)
{
    return Color4 { r / 255.0f, g / 255.0f, b / 255.0f, a };
}

// A rounded plate with a light rim inside the cell (x0, y0, w, h) of the canvas.
void Plate(Canvas& c, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, const Color4& fill, const Color4& rim)
{
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const float d = BoxDistance(x + 0.5f, y + 0.5f, w * 0.5f, h * 0.5f, w * 0.5f - 1, h * 0.5f - 1, 4);
            Color4 px { 0, 0, 0, 0 };
            if (d < 0)
                px = d > -2 ? rim : fill;
            c.At(x0 + x, y0 + y) = px;
        }
}

// Segments a..g of a seven-segment digit, as (x, y, w, h) in a 16 x 16 cell at (x0, y0).
void Digit(Canvas& c, uint32_t x0, int digit, uint32_t y0 = 0)
{
    static const int kSegments[10] = { 0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F };
    static const int kRects[7][4] = { { 4, 1, 8, 2 }, { 11, 2, 2, 6 }, { 11, 8, 2, 6 }, { 4, 13, 8, 2 }, { 3, 8, 2, 6 },
        { 3, 2, 2, 6 }, { 4, 7, 8, 2 } };
    for (int s = 0; s < 7; ++s) {
        if (!(kSegments[digit] & (1 << s)))
            continue;
        for (int y = 0; y < kRects[s][3]; ++y)
            for (int x = 0; x < kRects[s][2]; ++x)
                c.At(x0 + uint32_t(kRects[s][0] + x), y0 + uint32_t(kRects[s][1] + y)) = Rgb(255, 220, 120);
    }
}

// A seven-segment digit scaled k times, its 16 x 16 cell's corner at (x0, y0).
void BigDigit(Canvas& c, uint32_t x0, uint32_t y0, int digit, uint32_t k, const Color4& colour)
{
    Canvas cell(16, 16);
    Digit(cell, 0, digit);
    for (uint32_t y = 0; y < 16 * k; ++y)
        for (uint32_t x = 0; x < 16 * k; ++x)
            if (cell.At(x / k, y / k).r > 0.5f) // the lit segments
                c.At(x0 + x, y0 + y) = colour;
}

bool SaveDds(const std::string& root, const std::string& name, const Canvas& c)
{
    return SaveCanvas(root, name, c, ImageFormat::A8R8G8B8, 1, ImageFileFormat::Dds);
}

// The sample interface's texts: "<number> <text>" lines, UTF-16LE with a byte-order mark, CR LF ends.
bool WriteTextTable(const std::string& root)
{
    const char* lines[] = { "1 Sample interface", "2 OK", "3 Back", "4 Subtitles", "5 Low", "6 Medium", "7 High",
        "8 Not set", "9 Volume", "10 Player name", "11 Press OK to go on.\\nPress Back or Esc to return.",
        "12 The door is open." };
    std::string bytes = "\xFF\xFE";
    for (const char* line : lines) {
        for (const char* p = line; *p; ++p) {
            bytes += *p;
            bytes += '\0';
        }
        bytes += std::string("\r\0\n\0", 4);
    }
    const std::filesystem::path path = std::filesystem::path(root) / "txt/interface.txt";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: guitex <data folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    bool ok = true;

    const Color4 rim = Rgb(220, 220, 230);
    const Color4 fills[4] = { Rgb(60, 70, 90), Rgb(90, 120, 170), Rgb(70, 70, 70, 0.6f), Rgb(60, 140, 80) };
    Canvas buttons(256, 128);
    for (int i = 0; i < 4; ++i) {
        Plate(buttons, 0, uint32_t(i) * 32, 128, 32, fills[i], i == 2 ? Rgb(120, 120, 120) : rim);
        Plate(buttons, 128, uint32_t(i) * 32, 64, 32, fills[i], i == 2 ? Rgb(120, 120, 120) : rim);
    }
    ok &= SaveDds(root, "textures/Interface/gui/buttons.dds", buttons);

    Canvas check(64, 32);
    Plate(check, 0, 0, 32, 32, Rgb(40, 40, 50), rim);
    Plate(check, 32, 0, 32, 32, Rgb(40, 40, 50), rim);
    for (int k = 0; k < 14; ++k) { // the tick
        const int x = 8 + k, y = k < 5 ? 14 + k : 18 - (k - 4);
        for (int t = 0; t < 3; ++t)
            check.At(uint32_t(x), uint32_t(y + t)) = Rgb(120, 230, 120);
    }
    ok &= SaveDds(root, "textures/Interface/gui/check.dds", check);

    Canvas bar(128, 32);
    Plate(bar, 0, 0, 128, 16, Rgb(30, 30, 40), Rgb(100, 100, 120));
    Plate(bar, 0, 16, 32, 16, Rgb(200, 180, 90), rim);
    ok &= SaveDds(root, "textures/Interface/gui/bar.dds", bar);

    Canvas edit(128, 32);
    Plate(edit, 0, 0, 128, 32, Rgb(20, 20, 25, 0.85f), Rgb(160, 160, 180));
    ok &= SaveDds(root, "textures/Interface/gui/edit.dds", edit);

    Canvas digits(160, 16);
    for (int d = 0; d < 10; ++d)
        Digit(digits, uint32_t(d) * 16, d);
    ok &= SaveDds(root, "textures/Interface/gui/digits.dds", digits);

    // The selector's sheet: icons where the belt cuts them out, digits along the bottom rows.
    Canvas hud(512, 512);
    struct Icon {
        uint32_t x, y;
        Color4 fill;
    };
    const Icon icons[] = { { 0, 96, Rgb(70, 70, 80) }, { 76, 172, Rgb(200, 40, 40) }, { 152, 172, Rgb(230, 120, 120) },
        { 228, 172, Rgb(60, 110, 200) }, { 152, 96, Rgb(60, 180, 90) }, { 228, 96, Rgb(40, 200, 200) },
        { 76, 96, Rgb(150, 130, 60) }, { 0, 172, Rgb(180, 80, 200) } };
    for (const Icon& icon : icons)
        Plate(hud, icon.x, icon.y, 75, 75, icon.fill, rim);
    // The crosshair's dot is read from the middle of the last icon's cell (16, 188 to 61, 233), drawn 44 pixels
    // across by alpha: clear there but for a small light dot in a dark ring, which the icon shows as its window.
    for (uint32_t y = 188; y < 233; ++y)
        for (uint32_t x = 16; x < 61; ++x) {
            const float d = std::hypot(x + 0.5f - 38.5f, y + 0.5f - 210.5f);
            hud.At(x, y) = d < 2.5f ? Rgb(255, 255, 255) : d < 4.0f ? Rgb(0, 0, 0, 0.8f) : Rgb(0, 0, 0, 0);
        }
    for (int d = 0; d < 10; ++d) {
        Digit(hud, uint32_t(d) * 14, d, 461);
        Digit(hud, uint32_t(d) * 28 + 6, d, 486);
    }
    // The in-game HUD's pieces in the free parts of the sheet: left, top, right, bottom.
    struct Piece {
        uint32_t l, t, r, b;
        Color4 fill;
    };
    const Piece pieces[] = {
        { 0, 32, 300, 64, Rgb(200, 40, 40) }, // life bar
        { 211, 444, 511, 476, Rgb(40, 20, 20, 0.7f) }, // its backing
        { 305, 0, 350, 64, Rgb(60, 110, 200) }, // armour icon
        { 305, 64, 350, 128, Rgb(30, 40, 60, 0.6f) }, // its mask
        { 350, 0, 369, 64, Rgb(220, 190, 80) }, // ammunition
        { 0, 376, 76, 452, Rgb(40, 60, 40, 0.8f) }, // hidden
        { 0, 313, 102, 373, Rgb(60, 140, 200) }, // connecting
        { 102, 313, 140, 373, Rgb(200, 160, 60) }, // hand-held computer needed
        { 152, 248, 228, 373, Rgb(230, 230, 230, 0.8f) }, // use
        { 228, 248, 304, 376, Rgb(200, 30, 30, 0.8f) }, // fatality
        { 214, 376, 290, 444, Rgb(80, 200, 240, 0.8f) }, // WiFi
        // The hand-held computer's pieces.
        { 401, 10, 484, 109, Rgb(200, 150, 40) }, // bets page
        { 401, 109, 484, 210, Rgb(60, 160, 220) }, // info page
        { 401, 210, 484, 310, Rgb(120, 200, 100) }, // notes page
        { 305, 128, 350, 373, Rgb(80, 220, 120, 0.9f) }, // WiFi level gauge
        { 350, 128, 385, 373, Rgb(20, 30, 30, 0.5f) }, // its frame
        { 140, 373, 212, 445, Rgb(180, 180, 240) }, // reading terminal
        { 287, 373, 364, 445, Rgb(230, 60, 200) }, // hack terminal
        { 369, 373, 443, 445, Rgb(240, 200, 40) }, // bet terminal
    };
    for (const Piece& p : pieces)
        Plate(hud, p.l, p.t, p.r - p.l, p.b - p.t, p.fill, rim);
    // The use prompt's icon (152, 248 to 228, 373): an open hand reaching for the thing, white with a dark rim, on
    // nothing.
    for (uint32_t y = 248; y < 373; ++y)
        for (uint32_t x = 152; x < 228; ++x) {
            const float k = 32.0f / 76.0f, u = (float(x) - 152.0f + 0.5f) * k, v = (float(y) - 272.5f + 0.5f) * k;
            float d = BoxDistance(u, v, 16, 22, 7, 7, 3);
            d = std::min(d, CapsuleDistance(u, v, 11, 16, 11, 3, 2));
            d = std::min(d, CapsuleDistance(u, v, 15, 15.5f, 15, 5, 2));
            d = std::min(d, CapsuleDistance(u, v, 19, 16, 19, 6, 2));
            d = std::min(d, CapsuleDistance(u, v, 22.5f, 17, 22.5f, 9, 1.8f));
            d = std::min(d, CapsuleDistance(u, v, 9.5f, 23, 5, 17, 2)) / k; // texels
            const float a = Clamp01(1.5f - (d - 3.0f) * 0.5f), fill = Clamp01(0.5f - d);
            hud.At(x, y) = a > 0 ? Color4 { fill, fill, fill, a } : Color4 { 0, 0, 0, 0 };
        }
    ok &= SaveDds(root, "textures/Interface/hud_512.dds", hud);

    // The dead screen: a dark red vignette over the 1024 x 786 that the screen shows.
    Canvas dead = Draw(1024, 1024, [](float u, float v) {
        const float dx = u - 0.5f, dy = v * 1024.0f / 786.0f - 0.5f;
        const float edge = std::min(1.0f, std::sqrt(dx * dx + dy * dy) * 1.6f);
        return Color4 { 0.25f + 0.35f * edge, 0.02f, 0.02f, 0.55f + 0.45f * edge };
    });
    ok &= SaveDds(root, "textures/Interface/deadScreen.dds", dead);

    // The hint panel: a dark glass plate with a light rim.
    Canvas hint(256, 256);
    Plate(hint, 0, 0, 256, 256, Rgb(15, 25, 35, 0.8f), Rgb(150, 200, 230));
    ok &= SaveDds(root, "textures/Interface/hint_panel.dds", hint);

    // The keypad sheet: a dark green screen with a frame, the keys 1 to 9 below it and the scan line.
    Canvas keypad = Draw(1024, 1024, [](float u, float v) {
        const float y = v * 1024.0f;
        if (y >= 974.0f) // the scan line: brightest in its middle
            return Color4 { 0.3f, 1.0f, 0.4f, 0.5f * (1 - std::fabs(y - 999.0f) / 25.0f) };
        if (y >= 600.0f || u * 1024.0f >= 800.0f)
            return Color4 { 0, 0, 0, 0 };
        const float glow = 0.1f + 0.05f * std::sin(y * 0.5f);
        return Color4 { 0.02f, glow, 0.05f, 1 };
    });
    Plate(keypad, 220, 205, 360, 380, Rgb(10, 30, 15), Rgb(90, 200, 110));
    // Each key twice: on the screen, where the three-key pad's hot rectangles lie (from (240, 225)), and as the
    // tile below it that the screen draws for a pick.
    for (int key = 0; key < 9; ++key) {
        const uint32_t column = uint32_t(key % 3) * 107, row = uint32_t(key / 3) * 119;
        for (const uint32_t x : { column, 240 + column }) {
            const uint32_t y = x == column ? 600 + row : 225 + row;
            Plate(keypad, x + 2, y + 2, 103, 115, Rgb(30, 60, 40), Rgb(140, 230, 150));
            BigDigit(keypad, x + 21, y + 27, key + 1, 4, Rgb(200, 255, 200));
        }
    }
    ok &= SaveDds(root, "textures/Interface/keypad.dds", keypad);

    // The hand-held computer's wallpaper: a blue gradient over the 381 x 511 of its screen.
    Canvas wallpaper = Draw(512, 512, [](float u, float v) {
        const float x = u * 512.0f / 381.0f, y = v * 512.0f / 511.0f;
        return Color4 { 0.05f + 0.1f * x, 0.15f + 0.2f * (1 - y), 0.35f + 0.3f * (1 - y), 1 };
    });
    ok &= SaveDds(root, "textures/Interface/PDA_wallpaper.dds", wallpaper);
    ok &= SaveDds(root, "textures/Interface/cpc_screen.dds", Draw(512, 512, [](float, float) {
        return Color4 { 0.02f, 0.03f, 0.05f, 1 };
    }));

    Canvas logo = Draw(256, 64, [](float u, float v) {
        const float glow = 1 - std::fabs(v - 0.5f) * 2;
        return Color4 { 0.2f + 0.3f * glow, 0.25f + 0.35f * glow * u, 0.4f + 0.4f * glow, 0.9f };
    });
    ok &= SaveDds(root, "textures/Interface/gui/logo.dds", logo);

    ok &= WriteTextTable(root);
    if (!ok)
        std::fprintf(stderr, "guitex: could not write every file below %s\n", root.c_str());
    return ok ? 0 : 1;
}
