// The draw buffers of a loaded map: per used material the vertices in polygon order, index buffer sizes and
// widths, the shared quad indices; and the sample map of the data tree through the same loader.
#include "map_fixture.h"
#include "map_writer.h"
#include "world/console_vars.h"
#include "world/map_buffers.h"

namespace {

// Material 0: a triangle and a quad (the quad flagged 0x40); material 1: a quad.
mapfile::MapFile TwoMaterialMap()
{
    // Eleven vertices are three for the triangle and four for each quad. The x position and the u
    // coordinate both equal the vertex's index, so a test reading a draw buffer can tell which
    // source vertex landed in which place.
    mapfile::MapFile map;
    mapfile::Object o;
    for (int v = 0; v < 11; ++v) {
        o.positions.push_back({ float(v), 0, float(v % 2) });
        o.coords.push_back({ float(v), 0.5f, 0.25f, 0.75f });
    }
    auto poly = [](uint16_t first, uint32_t flags, uint16_t material) {
        mapfile::Polygon p;
        p.firstVertex = first;
        p.flags = flags;
        p.material = material;
        // The upward normal matters to the tangent frame test, which expects the packed form of
        // (0, 1, 0) in the first corner.
        p.normal[1] = 1;
        return p;
    };
    // Flag bit 1 makes a polygon a quad; without it there are three corners. The two polygons of
    // material 0 stand on either side of material 1's quad, so filling material 0's buffer has to
    // jump from vertex 2 to vertex 7.
    o.polygons = { poly(0, 0, 0), poly(3, 1 | 0x40, 1), poly(7, 1, 0) };
    o.boxMax[0] = 10;
    o.boxMax[2] = 1;
    map.objects.push_back(o);
    map.boxMax[0] = 10;
    map.boxMax[1] = 1;
    map.boxMax[2] = 1;
    map.materials = { mapfile::MakeMaterial("tex/a.bmp"), mapfile::MakeMaterial("tex/b.bmp") };
    return map;
}

std::vector<uint8_t> ReadBuffer(gfx::VertexBuffer* vb)
{
    // The byte count comes from the buffer's own description. A failed lock leaves the result
    // empty, so callers compare the size with what they need before reading from it.
    gfx::VertexBufferDesc desc;
    vb->GetDesc(&desc);
    void* p = nullptr;
    std::vector<uint8_t> out;
    if (vb->Lock(0, 0, &p, gfx::LOCK_READONLY) == gfx::GFX_OK) {
        // The copy has to be finished before Unlock, because the locked pointer is not valid
        // afterwards.
        out.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + desc.size);
        vb->Unlock();
    }
    return out;
}

std::vector<uint16_t> ReadIndices(gfx::IndexBuffer* ib, size_t count)
{
    // The caller gives the count in 16-bit indices, not bytes, and the buffer must hold at least
    // that many. A failed lock again yields an empty vector.
    void* p = nullptr;
    std::vector<uint16_t> out;
    if (ib->Lock(0, 0, &p, gfx::LOCK_READONLY) == gfx::GFX_OK) {
        out.assign(static_cast<uint16_t*>(p), static_cast<uint16_t*>(p) + count);
        ib->Unlock();
    }
    return out;
}

} // namespace

using MapBuffersTest = MapFixture;

