/*
 * Converts between 4x4 DXT blocks and RGBA bytes in both directions. Decoding writes the colours
 * first and then, for the 16-byte formats, replaces the alpha bytes from the first half of the
 * block; whole images go block by block through a 64-pixel-byte buffer. Encoding hands the colour
 * work to stb_dxt, except for DXT1 blocks with transparent texels, which are built here in the
 * three-colour mode. The code here keeps no state between calls.
 */
#include "platform/gfx/dxt.h"

#include <algorithm>
#include <cstring>

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace gfx {
namespace {

// Block words are stored low byte first, so they are assembled by hand instead of relying on the
// host's byte order.
uint16_t Read16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// Repeats the top bits of each channel in its low bits, so that full scale stays full scale: 31
// gives 248 | 7 = 255, where a plain shift would stop at 248.
void Expand565(uint16_t c, uint8_t* rgb)
{
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = uint8_t((r << 3) | (r >> 2));
    rgb[1] = uint8_t((g << 2) | (g >> 4));
    rgb[2] = uint8_t((b << 3) | (b >> 2));
}

// Adding 127 before dividing by 255 rounds to the nearest step: 128 in red gives (3968 + 127) /
// 255 = 16, which Expand565 turns back into 132.
uint16_t Pack565(const uint8_t* rgb)
{
    return uint16_t(((rgb[0] * 31 + 127) / 255) << 11 | ((rgb[1] * 63 + 127) / 255) << 5 | ((rgb[2] * 31 + 127) / 255));
}

// Colour part of a block; fourColour forces the four-colour mode (DXT3/DXT5 ignore the endpoint order).
void DecodeColourBlock(const uint8_t* block, uint8_t* rgba, bool fourColour)
{
    const uint16_t c0 = Read16(block), c1 = Read16(block + 2);
    uint8_t palette[4][4];
    Expand565(c0, palette[0]);
    Expand565(c1, palette[1]);
    palette[0][3] = palette[1][3] = 255;
    if (fourColour || c0 > c1) {
        for (int i = 0; i < 3; ++i) {
            palette[2][i] = uint8_t((2 * palette[0][i] + palette[1][i]) / 3);
            palette[3][i] = uint8_t((palette[0][i] + 2 * palette[1][i]) / 3);
        }
        palette[2][3] = palette[3][3] = 255;
    } else {
        // Index 2 is the midpoint and index 3 is transparent black, the one case in which this
        // function writes an alpha of 0.
        for (int i = 0; i < 3; ++i) {
            palette[2][i] = uint8_t((palette[0][i] + palette[1][i]) / 2);
            palette[3][i] = 0;
        }
        palette[2][3] = 255;
        palette[3][3] = 0;
    }
    // One byte per row, two bits per pixel, lowest bits first: pixel 6 reads byte 5 shifted right
    // by 4.
    for (int p = 0; p < 16; ++p) {
        const int index = (block[4 + p / 4] >> ((p % 4) * 2)) & 3;
        std::memcpy(rgba + p * 4, palette[index], 4);
    }
}

// Touches only the alpha bytes, so it must run after DecodeColourBlock, which sets them to 255.
void DecodeAlphaBlock(const uint8_t* block, uint8_t* rgba)
{
    uint8_t a[8];
    a[0] = block[0];
    a[1] = block[1];
    // The order of the end values picks the table: six steps between them, or four steps plus
    // exact 0 and 255. With 70 and 0 the first step is (6 * 70 + 0) / 7 = 60.
    if (a[0] > a[1]) {
        for (int i = 1; i < 7; ++i)
            a[i + 1] = uint8_t(((7 - i) * a[0] + i * a[1]) / 7);
    } else {
        for (int i = 1; i < 5; ++i)
            a[i + 1] = uint8_t(((5 - i) * a[0] + i * a[1]) / 5);
        a[6] = 0;
        a[7] = 255;
    }
    // The 48 index bits are joined first because a three-bit index can cross bytes: pixel 2 uses
    // bits 6 to 8.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int p = 0; p < 16; ++p)
        rgba[p * 4 + 3] = a[(bits >> (3 * p)) & 7];
}

// DXT1 with transparent texels: three-colour mode between the extremes of the opaque texels.
void EncodePunchThrough(const uint8_t* rgba, uint8_t* block)
{
    uint8_t lo[3] = { 255, 255, 255 }, hi[3] = { 0, 0, 0 };
    bool anyOpaque = false;
    for (int p = 0; p < 16; ++p) {
        if (rgba[p * 4 + 3] < 128)
            continue;
        anyOpaque = true;
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], rgba[p * 4 + i]);
            hi[i] = std::max(hi[i], rgba[p * 4 + i]);
        }
    }
    // Without an opaque texel lo and hi still hold their starting values, so both become black;
    // all indices then stay 3.
    if (!anyOpaque)
        std::fill(lo, lo + 3, 0), std::fill(hi, hi + 3, 0);
    uint16_t c0 = Pack565(lo), c1 = Pack565(hi);
    if (c0 > c1)
        std::swap(c0, c1); // c0 <= c1 selects the three-colour mode
    uint8_t palette[3][3];
    Expand565(c0, palette[0]);
    Expand565(c1, palette[1]);
    for (int i = 0; i < 3; ++i)
        palette[2][i] = uint8_t((palette[0][i] + palette[1][i]) / 2);
    block[0] = uint8_t(c0);
    block[1] = uint8_t(c0 >> 8);
    block[2] = uint8_t(c1);
    block[3] = uint8_t(c1 >> 8);
    uint32_t indices = 0;
    for (int p = 0; p < 16; ++p) {
        int best = 3;
        if (rgba[p * 4 + 3] >= 128) {
            // Larger than the greatest possible error, 3 * 255 * 255 = 195075, so an opaque texel
            // takes one of the indices 0 to 2. Ties keep the lower index.
            int bestError = 1 << 30;
            for (int k = 0; k < 3; ++k) {
                int e = 0;
                for (int i = 0; i < 3; ++i) {
                    const int d = int(rgba[p * 4 + i]) - palette[k][i];
                    e += d * d;
                }
                if (e < bestError)
                    bestError = e, best = k;
            }
        }
        indices |= uint32_t(best) << (2 * p);
    }
    for (int i = 0; i < 4; ++i)
        block[4 + i] = uint8_t(indices >> (8 * i));
}

} // namespace

