// The map reader on maps written byte by byte in the test and by the map writer: where every section lands,
// the lightmap texel formats by version, and damaged files.
#include "effects/console_vars.h"
#include "map_fixture.h"
#include "map_writer.h"
#include "world/console_vars.h"

#include <cmath>

namespace {

constexpr uint32_t kStaticColourCount = 2;

// A complete small map, section by section, written from the file layout by hand.
Bytes HandWrittenMap(uint32_t version = 512)
{
    // The version changes just two things here: the version field itself and the size of the
    // lightmap texels. The version and the 16-byte text put the object count at offset 20.
    Bytes b;
    b.put<uint32_t>(version).text("Zandar Hdr Map", 16);
    // Objects: one object, a triangle with corner normals and a quad with two layers.
    b.put<uint32_t>(1).f3(0, 0, 0).f3(100, 100, 100);
    // Seven vertices are three for the triangle and four for the quad. The polygon count is
    // written before the vertex count, then the object's own box.
    b.put<uint32_t>(2).put<uint32_t>(7).f3(0, 0, 0).f3(100, 0, 100);
    // Triangle: first 0, flags 0x8000, material 0, lightmap 0, no layers, normal, four corner normals.
    b.put<uint16_t>(0).put<uint32_t>(0x8000).put<uint16_t>(0).put<uint16_t>(0).put<uint8_t>(0);
    // Flag 0x8000 announces corner normals after the face normal. Four are stored even for a
    // triangle, so a reader taking only three would be 12 bytes off from here on.
    b.f3(0, 1, 0);
    b.f3(0, 1, 0).f3(0, 1, 0).f3(0, 1, 0).f3(9, 9, 9); // the fourth is read and not used
    // Quad: first 3, material 1, two layers (lights 0 and 1), an unnormalised normal, no corner normals.
    b.put<uint16_t>(3).put<uint32_t>(0x1).put<uint16_t>(1).put<uint16_t>(0).put<uint8_t>(2);
    // A layer is its lightmap number, its light number and four coordinate pairs, one for each
    // corner. Layer 0 varies u by corner and layer 1 varies v, so swapped layers or axes would
    // show.
    b.put<uint16_t>(0).put<uint16_t>(0);
    for (int c = 0; c < 4; ++c)
        b.put<float>(0.25f * c).put<float>(0.5f);
    b.put<uint16_t>(0).put<uint16_t>(1);
    for (int c = 0; c < 4; ++c)
        b.put<float>(0.75f).put<float>(0.125f * c);
    // The length of 2 separates two results: the polygon's normal is expected back at length 1,
    // while the corner normals copied from it keep the 2.
    b.f3(0, 0, 2);
    // Vertex positions, then texture and lightmap coordinates.
    const float pos[7][3]
        = { { 0, 0, 0 }, { 0, 0, 100 }, { 100, 0, 0 }, { 0, 0, 0 }, { 0, 100, 0 }, { 100, 0, 0 }, { 100, 100, 0 } };
    for (const auto& p : pos)
        b.f3(p[0], p[1], p[2]);
    // The u coordinate is the vertex's index, so vertex 5 must load with u = 5. The last two
    // values are the lightmap pair.
    for (int v = 0; v < 7; ++v)
        b.put<float>(float(v)).put<float>(1.0f).put<float>(0.5f).put<float>(0.25f);
    // Lightmaps: one 2 x 1.
    b.put<uint32_t>(1).put<uint16_t>(2).put<uint16_t>(1);
    if (version >= 768) {
        b.put<uint8_t>(10).put<uint8_t>(200);
    } else if (version >= 512) {
        b.put<float>(0.0f).put<float>(0.0f).put<float>(1.0f); // blue, green, red: pure red
        b.put<float>(2.0f).put<float>(0.5f).put<float>(0.0f); // blue above 1 is clamped
    } else {
        b.put<uint8_t>(0).put<uint8_t>(0).put<uint8_t>(255);
        b.put<uint8_t>(255).put<uint8_t>(128).put<uint8_t>(0);
    }
    // Materials: two records written 0x300 bytes long (shorter than 0x308: 0x304 keeps its default 50).
    b.put<uint16_t>(2).put<uint32_t>(0x300);
    for (const char* name : { "tex/a.bmp", "tex/b.bmp" }) {
        // The name field and three flag bytes take 0x103 bytes, and zeros fill the record to
        // 0x300. The writes at fixed offsets that follow need it at full length.
        Bytes m;
        m.text(name, 0x100).put<uint8_t>(1).put<uint8_t>(0).put<uint8_t>(1).zeros(0x300 - 0x103);
        // 0x2fc in hundredths.
        std::memcpy(m.data.data() + 0x2fc, "\0\0\xc8\x42", 4); // 100.0f
        // 51 / 255 gives the 0.2 expected after loading.
        m.data[0x139] = 51;
        b.raw(m.data);
    }
    // Fire sources: none.
    b.put<uint32_t>(0).put<uint32_t>(568);
    // Ambient colour.
    b.put<uint32_t>(0x10203040u);
    // Lights: a point light with its far below its near and junk in the run-time tail; a switched-off sun.
    b.put<uint32_t>(2).put<uint32_t>(548);
    {
        Bytes l;
        l.put<uint8_t>(1).put<uint8_t>(1).put<uint8_t>(0).put<uint8_t>(0).f3(10, 20, 30).put<float>(1.0f);
        // These floats are near 50 and far 10. Far is expected to rise to 50 and its square to
        // 2500, while the field at 280 keeps the 10 read from the file.
        l.put<uint8_t>(1).zeros(3).put<float>(50.0f).put<float>(10.0f);
        // The record is padded to its full 548 bytes before single fields are patched by offset.
        l.zeros(548 - l.size());
        std::memcpy(l.data.data() + 308, "\0\0\x34\x43", 4); // 180 degrees
        // Type 8 is expected to switch the light's specular byte off.
        l.data[68] = 8;
        // The last 12 bytes hold run-time state. Filling them with 0xAB shows whether the loader
        // takes them from the file, which it must not.
        for (size_t i = 536; i < 548; ++i)
            l.data[i] = 0xAB;
        b.raw(l.data);
        Bytes s;
        // The file stores 1 in the first two bytes of this light, yet the test expects 0 there
        // after loading, so the zeros are the loader's work and not just copied.
        s.put<uint8_t>(1).put<uint8_t>(1).put<uint8_t>(1).put<uint8_t>(0).f3(0, 1000, 0).put<float>(-1.0f);
        s.zeros(548 - s.size());
        s.data[68] = 255;
        b.raw(s.data);
    }
    b.text("hello", 256);
    // Occluders: one plain occluder.
    b.put<uint32_t>(1).put<uint32_t>(92);
    {
        Bytes q;
        // Four corners of 12 bytes take 48 of the 92; the rest is zero, so the plane and the
        // centre checked later can't come from the file. The centre's y is the mean of 0, 100, 0
        // and 100.
        q.f3(0, 0, 0).f3(0, 100, 0).f3(100, 0, 0).f3(100, 100, 0).zeros(92 - 48);
        b.raw(q.data);
    }
    b.put<uint32_t>(0).put<uint32_t>(92); // mirrors
    b.put<uint32_t>(1).put<uint32_t>(44); // volumes
    // The second byte is the volume's kind, which the test finds again at index 1 of the stored
    // record.
    b.put<uint8_t>(0).put<uint8_t>(1).zeros(42);
    // Static meshes: one, two base colours, then an extra set count of 9 (no sets follow).
    b.put<uint32_t>(1).put<uint32_t>(768);
    {
        Bytes s;
        // The name takes 0x200 bytes and the 16 floats 0x40 more; zeros then lead up to the colour
        // count at 0x2b0. The matrix is an identity with the position (40, 0, 60) in its last row.
        s.text("models/x.msh", 0x200);
        const float placement[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 40, 0, 60, 1 };
        for (float f : placement)
            s.put(f);
        s.zeros(0x2b0 - s.size()).put<uint32_t>(kStaticColourCount).zeros(768 - 0x2b4);
        b.raw(s.data);
    }
    // The base colours stand behind the record, as many as its colour count says. Changing the
    // constant without adding or removing colours here would shift the final count.
    b.put<uint32_t>(0xFF112233u).put<uint32_t>(0xFF445566u);
    // The loader is expected to take 9 as no sets at all: the load succeeds with an extra set
    // count of 0, although nothing follows.
    b.put<uint32_t>(9);
    return b;
}

// One row of a table of loaded fields: what, the value found, the value wanted.
struct FieldCase {
    const char* what;
    double actual, expected;
    // Both sides become double, so integers, floats and booleans fit into one table. A double
    // holds any 32-bit value exactly, colours included.
    template <typename A, typename E>
    FieldCase(const char* w, A a, E e)
        : what(w)
        , actual(double(a))
        , expected(double(e))
    { }
};

} // namespace

