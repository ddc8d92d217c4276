// Writes the sample level's scene source, data/maps/ase/sample.ase: two rooms joined by an open doorway (the
// wall above it faces both rooms; an occluder portal stands in the solid wall beside it), floors and walls of
// several textured materials, a pillar and a glass pane between the lights and the floor, a torch fire, a
// dynamic lamp, a static model (models/static_barrel.msh, which meshgen makes), a dynamic-object placement,
// an opening in the second room's ceiling, a patch of soil that grows grass and the walls of a water tank; and
// the level's sky, data/maps/ase/sky.ase: a box round the origin whose faces look inwards, the sky gradient
// running from the horizon up the walls to the zenith on the top.
// The files are kept in the repository; run this after changing the scenes:
//     ase_sample data/maps/ase/sample.ase data/maps/ase/sky.ase
#include "ase_writer.h"

#include <cstdio>
#include <utility>

using ase::Vec;

namespace {

// The environment box: half size 1000 around the origin, lit only by its ambient (0.5, which the
// environment pass doubles to the texture's own colour). Map v of the sky gradient runs from the zenith (0)
// to the horizon (1): the walls run from the horizon at y = 0 to v = 0.25 at their top, the roof rises in
// four triangles to the zenith over the middle, and below the horizon the walls keep its colour. The writer
// takes the exporter's v, 1 - v.
ase::Scene SkyScene()
{
    ase::Scene s;
    s.ambient[0] = s.ambient[1] = s.ambient[2] = 0.5f;
    ase::Material sky;
    sky.name = "sky";
    sky.bitmap = "C:\\work\\data\\textures\\eff\\sky1.bmp";
    s.materials.push_back(sky);
    ase::Object box;
    box.name = "sky_box";
    struct Corner {
        Vec p;
        float u, v;
    };
    // A triangle facing the origin (the compiler's face normal of (p0, p1, p2) is (p1 - p2) x (p0 - p2)).
    auto triangle = [&box](Corner a, Corner b, Corner c) {
        const Vec e1 { b.p.x - c.p.x, b.p.y - c.p.y, b.p.z - c.p.z };
        const Vec e2 { a.p.x - c.p.x, a.p.y - c.p.y, a.p.z - c.p.z };
        const Vec n { e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x };
        if (n.x * a.p.x + n.y * a.p.y + n.z * a.p.z > 0)
            std::swap(b, c);
        const int v = static_cast<int>(box.vertices.size()), t = static_cast<int>(box.tverts.size());
        for (const Corner& k : { a, b, c }) {
            box.vertices.push_back(k.p);
            box.tverts.push_back({ k.u, 1 - k.v });
        }
        box.faces.push_back({ v, v + 1, v + 2, 0, 0 });
        box.tfaces.push_back({ t, t + 1, t + 2 });
    };
    const float r = 1000, top = 0.25f;
    const Vec corners[4] = { { -r, 0, -r }, { r, 0, -r }, { r, 0, r }, { -r, 0, r } };
    for (int i = 0; i < 4; ++i) {
        const Vec a = corners[i], b = corners[(i + 1) % 4];
        auto at = [](Vec p, float y) { return Vec { p.x, y, p.z }; };
        // The wall above the horizon, the skirt below it, and the roof's triangle over this side.
        triangle({ at(a, 0), 0, 1 }, { at(b, 0), 1, 1 }, { at(b, r), 1, top });
        triangle({ at(a, 0), 0, 1 }, { at(b, r), 1, top }, { at(a, r), 0, top });
        triangle({ at(a, -r), 0, 1 }, { at(b, -r), 1, 1 }, { at(b, 0), 1, 1 });
        triangle({ at(a, -r), 0, 1 }, { at(b, 0), 1, 1 }, { at(a, 0), 0, 1 });
        triangle({ at(a, r), 0, top }, { at(b, r), 1, top }, { Vec { 0, r, 0 }, 0.5f, 0 });
    }
    triangle({ Vec { -r, -r, -r }, 0, 1 }, { Vec { r, -r, -r }, 1, 1 }, { Vec { r, -r, r }, 1, 1 });
    triangle({ Vec { -r, -r, -r }, 0, 1 }, { Vec { r, -r, r }, 1, 1 }, { Vec { -r, -r, r }, 0, 1 });
    s.objects = { box };
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ase_sample <sample.ase> <sky.ase>\n");
        return 2;
    }
    ase::Scene s;
    s.ambient[0] = 0.12f;
    s.ambient[1] = 0.12f;
    s.ambient[2] = 0.15f;
    auto material = [](const char* name, const char* bitmap) {
        ase::Material m;
        m.name = name;
        m.bitmap = bitmap ? bitmap : "";
        return m;
    };
    s.materials.push_back(material("floor_checker", "C:\\work\\data\\textures\\samples\\checker.bmp"));
    ase::Material wall = material("wall_gray", "C:\\work\\data\\textures\\eff\\gray.bmp");
    wall.selfIllum = 0;
    wall.specularGlow = 0;
    s.materials.push_back(wall);
    ase::Material glassMat = material("glass_window", "C:\\work\\data\\textures\\samples\\spot_argb.dds");
    glassMat.twoSided = true;
    glassMat.opacity = true;
    s.materials.push_back(glassMat);
    ase::Material props = material("props", nullptr);
    ase::Material metal = material("phong_metal", "C:\\work\\data\\textures\\samples\\checker.bmp");
    metal.specularGlow = 40;
    props.subs = { metal, material("dirt_stone", "C:\\work\\data\\textures\\eff\\gray.bmp") };
    s.materials.push_back(props);
    s.materials.push_back(material("low2_ceiling", "C:\\work\\data\\textures\\eff\\gray.bmp"));
    s.materials.push_back(material("grass_soil", "C:\\work\\data\\textures\\samples\\soil.bmp"));
    auto object = [](const char* name) {
        ase::Object o;
        o.name = name;
        return o;
    };