TEST_F(MapBuffersTest, EachUsedMaterialHoldsItsPolygonsVerticesInOrder)
{
    Write("maps/two.map", mapfile::WriteMap(TwoMaterialMap()));
    ASSERT_TRUE(Load("maps/two.map"));
    const LevelMap& m = LevelMaps[0];
    // This stops the test early, as the checks below index the per-material arrays with 0 and 1.
    ASSERT_EQ(m.usedMaterialCount, 2u);
    const MapObject& o = m.objects[0];
    // Pairs in order of first use: (0, 0) then (1, 0).
    EXPECT_EQ(o.polygons[0].usedMaterial, 0);
    EXPECT_EQ(o.polygons[1].usedMaterial, 1);
    EXPECT_EQ(o.polygons[2].usedMaterial, 0);
    // The second polygon of material 0 starts right behind the triangle's three corners in that
    // material's buffer.
    EXPECT_EQ(o.polygons[2].firstBufferVertex, 3u);
    // Three triangle corners plus four quad corners make 7; the other material has only its quad's
    // 4.
    EXPECT_EQ(m.buffers[0].vertexCount, 7u);
    EXPECT_EQ(m.buffers[1].vertexCount, 4u);
    // Only the quad's four corners count here, not the triangle's three.
    EXPECT_EQ(m.buffers[0].quadVertexCount, 4);
    // Index buffers: (triangles + 2 x quads) x 6 bytes, 16-bit.
    EXPECT_EQ(m.indexBufferBytes[0], 18u);
    // A lone quad is two triangles, so 2 x 6 = 12 bytes; material 0 has one triangle more and
    // comes to 18.
    EXPECT_EQ(m.indexBufferBytes[1], 12u);
    EXPECT_EQ(m.indexIs32[0], 0);
    ASSERT_NE(m.indexBuffers[0], nullptr);

    const std::vector<uint8_t> vb0 = ReadBuffer(m.buffers[0].mainVB);
    // The loop reads 7 vertices of 28 bytes, 196 in all. The buffer may be larger but not smaller.
    ASSERT_GE(vb0.size(), 7u * 28);
    const uint32_t expectedVertices[7] = { 0, 1, 2, 7, 8, 9, 10 };
    for (int i = 0; i < 7; ++i) {
        MapVertex v;
        std::memcpy(&v, vb0.data() + i * 28, 28);
        EXPECT_FLOAT_EQ(v.position[0], float(expectedVertices[i])) << i;
        EXPECT_FLOAT_EQ(v.uv[0], float(expectedVertices[i])) << i;
        // 0.75 is the last of the four coordinates in the source vertex, so this also shows that
        // the texture pair comes before the lightmap pair.
        EXPECT_FLOAT_EQ(v.lightmapUv[1], 0.75f) << i;
    }
    const std::vector<uint8_t> vb1 = ReadBuffer(m.buffers[1].mainVB);
    MapVertex first;
    std::memcpy(&first, vb1.data(), 28);
    // Material 1's buffer starts with its own first polygon, whose first source vertex is 3.
    EXPECT_FLOAT_EQ(first.position[0], 3.0f);
    // Polygon flag 0x40 marks its material.
    EXPECT_EQ(m.materials[1].Flags() & 0x40, 0x40u);
    EXPECT_EQ(m.materials[0].Flags() & 0x40, 0u);

    // The shared quad indices and the dynamic-light indices: (4q, 4q+1, 4q+2, 4q+2, 4q+1, 4q+3).
    ASSERT_EQ(MaxQuadCount, 4000u);
    for (gfx::IndexBuffer* ib : { m.sharedQuadIndices, m.dynamicLightIB }) {
        ASSERT_NE(ib, nullptr);
        const std::vector<uint16_t> idx = ReadIndices(ib, 4000 * 6);
        ASSERT_EQ(idx.size(), 24000u);
        // Twelve indices cover quads 0 and 1, enough to see both the pattern and the step of 4
        // between quads.
        const std::vector<uint16_t> head(idx.begin(), idx.begin() + 12);
        EXPECT_EQ(head, (std::vector<uint16_t> { 0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7 }));
        // The last quad is number 3999: its final index is 4 x 3999 + 3 = 15999 and its first, six
        // places from the end, is 4 x 3999 = 15996.
        EXPECT_EQ(idx[23999], 15999);
        EXPECT_EQ(idx[23994], 15996);
    }
    const std::string log = StartupText();
    for (const char* line : { "CreateVertexBuffer DLight Start", "Fill IndexBufDLight Ok",
             "CreateVertexBuffer UsedMaterials Ok", "Fill VertexBuffer UsedMaterials Ok", "Fill IndexBuffer Ok",
             "ComputeClipPlaneBBox Ok", "Init terrain materials Ok" })
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // The device reset walks the index buffers through the map's bookkeeping.
    MapIndexBuffers ibs;
    ASSERT_TRUE(GetMapIndexBuffers(0, &ibs));
    EXPECT_EQ(ibs.count, 2u);
    EXPECT_EQ(ibs.byteSizes[1], 12u);
    // Only slot 0 was loaded in this test, so asking for slot 2 has to fail.
    EXPECT_FALSE(GetMapIndexBuffers(2, &ibs));
}