using MapFileTest = MapFixture;

TEST_F(MapFileTest, EverySectionOfAHandWrittenMapLandsInItsPlace)
{
    Write("maps/t.map", HandWrittenMap().data);
    ASSERT_TRUE(Load("maps/t.map"));
    const LevelMap& m = LevelMaps[0];
    ASSERT_EQ(m.objectCount, 1u);
    const MapObject& o = m.objects[0];
    ASSERT_EQ(o.polygonCount, 2u);
    const MapPolygon& tri = o.polygons[0];
    const MapPolygon& quad = o.polygons[1];
    ASSERT_EQ(m.lights.size(), 2u);
    const MapLight& light = *m.lights[0];
    const MapLight& sun = *m.lights[1];
    const MapMaterial& mat = m.materials[1];
    const StaticMeshInstance& sm = m.staticMeshes[0];
    // Layer coordinates are indexed by object vertex, then two floats a layer. Corner 2 of the
    // quad is vertex 3 + 2 = 5, and v of layer 1 is element 2 + 1, where 0.125 x 2 = 0.25 is
    // expected. Corner 3 is vertex 6.
    const FieldCase cases[] = {
        { "version", double(MapVersion), 512 },
        { "box max y", m.boxMax[1], 100 },
        { "object centre x", o.centre[0], 50 },
        { "object reach", o.reach, 0.5 * (100 * 100 + 100 * 100) },
        { "vertex count", o.vertexCount, 7 },
        { "triangle: corner normal 3 kept", tri.cornerNormals[3][0], 9 },
        { "triangle: floor flag", double(tri.flags & kPolyFloor), kPolyFloor },
        { "triangle: axis y only", double(tri.flags & 0xE), kPolyAxisY },
        { "triangle: used pair 0", tri.usedMaterial, 0 },
        { "quad: normal normalised", quad.normal[2], 1 },
        { "quad: planeD", quad.planeD, -0.0 },
        { "quad: corner normals copy the file's normal", quad.cornerNormals[3][2], 2 },
        { "quad: not a floor", double(quad.flags & kPolyFloor), 0 },
        { "quad: two active layers", quad.activeLayers, 2 },
        { "quad: layer 1 light", quad.layers[1].light, 1 },
        { "quad: absent layer", quad.layers[2].lightmap, kNoLayer },
        { "quad: layer coords of corner 2", o.layerCoords[5][2 + 1], 0.25 },
        { "quad: layer 0 u of corner 3", o.layerCoords[6][0], 0.75 },
        { "vertex 6 position y", o.vertices[6].position[1], 100 },
        { "vertex 4 lightmap v", o.vertices[4].lightmapUv[1], 0.25 },
        { "vertex 5 u", o.vertices[5].uv[0], 5 },
        { "floor triangles", double(m.floorLists[0].size()), 1 },
        { "used pairs (material 0 / 1, lightmap 0)", m.usedMaterialCount, 2 },
        { "total polygons", MapTotalPolygons, 2 },
        { "lightmaps", m.lightmapCount, 1 },
        { "materials", m.materialCount, 2 },
        { "material: 0x304 default 50 x 0.001", mat.Float(mapmat::kThousandths), 0.05f },
        { "material: 0x2fc hundredths", mat.Float(mapmat::kHundredths), 1.0 },
        { "material: 0x139 / 255", mat.Float(mapmat::kFractionValue), 0.2f },
        { "material: default colour", double(RecordGet<uint32_t>(mat.bytes, mapmat::kDefaultColour)), 0xFFA5A5A5u },
        { "material: default -1", mat.Int(mapmat::kDefaultMinus1), -1 },
        { "material: no UNKNOWN, game material 63", mat.Byte(mapmat::kGameMaterial), 63 },
        { "ambient scaled x 4, saturating", double(uint32_t(AmbientColor)), 0x4080C0FFu },
        { "light: far raised to near", light.Float(maplight::kFar), 50 },
        { "light: far squared", light.Float(maplight::kFarSquared), 2500 },
        { "light: 280 takes far", light.Float(maplight::kDistance280), 10 },
        { "light: angle in radians", light.Float(maplight::kAngles), 3.14159265 },
        { "light: type 8 has no specular", light.bytes[maplight::kSpecular], 0 },
        { "light: position copy", light.Float(maplight::kPositionCopy + 8), 30 },
        { "light: run-time tail not from the file", light.bytes[maplight::kQueryPending], 0 },
        { "light: query made by the loader", light.query != nullptr, 1 },
        { "sun index", SunLightIndex, 1 },
        { "sun switched off: byte 0", sun.bytes[0], 0 },
        { "sun switched off: byte 1", sun.bytes[1], 0 },
        { "sun switched off: byte 84", sun.bytes[84], 0 },
        { "sun switched off: byte 85", sun.bytes[85], 0 },
        { "text field", double(std::string(MapTextField) == "hello"), 1 },
        { "occluders", double(OcclusionPortals.size()), 1 },
        { "counted occluders", CountedOccluders, 1 },
        { "occluder plane z", OcclusionPortals[0].Plane(2), -1 },
        { "occluder centre y", OcclusionPortals[0].Centre(1), 50 },
        { "mirrors", double(MirrorQuads.size()), 0 },
        { "volume kind stored", MapVolumeRecords[0][1], 1 },
        { "volumes take no part", MapVolumeCount, 0 },
        { "static meshes", m.staticMeshCount, 1 },
        { "static mesh colours", double(sm.ColourCount()), kStaticColourCount },
        { "static mesh colour buffer", sm.colourBuffer != nullptr, 1 },
        { "static mesh: set count 9 reads none", sm.extraSetCount, 0 },
        { "static mesh: light index -1", sm.lightIndex[7], -1 },
        { "static mesh: no mesh (hidden)", sm.NoMesh(), 1 },
        { "static mesh: collides", sm.bytes[0x265], 1 },
        { "static mesh order", double(m.staticMeshOrder.size()), 1 },
    };
    for (const FieldCase& c : cases)
        EXPECT_NEAR(c.actual, c.expected, 1e-4) << c.what;
    // A missing mesh file doesn't fail the load: the instance stays in the list, marked as having
    // no mesh, and the log names the file.
    EXPECT_NE(StartupText().find("Error, No static mesh"), std::string::npos);
    EXPECT_NE(StartupText().find("models/x.msh"), std::string::npos);
}