    // Room A: x 0..800, z 0..800; room B: x 800..1400, z 200..600; height 300. The floors face up,
    // the walls inwards.
    ase::Object floorA = object("floor_room_a");
    ase::AddQuad(floorA, { 0, 0, 0 }, { 0, 0, 800 }, { 800, 0, 800 }, { 800, 0, 0 }, { 0, 1, 0 }, 0);
    ase::Object floorB = object("floor_room_b");
    ase::AddQuad(floorB, { 800, 0, 200 }, { 800, 0, 600 }, { 1400, 0, 600 }, { 1400, 0, 200 }, { 0, 1, 0 }, 0);
    ase::Object walls = object("walls");
    const float h = 300;
    ase::AddQuad(walls, { 0, 0, 0 }, { 800, 0, 0 }, { 800, h, 0 }, { 0, h, 0 }, { 0, 0, 1 }, 1); // room A, z = 0
    ase::AddQuad(
        walls, { 800, 0, 800 }, { 0, 0, 800 }, { 0, h, 800 }, { 800, h, 800 }, { 0, 0, -1 }, 1); // room A, z = 800
    ase::AddQuad(walls, { 0, 0, 800 }, { 0, 0, 0 }, { 0, h, 0 }, { 0, h, 800 }, { 1, 0, 0 }, 1); // room A, x = 0
    ase::AddQuad(walls, { 800, 0, 0 }, { 800, 0, 200 }, { 800, h, 200 }, { 800, h, 0 }, { -1, 0, 0 },
        1); // x = 800 beside the door
    ase::AddQuad(walls, { 800, 0, 600 }, { 800, 0, 800 }, { 800, h, 800 }, { 800, h, 600 }, { -1, 0, 0 }, 1);
    ase::AddQuad(walls, { 800, 220, 200 }, { 800, 220, 600 }, { 800, h, 600 }, { 800, h, 200 }, { -1, 0, 0 },
        1); // above the door, seen from room A
    ase::AddQuad(walls, { 800, 220, 600 }, { 800, 220, 200 }, { 800, h, 200 }, { 800, h, 600 }, { 1, 0, 0 },
        1); // the same, seen from room B
    ase::AddQuad(
        walls, { 800, 0, 200 }, { 1400, 0, 200 }, { 1400, h, 200 }, { 800, h, 200 }, { 0, 0, 1 }, 1); // room B, z = 200
    ase::AddQuad(walls, { 1400, 0, 600 }, { 800, 0, 600 }, { 800, h, 600 }, { 1400, h, 600 }, { 0, 0, -1 },
        1); // room B, z = 600
    ase::AddQuad(walls, { 1400, 0, 200 }, { 1400, 0, 600 }, { 1400, h, 600 }, { 1400, h, 200 }, { -1, 0, 0 },
        1); // room B, x = 1400
    ase::Object ceiling = object("ceiling");
    ase::AddQuad(ceiling, { 0, h, 0 }, { 800, h, 0 }, { 800, h, 800 }, { 0, h, 800 }, { 0, -1, 0 }, 4);
    // Room B's ceiling leaves open x 950..1250, z 300..500: the sky shows through it.
    ase::AddQuad(ceiling, { 800, h, 200 }, { 1400, h, 200 }, { 1400, h, 300 }, { 800, h, 300 }, { 0, -1, 0 }, 4);
    ase::AddQuad(ceiling, { 800, h, 500 }, { 1400, h, 500 }, { 1400, h, 600 }, { 800, h, 600 }, { 0, -1, 0 }, 4);
    ase::AddQuad(ceiling, { 800, h, 300 }, { 950, h, 300 }, { 950, h, 500 }, { 800, h, 500 }, { 0, -1, 0 }, 4);
    ase::AddQuad(ceiling, { 1250, h, 300 }, { 1400, h, 300 }, { 1400, h, 500 }, { 1250, h, 500 }, { 0, -1, 0 }, 4);
    ase::Object pillar = object("phong_pillar");
    ase::AddBox(pillar, { 260, 0, 260 }, { 340, 260, 340 }, 3, 0);
    ase::Object crate = object("crate");
    ase::AddBox(crate, { 1100, 0, 300 }, { 1200, 100, 400 }, 3, 1);
    // The water tank in room A's corner (its water, a volume of the scene, fills x 610..790, z 10..140 up to 250):
    // metal walls 10 thick and as high as the water, on its north side and along its west side, where a doorway
    // 100 wide and 200 high (z 25..125) lets the hero walk in. Against the room's walls it has none of its own.
    ase::Object tank = object("water_tank");
    ase::AddBox(tank, { 600, 0, 140 }, { 799, 250, 150 }, 3, 0); // north
    ase::AddBox(tank, { 600, 0, 1 }, { 610, 250, 25 }, 3, 0); // west, beside the doorway
    ase::AddBox(tank, { 600, 0, 125 }, { 610, 250, 140 }, 3, 0);
    ase::AddBox(tank, { 600, 200, 25 }, { 610, 250, 125 }, 3, 0); // over the doorway
    ase::Object glass = object("glass_pane");
    ase::AddQuad(glass, { 450, 20, 500 }, { 650, 20, 500 }, { 650, 200, 500 }, { 450, 200, 500 }, { 0, 0, 1 }, 2);
    // The occluder stands inside the solid wall beside the doorway (x = 800, z 0..200), 10 behind its face and
    // clear of the doorway's edge: what lies wholly behind it cannot be seen from room A anyway, and the wall's
    // own face and room B's side wall, which end on its edges, are never taken for hidden. The open doorway
    // holds none, so room B shows through it.
    ase::Object portal = object("portal_wall");
    ase::AddQuad(portal, { 810, 0, 0 }, { 810, 0, 180 }, { 810, h, 180 }, { 810, h, 0 }, { 1, 0, 0 }, 0);
    ase::Object barrel = object("static_barrel.msh");
    barrel.translation = { 600, 0, 200 };
    barrel.meshless = true;
    ase::Object box = object("dynamic_box.msh");
    box.translation = { 1000, 0, 500 };
    box.meshless = true;
    // A patch of soil in room A's far corner, a little above its floor: txt/grass.txt grows grass on it.
    ase::Object patch = object("grass_patch");
    ase::AddQuad(patch, { 50, 1, 550 }, { 50, 1, 750 }, { 250, 1, 750 }, { 250, 1, 550 }, { 0, 1, 0 }, 5);
    s.objects = { floorA, floorB, walls, ceiling, pillar, crate, tank, glass, portal, barrel, box, patch };

