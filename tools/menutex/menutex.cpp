// Writes the game menu's pictures and its two text tables into the data tree (made by code, never committed):
//   textures/Interface/sky.dds, sky1.dds           1024 x 512: the sky and a cloud layer that scrolls over it
//   textures/Interface/Show_menu_sketch1.dds       1024 x 1024: a city skyline in the top 1024 x 768, the
//                                                  logo (a sun setting over water) at (15, 786)-(90, 825),
//                                                  the player picture frame at
//                                                  (440, 853)-(617, 997)
//   textures/Interface/Show_menu_sketch2.dds       1024 x 768: a nearer skyline
//   textures/scr.dds                               512 x 512: the picture of an empty save slot
//   textures/Interface/comics/sample00.dds,        1024 x 768: the loading pictures of the two sample levels
//   rooms00.dds
//   txt/system.txt                                 the menu's numbered lines, from tools/menutex/system.txt
//   txt/credits.txt                                the credits lines, from tools/menutex/credits.txt
//   saves/configVideo.cfg, saves/configControl.cfg the settings defaults of the option pages: the
//                                                  configuration's shipped values in config.cfg's layout
// Both text tables are UTF-16LE with a byte-order mark and CR LF line ends.
// Usage: menutex <data folder> <folder of the text sources>
#include "../texgen/draw.h"
#include "core/config.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "text_table.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace texgen;
using gfx::ImageFileFormat;
using gfx::ImageFormat;