TEST_F(MapFileTest, LightmapTexelFormatFollowsTheVersion)
{
    struct Case {
        uint32_t version;
        gfx::Format format;
        uint32_t firstTexel; // as read back from the texture's top level
        uint8_t useAo;
    } cases[] = {
        { 511, gfx::FMT_X8R8G8B8, 0xFFFF0000u, 0 },
        { 512, gfx::FMT_X8R8G8B8, 0xFFFF0000u, 0 },
        { 767, gfx::FMT_X8R8G8B8, 0xFFFF0000u, 0 },
        { 768, gfx::FMT_A8, 10, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // 7 is neither of the expected results, so a load that left the setting alone would be
        // noticed.
        UseAo = 7;
        Write("maps/v.map", HandWrittenMap(c.version).data);
        ASSERT_TRUE(Load("maps/v.map"));
        const LevelMap& m = LevelMaps[0];
        // The sections after the lightmaps landed: the texel size was right.
        EXPECT_STREQ(m.materials[1].TextureName(), "tex/b.bmp");
        ASSERT_EQ(m.lightmaps.size(), 1u);
        gfx::Texture* t = m.lightmaps[0];
        ASSERT_NE(t, nullptr);
        gfx::SurfaceDesc desc;
        t->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.format, c.format);
        gfx::LockedRect lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, gfx::LOCK_READONLY), gfx::GFX_OK);
        uint32_t first = 0;
        // A8 has one byte a texel, the other format four. The variable starts at 0, so after a
        // one-byte copy it compares as the plain value 10.
        std::memcpy(&first, lr.bits, c.format == gfx::FMT_A8 ? 1 : 4);
        uint32_t second = 0;
        std::memcpy(&second, static_cast<uint8_t*>(lr.bits) + (c.format == gfx::FMT_A8 ? 1 : 4),
            c.format == gfx::FMT_A8 ? 1 : 4);
        t->UnlockRect(0);
        EXPECT_EQ(first, c.firstTexel);
        // Version 511 stores bytes, with green at 128 rather than 0.5, so its second texel differs
        // and is left out. For the float versions 0.5 x 255 = 127.5 is cut to 0x7F.
        if (c.version >= 512 && c.version < 768) {
            EXPECT_EQ(second, 0xFF007FFFu); // blue 2.0 clamped to 1, green 0.5 truncated
        }
        EXPECT_EQ(UseAo, c.useAo);
    }
}

