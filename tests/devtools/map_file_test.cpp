// The written files: a tiny scene compared byte for byte with the bytes stated here, the sample
// scene read back section by section, and the output names beside the export.
#include "build_fixture.h"
#include "core/LogMgr.h"
#include "platform/os/os.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Little-endian byte builder for the expected file.
struct Bytes {
    std::vector<uint8_t> v;
    template <class T> Bytes& put(T x)
    {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &x, sizeof(T));
        v.insert(v.end(), b, b + sizeof(T));
        return *this;
    }
    Bytes& u8(uint8_t x) { return put(x); }
    Bytes& u16(uint16_t x) { return put(x); }
    Bytes& u32(uint32_t x) { return put(x); }
    Bytes& f32(float x) { return put(x); }
    Bytes& fill(size_t n, uint8_t value = 0)
    {
        v.insert(v.end(), n, value);
        return *this;
    }
    Bytes& text(const char* s, size_t width)
    {
        const size_t n = std::strlen(s);
        v.insert(v.end(), s, s + n);
        return fill(width - n);
    }
};

std::string WriteExport(const testing_support::TempDir& dir, const std::string& name, const ase::Scene& s)
{
    const std::string path = dir / name;
    EXPECT_TRUE(ase::WriteFile(s, path));
    return path;
}

TEST(MapFile, TinyAmbientOcclusionBuildMatchesItsBytes)
{
    ase::Scene s;
    s.ambient[0] = 0.2f;
    s.ambient[1] = 0.4f;
    s.ambient[2] = 0.6f;
    s.materials = { Mat("m", "C:\\data\\textures\\a.bmp") };
    ase::Object tri;
    tri.name = "tri";
    tri.vertices = { { 10, 5, 20 }, { 110, 5, 20 }, { 10, 5, 120 } };
    tri.faces = { { 0, 1, 2, 0, 0 } };
    tri.tverts = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
    tri.tfaces = { { 0, 1, 2 } };
    s.objects = { tri };
    testing_support::TempDir dir;
    MapBuildSettings quick;
    quick.BuildAmbientOcclusion = 1;
    quick.NoRadiosityPass = 1;
    const MapBuildOutcome out = MapCompiler(WriteExport(dir, "tiny.ase", s), quick, nullptr);
    ASSERT_TRUE(out.ok);

    Bytes e;
    e.u32(768).text("Zandar AO Map", 16);
    // Cell section: one cell; the map box is the triangle grown by 100.
    e.u32(1).f32(-90).f32(-95).f32(-80).f32(210).f32(105).f32(220);
    e.u32(1).u32(3).f32(10).f32(5).f32(20).f32(110).f32(5).f32(120);
    // The polygon: first corner, flags (the quick build's 2x2 flag), material, page, no layers,
    // face normal (the export's (0, 0, 1) turned into the map's axes keeps its signed zeros).
    e.u16(0).u32(0x8).u16(0).u16(0).u8(0).f32(-0.0f).f32(1).f32(-0.0f);
    e.f32(10).f32(5).f32(20).f32(110).f32(5).f32(20).f32(10).f32(5).f32(120);
    // Texture u, v (v turned over) and lightmap u, v: the 4 x 4 block at the page's corner without its border.
    const float l = 1.0f / 512, h = 3.0f / 512;
    e.f32(0).f32(1).f32(l).f32(l);
    e.f32(1).f32(1).f32(h).f32(l);
    e.f32(0).f32(0).f32(l).f32(h);
    // One lightmap page of one byte per texel, all 255 until the radiosity bake.
    e.u32(1).u16(512).u16(512).fill(512 * 512, 255);
    // Materials: the texture path from "textures" on, one-sided, used.
    e.u16(1).u32(852).text("textures\\a.bmp", 256).u8(128).u8(0).u8(1).fill(852 - 259);
    e.u32(0).u32(568); // fires
    e.u32((51u << 16) | (102u << 8) | 153u); // ambient 0x00RRGGBB
    e.u32(0).u32(548); // lights
    e.fill(256); // reflection texture name
    e.u32(0).u32(92).u32(0).u32(92); // portals, mirrors
    e.u32(0).u32(44); // volumetric sources
    e.u32(0).u32(768); // static meshes
    const std::vector<uint8_t> map = ReadAll(out.mapPath);
    ASSERT_EQ(map.size(), e.v.size());
    for (size_t i = 0; i < map.size(); ++i)
        ASSERT_EQ(map[i], e.v[i]) << "map byte " << i;

    Bytes placement;
    placement.u32(0).u32(356);
    EXPECT_EQ(ReadAll(out.placementPath), placement.v);
}

