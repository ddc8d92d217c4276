// Page packing: first fit over pages, rows and columns; the lightmap coordinates remapped onto the page;
// full pages; the quick ambient-occlusion build kept inside the page.
#include "build_fixture.h"
#include "devtools/map_compiler.h"

#include <gtest/gtest.h>

using namespace devtools;

namespace {

struct Packer {
    MapBuildScene scene;
    MapBuildContext ctx;
    uint32_t pages = 0;
    Packer() { ctx.scene = &scene; }
    uint32_t Add(int w, int h, float value = 0.5f)
    {
        LightmapBlock b;
        b.width = static_cast<uint8_t>(w);
        b.height = static_cast<uint8_t>(h);
        b.lumels.assign(static_cast<size_t>(w) * h * 3, value);
        ctx.packingTable.push_back(b);
        return static_cast<uint32_t>(ctx.packingTable.size() - 1);
    }
    struct Place {
        int page, column, row;
    };
    Place Put(int w, int h)
    {
        const uint32_t block = Add(w, h);
        Place p { -1, -1, -1 };
        if (!FindLightmapPlace(ctx, block, pages, p.page, p.column, p.row))
            p.page = -1;
        return p;
    }
};

TEST(LightmapPages, FirstFitTable)
{
    struct Step {
        int w, h;
        int page, column, row;
    };
    const std::vector<std::vector<Step>> sequences = {
        // Four of the largest blocks fill what a fifth needs; the fifth opens page 1.
        { { 194, 194, 0, 0, 0 }, { 194, 194, 0, 194, 0 }, { 194, 194, 0, 0, 194 }, { 194, 194, 0, 194, 194 },
            { 124, 124, 0, 388, 0 }, { 194, 194, 1, 0, 0 } },
        // Row 0 filled to column 508: a 4-wide block fits at 508, a 6-wide one goes below.
        { { 194, 4, 0, 0, 0 }, { 194, 4, 0, 194, 0 }, { 120, 4, 0, 388, 0 }, { 4, 4, 0, 508, 0 }, { 6, 4, 0, 0, 4 } },
        { { 194, 4, 0, 0, 0 }, { 194, 4, 0, 194, 0 }, { 120, 4, 0, 388, 0 }, { 6, 4, 0, 0, 4 }, { 4, 4, 0, 508, 0 } },
        // Just too wide for the rest of the row.
        { { 194, 4, 0, 0, 0 }, { 194, 4, 0, 194, 0 }, { 112, 4, 0, 388, 0 }, { 13, 4, 0, 0, 4 }, { 12, 4, 0, 500, 0 } },
    };
    for (size_t s = 0; s < sequences.size(); ++s) {
        Packer p;
        for (const Step& step : sequences[s]) {
            const Packer::Place got = p.Put(step.w, step.h);
            EXPECT_EQ(got.page, step.page) << "sequence " << s << " block " << step.w << "x" << step.h;
            EXPECT_EQ(got.column, step.column) << "sequence " << s << " block " << step.w << "x" << step.h;
            EXPECT_EQ(got.row, step.row) << "sequence " << s << " block " << step.w << "x" << step.h;
        }
    }
    Packer p;
    for (int i = 0; i < 5; ++i)
        p.Put(194, 194);
    p.Put(4, 4);
    // The small block still finds room on the first page, beside the big ones.
    EXPECT_EQ(p.pages, 2u);
    EXPECT_EQ(p.ctx.LightmapPages[0].usedLumels, 4u * 194 * 194 + 16);
    EXPECT_EQ(p.ctx.LightmapPages[1].usedLumels, 194u * 194);
    const size_t row = 512;
    EXPECT_FLOAT_EQ(p.ctx.LightmapPages[0].lumels[3 * (row * 3 + 391)], 0.5f); // lumel (3, 3) of the small block
    EXPECT_FLOAT_EQ(p.ctx.LightmapPages[0].lumels[3 * (row * 4 + 391)], 0.0f); // below it
}

TEST(LightmapPages, PlacingRemapsEveryPolygonOfTheBlockOnce)
{
    Packer p;
    // Two triangles that use block 1, one that uses block 0.
    p.scene.polygons.resize(3);
    p.scene.polygonCount = 3;
    for (uint32_t i = 0; i < 3; ++i) {
        p.scene.polygons[i].firstCorner = 3 * i;
        p.scene.polygons[i].lightmap = i == 2 ? 0 : 1;
    }
    for (int c = 0; c < 9; ++c)
        p.scene.polyTexture.push_back(Tex4 { 0, 0, c % 2 ? 1.0f : 0.0f, 0.0f });
    p.scene.polyLightmapSets.assign(9, {});
    p.Add(194, 20);
    const uint32_t block = p.Add(8, 4);
    ASSERT_EQ(PlaceLightmapBlock(p.ctx, 0, p.pages), 0);
    ASSERT_EQ(PlaceLightmapBlock(p.ctx, block, p.pages), 0); // at column 194, row 0
    const float s = 512;
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(p.scene.polygons[i].lightmap, 0u);
        const Tex4& at0 = p.scene.polyTexture[3 * i + (i == 0 ? 0 : 1)]; // a corner with u = 0
        const Tex4& at1 = p.scene.polyTexture[3 * i + (i == 0 ? 1 : 0)]; // a corner with u = 1
        EXPECT_FLOAT_EQ(at0.lu, (194 + 1) / s);
        EXPECT_FLOAT_EQ(at1.lu, (194 + 8 - 1) / s);
        EXPECT_FLOAT_EQ(at0.lv, 1 / s);
    }
    const float before = p.scene.polyTexture[0].lu;
    ASSERT_EQ(PlaceLightmapBlock(p.ctx, block, p.pages), 0); // the same block again: nothing is remapped twice
    EXPECT_FLOAT_EQ(p.scene.polyTexture[0].lu, before);
}