TEST_F(MapFileTest, TheDeferredRendererSkipsLightmapsAndCollapsesLayers)
{
    // Set before Load, which reads it to decide what to skip. Version 768 is used because it would
    // otherwise turn UseAo to 1.
    RendererMode = 1;
    UseAo = 7;
    Write("maps/d.map", HandWrittenMap(768).data);
    ASSERT_TRUE(Load("maps/d.map"));
    const LevelMap& m = LevelMaps[0];
    // The entry for the lightmap exists, but it holds no texture.
    EXPECT_EQ(m.lightmaps[0], nullptr);
    EXPECT_EQ(UseAo, 7); // kept
    // The file gives this quad two layers; none may remain active in this mode.
    EXPECT_EQ(m.objects[0].polygons[1].activeLayers, 0);
    EXPECT_EQ(m.usedMaterialCount, 2u);
    EXPECT_EQ(m.dynamicLightVB, nullptr);
}

TEST_F(MapFileTest, EveryTruncationIsRefusedWithALogLineAndAnEmptySlot)
{
    const std::vector<uint8_t> whole = HandWrittenMap().data;
    std::vector<size_t> cuts;
    // Steps of 11 bytes from an empty file upwards place cuts throughout the sections.
    for (size_t n = 0; n < whole.size(); n += 11)
        cuts.push_back(n);
    // The last four bytes are the static mesh's extra set count, so these cuts lose part or all of
    // the final number and must still be refused.
    for (size_t k = 1; k <= 4; ++k)
        cuts.push_back(whole.size() - k);
    for (size_t n : cuts) {
        SCOPED_TRACE(n);
        Write("maps/cut.map", std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(n)));
        EXPECT_FALSE(Load("maps/cut.map"));
        // Besides returning false, a refused load must leave nothing of what it had already read
        // in the slot.
        EXPECT_EQ(LevelMaps[0].objectCount, 0u);
        EXPECT_TRUE(LevelMaps[0].objects.empty());
        EXPECT_TRUE(LevelMaps[0].lights.empty());
        EXPECT_TRUE(LevelMaps[0].lightmaps.empty());
    }
    EXPECT_NE(m_log.Text().find("maps/cut.map refused"), std::string::npos);
    // A whole file still loads after all that.
    Write("maps/cut.map", whole);
    EXPECT_TRUE(Load("maps/cut.map"));
}