namespace {

bool SaveDds(const std::string& root, const std::string& name, const Canvas& c)
{
    return SaveCanvas(root, name, c, ImageFormat::A8R8G8B8, 1, ImageFileFormat::Dds);
}

// A skyline: building heights from a hash of the column block; 1 inside a building.
float Skyline(float u, float v, float base, float scale, uint32_t seed)
{
    const uint32_t block = uint32_t(u * 48.0f);
    uint32_t h = (block + 1) * 2654435761u ^ seed;
    h ^= h >> 13;
    const float height = base + scale * float(h % 1000) / 1000.0f;
    return v > 1.0f - height ? 1.0f : 0.0f;
}

// The configuration's shipped values in config.cfg's layout, as both defaults files.
bool WriteSettingsDefaults(const std::string& root)
{
    SetShippedDefaults();
    const auto image = ConfigFileImage(0, 1);
    bool ok = true;
    std::filesystem::create_directories(std::filesystem::path(root) / "saves");
    for (const char* name : { "saves/configVideo.cfg", "saves/configControl.cfg" }) {
        std::ofstream out(std::filesystem::path(root) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        ok &= bool(out);
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: menutex <data folder> <text source folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    const std::string sources = argv[2];
    bool ok = true;

    ok &= SaveDds(root, "textures/Interface/sky.dds", Draw(1024, 512, [](float, float v) {
        return Color4 { 0.10f + 0.25f * v, 0.15f + 0.30f * v, 0.35f + 0.35f * v, 1.0f };
    }));
    const TileNoise clouds(16, 7);
    ok &= SaveDds(root, "textures/Interface/sky1.dds", Draw(1024, 512, [&clouds](float u, float v) {
        const float n = clouds.At(u, v * 0.5f);
        const float a = Clamp01((n - 0.55f) * 3.0f) * (1.0f - v);
        return Color4 { 0.85f, 0.85f, 0.9f, a * 0.7f };
    }));

    Canvas sketch1(1024, 1024);
    for (uint32_t y = 0; y < 1024; ++y)
        for (uint32_t x = 0; x < 1024; ++x) {
            const float u = (x + 0.5f) / 1024, v = (y + 0.5f) / 768;
            Color4 px { 0, 0, 0, 0 };
            if (y < 768 && Skyline(u, v, 0.15f, 0.25f, 0x5bd1e995u) > 0)
                px = Color4 { 0.06f, 0.07f, 0.10f, 1.0f };
            sketch1.At(x, y) = px;
        }
    // The logo: a golden sun setting on a horizon over the rippled water of a mere, on nothing (75 x 39 texels).
    for (uint32_t y = 786; y < 825; ++y)
        for (uint32_t x = 15; x < 90; ++x) {
            const float u = float(x - 15) + 0.5f, v = float(y - 786) + 0.5f;
            const Color4 gold { 0.95f, 0.75f, 0.25f, 1.0f };
            Color4 px { 0, 0, 0, 0 };
            if (v < 24.0f && std::hypot(u - 37.5f, v - 22.0f) < 16.0f)
                px = gold; // the sun above the horizon
            else if (v >= 24.0f && v < 26.0f)
                px = gold; // the horizon
            else
                for (const float wave : { 29.0f, 33.0f, 37.0f }) { // ripples, shorter further down
                    const float half = 30.0f - (wave - 29.0f) * 2.5f;
                    const float crest = wave + std::sin(u * 0.6f) * 0.8f;
                    if (std::fabs(v - crest) < 0.8f && std::fabs(u - 37.5f) < half)
                        px = Color4 { 0.85f, 0.6f, 0.25f, 1.0f };
                }
            sketch1.At(x, y) = px;
        }
    for (uint32_t y = 853; y < 997; ++y) // the player picture: a framed panel
        for (uint32_t x = 440; x < 617; ++x) {
            const bool rim = x < 444 || x >= 613 || y < 857 || y >= 993;
            sketch1.At(x, y) = rim ? Color4 { 0.7f, 0.7f, 0.75f, 1.0f } : Color4 { 0.05f, 0.06f, 0.1f, 0.85f };
        }
    ok &= SaveDds(root, "textures/Interface/Show_menu_sketch1.dds", sketch1);
    ok &= SaveDds(root, "textures/Interface/Show_menu_sketch2.dds", Draw(1024, 768, [](float u, float v) {
        return Skyline(u * 0.7f + 0.13f, v, 0.05f, 0.12f, 0x1b873593u) > 0 ? Color4 { 0.02f, 0.02f, 0.03f, 1.0f }
                                                                           : Color4 { 0, 0, 0, 0 };
    }));
    ok &= SaveDds(root, "textures/scr.dds", Draw(512, 512, [](float u, float v) {
        const bool grid = std::fmod(u * 8, 1.0f) < 0.04f || std::fmod(v * 8, 1.0f) < 0.04f;
        return grid ? Color4 { 0.3f, 0.3f, 0.35f, 1 } : Color4 { 0.12f, 0.12f, 0.15f, 1 };
    }));

    // The loading pictures of the sample levels (page 0 of each level's comic): a night-blue ground with the
    // plan of the level's rooms drawn in amber lines.
    struct Plan {
        const char* file;
        float rooms[2][4]; // u0, v0, u1, v1 of each room
    };
    const Plan plans[] = { { "textures/Interface/comics/sample00.dds",
                               { { 0.15f, 0.2f, 0.5f, 0.75f }, { 0.5f, 0.35f, 0.85f, 0.6f } } },
        { "textures/Interface/comics/rooms00.dds", { { 0.1f, 0.3f, 0.5f, 0.65f }, { 0.5f, 0.3f, 0.9f, 0.65f } } } };
    for (const Plan& plan : plans)
        ok &= SaveDds(root, plan.file, Draw(1024, 768, [&plan](float u, float v) {
            bool line = false;
            for (const auto& r : plan.rooms) {
                const bool inU = u > r[0] - 0.004f && u<r[2] + 0.004f, inV = v> r[1] - 0.005f && v < r[3] + 0.005f;
                line = line || (inV && (std::fabs(u - r[0]) < 0.004f || std::fabs(u - r[2]) < 0.004f))
                    || (inU && (std::fabs(v - r[1]) < 0.005f || std::fabs(v - r[3]) < 0.005f));
            }
            return line ? Color4 { 0.9f, 0.7f, 0.3f, 1 }
                        : Color4 { 0.08f + 0.1f * v, 0.1f + 0.12f * v, 0.2f + 0.15f * v, 1 };
        }));

    // The loading screen's page button (an arrow pointing right; the back button is drawn turned) and its
    // pressed look.
    for (int pressed = 0; pressed < 2; ++pressed)
        ok &= SaveDds(root, pressed ? "textures/Interface/comics/click1.dds" : "textures/Interface/comics/click.dds",
            Draw(64, 32, [pressed](float u, float v) {
                const bool arrow = std::fabs(v - 0.5f) < 0.5f * (1.0f - u) && u > 0.1f;
                const float light = pressed ? 1.0f : 0.75f;
                return arrow ? Color4 { light, light * 0.8f, 0.3f, 1.0f } : Color4 { 0, 0, 0, 0 };
            }));

    ok &= WriteTable(root, "txt/system.txt", sources + "/system.txt");
    ok &= WriteTable(root, "txt/credits.txt", sources + "/credits.txt");
    // The prompts of the interactive objects (the line numbers their descriptions name).
    ok &= WriteTable(root, "txt/interactive_objects.txt", sources + "/interactive_objects.txt");
    ok &= WriteSettingsDefaults(root);
    if (!ok)
        std::fprintf(stderr, "menutex: could not write every file below %s\n", root.c_str());
    return ok ? 0 : 1;
}