TEST_F(MapBuffersTest, LargeBatchesTakeThirtyTwoBitIndices)
{
    // With each quad counted as two triangles, the rows hold 16,400, 16,383 and 23,000 triangles.
    // The first two stay at 6 bytes a triangle (three 16-bit indices), the last takes 12 (three
    // 32-bit ones).
    struct Case {
        uint32_t triangles, quads;
        uint8_t wide;
        uint32_t bytes;
    } cases[] = {
        { 16000, 200, 0, (16000 + 400) * 6 },
        { 16384 - 1, 0, 0, 16383 * 6 },
        { 20000, 1500, 1, (20000 + 3000) * 12 },
    };
    D3DDevice = m_device.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.triangles);
        mapfile::MapFile map;
        mapfile::Object o;
        // All polygons start at vertex 0 and share these four positions, so the file's vertex list
        // stays tiny however many polygons there are.
        o.positions = { { 0, 0, 0 }, { 0, 0, 1 }, { 1, 0, 0 }, { 1, 0, 1 } };
        o.coords.assign(4, { 0, 0, 0, 0 });
        mapfile::Polygon tri;
        tri.normal[1] = 1;
        mapfile::Polygon quad = tri;
        quad.flags = 1;
        o.polygons.assign(c.triangles, tri);
        o.polygons.insert(o.polygons.end(), c.quads, quad);
        map.objects.push_back(o);
        map.boxMax[0] = map.boxMax[1] = map.boxMax[2] = 1;
        map.materials.push_back(mapfile::MakeMaterial("t.bmp"));
        Write("maps/big.map", mapfile::WriteMap(map));
        ASSERT_TRUE(Load("maps/big.map"));
        EXPECT_EQ(LevelMaps[0].indexIs32[0], c.wide);
        EXPECT_EQ(LevelMaps[0].indexBufferBytes[0], c.bytes);
        // Corners are not merged even where polygons share source vertices: the first row gives 3
        // x 16000 + 4 x 200 = 48,800 buffer vertices.
        EXPECT_EQ(LevelMaps[0].buffers[0].vertexCount, 3 * c.triangles + 4 * c.quads);
    }
}

TEST_F(MapBuffersTest, TheDeferredRendererWritesOnePackedTangentFramePerCorner)
{
    // The mode has to be set before Load, since loading decides which buffers get made.
    RendererMode = 1;
    Write("maps/two.map", mapfile::WriteMap(TwoMaterialMap()));
    ASSERT_TRUE(Load("maps/two.map"));
    const LevelMap& m = LevelMaps[0];
    ASSERT_NE(m.buffers[0].tangentVB, nullptr);
    const std::vector<uint8_t> t = ReadBuffer(m.buffers[0].tangentVB);
    // Each corner takes 12 bytes, so seven corners need 84.
    ASSERT_GE(t.size(), 7u * 12);
    // The normal (0, 1, 0) packs to 0x007FFF7F: (x + 1) x 127.5 per channel.
    uint32_t normal = 0;
    // The normal is the first 32-bit value of a corner's frame. A component of 0 gives 127.5, cut
    // to 0x7F, and 1 gives 255, or 0xFF.
    std::memcpy(&normal, t.data(), 4);
    EXPECT_EQ(normal, 0x007FFF7Fu);
    // The shared quad indices and the dynamic-light buffer belong to the other renderer and stay
    // null in this mode.
    EXPECT_EQ(m.sharedQuadIndices, nullptr);
    EXPECT_EQ(m.dynamicLightVB, nullptr);
    ClearMap(&LevelMaps[0]);
    EXPECT_EQ(LevelMaps[0].buffers[0].tangentVB, nullptr);
}