namespace {

mapfile::MapFile OneQuadMap()
{
    // This is the valid starting point for the damage tests. The quad starts at vertex 0 and uses
    // all four vertices, so moving its start by one already runs past the end.
    mapfile::MapFile map;
    mapfile::Object o;
    o.boxMax[0] = o.boxMax[2] = 100;
    o.positions = { { 0, 0, 0 }, { 0, 0, 100 }, { 100, 0, 0 }, { 100, 0, 100 } };
    o.coords.assign(4, { 0, 0, 0, 0 });
    mapfile::Polygon p;
    p.flags = 1;
    p.normal[1] = 1;
    o.polygons.push_back(p);
    map.objects.push_back(o);
    map.boxMax[0] = map.boxMax[1] = map.boxMax[2] = 100;
    mapfile::Lightmap lm;
    lm.width = lm.height = 2;
    map.lightmaps.push_back(lm);
    map.materials.push_back(mapfile::MakeMaterial("tex/a.bmp"));
    return map;
}

} // namespace

TEST_F(MapFileTest, DamagedMapsAreRefusedAtEachLimit)
{
    // Each row changes a valid map through a plain function pointer, which works because the
    // lambdas capture nothing. Most limits appear in pairs, with the largest accepted value next
    // to the first refused one.
    struct Case {
        const char* what;
        void (*damage)(mapfile::MapFile&);
        bool loads;
    } cases[] = {
        { "a sound map", [](mapfile::MapFile&) {}, true },
        { "quad starting at the last 4 vertices", [](mapfile::MapFile&) {}, true },
        { "quad one vertex short", [](mapfile::MapFile& m) { m.objects[0].polygons[0].firstVertex = 1; }, false },
        { "triangle at the last 3 vertices",
            [](mapfile::MapFile& m) {
                m.objects[0].polygons[0].flags = 0;
                // A triangle from vertex 1 uses 1, 2 and 3, the last of the four; a quad from the
                // same start would need vertex 4.
                m.objects[0].polygons[0].firstVertex = 1;
            },
            true },
        { "first vertex far beyond", [](mapfile::MapFile& m) { m.objects[0].polygons[0].firstVertex = 60000; }, false },
        { "8 layers", [](mapfile::MapFile& m) { m.objects[0].polygons[0].layers.resize(8); }, true },
        { "9 layers", [](mapfile::MapFile& m) { m.objects[0].polygons[0].layers.resize(9); }, false },
        { "lightmap of 512 x 512 texels",
            [](mapfile::MapFile& m) { m.lightmaps[0].width = m.lightmaps[0].height = 512; }, true },
        { "lightmap of 513 x 512 texels",
            [](mapfile::MapFile& m) {
                // 512 x 512 is exactly the limit of 262,144 texels, and 513 x 512 = 262,656
                // exceeds it.
                m.lightmaps[0].width = 513;
                m.lightmaps[0].height = 512;
            },
            false },
        { "polygon naming a material the file lacks",
            [](mapfile::MapFile& m) { m.objects[0].polygons[0].material = 1; }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mapfile::MapFile map = OneQuadMap();
        c.damage(map);
        Write("maps/x.map", mapfile::WriteMap(map));
        EXPECT_EQ(Load("maps/x.map"), c.loads);
        if (!c.loads) {
            EXPECT_EQ(LevelMaps[0].objectCount, 0u);
        }
    }
    // The log gathers the messages of all rows, so the reasons are looked up once after the loop.
    EXPECT_NE(m_log.Text().find("polygon corners beyond the object's vertices"), std::string::npos);
    EXPECT_NE(m_log.Text().find("layer count above 8"), std::string::npos);
    EXPECT_NE(m_log.Text().find("lightmap larger than 262,144 texels"), std::string::npos);
    EXPECT_NE(m_log.Text().find("material the file does not hold"), std::string::npos);
}

TEST_F(MapFileTest, UsedPairLimitsAreRefused)
{
    // One triangle per (material, lightmap) pair: 1024 pairs draw, 1025 do not; 4096 fit, 4097 do not.
    auto map = [](uint32_t pairs, uint32_t materials) {
        mapfile::MapFile m;
        mapfile::Object o;
        o.positions = { { 0, 0, 0 }, { 0, 0, 1 }, { 1, 0, 0 } };
        o.coords.assign(3, { 0, 0, 0, 0 });
        for (uint32_t i = 0; i < pairs; ++i) {
            mapfile::Polygon p;
            // Remainder and quotient make the pairs distinct: with 64 materials, number 65 becomes
            // material 1 with lightmap 1. The map itself has no lightmaps; the number serves only
            // to tell pairs apart.
            p.material = uint16_t(i % materials);
            p.lightmap = uint16_t(i / materials);
            p.normal[1] = 1;
            o.polygons.push_back(p);
        }
        m.objects.push_back(o);
        m.boxMax[0] = m.boxMax[1] = m.boxMax[2] = 1;
        for (uint32_t i = 0; i < materials; ++i)
            m.materials.push_back(mapfile::MakeMaterial("t.bmp", false));
        return mapfile::WriteMap(m);
    };
    struct Case {
        uint32_t pairs;
        bool loads;
        const char* log;
    } cases[] = {
        { 1024, true, nullptr },
        { 1025, false, "more than 1024 used" },
        { 4097, false, "more than 4096" },
    };
    HardwareTnL = 0; // no draw buffers needed to count the pairs
    D3DDevice = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pairs);
        Write("maps/p.map", map(c.pairs, 64));
        EXPECT_EQ(Load("maps/p.map"), c.loads);
        // A row that loads has no message to look for.
        if (c.log) {
            EXPECT_NE(m_log.Text().find(c.log), std::string::npos);
        }
    }
}

