// The textures the renderer loads once at start-up, drawn by code:
//   textures/trasser.bmp                 tracer streak (bright core along u, soft across v)
//   textures/eff/laser.bmp               laser beam profile across v, constant along u (tiles along the beam)
//   textures/eff/laser_noise.bmp         tileable value noise, grey and alpha
//   textures/eff/ligh1.bmp               a lightning bolt: a bright jagged core along u with a soft glow
//   textures/eff/laser_shoot.bmp         a laser shot's beam: a white-hot core across v, pulsing along u (tiles)
//   textures/eff/galo.bmp                soft round halo of a muzzle or a bolt, alpha with it
//   textures/eff/brass.bmp               the brass of spent cases, brighter along a band of light
//   textures/glaz.bmp                    an eye: sclera, iris with fibres, pupil, highlight
//   textures/fire00.dds, fire01..03.bmp  flame frames rising through the noise; eff/fire_01.bmp another flame
//   textures/eff/fired.dds               tileable fire overlay for burning persons
//   textures/eff/shader_02.bmp, .dds     the heat haze of fires: tileable height noise (bmp), and its slopes
//                                        packed as x 0.5 + 0.5 in red and green with the height in alpha (dds)
//   textures/eff/radial_blur_mask.bmp    blur amount: 0 in the centre, 1 towards the corners
//   textures/glow1.dds                   soft radial glow with alpha
//   textures/rain.dds, textures/snow.dds a thin vertical streak and a soft flake
//   textures/eff/sky1.bmp                sky gradient with soft clouds, tiling in u
//   textures/eff/sky_fog_mask.bmp        fog share over the sky's x-z extent: 0 over the middle, 1 at the edges
//   textures/eff/bwnoise.bmp             tileable grey cloud noise
//   textures/materials.dds               lighting lookup volume, see MakeMaterials
//   textures/lmaps/*                     light falloffs: the 2D/1D attenuation pairs, the flashlight spot
//   textures/sun.bmp, textures/moon.bmp  sky discs with alpha
//   textures/burn_map.bmp, burn_colors.bmp  burn threshold noise and its heat colour ramp
//   textures/decals/all.dds              4 x 4 atlas of wound, blood, bullet-hole and scorch marks
//   textures/eff/night_vis_mask.dds      the goggle shape of the night vision
//   textures/eff/night1.bmp              the night vision's fine grain, grey
//   textures/rnd_noise_normal.dds        a random direction per texel, packed as x 0.5 + 0.5 (post-effect noise)
//   textures/Interface/...               pointer, crosshair, emblem and the take/strangle/use hand icons
#include "core/game_rand.h"
#include "draw.h"
#include "platform/gfx/image_file.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace texgen {

using gfx::Image;
using gfx::ImageFileFormat;
using gfx::ImageFormat;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr ImageFileFormat kBmp = ImageFileFormat::Bmp;
constexpr ImageFileFormat kDds = ImageFileFormat::Dds;

// Distance from the centre, 0 there and 1 at the middle of each edge.
float Radius(float u, float v)
{
    return 2.0f * std::hypot(u - 0.5f, v - 0.5f);
}

Color4 Grey(float i, float a = 1)
{
    return { i, i, i, a };
}
Color4 Scaled(const Color4& c, float i, float a)
{
    return { c.r * i, c.g * i, c.b * i, a };
}

// A flame standing on the bottom edge, its noise shifted upwards by `phase` (0..1 is one loop).
Canvas Flame(uint32_t size, uint32_t seed, float phase)
{
    const TileFbm sway(2, 3, seed);
    const TileFbm tongues(4, 4, seed + 1);
    return Draw(size, size, [&](float u, float v) {
        const float y = 1.0f - v; // 0 at the bottom
        const float x = u + (sway.At(u, v * 0.5f + phase) - 0.5f) * 0.5f * y;
        const float width = 0.4f * std::pow(Clamp01(1.0f - y), 0.8f) + 0.03f;
        const float dx = std::fabs(x - 0.5f) / width;
        const float body = Clamp01(1.0f - dx * dx) * Clamp01(1.05f - y) * SmoothStep(0.0f, 0.12f, y);
        const float n = tongues.At(x, v + phase);
        const float heat = Clamp01(body * 1.6f - n * (0.25f + 1.1f * y));
        return FireRamp(heat);
    });
}

