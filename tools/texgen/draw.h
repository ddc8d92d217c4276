// Drawing helpers of the texture generator: float canvases, tileable noise, shapes and the writers
// that turn a canvas into a texture file with its mip chain.
#pragma once

#include "platform/gfx/image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace texgen {

using gfx::Color4;

// RGBA floats, row by row from the top.
struct Canvas {
    uint32_t width = 0, height = 0;
    std::vector<Color4> px;

    Canvas() = default;
    Canvas(uint32_t w, uint32_t h)
        : width(w)
        , height(h)
        , px(size_t(w) * h)
    { }
    Color4& At(uint32_t x, uint32_t y) { return px[size_t(y) * width + x]; }
    const Color4& At(uint32_t x, uint32_t y) const { return px[size_t(y) * width + x]; }
};

// A canvas filled from a colour function of the pixel centre (u, v in 0..1, v downwards).
template <typename F> Canvas Draw(uint32_t width, uint32_t height, F colour)
{
    Canvas c(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            c.At(x, y) = colour((x + 0.5f) / width, (y + 0.5f) / height);
    return c;
}

// Writes the file below root (folders are made). BMP keeps the first level only.
bool Save(const std::string& root, const std::string& name, const gfx::Image& image, gfx::ImageFileFormat fileFormat);

// A 2D image of the format from the canvas; levels 0 = the full chain, lower levels box-filtered.
bool MakeTexture(const Canvas& canvas, gfx::ImageFormat format, uint32_t levels, gfx::Image& out);
// A one-level volume image of the format; every canvas is one slice (all of the same size).
bool MakeVolume(const std::vector<Canvas>& slices, gfx::ImageFormat format, gfx::Image& out);

// Saves a canvas: BMP (32-bit when the format has alpha, else 24-bit) or DDS with the levels asked for.
bool SaveCanvas(const std::string& root, const std::string& name, const Canvas& canvas, gfx::ImageFormat format,
    uint32_t levels, gfx::ImageFileFormat fileFormat);

// Value noise on a lattice of `period` x `period` cells that wraps, so it tiles over u, v in 0..1.
// The lattice values come from the game's random sequence, restarted from `seed`.
class TileNoise {
public:
    TileNoise(uint32_t period, uint32_t seed);
    float At(float u, float v) const; // 0..1

private:
    uint32_t m_period;
    std::vector<float> m_lattice;
};

// Sum of `octaves` noise layers, each of twice the frequency and half the weight of the one before; 0..1.
class TileFbm {
public:
    TileFbm(uint32_t basePeriod, uint32_t octaves, uint32_t seed);
    float At(float u, float v) const;

private:
    std::vector<TileNoise> m_layers;
};

float Clamp01(float x);
float SmoothStep(float edge0, float edge1, float x);
float Mix(float a, float b, float t);
Color4 Mix(const Color4& a, const Color4& b, float t);

// Black through deep red, orange and yellow to near white, as heat t goes 0..1.
Color4 FireRamp(float t);

// Signed distances in pixels (negative inside).
float CircleDistance(float x, float y, float cx, float cy, float r);
float CapsuleDistance(float x, float y, float ax, float ay, float bx, float by, float r);
float BoxDistance(float x, float y, float cx, float cy, float hw, float hh, float round);
// Distance to a closed polygon, negative inside (even-odd rule).
float PolygonDistance(float x, float y, const std::vector<float>& xy);

} // namespace texgen

namespace texgen {

// The effect, weather, light, decal and cursor textures that the game loads at start-up.
bool MakeStartupTextures(const std::string& root);
// The decal kinds' atlases and maps and the weapon trail textures (decal_textures.cpp).
bool MakeDecalKindTextures(const std::string& root);
// The water surfaces' wave and water textures and the screen wave frames (water_textures.cpp).
bool MakeWaterTextures(const std::string& root);
// The weather's bolts, splash sheet, ripple normals and wet reflection cube.
bool MakeWeatherTextures(const std::string& root);
// The level build's radiosity shading ramp, ambient-occlusion texture and sky sets (radiosity_textures.cpp).
bool MakeRadiosityTextures(const std::string& root);

} // namespace texgen