TEST_F(MapBuffersTest, TheSampleMapOfTheDataTreeLoadsWithItsMaterialsAndTextures)
{
    const std::string repo = testing_support::RepoDataDir();
    // The sample files are copied under the same relative names into the place the loader reads
    // from. An empty read ends the test and names the file concerned.
    for (const char* name : { "maps/sample.map", "maps/sample_00.cam", "textures/sample/floor.bmp",
             "textures/sample/wall.bmp", "txt/materialnum.txt", "txt/total.txt" }) {
        const std::string bytes = testing_support::ReadFile(repo + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        WriteText(name, bytes);
    }
    ASSERT_TRUE(Load("maps/sample.map"));
    LevelMap& m = LevelMaps[0];
    EXPECT_EQ(m.objectCount, 2u);
    EXPECT_EQ(m.materialCount, 2);
    EXPECT_EQ(m.lights.size(), 2u);
    EXPECT_EQ(OcclusionPortals.size(), 1u);
    EXPECT_EQ(m.staticMeshCount, 1u);
    // The digits in sample_00.cam select camera slot 0.
    EXPECT_EQ(CameraPaths[0].frameCount, 3u);
    EXPECT_EQ(m.usedMaterialCount, 2u);
    ASSERT_NE(m.lightmaps[0], nullptr);
    EXPECT_EQ(m.materials[0].Byte(mapmat::kGameMaterial), Materials.FindByName("stone"));
    EXPECT_EQ(m.materials[1].Byte(mapmat::kGameMaterial), Materials.FindByName("brick"));
    // Textures are a separate step after Load; the texture indices and average colours checked
    // below are looked at only once it has run.
    LoadMapTextures(&m);
    EXPECT_EQ(m.texturedMaterialCount, 2);
    for (const MapMaterial& mat : m.materials) {
        const MapTexture* t = GetMapTexture(mat.Int(mapmat::kTextureIndex));
        ASSERT_NE(t, nullptr) << mat.TextureName();
        EXPECT_NE(t->texture, nullptr) << mat.TextureName();
        EXPECT_NE(RecordGet<uint32_t>(mat.bytes, mapmat::kAverageColour), 0xFFFFFFFFu) << mat.TextureName();
    }
    // The floor and wall textures differ on average.
    EXPECT_NE(RecordGet<uint32_t>(m.materials[0].bytes, mapmat::kAverageColour),
        RecordGet<uint32_t>(m.materials[1].bytes, mapmat::kAverageColour));
}

TEST_F(MapBuffersTest, WithoutShadersEachMaterialGetsFixedFunctionBuffers)
{
    // This too must be set before Load, because the kind of buffers is chosen while loading.
    HardwareTnL = 0;
    Write("maps/two.map", mapfile::WriteMap(TwoMaterialMap()));
    ASSERT_TRUE(Load("maps/two.map"));
    const LevelMap& m = LevelMaps[0];
    // The sizes follow from 32 bytes a vertex in the main buffer and 36 in the second: the
    // triangle takes 3 x 32 = 96 and 3 x 36 = 108, a quad 4 x 32 = 128 and 4 x 36 = 144.
    struct Case {
        int entry;
        uint32_t mainBytes, secondBytes;
    } cases[] = { { 0, 96 + 128, 108 + 144 }, { 1, 128, 144 } };
    for (const Case& c : cases) {
        gfx::VertexBufferDesc main, second;
        ASSERT_NE(m.buffers[c.entry].mainVB, nullptr);
        ASSERT_NE(m.buffers[c.entry].secondVB, nullptr);
        m.buffers[c.entry].mainVB->GetDesc(&main);
        m.buffers[c.entry].secondVB->GetDesc(&second);
        EXPECT_EQ(main.size, c.mainBytes);
        EXPECT_EQ(second.size, c.secondBytes);
        EXPECT_EQ(m.indexBuffers[c.entry], nullptr);
    }
}

TEST_F(MapBuffersTest, AnAmbientOcclusionMapFromTheWriterReadsOneByteTexels)
{
    mapfile::MapFile map = TwoMaterialMap();
    // From version 768 on a lightmap texel is one byte instead of three floats, so the loader must
    // pick the right size to find the materials that follow.
    map.version = 768;
    map.headerText = "Zandar AO Map";
    mapfile::Lightmap lm;
    lm.width = 4;
    lm.height = 2;
    map.lightmaps.push_back(lm);
    Write("maps/ao.map", mapfile::WriteMap(map));
    // Cleared first, so the 1 found afterwards must come from the load.
    UseAo = 0;
    ASSERT_TRUE(Load("maps/ao.map"));
    EXPECT_STREQ(MapHeaderText, "Zandar AO Map");
    EXPECT_EQ(UseAo, 1);
    gfx::Texture* t = LevelMaps[0].lightmaps[0];
    ASSERT_NE(t, nullptr);
    gfx::LockedRect lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, gfx::LOCK_READONLY), gfx::GFX_OK);
    // Rows are pitch bytes apart, which may exceed the width of 4. Index 3 is the last texel of
    // the second row.
    const uint8_t* row1 = static_cast<const uint8_t*>(lr.bits) + lr.pitch;
    EXPECT_EQ(row1[3], 255); // the writer leaves every texel at 255 for the baker
    t->UnlockRect(0);
    // The sections after the lightmaps still line up.
    EXPECT_STREQ(LevelMaps[0].materials[1].TextureName(), "tex/b.bmp");
}