// Reads a map section by section, as the game's loader consumes it.
struct MapReader {
    std::vector<uint8_t> d;
    size_t at = 0;
    bool ok = true;
    template <class T> T get()
    {
        T x {};
        if (at + sizeof(T) > d.size()) {
            ok = false;
            return x;
        }
        std::memcpy(&x, d.data() + at, sizeof(T));
        at += sizeof(T);
        return x;
    }
    std::vector<uint8_t> record(size_t n)
    {
        if (at + n > d.size()) {
            ok = false;
            return {};
        }
        std::vector<uint8_t> r(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + n));
        at += n;
        return r;
    }
};

template <class T> T Field(const std::vector<uint8_t>& r, size_t offset)
{
    T x {};
    std::memcpy(&x, r.data() + offset, sizeof(T));
    return x;
}

TEST(MapFile, SampleSceneReadsBackSectionBySection)
{
    testing_support::TempDir dir;
    const std::string path = dir / "sample.ase";
    ASSERT_TRUE(os::CopyFileTo(testing_support::RepoDataDir() + "/maps/ase/sample.ase", path, true));
    const MapBuildOutcome out = MapCompiler(path, MapBuildSettings {}, nullptr);
    ASSERT_TRUE(out.ok);
    MapReader r { ReadAll(out.mapPath) };

    ASSERT_EQ(r.get<uint32_t>(), 512u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.record(16).data())), "Zandar Hdr Map");
    const uint32_t cells = r.get<uint32_t>();
    r.record(24);
    struct Poly {
        uint32_t flags;
        uint16_t material, lightmap;
        std::vector<std::pair<uint16_t, uint16_t>> layers;
    };
    std::vector<Poly> polys;
    uint32_t corners = 0;
    for (uint32_t c = 0; c < cells && r.ok; ++c) {
        const uint32_t pc = r.get<uint32_t>();
        const uint32_t cc = r.get<uint32_t>();
        r.record(24);
        uint32_t first = 0;
        for (uint32_t p = 0; p < pc; ++p) {
            Poly poly;
            EXPECT_EQ(r.get<uint16_t>(), first);
            poly.flags = r.get<uint32_t>();
            poly.material = r.get<uint16_t>();
            poly.lightmap = r.get<uint16_t>();
            const uint8_t layers = r.get<uint8_t>();
            const int n = (poly.flags & 1) ? 4 : 3;
            for (uint8_t k = 0; k < layers; ++k) {
                const uint16_t lm = r.get<uint16_t>();
                const uint16_t light = r.get<uint16_t>();
                poly.layers.push_back({ lm, light });
                r.record(static_cast<size_t>(8 * n));
            }
            r.record(12);
            if (poly.flags & 0x8000)
                r.record(48);
            first += static_cast<uint32_t>(n);
            polys.push_back(poly);
        }
        EXPECT_EQ(first, cc);
        corners += cc;
        r.record(static_cast<size_t>(cc) * 28);
    }
    EXPECT_EQ(polys.size(), out.polygons);
    EXPECT_GT(corners, 0u);

    const uint32_t pages = r.get<uint32_t>();
    ASSERT_GE(pages, 1u);
    float brightest = 0;
    for (uint32_t p = 0; p < pages; ++p) {
        EXPECT_EQ(r.get<uint16_t>(), 512);
        EXPECT_EQ(r.get<uint16_t>(), 512);
        const std::vector<uint8_t> texels = r.record(512u * 512u * 12u);
        for (size_t t = 0; t + 4 <= texels.size(); t += 4)
            brightest = std::max(brightest, Field<float>(texels, t));
    }
    EXPECT_GT(brightest, 0.5f); // the lamps reach the floor

    const uint16_t materials = r.get<uint16_t>();
    EXPECT_EQ(r.get<uint32_t>(), 852u);
    EXPECT_EQ(materials, 7); // six export materials, one of them with two submaterials
    bool glass = false;
    for (uint16_t m = 0; m < materials; ++m) {
        const std::vector<uint8_t> rec = r.record(852);
        const std::string texture(reinterpret_cast<const char*>(rec.data()));
        EXPECT_EQ(texture.rfind("textures\\", 0), 0u) << texture;
        EXPECT_EQ(rec[258], 1); // every material is used
        glass = glass || texture == "textures\\samples\\spot_argb.dds";
    }
    EXPECT_TRUE(glass);
    for (const Poly& p : polys) {
        EXPECT_LT(p.material, materials);
        EXPECT_LT(p.lightmap, pages);
        for (const auto& [lm, light] : p.layers)
            EXPECT_LT(lm, pages);
    }

    EXPECT_EQ(r.get<uint32_t>(), 1u); // the torch fire
    EXPECT_EQ(r.get<uint32_t>(), 568u);
    const std::vector<uint8_t> fire = r.record(568);
    EXPECT_EQ(fire[12], 0xFF);
    EXPECT_FLOAT_EQ(Field<float>(fire, 528), 30);
    EXPECT_FLOAT_EQ(Field<float>(fire, 0), 1380);
    EXPECT_EQ(r.get<uint32_t>(), (30u << 16) | (30u << 8) | 38u); // ambient

    EXPECT_EQ(r.get<uint32_t>(), 3u); // the disabled torch light is not written
    EXPECT_EQ(r.get<uint32_t>(), 548u);
    const std::vector<uint8_t> lamp = r.record(548);
    const std::vector<uint8_t> spot = r.record(548);
    const std::vector<uint8_t> dynamicLamp = r.record(548);
    EXPECT_EQ(lamp[2], 0);
    EXPECT_EQ(lamp[20], 1);
    EXPECT_FLOAT_EQ(Field<float>(lamp, 28), 900);
    EXPECT_FLOAT_EQ(Field<float>(lamp, 8), 280); // position y
    EXPECT_EQ(spot[2], 2);
    EXPECT_FLOAT_EQ(Field<float>(spot, 64), std::sqrt(290.0f * 290 + 200 * 200));
    EXPECT_EQ(static_cast<int8_t>(dynamicLamp[68]), 2);
    EXPECT_EQ(Field<int32_t>(lamp, 80), -1);
    EXPECT_EQ(lamp[452], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&lamp[332]), "\"omni_lamp\"");

    r.record(256);
    EXPECT_EQ(r.get<uint32_t>(), 1u); // the occluder in the wall beside the doorway
    EXPECT_EQ(r.get<uint32_t>(), 92u);
    const std::vector<uint8_t> portal = r.record(92);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(Field<float>(portal, static_cast<size_t>(12 * k)), 810);
    EXPECT_EQ(portal[89], 0);
    EXPECT_EQ(r.get<uint32_t>(), 0u); // mirrors
    EXPECT_EQ(r.get<uint32_t>(), 92u);
    EXPECT_EQ(r.get<uint32_t>(), 0u); // volumetric sources
    EXPECT_EQ(r.get<uint32_t>(), 44u);

    // The static model (its mesh does not load yet): no vertex colours, and eight empty layers.
    EXPECT_EQ(r.get<uint32_t>(), 1u);
    EXPECT_EQ(r.get<uint32_t>(), 768u);
    const std::vector<uint8_t> mesh = r.record(768);
    EXPECT_STREQ(reinterpret_cast<const char*>(mesh.data()), "models\\static_barrel.msh");
    EXPECT_EQ(mesh[612], 1);
    EXPECT_EQ(Field<int32_t>(mesh, 616), -1);
    EXPECT_EQ(Field<uint32_t>(mesh, 688), 0u);
    EXPECT_FLOAT_EQ(Field<float>(mesh, 512 + 48), 600); // world matrix: translation in map axes
    EXPECT_FLOAT_EQ(Field<float>(mesh, 512 + 56), 200);
    EXPECT_EQ(r.get<uint32_t>(), 8u);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.at, r.d.size());

    // The build log: the import's object lines, the lightmap summary and the counts of the sections.
    const std::vector<uint8_t> logBytes = ReadAll(out.logPath);
    const std::string log(logBytes.begin(), logBytes.end());
    for (const char* line : { "object 0 \"floor_room_a\"\n numverts 4 \n numfaces 2 \n", "Num Fires:1\n",
             "Слитых карт:1\n", "Источников света:4 Ambient:1e1e26\n", "Динамических источников света:1 \n",
             "All Lmaps:55 After compress:" })
        EXPECT_NE(log.find(line), std::string::npos) << line;

    MapReader nak { ReadAll(out.placementPath) };
    EXPECT_EQ(nak.get<uint32_t>(), 1u);
    EXPECT_EQ(nak.get<uint32_t>(), 356u);
    const std::vector<uint8_t> placement = nak.record(356);
    EXPECT_STREQ(reinterpret_cast<const char*>(placement.data()), "models\\dynamic_box.msh");
    EXPECT_FLOAT_EQ(Field<float>(placement, 292 + 48), 1000);
    EXPECT_FLOAT_EQ(Field<float>(placement, 292 + 56), 500);
    EXPECT_EQ(nak.at, nak.d.size());
}