    auto light = [](const char* name, float r, float g, float b, float intensity, ase::Vec position) {
        ase::Light l;
        l.name = name;
        l.color[0] = r;
        l.color[1] = g;
        l.color[2] = b;
        l.intensity = intensity;
        l.position = position;
        return l;
    };
    ase::Light lamp = light("omni_lamp", 1.0f, 0.92f, 0.8f, 1.2f, { 300, 280, 150 });
    lamp.attenuation = true;
    lamp.attnStart = 100;
    lamp.attnEnd = 900;
    ase::Light spot = light("spot_main", 0.8f, 0.85f, 1.0f, 1.0f, { 550, 290, 650 });
    spot.type = "Target";
    spot.hotspot = 50;
    spot.falloff = 70;
    spot.target = { 550, 0, 450 };
    // A spot light reaches as far as its attenuation: without it the light would have no range and never show.
    spot.attenuation = true;
    spot.attnStart = 50;
    spot.attnEnd = 700;
    // A disabled light: its fire stays, the light itself is not kept.
    ase::Light torch = light("fire01_torch", 1.0f, 0.6f, 0.2f, 30.0f, { 1380, 180, 400 });
    torch.use = 0;
    ase::Light flicker = light("dynamic_02_500_lamp", 1.0f, 0.5f, 0.3f, 1.0f, { 1300, 200, 400 });
    flicker.attenuation = true;
    flicker.attnStart = 50;
    flicker.attnEnd = 400;
    s.lights = { lamp, spot, torch, flicker };
    for (int i = 1; i <= 2; ++i) {
        if (!ase::WriteFile(i == 1 ? s : SkyScene(), argv[i])) {
            std::fprintf(stderr, "ase_sample: %s cannot be written\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