TEST_F(MapFileTest, CountsAndSizesLargerThanTheFileAreRefusedBeforeAllocating)
{
    // Patch one count or record size at a time in a sound one-quad map.
    const std::vector<uint8_t> sound = mapfile::WriteMap(OneQuadMap());
    // Sections after the single material: fire 8, ambient 4, lights 8, text 256, occluders, mirrors, volumes and
    // static meshes 8 each.
    const size_t tail = 8 + 4 + 8 + 256 + 8 + 8 + 8 + 8;
    // Counting back from the end, the material's 852 bytes come before the tail, and before them a
    // 2-byte count and a 4-byte record size. That is why the record size is patched at
    // materialHead + 2.
    const size_t materialHead = sound.size() - tail - 852 - 6;
    // The lightmap section is a 4-byte count, 4 bytes of width and height, and 2 x 2 texels of 12
    // bytes, 56 in all. It holds only while the writer's default version stores float texels.
    const size_t lightmapCount = materialHead - (4 + 4 + 4 * 12);
    // Offsets from the front follow the same layout: 20 for version and text, then 4 for the
    // object count and 24 for the map box lead to the polygon count at 48. The light count is 8 +
    // 4 bytes into the tail, behind the fire table and the ambient colour.
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        { "object count", 20, 0x7FFFFFFFu },
        { "polygon count", 48, 0x7FFFFFFFu },
        { "vertex count", 52, 0x7FFFFFFFu },
        { "lightmap count", lightmapCount, 0x7FFFFFFFu },
        { "material record size above 852", materialHead + 2, 853 },
        { "light count", sound.size() - tail + 12, 1000 },
        { "light record size above 548", sound.size() - tail + 16, 549 },
        { "static mesh count", sound.size() - 8, 2 },
        { "static mesh record size above ours", sound.size() - 4, 2313 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from the sound bytes again leaves just one wrong number in each file.
        std::vector<uint8_t> bytes = sound;
        // The copy works at any offset, whereas a 32-bit write would need an aligned address.
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        Write("maps/h.map", bytes);
        EXPECT_FALSE(Load("maps/h.map"));
    }
}