TEST(MapFile, OutputsBesideTheExportWhateverTheFolderNames)
{
    struct Case {
        const char* path;
        const char* expected;
    } names[] = {
        { "maps/level.ase", "maps/level.map" },
        { "maps.v2/level.ase", "maps.v2/level.map" },
        { "maps/a.b.ase", "maps/a.b.map" },
        { "maps.v2/level", "maps.v2/level.map" },
    };
    for (const Case& c : names)
        EXPECT_EQ(ReplaceExtension(c.path, ".map"), c.expected) << c.path;

    // A build in a dotted folder writes its three files there and nothing beside the folder.
    testing_support::TempDir dir;
    ASSERT_TRUE(os::CreateDirs(dir / "j.doe"));
    ase::Scene s;
    s.materials = { Mat("m") };
    s.objects = { Floor("f", 100) };
    MapBuildSettings quick;
    quick.BuildAmbientOcclusion = 1;
    quick.NoRadiosityPass = 1;
    const MapBuildOutcome out = MapCompiler(WriteExport(dir, "j.doe/level.ase", s), quick, nullptr);
    ASSERT_TRUE(out.ok);
    EXPECT_TRUE(os::FileExists(dir / "j.doe/level.map"));
    EXPECT_TRUE(os::FileExists(dir / "j.doe/level.mapnak"));
    EXPECT_TRUE(os::FileExists(dir / "j.doe/level.txt"));
    EXPECT_FALSE(os::FileExists(dir / "j.txt"));
    EXPECT_FALSE(os::FileExists(dir / "j.map"));
}