TEST(LightmapPages, AllPagesFullIsAnError)
{
    Packer p;
    p.ctx.LightmapPages.resize(kMaxLightmapPages);
    for (LightmapPage& page : p.ctx.LightmapPages)
        page.usedLumels = kLightmapPageLumels;
    const uint32_t block = p.Add(4, 4);
    EXPECT_EQ(PlaceLightmapBlock(p.ctx, block, p.pages), -1);
    EXPECT_TRUE(p.ctx.pagesExhausted);
    EXPECT_EQ(p.pages, 0u);
}

TEST(LightmapPages, QuickAmbientOcclusionBuildStaysInsideThePage)
{
    Packer p;
    p.ctx.settings.BuildAmbientOcclusion = 1;
    p.ctx.settings.NoRadiosityPass = 1;
    EXPECT_EQ(p.Put(200, 4).column, 0);
    EXPECT_EQ(p.Put(200, 4).column, 200);
    // Without the bounds test this block would run from column 400 to 599.
    const Packer::Place third = p.Put(200, 4);
    EXPECT_EQ(third.page, 0);
    EXPECT_LE(third.column + 200, 512);
    EXPECT_EQ(third.row, 1);
    EXPECT_FALSE(LightmapAreaFree(p.ctx, 0, 400, 0, 200, 4));
    EXPECT_FALSE(LightmapAreaFree(p.ctx, 0, 0, 510, 4, 4));
}

TEST(LightmapPages, MergePacksMaterialByMaterialInPolygonOrder)
{
    // Five separate floor tiles of the materials 1, 0, 1, 0, 0 (equal 4 x 4 lightmaps, no layers).
    ase::Scene s;
    s.materials = { Mat("a", "C:\\textures\\a.bmp"), Mat("b", "C:\\textures\\b.bmp") };
    const int materials[5] = { 1, 0, 1, 0, 0 };
    for (int i = 0; i < 5; ++i) {
        ase::Object o;
        o.name = "tile" + std::to_string(i);
        const float x = 100.0f * i;
        ase::AddQuad(o, { x, 0, 0 }, { x + 50, 0, 0 }, { x + 50, 0, 50 }, { x, 0, 50 }, { 0, 1, 0 }, materials[i]);
        s.objects.push_back(o);
    }
    BuildFixture b(s);
    ASSERT_TRUE(b.Prepare());
    LightLightmaps(b.ctx);
    ASSERT_TRUE(PackLightmaps(b.ctx, *b.ctx.log));
    EXPECT_EQ(b.ctx.pageCount, 1u);
    // Columns of the blocks: material 0's tiles (1, 3, 4) first, then material 1's (0, 2).
    const int expectedColumn[5] = { 12, 0, 16, 4, 8 };
    for (uint32_t p = 0; p < 5; ++p) {
        const BuildPolygon& poly = b.scene.polygons[p];
        float minU = 1;
        for (int c = 0; c < 4; ++c)
            minU = std::min(minU, b.scene.polyTexture[poly.firstCorner + c].lu);
        EXPECT_FLOAT_EQ(minU, (expectedColumn[p] + 1) / 512.0f) << p;
        EXPECT_EQ(poly.lightmap, 0u);
    }
    EXPECT_EQ(b.ctx.LightmapPages[0].placedBlocks, 5u);
    EXPECT_EQ(b.ctx.LightmapPages[0].usedLumels, 5u * 16);
}

} // namespace
