// Maps written by the level compiler, read back by the game's map loader.
#include "ase_writer.h"
#include "devtools/map_compiler.h"
#include "effects/fire_sources.h"
#include "map_fixture.h"
#include "msh_writer.h"
#include "persons/mesh_table.h"
#include "platform/os/os.h"
#include "render/mesh.h"
#include "test_support.h"

#include <cmath>
#include <set>

namespace {

class CompiledMap : public MapFixture {
protected:
    void TearDown() override
    {
        // The build loads its static meshes into the game's mesh table.
        std::set<Mesh*> meshes(std::begin(Meshes), std::end(Meshes));
        for (Mesh* mesh : meshes)
            delete mesh;
        std::fill(std::begin(Meshes), std::end(Meshes), nullptr);
        MeshCount = 0;
        MapFixture::TearDown();
    }

    // The sample's static model, as the build of data/ makes it.
    void WriteBarrel()
    {
        const std::vector<uint8_t> bytes = meshgen::Write(meshgen::SampleBarrel(30.0f, 90.0f, 12));
        ASSERT_TRUE(os::CreateDirs(m_data / "models"));
        Write("models/static_barrel.msh", bytes);
    }
    static constexpr uint32_t kBarrelVertices = 12 * 4 + 13;

    static ase::Material Textured(const char* name, const char* bitmap)
    {
        ase::Material m;
        m.name = name;
        m.bitmap = bitmap;
        return m;
    }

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
        os::CopyFileTo(testing_support::RepoDataDir() + "/maps/ase/sample.ase", m_data / "maps/sample.ase", true));
    ASSERT_NO_FATAL_FAILURE(WriteBarrel());
    Compile("maps/sample.ase");
    ASSERT_TRUE(Load("maps/sample.map"));
    const LevelMap& m = LevelMaps[0];

    EXPECT_EQ(MapVersion, 512u);
    EXPECT_STREQ(MapHeaderText, "Zandar Hdr Map");
    EXPECT_EQ(m.lightmapCount, 1);
    EXPECT_EQ(m.materialCount, 7);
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
    EXPECT_EQ(polygons, 55u); // 110 triangles joined into quads
    EXPECT_EQ(quads, 55u);
    EXPECT_EQ(corners, 220u);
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
    // One fire source: the table holds it at entry 0 and ends after it.
    EXPECT_NE(FireSources[0].kind, 0);
    EXPECT_EQ(FireSources[1].kind, 0);
    ASSERT_EQ(OcclusionPortals.size(), 1u);
    EXPECT_FLOAT_EQ(OcclusionPortals[0].Corner(0, 0), 810);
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
    // The static model: loaded by the build and the game, one lit colour per vertex of its mesh.
    ASSERT_EQ(m.staticMeshes.size(), 1u);
    EXPECT_STREQ(m.staticMeshes[0].Name(), "models\\static_barrel.msh");
    EXPECT_NE(m.staticMeshes[0].meshIndex, -1);
    EXPECT_FALSE(m.staticMeshes[0].NoMesh());
    EXPECT_EQ(m.staticMeshes[0].ColourCount(), kBarrelVertices);
}

