// Light at a lightmap point: one light with and without blockers, translucent panes, attenuation,
// spot cones, two-sided materials and the dynamic-light layers.
#include "build_fixture.h"
#include "devtools/geometry_tests.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

const Vector3 kUp(0, 1, 0);
// Off the diagonals of the floor's and the panes' quads, so that no ray meets a triangle edge.
const Vector3 kFloorPoint(180, 0, 210);
const ase::Vec kAbove { 180, 300, 210 };

ase::Object Pane(const char* name, float y, int material)
{
    ase::Object o;
    o.name = name;
    ase::AddQuad(o, { 100, y, 100 }, { 300, y, 100 }, { 300, y, 300 }, { 100, y, 300 }, { 0, -1, 0 }, material);
    return o;
}

// A 400 x 400 floor (polygon 0) under a white omni light 300 above kFloorPoint, plus the given objects.
ase::Scene FloorScene(std::vector<ase::Object> extra, ase::Light light = Omni("lamp", kAbove))
{
    ase::Scene s;
    ase::Material glass = Mat("glass_pane", "C:\\textures\\glass.bmp");
    glass.opacity = true;
    s.materials = { Mat("floor"), glass, Mat("stone", "C:\\textures\\stone.bmp") };
    s.objects = { Floor("floor", 400) };
    s.objects.insert(s.objects.end(), extra.begin(), extra.end());
    s.lights = { light };
    return s;
}

LightColor LightOnFloor(BuildFixture& b, const Vector3& point = kFloorPoint)
{
    return LightAtPoint(b.ctx, point, kUp, 0, false);
}

TEST(LightAtPoint, OneLightWithAndWithoutAnOccluder)
{
    BuildFixture open(FloorScene({}));
    ASSERT_TRUE(open.Prepare());
    LightColor c = LightOnFloor(open);
    EXPECT_FLOAT_EQ(c.r, 1);
    EXPECT_FLOAT_EQ(c.g, 1);
    EXPECT_FLOAT_EQ(c.b, 1);

    BuildFixture blocked(FloorScene({ Pane("blocker", 150, 2) }));
    ASSERT_TRUE(blocked.Prepare());
    c = LightOnFloor(blocked);
    EXPECT_EQ(c.r + c.g + c.b, 0);
    // Beside the blocker's shadow the light arrives (the blocker is halfway up, 100..300 wide).
    EXPECT_GT(LightOnFloor(blocked, Vector3(5, 0, 390)).r, 0);

    // A wall standing on the floor at a right angle still casts its shadow.
    ase::Object wall;
    wall.name = "wall";
    ase::AddQuad(wall, { 250, 0, 0 }, { 250, 0, 400 }, { 250, 200, 400 }, { 250, 200, 0 }, { -1, 0, 0 }, 2);
    BuildFixture walled(FloorScene({ wall }, Omni("lamp", { 350, 100, 200 })));
    ASSERT_TRUE(walled.Prepare());
    EXPECT_EQ(LightOnFloor(walled, Vector3(100, 0, 200)).r, 0);
    EXPECT_GT(LightOnFloor(walled, Vector3(300, 0, 200)).r, 0);

    // A light that casts no shadows goes through.
    ase::Light noShadow = Omni("lamp", kAbove);
    noShadow.shadows = "Off";
    BuildFixture through(FloorScene({ Pane("blocker", 150, 2) }, noShadow));
    ASSERT_TRUE(through.Prepare());
    EXPECT_FLOAT_EQ(LightOnFloor(through).r, 1);
}

TEST(LightAtPoint, TranslucentPanesLetLightThrough)
{
    struct Case {
        int panes;
        float expected;
    } cases[] = { { 1, 0.75f }, { 2, 0.5f }, { 3, 0.25f }, { 4, 0.0f } };
    for (const Case& c : cases) {
        std::vector<ase::Object> panes;
        for (int i = 0; i < c.panes; ++i)
            panes.push_back(Pane(("pane" + std::to_string(i)).c_str(), 60.0f + 50.0f * i, 1));
        BuildFixture b(FloorScene(panes));
        ASSERT_TRUE(b.Prepare());
        const LightColor l = LightOnFloor(b);
        EXPECT_NEAR(l.r, c.expected, 1e-6f) << c.panes;
        EXPECT_NEAR(l.g, c.expected, 1e-6f) << c.panes;
        EXPECT_NEAR(l.b, c.expected, 1e-6f) << c.panes;
    }
    // A pure green light behind a pane stays green: each channel uses its own light component.
    ase::Light green = Omni("green", kAbove);
    green.color[0] = 0;
    green.color[2] = 0;
    BuildFixture b(FloorScene({ Pane("pane", 100, 1) }, green));
    ASSERT_TRUE(b.Prepare());
    const LightColor l = LightOnFloor(b);
    EXPECT_NEAR(l.g, 0.75f, 1e-6f);
    EXPECT_EQ(l.r, 0);
    EXPECT_EQ(l.b, 0);
}

