// Maps written by the level compiler, read back by the game's map loader.
#include "ase_writer.h"
#include "devtools/map_compiler.h"
#include "map_fixture.h"
#include "platform/os/os.h"

namespace {

class CompiledMap : public MapFixture {
protected:
    // Compiles the export in the data folder; the map lands beside it.
    void Compile(const std::string& name, const devtools::MapBuildSettings& settings = {})
    {
        ASSERT_TRUE(devtools::MapCompiler(m_data / name, settings, nullptr).ok);
        os::RefreshPathIndex();
    }

    // Every polygon of every object, with the corners it addresses.
    template <class Fn> void ForEachPolygon(const LevelMap& m, Fn fn)
    {
        for (const MapObject& o : m.objects)
            for (const MapPolygon& p : o.polygons)
                fn(o, p);
    }
};

TEST_F(CompiledMap, TheSampleMapLoadsWithEveryField)
{
    ASSERT_TRUE(os::CreateDirs(m_data / "maps"));
    ASSERT_TRUE(
        os::CopyFileTo(std::string(ENGINE_DATA_DIR) + "/maps/ase/sample.ase", m_data / "maps/sample.ase", true));
    Compile("maps/sample.ase");
    ASSERT_TRUE(Load("maps/sample.map"));
    const LevelMap& m = LevelMaps[0];

    EXPECT_EQ(MapVersion, 512u);
    EXPECT_STREQ(MapHeaderText, "Zandar Hdr Map");
    EXPECT_EQ(m.lightmapCount, 1);
    EXPECT_EQ(m.materialCount, 6);
    uint32_t polygons = 0, quads = 0, corners = 0;
    ForEachPolygon(m, [&](const MapObject& o, const MapPolygon& p) {
        ++polygons;
        quads += (p.flags & kPolyQuad) ? 1 : 0;
        corners += p.CornerCount();
        const UsedMaterial& used = m.usedMaterials[p.usedMaterial];
        EXPECT_LT(used.material, m.materialCount);
        EXPECT_LT(used.lightmap, m.lightmapCount);
        ASSERT_LE(p.firstVertex + p.CornerCount(), o.vertices.size());
        for (uint32_t c = 0; c < p.CornerCount(); ++c) {
            const MapVertex& v = o.vertices[p.firstVertex + c];
            for (int a = 0; a < 3; ++a) {
                EXPECT_GE(v.position[a], o.boxMin[a]);
                EXPECT_LE(v.position[a], o.boxMax[a]);
            }
            EXPECT_GT(v.lightmapUv[0], 0.0f);
            EXPECT_LT(v.lightmapUv[0], 1.0f);
            EXPECT_GT(v.lightmapUv[1], 0.0f);
            EXPECT_LT(v.lightmapUv[1], 1.0f);
        }
        // Unit face normals, and the corners wound so that (c1 - c2) x (c0 - c2) points along them.
        const float len = p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] + p.normal[2] * p.normal[2];
        EXPECT_NEAR(len, 1.0f, 1e-4f);
        const auto corner = [&](uint32_t k) {
            const float* v = o.vertices[p.firstVertex + k].position;
            return gfx::Vector3(v[0], v[1], v[2]);
        };
        const gfx::Vector3 c0 = corner(0), c1 = corner(1), c2 = corner(2);
        const gfx::Vector3 a = c1 - c2, b = c0 - c2;
        const gfx::Vector3 n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        EXPECT_GT(n.x * p.normal[0] + n.y * p.normal[1] + n.z * p.normal[2], 0.0f);
    });
    EXPECT_EQ(polygons, 29u); // 58 triangles joined into quads
    EXPECT_EQ(quads, 29u);
    EXPECT_EQ(corners, 116u);
    for (int a = 0; a < 3; ++a)
        EXPECT_FLOAT_EQ(m.boxMin[a], -100); // the scene's extents grown by 100
    EXPECT_FLOAT_EQ(m.boxMax[0], 1500);
    EXPECT_FLOAT_EQ(m.boxMax[1], 400);
    EXPECT_FLOAT_EQ(m.boxMax[2], 900);

