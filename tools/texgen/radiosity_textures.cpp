// The level build's radiosity textures: the shading ramp, the ambient-occlusion texture and the three sky sets
// (day, night, indoor), each a top, a front and a back picture.
#include "draw.h"

#include <string>

namespace texgen {

namespace {

using gfx::ImageFileFormat;
using gfx::ImageFormat;

// A sky picture: the horizon colour at the bottom rising to the zenith colour at the top.
Canvas SkySide(const Color4& horizon, const Color4& zenith)
{
    return Draw(64, 64, [&](float, float v) { return Mix(zenith, horizon, v * v); });
}

} // namespace

bool MakeRadiosityTextures(const std::string& root)
{
    const std::string tech = "textures/vorntex_01/tech/";
    const auto save = [&](const std::string& name, const Canvas& canvas) {
        return SaveCanvas(root, name, canvas, ImageFormat::X8R8G8B8, 1, ImageFileFormat::Bmp);
    };
    bool ok = save(tech + "00_radshade_00.bmp", Draw(64, 64, [](float u, float) {
        return Color4 { u, u, u, 1 };
    }));
    // White: the ambient-occlusion views take their greys from the fog and the covered-sky colour.
    ok = save("textures/ambient_occlusion.bmp", Draw(64, 64, [](float, float) { return Color4 { 1, 1, 1, 1 }; }))
        && ok;
    const struct {
        const char* name;
        Color4 horizon, zenith;
    } sets[] = {
        { "day", { 0.85f, 0.88f, 0.9f, 1 }, { 0.35f, 0.55f, 0.85f, 1 } },
        { "night", { 0.1f, 0.1f, 0.16f, 1 }, { 0.02f, 0.02f, 0.06f, 1 } },
        { "indoor", { 0.4f, 0.4f, 0.4f, 1 }, { 0.3f, 0.3f, 0.3f, 1 } },
    };
    for (const auto& s : sets) {
        const Canvas side = SkySide(s.horizon, s.zenith);
        ok = save(tech + s.name + "_top.bmp", Draw(64, 64, [&](float, float) { return s.zenith; })) && ok;
        ok = save(tech + s.name + "_frn.bmp", side) && ok;
        ok = save(tech + s.name + "_bak.bmp", side) && ok;
    }
    return ok;
}

} // namespace texgen