TEST(LightAtPoint, AttenuationConeAndSides)
{
    ase::Light att = Omni("att", { 180, 200, 210 });
    att.attenuation = true;
    att.attnStart = 100;
    att.attnEnd = 300;
    struct Case {
        Vector3 point;
        float expected;
    } cases[] = {
        { kFloorPoint, 0.5f }, // distance 200
        { Vector3(180 + std::sqrt(300.0f * 300 - 200 * 200), 0, 210), 0.0f }, // exactly at the end
        { Vector3(180, 0, 210 + 250), 0.0f }, // beyond it
    };
    BuildFixture b(FloorScene({}, att));
    ASSERT_TRUE(b.Prepare());
    for (const Case& c : cases) {
        const Vector3 v = Vector3(180, 200, 210) - c.point;
        const float cosine = v.y / std::sqrt(Dot(v, v));
        EXPECT_NEAR(LightOnFloor(b, c.point).r, c.expected * cosine, 1e-4f) << c.point.x << "," << c.point.z;
    }

    // A spot whose falloff equals its hotspot: full light inside the cone, none outside.
    ase::Light spot = Omni("spot", kAbove);
    spot.type = "Target";
    spot.hotspot = spot.falloff = 40;
    spot.target = { 180, 0, 210 };
    BuildFixture s(FloorScene({}, spot));
    ASSERT_TRUE(s.Prepare());
    EXPECT_FLOAT_EQ(LightOnFloor(s).r, 1);
    EXPECT_EQ(LightOnFloor(s, Vector3(380, 0, 380)).r, 0);

    // Lit from below: a two-sided floor is lit as if it faced the light, a one-sided one is not.
    for (bool twoSided : { false, true }) {
        ase::Scene scene = FloorScene({}, Omni("below", { 180, -300, 210 }));
        scene.materials[0].twoSided = twoSided;
        BuildFixture t(scene);
        ASSERT_TRUE(t.Prepare());
        EXPECT_FLOAT_EQ(LightOnFloor(t).r, twoSided ? 1.0f : 0.0f);
    }
}

TEST(LightAtPoint, DynamicLightsGetLayersUntilTheSlotsAreFull)
{
    // Two more polygons away from the light give the layer table room (four blocks per polygon).
    ase::Scene s = FloorScene({ Pane("far0", -500, 2), Pane("far1", -600, 2) });
    s.lights.clear();
    for (int i = 0; i < 9; ++i)
        s.lights.push_back(Omni(("dynamic_01_100_" + std::to_string(i)).c_str(), kAbove));
    BuildFixture b(s);
    ASSERT_TRUE(b.Prepare());
    const uint32_t blocks = b.ctx.LightmapBlockCount;
    const LightColor c = LightOnFloor(b);
    // Eight lights take the eight slots (and add nothing here); the ninth is baked in.
    EXPECT_FLOAT_EQ(c.r, 1);
    EXPECT_EQ(b.ctx.LightmapBlockCount, blocks + 8);
    const BuildPolygon& p = b.scene.polygons[0];
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(p.layers[i].light, i);
        EXPECT_EQ(p.layers[i].lightmap, blocks + static_cast<uint32_t>(i));
    }
    // A second point of the same polygon takes no new layer.
    LightOnFloor(b, Vector3(100, 0, 100));
    EXPECT_EQ(b.ctx.LightmapBlockCount, blocks + 8);

    // In the ambient-occlusion build every point gets full light.
    MapBuildSettings ao;
    ao.BuildAmbientOcclusion = 1;
    BuildFixture a(FloorScene({ Pane("blocker", 150, 2) }), ao);
    ASSERT_TRUE(a.Prepare());
    EXPECT_FLOAT_EQ(LightOnFloor(a).r, 1);
}

TEST(LightmapLighting, ThreadCountDoesNotChangeTheLightmaps)
{
    // Enough separate tiles (80 polygons) that the lighting runs on several threads.
    ase::Object tiles;
    tiles.name = "tiles";
    for (int i = 0; i < 80; ++i) {
        const float x = 500.0f + 30 * (i % 10), z = 30.0f * (i / 10);
        ase::AddQuad(tiles, { x, 0, z }, { x + 20, 0, z }, { x + 20, 0, z + 20 }, { x, 0, z + 20 }, { 0, 1, 0 }, 2);
    }
    ase::Scene s = FloorScene({ Pane("blocker", 150, 2), Pane("pane", 80, 1), tiles });
    s.lights.push_back(Omni("dynamic_02_300_x", { 50, 100, 50 }));
    s.materials[0].name = "dirt_floor";
    std::vector<float> reference;
    for (unsigned threads : { 1u, 4u }) {
        MapBuildSettings settings;
        settings.threads = threads;
        BuildFixture b(s, settings);
        ASSERT_TRUE(b.Prepare());
        LightLightmaps(b.ctx);
        std::vector<float> all;
        for (uint32_t i = 0; i < b.ctx.LightmapBlockCount; ++i)
            all.insert(all.end(), b.ctx.LightmapBlocks[i].lumels.begin(), b.ctx.LightmapBlocks[i].lumels.end());
        EXPECT_GT(b.ctx.LightmapBlockCount, b.scene.polygonCount); // the dynamic light made layers
        if (reference.empty())
            reference = all;
        else
            EXPECT_EQ(all, reference);
    }
}

} // namespace
