// The textures of the decal kinds and of the weapon trails, drawn by code:
//   textures/decals/decals.dds            8 x 8 atlas: rows 0-3 the bullet marks of the 32 surface types (holes and
//                                         scratches, one cell per material), rows 4-7 two scorch blots (left and
//                                         right halves, the explosion kinds)
//   textures/decals/decals_norm.dds, decals_parallax.dds  their flat normal and height maps
//   textures/decals/blood_mal_01.dds      2 x 2 blood splats, with blood_mal_01_norm.dds
//   textures/decals/big.dds               4 x 4 big splats, with big_parallax.dds
//   textures/decals/shitsplat.dds         2 x 2 dirt splats
//   textures/eff/trail.dds, mh_trail.dds  the swing ribbon: bright along the blade, fading toward both ends
//   textures/eff/trail_norm.bmp           its flat normal map
#include "draw.h"

#include <algorithm>
#include <cmath>

namespace texgen {

using gfx::ImageFileFormat;
using gfx::ImageFormat;

namespace {

constexpr ImageFileFormat kDds = ImageFileFormat::Dds;

// A blot in a cell: lx, ly in -1..1 from the cell's centre; alpha 0 well inside the border so the mips stay apart.
float Blot(float lx, float ly, float radius, const TileNoise& n, float u, float v)
{
    const float r = std::hypot(lx, ly) + 0.35f * (n.At(u, v) - 0.5f);
    const float keep = SmoothStep(0.95f, 0.85f, std::max(std::fabs(lx), std::fabs(ly)));
    return SmoothStep(radius + 0.08f, radius - 0.08f, r) * keep;
}

// An atlas of columns x rows cells of `cell` pixels; `paint` gives a cell's colour from (cell index, lx, ly, u, v).
template <typename F> Canvas Atlas(uint32_t cell, uint32_t columns, uint32_t rows, F paint)
{
    Canvas c(cell * columns, cell * rows);
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x) {
            const uint32_t index = (y / cell) * columns + x / cell;
            const float lx = ((x % cell) + 0.5f) / cell * 2 - 1, ly = ((y % cell) + 0.5f) / cell * 2 - 1;
            c.At(x, y) = paint(index, lx, ly, (x + 0.5f) / c.width, (y + 0.5f) / c.height);
        }
    return c;
}

Canvas Flat(uint32_t size, Color4 c)
{
    return Draw(size, size, [c](float, float) { return c; });
}

} // namespace

bool MakeDecalKindTextures(const std::string& root)
{
    const TileNoise grain(16, 4242);
    // Bullet marks: a dark hole with a lighter chipped ring, each surface type its own tone and size; the lower
    // half holds two soot blots of 4 x 4 cells each.
    const Canvas marks = Atlas(32, 8, 8, [&](uint32_t cell, float lx, float ly, float u, float v) {
        if (cell >= 32) {
            const float bx = ((u * 8.0f) - (u < 0.5f ? 2.0f : 6.0f)) / 2.0f, by = (v * 8.0f - 6.0f) / 2.0f;
            const float a = Blot(bx, by, 0.7f, grain, u, v);
            return Color4 { 0.05f, 0.045f, 0.04f, a * 0.9f };
        }
        const float tone = 0.15f + 0.6f * float(cell % 8) / 7.0f;
        const float hole = Blot(lx, ly, 0.18f + 0.03f * float(cell / 8), grain, u, v);
        const float ring = Blot(lx, ly, 0.45f, grain, u, v);
        const float k = std::max(hole, ring * 0.7f);
        return Mix(Color4 { tone, tone * 0.95f, tone * 0.9f, k }, Color4 { 0.02f, 0.02f, 0.02f, k }, hole);
    });
    const Color4 blood { 0.42f, 0.02f, 0.015f, 1 }, dirt { 0.25f, 0.18f, 0.08f, 1 };
    auto splats = [&](uint32_t cells, Color4 base, float radius) {
        return Atlas(64, cells, cells, [&, base, radius](uint32_t, float lx, float ly, float u, float v) {
            Color4 c = Mix(base, Color4 { base.r * 0.5f, base.g * 0.5f, base.b * 0.5f, 1 }, grain.At(u, v));
            c.a = Blot(lx, ly, radius, grain, u, v);
            return c;
        });
    };
    const Color4 flatNormal { 0.5f, 0.5f, 1.0f, 1.0f }, flatHeight { 0.5f, 0.5f, 0.5f, 1.0f };
    bool ok = SaveCanvas(root, "textures/decals/decals.dds", marks, ImageFormat::A8R8G8B8, 0, kDds);
    ok = SaveCanvas(root, "textures/decals/decals_norm.dds", Flat(64, flatNormal), ImageFormat::A8R8G8B8, 0, kDds)
        && ok;
    ok = SaveCanvas(root, "textures/decals/decals_parallax.dds", Flat(64, flatHeight), ImageFormat::A8R8G8B8, 0, kDds)
        && ok;
    ok = SaveCanvas(root, "textures/decals/blood_mal_01.dds", splats(2, blood, 0.6f), ImageFormat::A8R8G8B8, 0, kDds)
        && ok;
    ok = SaveCanvas(root, "textures/decals/blood_mal_01_norm.dds", Flat(64, flatNormal), ImageFormat::A8R8G8B8, 0, kDds)
        && ok;
    ok = SaveCanvas(root, "textures/decals/big.dds", splats(4, blood, 0.75f), ImageFormat::A8R8G8B8, 0, kDds) && ok;
    ok = SaveCanvas(root, "textures/decals/big_parallax.dds", Flat(64, flatHeight), ImageFormat::A8R8G8B8, 0, kDds)
        && ok;
    ok = SaveCanvas(root, "textures/decals/shitsplat.dds", splats(2, dirt, 0.6f), ImageFormat::A8R8G8B8, 0, kDds) && ok;
    // The ribbon: v runs from the blade's base (0) to its tip (1).
    const Canvas ribbon = Draw(32, 64, [](float, float v) {
        const float a = SmoothStep(0.0f, 0.3f, v) * SmoothStep(1.0f, 0.85f, v);
        return Color4 { 1, 1, 1, a };
    });
    const Canvas heroRibbon = Draw(32, 64, [&](float u, float v) {
        Color4 c = ribbon.At(uint32_t(u * 32), uint32_t(v * 64));
        c.r = 0.7f;
        c.g = 0.85f;
        return c;
    });
    ok = SaveCanvas(root, "textures/eff/trail.dds", ribbon, ImageFormat::A8R8G8B8, 0, kDds) && ok;
    ok = SaveCanvas(root, "textures/eff/mh_trail.dds", heroRibbon, ImageFormat::A8R8G8B8, 0, kDds) && ok;
    ok = SaveCanvas(
             root, "textures/eff/trail_norm.bmp", Flat(32, flatNormal), ImageFormat::A8R8G8B8, 1, ImageFileFormat::Bmp)
        && ok;
    return ok;
}

} // namespace texgen
