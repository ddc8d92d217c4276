// The grass drawing of the shader renderer on the recording device: which polygons' baked grass the camera view
// and the shadow view draw, through the grass effect's techniques.
#include "core/config.h"
#include "persons/console_vars.h"
#include "platform/gfx/recording.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/shader_tables.h"
#include "render_fixture.h"
#include "world/grass.h"
#include "world/level_map.h"
#include "world/scene_tables.h"

#include <filesystem>

namespace {

using namespace gfx;

// Builds one map object with seven polygons by hand, gives each its own grass buffers and reads
// back from the recorded draws which of them were drawn. SetUp puts the shader renderer, its
// effects and the grass switches in place. The test then fills the map slot and LevelPolygonGrass,
// runs both grass passes and has DrawnPolygons turn draws back into polygon indices. Map, grass
// and switches are globals, so TearDown empties them before the base fixture takes its own set-up
// down.
class GrassDraw : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        std::filesystem::create_directories(m_data / "pshaders");
        std::filesystem::copy_file(testing_support::RepoDataDir() + "/pshaders/deffered.psh",
            m_data / "pshaders/deffered.psh", std::filesystem::copy_options::overwrite_existing);
        // The shader file was just copied into the data directory, so the path index is rebuilt
        // before CreateDeferredEffects looks for it.
        os::RefreshPathIndex();
        m_savedMode = RendererMode;
        RendererMode = 1;
        CreateDeferredEffects();
        D3DDevice->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, 29), &VertexDecls[29]);
        // -1 in both means that no effect is begun; the test later expects the grass passes to
        // leave the slot that way.
        CurrentEffectSlot = CurrentTechniqueCell = -1;
        GrassEnabled = 1;
        MenuGrass = 1;
        GrassBakedForShader = true;
        for (float& c : CameraPosition)
            c = 0.0f;
    }
    void TearDown() override
    {
        ReleaseLevelGrass();
        LevelMap& map = LevelMaps[kMainMapSlot];
        map.objects.clear();
        map.objectVisible.clear();
        map.objectCount = 0;
        map.nodes[0] = MapNode();
        map.nodeVisible[0] = 0;
        GrassBakedForShader = false;
        ReleaseAllEffects();
        ReleaseShaderTables();
        RendererMode = m_savedMode;
        RenderFixture::TearDown();
    }
    // Draws of the grass (told apart by their triangle counts: polygon i has i + 1 triangles).
    std::vector<uint32_t> DrawnPolygons()
    {
        // The count is undone by subtracting one: a draw of 4 triangles came from polygon 3. The
        // stride test keeps draws with another vertex layout out of the result.
        std::vector<uint32_t> drawn;
        for (const RecordedDraw& draw : GetRecorder(D3DDevice)->Draws())
            if (draw.call == "DrawIndexedPrimitive" && draw.stride == kGrassShaderVertexStride)
                drawn.push_back(draw.primitiveCount - 1);
        // Emptying the recorder makes each call report just the draws since the previous one, so
        // the shadow list doesn't start with the camera's polygons.
        GetRecorder(D3DDevice)->Clear();
        return drawn;
    }
    uint8_t m_savedMode = 1;
};

TEST_F(GrassDraw, TheCameraAndTheShadowViewsTakeTheirOwnPolygons)
{
    struct Polygon {
        float distance;
        uint8_t visible, visible2;
        float plane;
        bool camera, shadow;
    };
    // The camera draws within 5,000 units, also an unseen polygon up to 100 behind its plane; the shadow view
    // within 2,000, seen by both visibility passes.
    const Polygon polygons[] = {
        { 1000.0f, 1, 1, 0.0f, true, true },
        { 1999.0f, 1, 0, 0.0f, true, false },
        { 1999.0f, 1, 1, 0.0f, true, true },
        { 2001.0f, 1, 1, 0.0f, true, false },
        { 4999.0f, 0, 0, -100.0f, true, false },
        { 3000.0f, 0, 1, -101.0f, false, false },
        { 5001.0f, 1, 1, 0.0f, false, false },
    };
    LevelMap& map = LevelMaps[kMainMapSlot];
    map.objects.resize(1);
    MapObject& o = map.objects[0];
    const size_t n = std::size(polygons);
    o.polygons.resize(n);
    o.polygonBounds.resize(n);
    o.polygonVisible.resize(n);
    o.polygonVisible2.resize(n);
    o.polygonPlaneDistance.resize(n);
    LevelPolygonGrass.assign(1, std::vector<PolygonGrass>(n));
    for (size_t i = 0; i < n; ++i) {
        // The camera stands at the origin, so the x coordinate alone serves as the distance.
        o.polygonBounds[i].centre[0] = polygons[i].distance;
        o.polygonVisible[i] = polygons[i].visible;
        o.polygonVisible2[i] = polygons[i].visible2;
        o.polygonPlaneDistance[i] = polygons[i].plane;
        PolygonGrass& g = LevelPolygonGrass[0][i];
        g.vertexCount = 3;
        g.triangleCount = uint32_t(i + 1);
        ASSERT_EQ(D3DDevice->CreateVertexBuffer(
                      3 * kGrassShaderVertexStride, USAGE_WRITEONLY, 0, POOL_MANAGED, &g.vertexBuffer, nullptr),
            GFX_OK);
        // A triangle takes three 16-bit indices, hence 6 bytes each.
        ASSERT_EQ(D3DDevice->CreateIndexBuffer(
                      g.triangleCount * 6, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &g.indexBuffer, nullptr),
            GFX_OK);
    }
    map.objectCount = 1;
    // Node, object and list entry are all switched on, which leaves the choice to the per-polygon
    // values.
    map.objectVisible = { 1 };
    map.nodes[0].objectCount = 1;
    map.nodes[0].objectList = { 0 };
    map.nodeVisible[0] = 1;
    std::vector<uint32_t> camera, shadow;
    // Indices are collected in ascending order, so the comparisons check the draw order too: 0 to
    // 4 for the camera, 0 and 2 for the shadow.
    for (uint32_t i = 0; i < n; ++i) {
        if (polygons[i].camera)
            camera.push_back(i);
        if (polygons[i].shadow)
            shadow.push_back(i);
    }

    GetRecorder(D3DDevice)->Clear();
    DrawGrass();
    EXPECT_EQ(DrawnPolygons(), camera);
    DrawGrassShadows(Matrix::Identity());
    EXPECT_EQ(DrawnPolygons(), shadow);
    EXPECT_EQ(CurrentEffectSlot, -1);

    // Buffers baked for the other renderer, or grass switched off: nothing.
    GrassBakedForShader = false;
    DrawGrass();
    DrawGrassShadows(Matrix::Identity());
    // One check covers both calls above, because nothing cleared the recorder between them.
    EXPECT_TRUE(DrawnPolygons().empty());
    GrassBakedForShader = true;
    GrassEnabled = 0;
    DrawGrass();
    EXPECT_TRUE(DrawnPolygons().empty());
    GrassEnabled = 1;
}

} // namespace
