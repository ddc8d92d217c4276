// A level build of a scene export held in a temporary folder, run step by step through the compiler's
// own steps (import, map box, n-gons, bounds grid, lightmap allocation).
#pragma once

#include "ase_writer.h"
#include "devtools/map_compiler.h"
#include "test_support.h"

#include <fstream>
#include <string>

using namespace devtools;

struct BuildFixture {
    testing_support::TempDir dir;
    MapBuildScene scene;
    MapBuildContext ctx;
    std::string path;
    FILE* file = nullptr;

    explicit BuildFixture(const std::string& text, const MapBuildSettings& settings = {})
    {
        path = dir / "scene.ase";
        std::ofstream(path, std::ios::binary) << text;
        ctx.scene = &scene;
        ctx.settings = settings;
        ctx.LightmapRaysPerSide = 1;
        file = std::fopen(path.c_str(), "rb");
    }
    explicit BuildFixture(const ase::Scene& s, const MapBuildSettings& settings = {})
        : BuildFixture(ase::Write(s), settings)
    { }
    ~BuildFixture()
    {
        if (file)
            std::fclose(file);
    }
    bool Import()
    {
        AseReader in(file);
        return ImportScene(ctx, in);
    }
    // Import, map box, n-gons, bounds grid and lightmap allocation: ready for lighting.
    bool Prepare()
    {
        if (!Import())
            return false;
        float mn[3], mx[3];
        ComputeMapBox(ctx, mn, mx);
        FindNGons(ctx);
        BuildBoundsGrid(ctx);
        AllocateLightmaps(ctx);
        return true;
    }
};

// Scene helpers in map coordinates.
inline ase::Object Floor(const char* name, float size, float y = 0, int material = 0)
{
    ase::Object o;
    o.name = name;
    ase::AddQuad(o, { 0, y, 0 }, { size, y, 0 }, { size, y, size }, { 0, y, size }, { 0, 1, 0 }, material);
    return o;
}

inline ase::Light Omni(const char* name, ase::Vec position, float intensity = 1)
{
    ase::Light l;
    l.name = name;
    l.position = position;
    l.intensity = intensity;
    return l;
}

inline ase::Material Mat(const char* name, const char* bitmap = "C:\\data\\textures\\walls\\brick.bmp")
{
    ase::Material m;
    m.name = name;
    m.bitmap = bitmap;
    return m;
}