void DecodeDxtBlock(ImageFormat format, const uint8_t* block, uint8_t* rgba)
{
    switch (format) {
    case ImageFormat::DXT1:
        DecodeColourBlock(block, rgba, false);
        break;
    case ImageFormat::DXT2:
    case ImageFormat::DXT3:
        DecodeColourBlock(block + 8, rgba, true);
        for (int p = 0; p < 16; ++p) {
            // Two pixels share a byte, the first in the low nibble. Multiplying by 17 spreads
            // 0..15 over 0..255 exactly.
            const int nibble = (block[p / 2] >> ((p % 2) * 4)) & 15;
            rgba[p * 4 + 3] = uint8_t(nibble * 17);
        }
        break;
    default: // DXT4, DXT5
        DecodeColourBlock(block + 8, rgba, true);
        DecodeAlphaBlock(block, rgba);
        break;
    }
}

void DecodeDxtImage(
    ImageFormat format, const uint8_t* blocks, size_t rowPitch, uint32_t width, uint32_t height, uint8_t* rgba)
{
    const size_t blockBytes = format == ImageFormat::DXT1 ? 8 : 16;
    uint8_t pixels[64];
    // Rounds up so that partial blocks count: a height of 5 has two rows of blocks.
    for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
            DecodeDxtBlock(format, blocks + by * rowPitch + bx * blockBytes, pixels);
            // For a width of 6 the second block copies two columns, which keeps the copy from
            // running into the next row.
            const uint32_t columns = std::min(4u, width - bx * 4);
            for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                std::memcpy(rgba + ((size_t(by) * 4 + y) * width + bx * 4) * 4, pixels + y * 16, columns * 4);
        }
    }
}

void EncodeDxtBlock(ImageFormat format, const uint8_t* rgba, uint8_t* block)
{
    switch (format) {
    case ImageFormat::DXT1: {
        bool transparent = false;
        // Uses the same threshold of 128 as EncodePunchThrough; the two must agree on which texels
        // are transparent.
        for (int p = 0; p < 16; ++p)
            transparent |= rgba[p * 4 + 3] < 128;
        if (transparent)
            EncodePunchThrough(rgba, block);
        else
            stb_compress_dxt_block(block, rgba, 0, STB_DXT_HIGHQUAL);
        break;
    }
    case ImageFormat::DXT2:
    case ImageFormat::DXT3:
        for (int p = 0; p < 16; p += 2) {
            // Rounds alpha to four bits in the nibble order the decoder reads: 128 becomes 8,
            // which decodes to 136.
            const int a0 = (rgba[p * 4 + 3] * 15 + 127) / 255, a1 = (rgba[p * 4 + 7] * 15 + 127) / 255;
            block[p / 2] = uint8_t(a0 | (a1 << 4));
        }
        stb_compress_dxt_block(block + 8, rgba, 0, STB_DXT_HIGHQUAL);
        break;
    default: // DXT4, DXT5
        // With the alpha argument set, stb writes 16 bytes, the alpha half before the colour half.
        stb_compress_dxt_block(block, rgba, 1, STB_DXT_HIGHQUAL);
        break;
    }
}

} // namespace gfx