    // Sections after the lightmaps.
    ASSERT_EQ(m.lights.size(), 3u);
    // Offsets both layouts agree on: intensity, attenuation switch, far distance.
    EXPECT_FLOAT_EQ(m.lights[0]->Float(16), 1.2f);
    EXPECT_EQ(m.lights[0]->Byte(20), 1);
    EXPECT_FLOAT_EQ(m.lights[0]->Float(28), 900);
    // The position where the game reads it (and its copy made on loading); the colour after the cone cosines.
    EXPECT_FLOAT_EQ(m.lights[0]->Float(maplight::kPosition + 4), 280);
    EXPECT_FLOAT_EQ(m.lights[0]->Float(maplight::kPositionCopy + 4), 280);
    EXPECT_FLOAT_EQ(m.lights[0]->Float(44), 0.92f);
    // The shadow view's far plane (a spot light's cone length) is the light's reach.
    EXPECT_FLOAT_EQ(m.lights[0]->Float(0x118), 900);
    EXPECT_FLOAT_EQ(m.lights[1]->Float(28), 700);
    EXPECT_FLOAT_EQ(m.lights[1]->Float(0x118), 700);
    EXPECT_EQ(MapFireSources.size(), 1u);
    ASSERT_EQ(OcclusionPortals.size(), 1u);
    EXPECT_FLOAT_EQ(OcclusionPortals[0].Corner(0, 0), 800);
    // The portal's corners go around the quad: every turn from one side to the next has the same sense.
    {
        const OcclusionPortal& q = OcclusionPortals[0];
        const auto corner
            = [&](int c) { return gfx::Vector3(q.Corner(c % 4, 0), q.Corner(c % 4, 1), q.Corner(c % 4, 2)); };
        gfx::Vector3 first;
        for (int c = 0; c < 4; ++c) {
            const gfx::Vector3 a = corner(c + 1) - corner(c), b = corner(c + 2) - corner(c + 1);
            const gfx::Vector3 turn(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
            if (c == 0)
                first = turn;
            EXPECT_GT(turn.x * first.x + turn.y * first.y + turn.z * first.z, 0.0f) << c;
        }
    }
    EXPECT_TRUE(MirrorQuads.empty());
    ASSERT_EQ(m.staticMeshes.size(), 1u);
    EXPECT_EQ(m.staticMeshes[0].meshIndex, -1); // no mesh loader yet
    EXPECT_EQ(m.staticMeshes[0].ColourCount(), 0u);
}

TEST_F(CompiledMap, AmbientOcclusionBuildLoadsItsOneBytePage)
{
    ase::Scene s;
    ase::Material mat;
    mat.name = "m";
    mat.bitmap = "C:\\data\\textures\\a.bmp";
    s.materials = { mat };
    ase::Object o;
    o.name = "tri";
    o.vertices = { { 10, 5, 20 }, { 110, 5, 20 }, { 10, 5, 120 } };
    o.faces = { { 0, 1, 2, 0, 0 } };
    o.tverts = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
    o.tfaces = { { 0, 1, 2 } };
    s.objects = { o };
    ASSERT_TRUE(ase::WriteFile(s, m_data / "tiny.ase"));
    devtools::MapBuildSettings quick;
    quick.BuildAmbientOcclusion = 1;
    quick.NoRadiosityPass = 1;
    Compile("tiny.ase", quick);
    ASSERT_TRUE(Load("tiny.map"));
    const LevelMap& m = LevelMaps[0];
    EXPECT_EQ(MapVersion, 768u);
    EXPECT_EQ(m.lightmapCount, 1);
    ASSERT_EQ(m.objects.size(), 1u);
    const MapObject& obj = m.objects[0];
    ASSERT_EQ(obj.polygons.size(), 1u);
    ASSERT_EQ(obj.vertices.size(), 3u);
    EXPECT_FLOAT_EQ(obj.vertices[1].position[0], 110);
    EXPECT_FLOAT_EQ(obj.vertices[2].position[2], 120);
    EXPECT_FLOAT_EQ(obj.vertices[0].lightmapUv[0], 1.0f / 512);
    EXPECT_FLOAT_EQ(obj.vertices[1].lightmapUv[0], 3.0f / 512);
    EXPECT_STREQ(m.materials[0].TextureName(), "textures\\a.bmp");
}

} // namespace
