// A small TrueType font written byte by byte, for the font reader's tests and the seeds of its fuzz target.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tiny_font {

// Big-endian writing of the tables.
struct BigEndian {
    std::vector<uint8_t> bytes;
    BigEndian& U16(uint32_t v)
    {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
        return *this;
    }
    BigEndian& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
    BigEndian& Tag(const char* tag)
    {
        bytes.insert(bytes.end(), tag, tag + 4);
        return *this;
    }
};

// Sizes a damaged or hostile file may give; the defaults make an ordinary font.
struct Options {
    uint16_t unitsPerEm = 1000;
    int16_t ascender = 800;
    uint16_t advance = 0; // of every glyph; 0: 500, 600 and 650 units
    int16_t triangleSize = 0; // its width and height; 0: 600 wide, 700 high
};

// A TrueType font of three glyphs (an empty ".notdef", a square and a triangle) with a character map for
// "A".."U" and U+0416 (the square) and "V" (the triangle), a kerning pair square-triangle and the family
// name "Tiny". Glyph coordinates: the square spans x 100..500, y 0..600; the triangle x 0..600, y 0..700.
inline std::vector<uint8_t> Make(const Options& o = {})
{
    BigEndian head, hhea, maxp, hmtx, loca, glyf, cmap, kern, name;
    head.U32(0x00010000).U32(0x00010000).U32(0).U32(0x5F0F3CF5).U16(0x000B).U16(o.unitsPerEm);
    head.U32(0).U32(0).U32(0).U32(0); // created, modified
    head.U16(0).U16(0).U16(600).U16(700).U16(0).U16(8).U16(2).U16(0).U16(0); // bounds, style, short offsets
    const uint16_t widest = o.advance ? o.advance : 650;
    hhea.U32(0x00010000).U16(uint16_t(o.ascender)).U16(uint16_t(-200)).U16(0).U16(widest); // 0: line gap
    hhea.U16(0).U16(0).U16(600); // bearings, extent
    hhea.U16(1).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0).U16(3); // caret, reserved, format, metrics
    maxp.U32(0x00010000).U16(3).U16(4).U16(1).U16(0).U16(0).U16(2);
    for (int i = 0; i < 8; ++i)
        maxp.U16(0);
    const uint16_t advances[3] = { 500, 600, 650 }, bearings[3] = { 0, 100, 0 };
    for (int i = 0; i < 3; ++i)
        hmtx.U16(o.advance ? o.advance : advances[i]).U16(bearings[i]);
    // The square: (100,0) (500,0) (500,600) (100,600), on-curve points (flag 1) with 16-bit steps, a step of
    // 0 left out (flag 0x10 for x, 0x20 for y); x steps first, then y steps.
    glyf.U16(1).U16(100).U16(0).U16(500).U16(600).U16(3).U16(0);
    for (uint8_t flag : { 0x21, 0x21, 0x11, 0x21 })
        glyf.bytes.push_back(flag);
    glyf.U16(100).U16(400).U16(uint16_t(-400)).U16(600);
    const uint32_t triangle = uint32_t(glyf.bytes.size());
    // The triangle: (0,0) (600,0) (300,700).
    const int16_t width = o.triangleSize ? o.triangleSize : 600, height = o.triangleSize ? o.triangleSize : 700;
    glyf.U16(1).U16(0).U16(0).U16(uint16_t(width)).U16(uint16_t(height)).U16(2).U16(0);
    for (uint8_t flag : { 0x31, 0x21, 0x01 })
        glyf.bytes.push_back(flag);
    glyf.U16(uint16_t(width)).U16(uint16_t(-(width / 2))).U16(uint16_t(height));
    if (glyf.bytes.size() % 2)
        glyf.bytes.push_back(0);
    loca.U16(0).U16(0).U16(triangle / 2).U16(uint32_t(glyf.bytes.size()) / 2);
    // Format 4 map: "A".."U" and U+0416 to glyph 1, "V" to glyph 2, and the closing segment.
    const uint32_t ends[] = { 0x55, 0x56, 0x416, 0xFFFF }, starts[] = { 0x41, 0x56, 0x416, 0xFFFF };
    const uint32_t glyphs[] = { 1, 2, 1, 0 };
    cmap.U16(0).U16(1).U16(3).U16(1).U32(12);
    cmap.U16(4).U16(48).U16(0).U16(8).U16(8).U16(2).U16(0);
    for (uint32_t e : ends)
        cmap.U16(e);
    cmap.U16(0);
    for (uint32_t s : starts)
        cmap.U16(s);
    for (int i = 0; i < 4; ++i)
        cmap.U16(i == 3 ? 1 : (glyphs[i] - starts[i]) & 0xFFFF);
    for (int i = 0; i < 4; ++i)
        cmap.U16(0);
    kern.U16(0).U16(1).U16(0).U16(20).U16(0x0001).U16(1).U16(6).U16(0).U16(0).U16(1).U16(2).U16(uint16_t(-50));
    name.U16(0).U16(1).U16(18).U16(3).U16(1).U16(0x409).U16(1).U16(8).U16(0);
    for (char c : std::string("Tiny"))
        name.U16(uint8_t(c));

    const std::pair<const char*, BigEndian*> tables[]
        = { { "cmap", &cmap }, { "glyf", &glyf }, { "head", &head }, { "hhea", &hhea }, { "hmtx", &hmtx },
              { "kern", &kern }, { "loca", &loca }, { "maxp", &maxp }, { "name", &name } };
    const uint32_t count = uint32_t(std::size(tables));
    BigEndian font;
    font.U32(0x00010000).U16(count).U16(128).U16(3).U16(count * 16 - 128);
    uint32_t offset = 12 + 16 * count;
    for (const auto& [tag, table] : tables) {
        font.Tag(tag).U32(0).U32(offset).U32(uint32_t(table->bytes.size()));
        offset += (uint32_t(table->bytes.size()) + 3) & ~3u;
    }
    for (const auto& [tag, table] : tables) {
        font.bytes.insert(font.bytes.end(), table->bytes.begin(), table->bytes.end());
        font.bytes.resize((font.bytes.size() + 3) & ~size_t(3), 0);
    }
    return font.bytes;
}

} // namespace tiny_font