// A static model in the build: its vertices in world space, lit per vertex by the lamp (the side facing it
// brighter than the side turned away), and its shadow on the floor behind it. The lamp (500, 120, 600) looks
// past the barrel standing at (500, 0, 400) (radius 30, 90 high) onto the floor point (500, 0, 250); the point
// (650, 0, 250), farther from the lamp, has a clear view of it.
TEST_F(CompiledMap, StaticModelIsLitAndShadowsTheFloor)
{
    ASSERT_NO_FATAL_FAILURE(WriteBarrel());
    ase::Scene s;
    s.materials = { Textured("floor", "C:\\data\\textures\\floor.bmp") };
    ase::Object floor;
    floor.name = "floor";
    ase::AddQuad(floor, { 0, 0, 0 }, { 1000, 0, 0 }, { 1000, 0, 1000 }, { 0, 0, 1000 }, { 0, 1, 0 }, 0);
    ase::Object barrel;
    barrel.name = "static_barrel.msh";
    barrel.translation = { 500, 0, 400 };
    barrel.meshless = true;
    s.objects = { floor, barrel };
    ase::Light lamp;
    lamp.name = "lamp";
    lamp.position = { 500, 120, 600 };
    s.lights = { lamp };
    ASSERT_TRUE(ase::WriteFile(s, m_data / "barrel.ase"));

    // The build's steps up to the lighting, as MapCompiler runs them.
    devtools::MapBuildScene scene;
    devtools::MapBuildContext ctx;
    ctx.scene = &scene;
    ctx.LightmapRaysPerSide = 1;
    FILE* file = std::fopen((m_data / "barrel.ase").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    devtools::AseReader in(file);
    const bool imported = devtools::ImportScene(ctx, in);
    std::fclose(file);
    ASSERT_TRUE(imported);
    float mn[3], mx[3];
    devtools::ComputeMapBox(ctx, mn, mx);
    devtools::FindNGons(ctx);
    devtools::BuildBoundsGrid(ctx);
    devtools::AllocateLightmaps(ctx);
    ASSERT_EQ(ctx.staticMeshes.size(), 1u);
    devtools::StaticMeshInstance& inst = ctx.staticMeshes[0];
    ASSERT_NE(inst.meshIndex, -1);
    devtools::PrepareStaticMeshInstances(ctx);
    ASSERT_EQ(inst.vertexCount, kBarrelVertices);
    ASSERT_EQ(inst.positions.size(), kBarrelVertices);
    EXPECT_EQ(inst.indices.size(), 3u * (12 * 2 + 12));
    for (int32_t id : inst.layerIds)
        EXPECT_EQ(id, -1);
    // Placed: the world bounds round the barrel's own.
    EXPECT_NEAR(inst.bounds[0], 500, 1e-3);
    EXPECT_NEAR(inst.bounds[1], 45, 1e-3);
    EXPECT_NEAR(inst.bounds[2], 400, 1e-3);
    EXPECT_NEAR(inst.bounds[4], -45, 1e-3);
    EXPECT_NEAR(inst.bounds[12], std::sqrt(30.0f * 30 * 2 + 45 * 45), 1e-2);
    for (size_t v = 0; v < inst.positions.size(); ++v) {
        const gfx::Vector3 p = inst.positions[v] - gfx::Vector3(500, 0, 400);
        const float radial = std::sqrt(p.x * p.x + p.z * p.z);
        EXPECT_TRUE(radial < 1e-3f || std::fabs(radial - 30) < 1e-3f) << v << ": " << radial; // the lid's centre
        EXPECT_TRUE(p.y > -1e-3f && p.y < 90 + 1e-3f) << v;
    }

    // The floor's shadow, on the build's own lighting of a floor point.
    EXPECT_TRUE(devtools::SegmentHitsStaticMeshes(ctx, gfx::Vector3(500, 0, 250), gfx::Vector3(500, 120, 600)));
    EXPECT_FALSE(devtools::SegmentHitsStaticMeshes(ctx, gfx::Vector3(650, 0, 250), gfx::Vector3(500, 120, 600)));
    EXPECT_FALSE(devtools::SegmentHitsStaticMeshes(ctx, gfx::Vector3(500, 0, 250), gfx::Vector3(500, 0.5f, 300)))
        << "stops short of the barrel";
    const devtools::LightColor shadowed
        = devtools::LightAtPoint(ctx, gfx::Vector3(500, 0.01f, 250), gfx::Vector3(0, 1, 0), 0, false);
    const devtools::LightColor open
        = devtools::LightAtPoint(ctx, gfx::Vector3(650, 0.01f, 250), gfx::Vector3(0, 1, 0), 0, false);
    EXPECT_GT(open.r, 0.05f);
    EXPECT_LT(shadowed.r, 0.5f * open.r) << "the barrel shadows the floor";

    // The vertex colours: the side toward the lamp (+z) is lit, the side away from it (-z) only by the ambient.
    devtools::LightLightmaps(ctx);
    ASSERT_EQ(inst.colors.size(), kBarrelVertices);
    uint32_t toward = 0, away = 0;
    for (size_t v = 0; v < kBarrelVertices; ++v) {
        if (std::fabs(inst.normals[v].y) > 0.5f)
            continue;
        const uint32_t red = (inst.colors[v] >> 16) & 0xFF;
        if (inst.normals[v].z > 0.9f)
            toward = std::max(toward, red);
        else if (inst.normals[v].z < -0.9f)
            away = std::max(away, red);
    }
    EXPECT_GT(toward, away + 40);
}

TEST_F(CompiledMap, AmbientOcclusionBuildLoadsItsOneBytePage)
{
    ase::Scene s;
    s.materials = { Textured("m", "C:\\data\\textures\\a.bmp") };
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