namespace {

// A 2 x 2 24-bit BMP.
std::vector<uint8_t> TinyBmp()
{
    Bytes b;
    // The pixel data starts at 14 + 40 = 54, after the file and info headers, and the whole file
    // is 54 + 16 = 70 bytes.
    b.put<uint8_t>('B').put<uint8_t>('M').put<uint32_t>(54 + 16).put<uint32_t>(0).put<uint32_t>(54);
    b.put<uint32_t>(40).put<int32_t>(2).put<int32_t>(2).put<uint16_t>(1).put<uint16_t>(24);
    b.put<uint32_t>(0).put<uint32_t>(16).put<int32_t>(2835).put<int32_t>(2835).put<uint32_t>(0).put<uint32_t>(0);
    // Two pixels of 3 bytes make 6, and BMP rows are padded to a multiple of 4, hence the two
    // zeros and 8 bytes a row.
    for (int row = 0; row < 2; ++row)
        b.put<uint8_t>(0x10)
            .put<uint8_t>(0x20)
            .put<uint8_t>(0x30)
            .put<uint8_t>(0x40)
            .put<uint8_t>(0x50)
            .put<uint8_t>(0x60)
            .zeros(2);
    return b.data;
}

} // namespace

TEST_F(MapBuffersTest, MaterialSetUpLoadsWhatItCanAndClearsWhatFails)
{
    Write("tex/extra.bmp", TinyBmp());
    // The first group of fields goes into the material record, the second is what must remain
    // after loading. A texture that can't be loaded has its flag cleared, and a missing cube for
    // kind 3 takes the normal map flag with it.
    struct Case {
        const char* what;
        uint8_t extra, animated, compressed, envKind, normalMap;
        const char* extraName;
        // After loading:
        uint8_t extraAfter, animatedAfter, compressedAfter, envKindAfter, normalMapAfter;
        bool extraIndexValid;
    } cases[] = {
        { "animated replaces the extra texture", 1, 1, 0, 0, 0, "tex/extra.bmp", 0, 1, 0, 0, 0, true },
        { "plain extra texture", 1, 0, 0, 0, 0, "tex/extra.bmp", 1, 0, 0, 0, 0, true },
        { "missing extra texture", 1, 0, 0, 0, 0, "tex/none.bmp", 0, 0, 0, 0, 0, false },
        { "missing animated texture", 0, 1, 0, 0, 0, "tex/none.bmp", 0, 0, 0, 0, 0, false },
        { "compressed extra texture", 1, 0, 1, 0, 0, "tex/extra.bmp", 0, 0, 1, 0, 0, true },
        { "missing cube for kind 3 drops the normal map", 0, 0, 0, 3, 1, "", 0, 0, 0, 0, 0, false },
        { "missing flat environment texture", 0, 0, 0, 4, 0, "", 0, 0, 0, 0, 0, false },
        { "normal map without a loader", 0, 0, 0, 0, 1, "", 0, 0, 0, 0, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh map for each row keeps flags from carrying over; only material 0 is altered.
        mapfile::MapFile map = TwoMaterialMap();
        mapfile::MaterialRecord& r = map.materials[0];
        r[0x1e4] = c.extra;
        r[0x2f8] = c.animated;
        r[0x314] = c.compressed;
        r[0x145] = c.envKind;
        r[0x26c] = c.normalMap;
        // Thirteen bytes are the twelve characters and the terminating zero. The name directly
        // follows its kind byte at 0x145, just as the extra name follows its flag at 0x1e4.
        std::memcpy(r.data() + 0x146, "env/none.dds", 13);
        std::memcpy(r.data() + 0x1e5, c.extraName, std::strlen(c.extraName) + 1);
        Write("maps/mat.map", mapfile::WriteMap(map));
        ASSERT_TRUE(Load("maps/mat.map"));
        const MapMaterial& m = LevelMaps[0].materials[0];
        EXPECT_EQ(m.Byte(mapmat::kExtra), c.extraAfter);
        EXPECT_EQ(m.Byte(mapmat::kAnimatedExtra), c.animatedAfter);
        EXPECT_EQ(m.Byte(mapmat::kCompressedExtra), c.compressedAfter);
        EXPECT_EQ(m.Byte(mapmat::kEnvKind), c.envKindAfter);
        EXPECT_EQ(m.Byte(mapmat::kNormalMap), c.normalMapAfter);
        // The index is compared only where a row asked for an extra texture of some sort. In the
        // other rows nothing sets an expectation for it.
        if (c.extra || c.animated || c.compressed) {
            EXPECT_EQ(m.Int(mapmat::kExtraIndex) >= 0, c.extraIndexValid);
        }
        if (c.envKind) {
            EXPECT_EQ(m.Int(mapmat::kEnvIndex), -1);
        }
    }
}