TEST_F(MapFileTest, MissingFileLeavesTheSlotEmpty)
{
    EXPECT_FALSE(Load("maps/none.map"));
    EXPECT_EQ(LevelMaps[0].objectCount, 0u);
    // The loaded mark is 1 even though nothing was read, so it doesn't tell whether a map is
    // present; the return value and the object count do.
    EXPECT_EQ(LevelMaps[0].loaded, 1);
}

TEST_F(MapFileTest, CameraPathsAreNamedAfterTheMapAndTurnedToEngineAxes)
{
    EXPECT_EQ(CameraPathName("maps/l1.map", 0), "maps/l1_00.cam");
    // The name is cut at its first dot, not its last, so "a.b.map" becomes "a". The path number
    // always has two digits.
    EXPECT_EQ(CameraPathName("maps/a.b.map", 15), "maps/a_15.cam");
    mapfile::CameraFile cam;
    cam.positions = { { 1, 2, 3 }, { 4, 5, 6 } };
    cam.second = cam.positions;
    cam.quaternions = { { 0.1f, 0.2f, 0.3f, 0.9f }, { 0, 0, 0, 1 } };
    Write("maps/t_03.cam", mapfile::WriteCamera(cam));
    mapfile::CameraFile empty;
    Write("maps/t_04.cam", mapfile::WriteCamera(empty));
    Write("maps/t_05.cam", { 5, 0, 0, 0, 1, 2 }); // five frames promised, six bytes given
    Write("maps/t.map", HandWrittenMap().data);
    ASSERT_TRUE(Load("maps/t.map"));
    const CameraPath& p = CameraPaths[3];
    ASSERT_EQ(p.frameCount, 2u);
    // Positions lie in one flat array, three floats a frame, so element 4 is y of the second
    // frame. They come through unchanged.
    EXPECT_FLOAT_EQ(p.positions[4], 5.0f);
    // Only the rotation is turned: (x, y, z, w) becomes (-x, -z, -y, w), so 0.3 from z ends up
    // negated in second place.
    EXPECT_FLOAT_EQ(p.quaternions[0], -0.1f);
    EXPECT_FLOAT_EQ(p.quaternions[1], -0.3f);
    EXPECT_FLOAT_EQ(p.quaternions[2], -0.2f);
    EXPECT_FLOAT_EQ(p.quaternions[3], 0.9f);
    EXPECT_EQ(CameraPaths[4].frameCount, 0u);
    EXPECT_EQ(CameraPaths[5].frameCount, 0u);
    // No file was written for path 0, and a missing path counts as empty without failing the map.
    EXPECT_EQ(CameraPaths[0].frameCount, 0u);
}

TEST_F(MapFileTest, FloorAndAxisFlagsAtTheirThresholds)
{
    // Exactly 0.7 in y is not yet a floor, slightly more is. In the first two rows z is about
    // 0.714 and larger than y, so only its axis is marked; three equal components mark all three.
    struct Case {
        float n[3];
        uint32_t extraFlags;
        bool floor;
        uint32_t axes;
    } cases[] = {
        { { 0, 0.7f, std::sqrt(1 - 0.49f) }, 0, false, kPolyAxisZ },
        { { 0, 0.70001f, std::sqrt(1 - 0.70001f * 0.70001f) }, 0, true, kPolyAxisZ },
        { { 0, 1, 0 }, kPolyNeverFloor, false, kPolyAxisY },
        { { 0.5f, 0.5f, 0.5f }, 0, false, kPolyAxisX | kPolyAxisY | kPolyAxisZ },
    };
    for (const Case& c : cases) {
        mapfile::MapFile map = OneQuadMap();
        std::memcpy(map.objects[0].polygons[0].normal, c.n, 12);
        // All three axis bits are set in the file, so the expected result appears only if the
        // loader clears them and works them out from the normal.
        map.objects[0].polygons[0].flags |= c.extraFlags | 0xE;
        Write("maps/f.map", mapfile::WriteMap(map));
        ASSERT_TRUE(Load("maps/f.map"));
        const MapPolygon& p = LevelMaps[0].objects[0].polygons[0];
        EXPECT_EQ((p.flags & kPolyFloor) != 0, c.floor) << c.n[1];
        EXPECT_EQ(p.flags & 0xE, c.axes) << c.n[1];
        // A floor quad enters the list as two triangles, anything else not at all.
        EXPECT_EQ(LevelMaps[0].floorLists[0].size(), c.floor ? 2u : 0u);
        if (c.floor) {
            // A floor quad gives (0, 1, 2) and (3, 2, 1).
            EXPECT_FLOAT_EQ(LevelMaps[0].floorLists[0][1].corners[0][0], 100.0f);
            EXPECT_FLOAT_EQ(LevelMaps[0].floorLists[0][1].corners[0][2], 100.0f);
        }
    }
}