// A blood splat of cell-local coordinates (-1..1): a ragged blob and a few droplets.
struct Splat {
    float radius;
    float stretch;
    float phases[3];
    int lobes[3];
    float drops[6][3]; // x, y, radius

    Splat(float r, float s)
        : radius(r)
        , stretch(s)
    {
        for (int i = 0; i < 3; ++i) {
            phases[i] = float(GameRand()) / kGameRandMax * 2 * kPi;
            lobes[i] = 3 + GameRand() % 7;
        }
        for (auto& d : drops) {
            const float a = float(GameRand()) / kGameRandMax * 2 * kPi;
            const float dist = r * (1.1f + 0.5f * float(GameRand()) / kGameRandMax);
            d[0] = std::cos(a) * dist * s, d[1] = std::sin(a) * dist;
            d[2] = 0.03f + 0.05f * float(GameRand()) / kGameRandMax;
        }
    }
    // Coverage 0..1 at (x, y), with about `aa` of blur.
    float At(float x, float y, float aa) const
    {
        const float sx = x / stretch;
        const float a = std::atan2(y, sx);
        float edge = 1;
        for (int i = 0; i < 3; ++i)
            edge += 0.12f * std::sin(lobes[i] * a + phases[i]);
        float d = std::hypot(sx, y) - radius * edge;
        for (const auto& drop : drops)
            d = std::min(d, CircleDistance(x, y, drop[0], drop[1], drop[2]));
        return SmoothStep(aa, -aa, d);
    }
};

bool MakeDecalAtlas(const std::string& root)
{
    constexpr uint32_t kCell = 64, kCells = 4;
    Canvas atlas(kCell * kCells, kCell * kCells);
    const Color4 blood { 0.42f, 0.02f, 0.015f, 1 };
    const Color4 dried { 0.2f, 0.01f, 0.01f, 1 };
    const float aa = 2.0f / kCell;
    for (uint32_t cell = 0; cell < kCells * kCells; ++cell) {
        GameSrand(1000 + cell);
        // 0 bullet wound, 1-3 splats, 4 big splat, 5-7 smears, 8-11 bullet holes, 12-15 scorch.
        const bool wound = cell == 0 || (cell >= 8 && cell < 12);
        const bool scorch = cell >= 12;
        const float radius = cell == 4 ? 0.55f : wound ? 0.22f : scorch ? 0.45f : 0.38f;
        const Splat splat(radius, cell >= 5 && cell < 8 ? 1.45f : 1.0f);
        const TileNoise grain(8, 2000 + cell);
        for (uint32_t y = 0; y < kCell; ++y)
            for (uint32_t x = 0; x < kCell; ++x) {
                const float lx = (x + 0.5f) / kCell * 2 - 1, ly = (y + 0.5f) / kCell * 2 - 1;
                const float n = grain.At((x + 0.5f) / kCell, (y + 0.5f) / kCell);
                const float r = std::hypot(lx, ly);
                // Nothing reaches the cell's border, so the mip levels do not bleed into the neighbours.
                const float keep = SmoothStep(0.95f, 0.85f, std::max(std::fabs(lx), std::fabs(ly)));
                Color4 c;
                if (scorch) {
                    const float cover = SmoothStep(radius + 0.3f, radius * 0.4f, r + 0.45f * (n - 0.5f));
                    c = Grey(0.04f + 0.1f * n, cover * (0.6f + 0.35f * n));
                } else if (wound) {
                    const float hole = SmoothStep(0.1f + aa, 0.1f - aa, r * (0.9f + 0.2f * n));
                    const float ring = splat.At(lx, ly, aa);
                    c = Mix(Mix(blood, dried, n), Color4 { 0.05f, 0.0f, 0.0f, 1 }, hole);
                    c.a = std::max(ring * 0.9f, hole);
                } else {
                    c = Mix(blood, dried, n * 0.8f + r * 0.3f);
                    c.a = splat.At(lx, ly, aa) * (0.8f + 0.2f * n);
                }
                c.a *= keep;
                atlas.At((cell % kCells) * kCell + x, (cell / kCells) * kCell + y) = c;
            }
    }
    return SaveCanvas(root, "textures/decals/all.dds", atlas, ImageFormat::DXT5, 0, kDds);
}