// A build the import stops writes no map: neither an empty one nor one cut short, and no temporary stays behind.
TEST(MapFile, StoppedBuildWritesNoOutputsAndFails)
{
    testing_support::TempDir dir;
    ase::Scene s;
    for (int i = 0; i < 257; ++i)
        s.materials.push_back(Mat("m"));
    const MapBuildOutcome out = MapCompiler(WriteExport(dir, "bad.ase", s), MapBuildSettings {}, nullptr);
    EXPECT_FALSE(out.ok);
    for (const char* f : { "bad.map", "bad.mapnak", "bad.map.part", "bad.mapnak.part" })
        EXPECT_FALSE(os::FileExists(dir / f)) << f;
    EXPECT_TRUE(os::FileExists(dir / "bad.txt")) << "the build's log stays";

    EXPECT_FALSE(MapCompiler(dir / "missing.ase", MapBuildSettings {}, nullptr).ok);
    EXPECT_FALSE(os::FileExists(dir / "missing.map"));
}

} // namespace

namespace {

// Exports the game could not use, or that are not exports at all: the build stops with a message that says
// why (and on which line for a number), and the map and placement files an earlier build wrote stay as they were.
TEST(MapFile, UnusableExportsAreRefusedWithTheirReason)
{
    ase::Scene good;
    good.materials = { Mat("m") };
    good.objects = { Floor("f", 100) };
    const std::string text = ase::Write(good);
    // The first vertex line, "<tabs>0<tab>x<tab>y<tab>z": its x is replaced.
    const std::string list = "*MESH_VERTEX_LIST {\n";
    ASSERT_NE(text.find(list), std::string::npos);
    const size_t vertex = text.find(list) + list.size();
    const int vertexLine = 1 + static_cast<int>(std::count(text.begin(), text.begin() + long(vertex), '\n'));
    const size_t value = text.find('\t', text.find_first_not_of('\t', vertex)) + 1;
    auto withVertexValue = [&](const char* v) {
        std::string t = text;
        t.replace(value, t.find_first_of(" \t\r\n", value) - value, v);
        return t;
    };
    ase::Scene untextured = good;
    untextured.materials = { Mat("plain", "") };
    ase::Scene noMaterial = good;
    noMaterial.materials.clear();
    ase::Scene noObject = good;
    noObject.objects.clear();
    const std::string line = "export line " + std::to_string(vertexLine) + ")";
    struct Case {
        const char* what;
        std::string export_;
        std::string message;
    } cases[] = {
        { "empty file", "", "the export is empty" },
        { "blank lines only", "\n\n  \n", "the export is empty" },
        { "garbage", "\x7f\x45\x4c\x46 not a scene\n*GEOMOBJECT {\n", "not a scene export" },
        { "no object", ase::Write(noObject), "not a scene export (it has no *GEOMOBJECT)" },
        { "nan coordinate", withVertexValue("nan"), line },
        { "coordinate beyond a float", withVertexValue("1e39"), line },
        { "negative overflow", withVertexValue("-3.5e38"), line },
        { "the exporter's nan", withVertexValue("-1.#IND00"), line },
        { "only an untextured material", ase::Write(untextured), "no textured material" },
        { "no material at all", ase::Write(noMaterial), "no textured material" },
    };
    // The tool mode echoes the log's warnings and errors on standard error, as here.
    LogMgr::Instance()->SetEchoToStandardError(true);
    for (const Case& c : cases) {
        testing_support::TempDir dir;
        {
            std::ofstream(dir / "x.ase", std::ios::binary) << c.export_;
            std::ofstream(dir / "x.map", std::ios::binary) << "an earlier map";
            std::ofstream(dir / "x.mapnak", std::ios::binary) << "its placements";
        }
        std::ostringstream err;
        std::streambuf* saved = std::cerr.rdbuf(err.rdbuf());
        const MapBuildOutcome out = MapCompiler(dir / "x.ase", MapBuildSettings {}, nullptr);
        std::cerr.rdbuf(saved);
        EXPECT_FALSE(out.ok) << c.what;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << c.what << ": " << err.str();
        EXPECT_EQ(testing_support::ReadFile(dir / "x.map"), "an earlier map") << c.what;
        EXPECT_EQ(testing_support::ReadFile(dir / "x.mapnak"), "its placements") << c.what;
        EXPECT_FALSE(os::FileExists(dir / "x.map.part")) << c.what;
        EXPECT_FALSE(os::FileExists(dir / "x.mapnak.part")) << c.what;
    }
    LogMgr::Instance()->SetEchoToStandardError(false);
    // Just inside a float's range, and a tiny number that rounds to zero, are numbers like any other.
    for (const char* v : { "3.4e38", "-3.4e38", "1e-50" }) {
        testing_support::TempDir dir;
        {
            std::ofstream(dir / "x.ase", std::ios::binary) << withVertexValue(v);
        }
        MapBuildSettings quick;
        quick.BuildAmbientOcclusion = 1;
        quick.NoRadiosityPass = 1;
        EXPECT_TRUE(MapCompiler(dir / "x.ase", quick, nullptr).ok) << v;
    }
    // A well-formed export without the exporter's header line is built like any other.
    testing_support::TempDir dir;
    {
        std::ofstream(dir / "x.ase", std::ios::binary) << text.substr(text.find('\n') + 1);
    }
    MapBuildSettings quick;
    quick.BuildAmbientOcclusion = 1;
    quick.NoRadiosityPass = 1;
    EXPECT_TRUE(MapCompiler(dir / "x.ase", quick, nullptr).ok);
}

} // namespace