TEST_F(MapFileTest, ObjectsGoToTheFirstCellHoldingACornerOrToNone)
{
    mapfile::MapFile map;
    map.boxMax[0] = 800;
    map.boxMax[1] = 400;
    map.boxMax[2] = 800;
    auto object = [](float x0, float x1) {
        mapfile::Object o;
        o.boxMin[0] = x0;
        o.boxMax[0] = x1;
        o.boxMin[1] = 10;
        o.boxMax[1] = 20;
        o.boxMin[2] = 10;
        o.boxMax[2] = 20;
        return o;
    };
    // The first object is flat in x at 100, the second reaches from 150 to 250 across two cells,
    // and the third starts beyond the map's 800. In y and z all three stay inside the first cell.
    map.objects = { object(100, 100), object(150, 250), object(900, 950) };
    map.materials.push_back(mapfile::MakeMaterial("t.bmp", false));
    Write("maps/g.map", mapfile::WriteMap(map));
    ASSERT_TRUE(Load("maps/g.map"));
    const LevelMap& m = LevelMaps[0];
    // Cells of 100 x 100 x 100: x = 100 lies on the boundary of ix 0 and 1, node 0 (lower index) wins.
    ASSERT_EQ(m.nodes[0].objectCount, 1u);
    EXPECT_EQ(m.nodes[0].objectList[0], 0u);
    // A step of one in x moves 8 nodes on. The second object also touches the cell at ix 2, but
    // goes only to the first one found.
    EXPECT_EQ(m.nodes[8].objectCount, 1u); // ix 1
    EXPECT_EQ(m.nodes[8].objectList[0], 1u);
    uint32_t assigned = 0;
    for (const MapNode& n : m.nodes)
        assigned += n.objectCount;
    // Summing over all nodes shows that no object was entered twice and that the third was dropped
    // without failing the load.
    EXPECT_EQ(assigned, 2u); // the third lies outside the map box
    // A node with objects takes their union box.
    EXPECT_FLOAT_EQ(m.nodes[8].boxMax[0], 250.0f);
    EXPECT_FLOAT_EQ(m.nodes[8].boxMin[1], 10.0f);
}

TEST_F(MapFileTest, CollisionMapsStopBeforeBuffersAndGameMaterials)
{
    Write("maps/t.map", HandWrittenMap().data);
    // Slot 2 gets the geometry, materials and lights, but none of the drawing resources.
    ASSERT_TRUE(Load("maps/t.map", 2));
    const LevelMap& m = LevelMaps[2];
    EXPECT_EQ(m.objectCount, 1u);
    EXPECT_EQ(m.lightmaps[0], nullptr);
    EXPECT_EQ(m.buffers[0].mainVB, nullptr);
    // The same material gets 63 when loaded into slot 0; here the lookup is not made and the byte
    // stays 0.
    EXPECT_EQ(m.materials[0].Byte(mapmat::kGameMaterial), 0);
    EXPECT_EQ(m.staticMeshes[0].colourBuffer, nullptr);
    EXPECT_EQ(m.lights[0]->query, nullptr);
}

TEST_F(MapFileTest, RandomlyDamagedMapsNeverCrashTheLoader)
{
    const std::vector<uint8_t> whole = HandWrittenMap().data;
    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // The unsigned state wraps at 32 bits by design. The result is 15 bits from its upper
        // half; two of them joined give a 30-bit number, which the modulo brings into the file's
        // range.
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7FFF;
    };
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = whole;
        const int flips = 1 + int(next() % 4);
        for (int f = 0; f < flips; ++f)
            bytes[(next() << 15 | next()) % bytes.size()] = uint8_t(next());
        Write("maps/fuzz.map", bytes);
        loaded += Load("maps/fuzz.map") ? 1 : 0;
        const LevelMap& m = LevelMaps[0];
        // Whatever loaded is consistent: every polygon's corners lie inside its object.
        for (const MapObject& o : m.objects)
            for (const MapPolygon& p : o.polygons)
                ASSERT_LE(p.firstVertex + p.CornerCount(), o.vertexCount);
        // Used pairs index the material array when drawing, so a damaged material number must not
        // survive a successful load.
        for (uint32_t i = 0; i < m.usedMaterialCount; ++i)
            ASSERT_LT(m.usedMaterials[i].material, m.materialCount);
    }
    EXPECT_GT(loaded, 0); // most single flips land in values, not in counts
}