// The lighting lookup of the deferred light passes: u is N.L mapped from -1..1, v is N.H from 0..1 and the
// slice is the material's specular class floor(power / 32), 0..7. Red, green and blue hold the diffuse
// response, alpha the specular response N.H^p with p = 32 x class (8 for class 0).
bool MakeMaterials(const std::string& root)
{
    std::vector<Canvas> slices;
    for (int k = 0; k < 8; ++k) {
        const float power = k == 0 ? 8.0f : 32.0f * k;
        slices.push_back(Draw(64, 64, [&](float u, float v) {
            const float diffuse = Clamp01(u * 2 - 1);
            return Grey(diffuse, std::pow(v, power));
        }));
    }
    Image volume;
    return MakeVolume(slices, ImageFormat::A8R8G8B8, volume) && Save(root, "textures/materials.dds", volume, kDds);
}

bool MakeEye(const std::string& root)
{
    const TileNoise fibres(48, 31);
    const TileNoise veins(16, 32);
    const Canvas eye = Draw(128, 128, [&](float u, float v) {
        const float r = Radius(u, v);
        const float angle = std::atan2(v - 0.5f, u - 0.5f) / (2 * kPi) + 0.5f;
        const Color4 sclera = Mix(Color4 { 0.94f, 0.91f, 0.87f, 1 }, Color4 { 0.85f, 0.62f, 0.58f, 1 },
            SmoothStep(0.7f, 1.1f, r) * (0.5f + 0.5f * veins.At(angle, r * 0.3f)));
        const float streak = fibres.At(angle, r * 0.1f);
        Color4 iris
            = Mix(Color4 { 0.38f, 0.26f, 0.12f, 1 }, Color4 { 0.3f, 0.45f, 0.5f, 1 }, SmoothStep(0.25f, 0.5f, r));
        iris = Scaled(iris, 0.7f + 0.5f * streak, 1);
        iris = Mix(iris, Color4 { 0.08f, 0.06f, 0.05f, 1 }, SmoothStep(0.46f, 0.54f, r)); // limbal ring
        Color4 c = Mix(iris, sclera, SmoothStep(0.53f, 0.57f, r));
        c = Mix(c, Color4 { 0.02f, 0.02f, 0.02f, 1 }, SmoothStep(0.24f, 0.2f, r)); // pupil
        const float glint = SmoothStep(0.1f, 0.06f, Radius(u + 0.09f, v + 0.09f));
        return Mix(c, Color4 { 1, 1, 1, 1 }, glint);
    });
    return SaveCanvas(root, "textures/glaz.bmp", eye, ImageFormat::X8R8G8B8, 1, kBmp);
}

bool MakeSkyDiscs(const std::string& root)
{
    const Canvas sun = Draw(128, 128, [](float u, float v) {
        const float r = Radius(u, v);
        const float core = SmoothStep(0.22f, 0.16f, r);
        const float glow = std::exp(-r * 5.0f) * (1 - r);
        const float i = Clamp01(core + 0.7f * glow) * SmoothStep(1.0f, 0.85f, r);
        return Color4 { i, i * (0.9f + 0.1f * core), i * (0.7f + 0.3f * core), i };
    });
    const TileFbm maria(3, 4, 41);
    const TileNoise craters(16, 42);
    const Canvas moon = Draw(128, 128, [&](float u, float v) {
        const float x = (u - 0.5f) * 2 / 0.8f, y = (v - 0.5f) * 2 / 0.8f; // disc radius 0.8 of the half size
        const float rr = x * x + y * y;
        const float disc = SmoothStep(1.03f, 0.97f, std::sqrt(rr));
        const float nz = std::sqrt(std::max(0.0f, 1 - rr));
        const float lx = -0.45f, ly = -0.35f, lz = 0.82f;
        const float shade = 0.2f + 0.8f * std::max(0.0f, x * lx + y * ly + nz * lz);
        const float albedo
            = 0.9f - 0.4f * SmoothStep(0.45f, 0.7f, maria.At(u, v)) - 0.15f * SmoothStep(0.6f, 0.9f, craters.At(u, v));
        const float halo
            = 0.25f * std::exp(-std::max(0.0f, std::sqrt(rr) - 1) * 6) * SmoothStep(1.25f, 1.0f, Radius(u, v) / 0.8f);
        const float i = Mix(halo, albedo * shade, disc);
        const float a = std::max(disc, halo) * SmoothStep(1.0f, 0.9f, Radius(u, v));
        return Color4 { i * 0.92f, i * 0.95f, i, a };
    });
    return SaveCanvas(root, "textures/sun.bmp", sun, ImageFormat::A8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/moon.bmp", moon, ImageFormat::A8R8G8B8, 1, kBmp);
}

bool MakeLightFalloffs(const std::string& root)
{
    const Color4 warm { 1.0f, 0.92f, 0.8f, 1 };
    auto radial = [&](float u, float v) {
        const float f = Clamp01(1 - Radius(u, v) * Radius(u, v));
        return Scaled(warm, f * f, f * f);
    };
    auto linear = [](float u, float) {
        const float d = u * 2 - 1;
        const float f = Clamp01(1 - d * d);
        return Grey(f, f);
    };
    auto flashlight = [&](float u, float v) {
        const float r = Radius(u, v);
        const float ring = 0.12f * std::exp(-((r - 0.62f) / 0.06f) * ((r - 0.62f) / 0.06f));
        const float i = Clamp01(0.55f * SmoothStep(1.0f, 0.7f, r) + 0.45f * SmoothStep(0.45f, 0.25f, r) + ring)
            * SmoothStep(1.0f, 0.92f, r);
        return Scaled({ 1.0f, 0.96f, 0.86f, 1 }, i, i);
    };
    auto soft = [&](float u, float v) {
        const float c = std::cos(0.5f * kPi * std::min(1.0f, Radius(u, v)));
        return Scaled(warm, c * c, 1);
    };
    return SaveCanvas(root, "textures/lmaps/map01.bmp", Draw(128, 128, radial), ImageFormat::A8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/lmaps/light01.dds", Draw(128, 128, flashlight), ImageFormat::A8R8G8B8, 0, kDds)
        && SaveCanvas(root, "textures/lmaps/map22.bmp", Draw(64, 64, soft), ImageFormat::X8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/lmaps/map0.bmp", Draw(128, 128, radial), ImageFormat::X8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/lmaps/map1.bmp", Draw(128, 8, linear), ImageFormat::X8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/lmaps/map10.bmp", Draw(128, 8, linear), ImageFormat::A8R8G8B8, 1, kBmp);
}

bool MakeFire(const std::string& root)
{
    bool ok = SaveCanvas(root, "textures/fire00.dds", Flame(128, 51, 0.0f), ImageFormat::DXT5, 0, kDds);
    for (int frame = 1; frame <= 3; ++frame)
        ok = ok
            && SaveCanvas(root, "textures/fire0" + std::to_string(frame) + ".bmp", Flame(128, 51, 0.25f * frame),
                ImageFormat::A8R8G8B8, 1, kBmp);
    ok = ok && SaveCanvas(root, "textures/eff/fire_01.bmp", Flame(128, 52, 0.0f), ImageFormat::A8R8G8B8, 1, kBmp);
    // The overlay is wrapped over a whole body, so it tiles and has no flame outline.
    const TileFbm noise(4, 4, 53);
    const Canvas overlay = Draw(128, 128, [&](float u, float v) {
        const float n = noise.At(u, v * 0.5f) * 0.7f + noise.At(u * 2, v) * 0.3f;
        return FireRamp(SmoothStep(0.35f, 0.8f, n));
    });
    ok = ok && SaveCanvas(root, "textures/eff/fired.dds", overlay, ImageFormat::DXT5, 0, kDds);
    const TileFbm haze(8, 3, 54);
    const Canvas height = Draw(128, 128, [&](float u, float v) { return Grey(haze.At(u, v), 1.0f); });
    constexpr float kTexel = 1.0f / 128;
    const Canvas slopes = Draw(128, 128, [&](float u, float v) {
        const float h = haze.At(u, v);
        const float dx = (haze.At(u + kTexel, v) - h) * 8, dy = (haze.At(u, v + kTexel) - h) * 8;
        return Color4 { Clamp01(dx * 0.5f + 0.5f), Clamp01(dy * 0.5f + 0.5f), 0.5f, h };
    });
    return ok && SaveCanvas(root, "textures/eff/shader_02.bmp", height, ImageFormat::X8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/eff/shader_02.dds", slopes, ImageFormat::A8R8G8B8, 1, kDds);
}

bool MakeBeams(const std::string& root)
{
    const Canvas tracer = Draw(128, 32, [](float u, float v) {
        const float across = std::fabs(v - 0.5f) * 2;
        const float body = std::exp(-across * across * 12) * SmoothStep(1.0f, 0.8f, across);
        const float along = std::pow(std::sin(kPi * u), 0.6f) * (0.4f + 0.6f * u); // brightest near the head
        const float i = body * along;
        const float core = SmoothStep(0.3f, 0.0f, across) * along;
        return Color4 { Clamp01(i + core * 0.3f), Clamp01(i * 0.85f + core * 0.3f), Clamp01(i * 0.55f + core * 0.4f),
            i };
    });
    const Canvas laser = Draw(128, 64, [](float, float v) {
        const float d = (v - 0.5f) * 2;
        const float core = std::exp(-d * d * 120);
        const float glow = std::exp(-d * d * 9) * SmoothStep(1.0f, 0.85f, std::fabs(d));
        const float i = Clamp01(core + 0.75f * glow);
        return Grey(i, Clamp01(core + 0.6f * glow));
    });
    const TileFbm noise(8, 4, 61);
    const Canvas laserNoise = Draw(128, 128, [&](float u, float v) {
        const float n = noise.At(u, v);
        return Grey(n, n);
    });
    const Canvas bolt = Draw(128, 32, [](float u, float v) {
        // The core wanders across the strip in two octaves of zig-zag; the glow falls off around it.
        const float zig = 0.18f * std::sin(u * kPi * 6.0f) + 0.08f * std::sin(u * kPi * 22.0f + 1.3f);
        const float d = (v - 0.5f - zig * 0.5f) * 2;
        const float core = std::exp(-d * d * 400);
        const float glow = std::exp(-d * d * 18);
        const float i = Clamp01(core + 0.5f * glow);
        return Color4 { Clamp01(i * 0.8f + core * 0.2f), Clamp01(i * 0.85f + core * 0.15f), i, i };
    });
    const Canvas shot = Draw(128, 32, [](float u, float v) {
        const float d = (v - 0.5f) * 2;
        const float core = std::exp(-d * d * 60);
        const float pulse = 0.8f + 0.2f * std::sin(u * kPi * 8.0f); // whole periods: tiles along the beam
        const float glow = std::exp(-d * d * 6) * SmoothStep(1.0f, 0.8f, std::fabs(d)) * pulse;
        const float i = Clamp01(core + 0.7f * glow);
        return Color4 { Clamp01(i * 0.9f + core * 0.1f), Clamp01(i * 0.9f + core * 0.1f), i, i };
    });
    const Canvas halo = Draw(64, 64, [](float u, float v) {
        const float r = Radius(u, v);
        const float f = std::exp(-r * r * 6) * SmoothStep(1.0f, 0.8f, r);
        return Grey(f, f);
    });
    const Canvas brass = Draw(16, 16, [](float u, float) {
        const float shine = 0.75f + 0.25f * std::exp(-(u - 0.35f) * (u - 0.35f) * 40);
        return Color4 { 0.85f * shine, 0.66f * shine, 0.3f * shine, 1 };
    });
    return SaveCanvas(root, "textures/trasser.bmp", tracer, ImageFormat::A8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/eff/laser.bmp", laser, ImageFormat::A8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/eff/laser_shoot.bmp", shot, ImageFormat::A8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/eff/galo.bmp", halo, ImageFormat::A8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/eff/brass.bmp", brass, ImageFormat::X8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/eff/laser_noise.bmp", laserNoise, ImageFormat::A8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/eff/ligh1.bmp", bolt, ImageFormat::A8R8G8B8, 1, kBmp);
}

bool MakeScreenAndWeather(const std::string& root)
{
    const Canvas blurMask = Draw(256, 256, [](float u, float v) { return Grey(SmoothStep(0.2f, 1.3f, Radius(u, v))); });
    const Canvas glow = Draw(64, 64, [](float u, float v) {
        const float f = Clamp01(1 - Radius(u, v));
        return Grey(f * f, f * f);
    });
    const Canvas rain = Draw(16, 64, [](float u, float v) {
        const float across = (u - 0.5f) * 2;
        const float i = std::exp(-across * across * 10) * std::pow(std::sin(kPi * v), 0.7f)
            * SmoothStep(1.0f, 0.8f, std::fabs(across));
        return Color4 { 0.8f * i, 0.85f * i, 0.9f * i, 0.8f * i };
    });
    const Canvas snow = Draw(32, 32, [](float u, float v) {
        const float i = SmoothStep(1.0f, 0.25f, Radius(u, v));
        return Grey(i, i);
    });
    const TileFbm clouds(4, 5, 71);
    // The sky box's walls take v from the horizon (1) up to 0.25 and its roof, four triangles meeting at the zenith,
    // from 0.25 to 0: above 0.25 the sky is the zenith's colour alone, so that the roof's triangles, whose u does not
    // meet along their shared edges, show no seams.
    const Canvas sky = Draw(256, 256, [&](float u, float v) {
        const Color4 zenith { 0.16f, 0.32f, 0.66f, 1 }, horizon { 0.68f, 0.8f, 0.93f, 1 };
        const float wall = std::max(v - 0.25f, 0.0f) / 0.75f;
        const Color4 base = Mix(zenith, horizon, std::pow(wall, 1.6f));
        const float cloud
            = SmoothStep(0.5f, 0.75f, clouds.At(u, v)) * (0.35f + 0.65f * (1 - v)) * SmoothStep(0.25f, 0.4f, v);
        return Mix(base, Color4 { 0.96f, 0.96f, 0.97f, 1 }, cloud * 0.85f);
    });
    const Canvas skyFog = Draw(256, 256, [](float u, float v) { return Grey(SmoothStep(0.35f, 0.95f, Radius(u, v))); });
    const TileFbm cloudShadow(4, 5, 72);
    const Canvas bwnoise = Draw(256, 256, [&](float u, float v) { return Grey(cloudShadow.At(u, v)); });
    const Canvas goggles = Draw(256, 256, [](float u, float v) {
        const float d = std::min(CircleDistance(u, v, 0.34f, 0.5f, 0.34f), CircleDistance(u, v, 0.66f, 0.5f, 0.34f));
        return Grey(SmoothStep(0.03f, -0.05f, d));
    });
    const TileNoise grain(128, 74);
    const Canvas night = Draw(128, 128, [&](float u, float v) { return Grey(grain.At(u, v)); });
    const TileNoise turnX(64, 75), turnY(64, 76), turnZ(64, 77);
    const Canvas directions = Draw(64, 64, [&](float u, float v) {
        float x = turnX.At(u, v) * 2 - 1, y = turnY.At(u, v) * 2 - 1, z = turnZ.At(u, v) * 2 - 1;
        const float length = std::sqrt(x * x + y * y + z * z);
        if (length > 0.0001f) {
            x /= length;
            y /= length;
            z /= length;
        }
        return Color4 { x * 0.5f + 0.5f, y * 0.5f + 0.5f, z * 0.5f + 0.5f, 1 };
    });
    return SaveCanvas(root, "textures/eff/radial_blur_mask.bmp", blurMask, ImageFormat::X8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/glow1.dds", glow, ImageFormat::A8R8G8B8, 1, kDds)
        && SaveCanvas(root, "textures/rain.dds", rain, ImageFormat::A8R8G8B8, 1, kDds)
        && SaveCanvas(root, "textures/snow.dds", snow, ImageFormat::A8R8G8B8, 1, kDds)
        && SaveCanvas(root, "textures/eff/sky1.bmp", sky, ImageFormat::X8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/eff/sky_fog_mask.bmp", skyFog, ImageFormat::X8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/eff/bwnoise.bmp", bwnoise, ImageFormat::X8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/eff/night_vis_mask.dds", goggles, ImageFormat::DXT1, 0, kDds)
        && SaveCanvas(root, "textures/eff/night1.bmp", night, ImageFormat::X8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/rnd_noise_normal.dds", directions, ImageFormat::A8R8G8B8, 1, kDds);
}

bool MakeBurn(const std::string& root)
{
    const TileFbm noise(8, 5, 81);
    const Canvas map = Draw(256, 256, [&](float u, float v) { return Grey(SmoothStep(0.2f, 0.8f, noise.At(u, v))); });
    const Canvas colours = Draw(256, 4, [](float u, float) { return FireRamp(u); });
    return SaveCanvas(root, "textures/burn_map.bmp", map, ImageFormat::X8R8G8B8, 1, kBmp)
        && SaveCanvas(root, "textures/burn_colors.bmp", colours, ImageFormat::A8R8G8B8, 1, kBmp);
}

// An icon from the signed distance (pixels) of its shape: white fill, dark outline, soft edges.
Canvas Icon(uint32_t size, const std::function<float(float, float)>& shape, float outline = 1.5f)
{
    return Draw(size, size, [&](float u, float v) {
        const float d = shape(u * size, v * size);
        const float fill = Clamp01(0.5f - d);
        const float a = Clamp01(0.5f - (d - outline));
        const float i = a > 0 ? fill / a : 0;
        return Color4 { i, i, i, a };
    });
}

bool MakeCursors(const std::string& root)
{
    const std::vector<float> arrow = { 1.5f, 1.5f, 1.5f, 24, 7, 19, 11, 28, 14.5f, 26.5f, 10.5f, 17.5f, 18, 17.5f };
    const Canvas pointer = Icon(32, [&](float x, float y) { return PolygonDistance(x, y, arrow); });
    const Canvas cross = Icon(32, [](float x, float y) {
        float d = CircleDistance(x, y, 16, 16, 1.2f);
        d = std::min(d, CapsuleDistance(x, y, 16, 4, 16, 11, 1));
        d = std::min(d, CapsuleDistance(x, y, 16, 21, 16, 28, 1));
        d = std::min(d, CapsuleDistance(x, y, 4, 16, 11, 16, 1));
        return std::min(d, CapsuleDistance(x, y, 21, 16, 28, 16, 1));
    });
    const std::vector<float> star = { 32, 12, 36, 28, 52, 32, 36, 36, 32, 52, 28, 36, 12, 32, 28, 28 };
    const Canvas emblem = Icon(64, [&](float x, float y) {
        const float ring = std::fabs(CircleDistance(x, y, 32, 32, 26)) - 2.5f;
        return std::min(ring, PolygonDistance(x, y, star));
    });
    const Canvas take = Icon(32, [](float x, float y) {
        float d = BoxDistance(x, y, 16, 21, 7, 7, 3);
        d = std::min(d, CapsuleDistance(x, y, 10, 16, 10, 6.5f, 1.8f));
        d = std::min(d, CapsuleDistance(x, y, 14, 15, 14, 3.5f, 1.8f));
        d = std::min(d, CapsuleDistance(x, y, 18, 15, 18, 4, 1.8f));
        d = std::min(d, CapsuleDistance(x, y, 22, 16, 22, 7.5f, 1.7f));
        return std::min(d, CapsuleDistance(x, y, 9.5f, 23, 4.5f, 16, 2));
    });
    const Canvas strangle = Icon(32, [](float x, float y) {
        // A closed fist seen from the front: curled fingers over the palm, grooves between them, the thumb below.
        float d = BoxDistance(x, y, 16, 22, 9, 6.5f, 3.5f);
        for (float kx : { 10.0f, 14.0f, 18.0f, 22.0f })
            d = std::min(d, BoxDistance(x, y, kx, 13.5f, 2.2f, 5, 2.2f));
        for (float gx : { 12.0f, 16.0f, 20.0f })
            d = std::max(d, -CapsuleDistance(x, y, gx, 10.5f, gx, 17, 0.5f));
        return std::max(d, -CapsuleDistance(x, y, 8, 21, 17, 20, 0.5f));
    });
    const Canvas use = Icon(32, [](float x, float y) {
        float d = BoxDistance(x, y, 16, 22, 7, 7, 3);
        d = std::min(d, CapsuleDistance(x, y, 11, 16, 11, 3, 2));
        d = std::min(d, CircleDistance(x, y, 15, 15.5f, 2.5f));
        d = std::min(d, CircleDistance(x, y, 19, 16, 2.5f));
        d = std::min(d, CircleDistance(x, y, 22.5f, 17, 2.3f));
        return std::min(d, CapsuleDistance(x, y, 9.5f, 23, 5, 17, 2));
    });
    const ImageFormat f = ImageFormat::A8R8G8B8;
    return SaveCanvas(root, "textures/Interface/CURSORS/cursor_base.dds", pointer, f, 1, kDds)
        && SaveCanvas(root, "textures/Interface/CURSORS/cross_01.dds", cross, f, 1, kDds)
        && SaveCanvas(root, "textures/Interface/vuzare.dds", emblem, f, 1, kDds)
        && SaveCanvas(root, "textures/Interface/CURSORS/icon_take.dds", take, f, 1, kDds)
        && SaveCanvas(root, "textures/Interface/CURSORS/icon_stranglehold.dds", strangle, f, 1, kDds)
        && SaveCanvas(root, "textures/Interface/CURSORS/icon_use.dds", use, f, 1, kDds);
}

// The atlas of the older HUD sprites (interface slot 0), laid out as the start-up's sprite records give them.
// The crosshair's two arms are drawn opaque white (vertical 5 x 17 texels at 797, 1755, horizontal 17 x 5 at
// 815, 1788), and the four hit-direction indicators as a red glow along the screen's edge they stand on, fading
// inwards (left 81 x 275 at 1039, 427; top 275 x 81 at 982, 247; right 81 x 275 at 1120, 427; bottom 275 x 81
// at 982, 338); everything else is transparent, so the other sprites on it show nothing.
bool MakeHudAtlas(const std::string& root)
{
    Canvas atlas(1264, 1800);
    for (Color4& c : atlas.px)
        c = Color4 { 0, 0, 0, 0 };
    // edge: 0 the left side of the region, 1 the top, 2 the right, 3 the bottom.
    auto glow = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, int edge) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const float across = edge == 0 ? float(x) / float(w)
                    : edge == 1                ? float(y) / float(h)
                    : edge == 2                ? 1.0f - float(x + 1) / float(w)
                                               : 1.0f - float(y + 1) / float(h);
                const float fade = (1.0f - across) * (1.0f - across);
                atlas.At(x0 + x, y0 + y) = Color4 { 0.8f, 0.05f, 0.02f, 0.6f * fade };
            }
    };
    glow(1039, 427, 81, 275, 0);
    glow(982, 247, 275, 81, 1);
    glow(1120, 427, 81, 275, 2);
    glow(982, 338, 275, 81, 3);
    auto arm = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
        for (uint32_t y = y0; y < y0 + h; ++y)
            for (uint32_t x = x0; x < x0 + w; ++x)
                atlas.At(x, y) = Color4 { 1, 1, 1, 1 };
    };
    arm(797, 1755, 5, 17);
    arm(815, 1788, 17, 5);
    return SaveCanvas(root, "textures/Interface/hud_atlas.dds", atlas, ImageFormat::DXT5, 1, kDds);
}

} // namespace

bool MakeStartupTextures(const std::string& root)
{
    bool ok = MakeBeams(root);
    ok = MakeEye(root) && ok;
    ok = MakeFire(root) && ok;
    ok = MakeScreenAndWeather(root) && ok;
    ok = MakeMaterials(root) && ok;
    ok = MakeLightFalloffs(root) && ok;
    ok = MakeSkyDiscs(root) && ok;
    ok = MakeBurn(root) && ok;
    ok = MakeDecalAtlas(root) && ok;
    ok = MakeCursors(root) && ok;
    ok = MakeHudAtlas(root) && ok;
    return ok;
}

} // namespace texgen
