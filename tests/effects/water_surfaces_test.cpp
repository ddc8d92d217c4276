// The water surfaces built from the level's water volumes: which volumes get one, their meshes, boxes and hit
// quads, and the flip-book step of their textures.
#include "core/config.h"
#include "effects/frame_effects.h"
#include "effects/level_start.h"
#include "effects/water_hit_quads.h"
#include "effects/water_surfaces.h"
#include "recording_device_fixture.h"
#include "render/device_objects.h"
#include "world/pvolumes.h"

#include <cmath>
#include <cstring>

using namespace gfx;

namespace {

// The defaults give an enabled volume of type 5, which is the type that gets a surface in these
// tests, so a test names just the fields it wants to differ.
struct WaterVolumeDesc {
    uint8_t removed = 0, enabled = 1;
    int32_t type = 5;
    float centre[3] = {};
    float half[3] = { 100, 50, 100 };
    float yawDegrees = 0.0f;
    uint8_t shader = 0;
    uint32_t grid = 0;
    // The lowest byte is blue: 0x11223344 reaches the surface as colour[0] = 0x44 and colour[2] =
    // 0x22.
    uint32_t colour = 0x80102030;
    // The second byte ends up as the surface's alphaValue and the third as its blendMode, so { 0,
    // 90, 3 } gives 90 and 3.
    uint8_t alpha[3] = { 1, 200, 2 };
};

// A volume record written byte by byte as a level's scene file holds it.
PVolume MakeVolume(const WaterVolumeDesc& d)
{
    // Fields not written below stay zero. memcpy puts the wider values at their byte offsets
    // without relying on the alignment of the array.
    uint8_t r[kPVolumeRecordSize] = {};
    r[0] = d.removed;
    r[1] = d.enabled;
    std::memcpy(r + 4, d.centre, 12);
    std::memcpy(r + 16, d.half, 12);
    std::memcpy(r + 32, &d.yawDegrees, 4);
    std::memcpy(r + 40, &d.type, 4);
    std::memcpy(r + 420, &d.colour, 4);
    std::memcpy(r + 424, d.alpha, 3);
    r[600] = d.shader;
    std::memcpy(r + 604, &d.grid, 4);
    // Four 0xff bytes read back as the int32 value -1, meaning no surface. Building writes the
    // surface's index here for volumes that get one.
    std::memcpy(r + 924, "\xff\xff\xff\xff", 4);
    return PVolumeFromRecord(r, kPVolumeRecordSize);
}

class WaterSurfacesTest : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        RendererMode = 1;
        ::PixelShaderVersion = 30;
        // Taken before a test builds anything; TearDown expects the same count again, so a vertex
        // buffer left behind by a surface fails the test.
        baseBuffers = VertexBufferObjectCount;
    }
    void TearDown() override
    {
        // The surfaces must go before the count is compared, and while the base fixture is still
        // set up.
        ReleaseWaterSurfaces();
        EXPECT_EQ(VertexBufferObjectCount, baseBuffers);
        PVolumes.clear();
        RecordingDeviceTest::TearDown();
    }
    // Replaces the whole volume table and prepares it before the surfaces are built from it.
    // Surfaces of an earlier call are not released here, so tests that build more than once
    // release them in between.
    void Build(std::initializer_list<WaterVolumeDesc> volumes)
    {
        PVolumes.clear();
        for (const WaterVolumeDesc& d : volumes)
            PVolumes.push_back(MakeVolume(d));
        BuildPVolumes();
        BuildWaterSurfaces({ "textures/water/none000.dds", 0.5f, 1 });
    }
    // V has to match the mesh: WaterGridVertex for a shader surface, WaterQuadVertex for a plain
    // quad. Nothing checks this, and the number of bytes copied is vertexCount times the size of
    // V.
    template <class V> std::vector<V> Vertices(const WaterSurface& s)
    {
        std::vector<V> out(size_t(s.vertexCount));
        void* p = nullptr;
        EXPECT_EQ(s.vertexBuffer->Lock(0, 0, &p, LOCK_READONLY), GFX_OK);
        std::memcpy(out.data(), p, out.size() * sizeof(V));
        s.vertexBuffer->Unlock();
        return out;
    }
    std::vector<uint16_t> Indices(const WaterSurface& s)
    {
        std::vector<uint16_t> out(size_t(s.triangleCount) * 3);
        void* p = nullptr;
        EXPECT_EQ(s.indexBuffer->Lock(0, 0, &p, LOCK_READONLY), GFX_OK);
        std::memcpy(out.data(), p, out.size() * 2);
        s.indexBuffer->Unlock();
        return out;
    }
    int32_t baseBuffers = 0;
};

void ExpectVec(const float* got, float x, float y, float z)
{
    EXPECT_NEAR(got[0], x, 1e-3f);
    EXPECT_NEAR(got[1], y, 1e-3f);
    EXPECT_NEAR(got[2], z, 1e-3f);
}

TEST_F(WaterSurfacesTest, OnlyEnabledWaterVolumesGetSurfacesInTableOrder)
{
    // Volumes 1, 2 and 3 each fail one condition: disabled, another type, removed. Volumes 0 and 4
    // remain and become surfaces 0 and 1.
    Build({ { .centre = { 0, 0, 0 } }, { .enabled = 0 }, { .type = 3 }, { .removed = 1 },
        { .centre = { 500, 20, 0 }, .colour = 0x11223344, .alpha = { 0, 90, 3 } } });
    // Fatal checks, because the lines below index the table and would read past its end if a
    // surface were missing.
    ASSERT_EQ(WaterSurfaceCount, 2);
    ASSERT_EQ(WaterSurfaces.size(), 2u);
    EXPECT_EQ(WaterSurfaces[0].volumeIndex, 0);
    EXPECT_EQ(WaterSurfaces[1].volumeIndex, 4);
    int32_t link = -1;
    // The link holds the index of the surface, 1, and not that of the volume, 4.
    std::memcpy(&link, PVolumes[4].record + 924, 4);
    EXPECT_EQ(link, 1);
    std::memcpy(&link, PVolumes[1].record + 924, 4);
    EXPECT_EQ(link, -1); // untouched
    const WaterSurface& s = WaterSurfaces[1];
    EXPECT_EQ(s.colour[0], 0x44); // blue
    EXPECT_EQ(s.colour[2], 0x22); // red
    EXPECT_EQ(s.alphaValue, 90);
    EXPECT_EQ(s.blendMode, 3);
    EXPECT_EQ(s.cubeSlot, -1); // the shader renderer builds it in the first frame
    EXPECT_EQ(s.cubePending, 1);
    EXPECT_FLOAT_EQ(s.frameSpeedA, 0.5f);
    // The frame's end serves the pending cubes once (here without a device, so the cube cannot be made); a surface
    // already served keeps its cube.
    WaterSurfaces[0].cubePending = 0;
    // Made-up slots tell the two cases apart: 7 must survive because its surface is no longer
    // pending, while 9 must be replaced by -1 when making the cube fails.
    WaterSurfaces[0].cubeSlot = 7;
    WaterSurfaces[1].cubeSlot = 9;
    {
        gfx::Device* const device = D3DDevice;
        D3DDevice = nullptr;
        UpdateEnvCubeRequests();
        D3DDevice = device;
    }
    EXPECT_EQ(WaterSurfaces[0].cubeSlot, 7);
    EXPECT_EQ(WaterSurfaces[1].cubePending, 0);
    EXPECT_EQ(WaterSurfaces[1].cubeSlot, -1);
    // Every surface is a hit quad for the shots, with its box and corners.
    const auto quads = LevelWaterHitQuads();
    ASSERT_EQ(quads.size(), 2u);
    // The surface lies on the volume's top face: centre 20 plus half height 50 gives y = 70, and
    // the box has no height.
    ExpectVec(quads[1].boxCenter, 500, 70, 0);
    ExpectVec(quads[1].boxHalfSize, 100, 0, 100);
    ExpectVec(quads[1].corners[2], 400, 70, -100);
    ReleaseWaterSurfaces();
    EXPECT_EQ(WaterSurfaceCount, 0);
    EXPECT_TRUE(LevelWaterHitQuads().empty());

    Build({ { .type = 0 } });
    EXPECT_EQ(WaterSurfaceCount, 0);
    EXPECT_TRUE(WaterSurfaces.empty());
}

// Yaw 90 degrees turns a local (x, y, z) into (z, y, -x).
TEST_F(WaterSurfacesTest, GridCellsCoverTheTurnedTopFace)
{
    // Unequal half sizes make swapped axes visible: after the turn the local x extent of 40 lies
    // along world z and the z extent of 20 along world x. The top is at 10 + 5 = 15.
    Build({ { .centre = { 1000, 10, 2000 }, .half = { 40, 5, 20 }, .yawDegrees = 90, .shader = 1, .grid = 2 } });
    ASSERT_EQ(WaterSurfaceCount, 1);
    const WaterSurface& s = WaterSurfaces[0];
    ASSERT_TRUE(s.HasMesh());
    // Cells do not share vertices: 2 x 2 cells of four vertices make 16, and two triangles each
    // make 8.
    EXPECT_EQ(s.vertexCount, 16);
    EXPECT_EQ(s.triangleCount, 8);
    const auto vertices = Vertices<WaterGridVertex>(s);
    const auto indices = Indices(s);
    const float cx = 40.0f, cz = 20.0f;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            SCOPED_TRACE(testing::Message() << "cell " << i << "," << j);
            // The z step runs fastest, so cell (1, 0) is the third cell and starts at vertex 8.
            const int b = 4 * (i * 2 + j);
            // Cells start at the +x, +z corner, where u and v are 1, and walk down from there.
            // Cell (1, 1) starts at x = 0, z = 0 with u = v = 0.5.
            const float x = 40 - i * cx, z = 20 - j * cz, u = 1 - i * 0.5f, v = 1 - j * 0.5f;
            const float lx[4] = { x, x, x - cx, x - cx }, lz[4] = { z, z - cz, z - cz, z };
            const float uu[4] = { u, u, u - 0.5f, u - 0.5f }, vv[4] = { v, v - 0.5f, v - 0.5f, v };
            for (int k = 0; k < 4; ++k) {
                const WaterGridVertex& g = vertices[size_t(b + k)];
                // For the first vertex, local (40, 20) becomes x = 1000 + 20 and z = 2000 - 40,
                // which is also corners[0] below.
                ExpectVec(g.position, 1000 + lz[k], 15, 2000 - lx[k]);
                ExpectVec(g.normal, 0, 1, 0);
                EXPECT_NEAR(g.uv[0], uu[k], 1e-5f);
                EXPECT_NEAR(g.uv[1], vv[k], 1e-5f);
                // Tangent along growing u (local +x), binormal along growing v (local +z), both turned.
                ExpectVec(g.tangent, 0, 0, -1);
                ExpectVec(g.binormal, 1, 0, 0);
            }
            // Two triangles share the diagonal between the cell's vertices 2 and 0. The order is
            // fixed because it sets the winding: cell 1, with b = 4, gives 6, 5, 4, 6, 4, 7.
            const uint16_t want[6]
                = { uint16_t(b + 2), uint16_t(b + 1), uint16_t(b), uint16_t(b + 2), uint16_t(b), uint16_t(b + 3) };
            for (int n = 0; n < 6; ++n)
                EXPECT_EQ(indices[size_t(b / 4 * 6 + n)], want[n]);
        }
    ExpectVec(s.boxMin, 980, 15, 1960);
    ExpectVec(s.boxMax, 1020, 15, 2040);
    ExpectVec(s.boxHalfSize, 20, 0, 40);
    ExpectVec(s.corners[0], 1020, 15, 1960);
    ExpectVec(s.corners[2], 980, 15, 2040);
}

// A grid of 0 counts as 1, and values above 128 are held at 128. There 4 x 128 x 128 = 65536
// vertices use up the range of 16-bit indices exactly.
TEST_F(WaterSurfacesTest, GridCountsAtTheLimits)
{
    struct Case {
        uint32_t grid;
        int32_t vertices;
    } cases[] = { { 0, 4 }, { 1, 4 }, { 127, 4 * 127 * 127 }, { 128, 65536 }, { 129, 65536 }, { 100000, 65536 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid);
        Build({ { .shader = 1, .grid = c.grid } });
        ASSERT_EQ(WaterSurfaceCount, 1);
        EXPECT_EQ(WaterSurfaces[0].vertexCount, c.vertices);
        EXPECT_EQ(WaterSurfaces[0].triangleCount, c.vertices / 2);
        if (c.vertices == 65536) { // the last cell's last vertex is number 65535
            EXPECT_EQ(Indices(WaterSurfaces[0]).back(), 65535);
        }
        ReleaseWaterSurfaces();
    }
}

TEST_F(WaterSurfacesTest, QuadSurfacesAndOldPixelShaders)
{
    ::PixelShaderVersion = 14; // every surface a quad, whatever the volume asks for
    Build({ { .centre = { 0, 0, 0 }, .half = { 400, 30, 200 }, .shader = 1, .grid = 8 } });
    ASSERT_EQ(WaterSurfaceCount, 1);
    const WaterSurface& s = WaterSurfaces[0];
    EXPECT_EQ(s.shaderWater, 0);
    EXPECT_EQ(s.vertexCount, 4);
    EXPECT_EQ(s.triangleCount, 2);
    const auto v = Vertices<WaterQuadVertex>(s);
    // Columns are x, z, the two uv0 values and uv1[0]. The face is 800 by 400, so u spans 0 to 1
    // but v just 0 to 0.5.
    const float want[4][5]
        = { { 400, 200, 1, 0.5f, 1 }, { 400, -200, 1, 0, 1 }, { -400, -200, 0, 0, 0 }, { -400, 200, 0, 0.5f, 0 } };
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        ExpectVec(v[size_t(k)].position, want[k][0], 30, want[k][1]);
        EXPECT_NEAR(v[size_t(k)].uv0[0], want[k][2], 1e-6f);
        EXPECT_NEAR(v[size_t(k)].uv0[1], want[k][3], 1e-6f);
        EXPECT_EQ(v[size_t(k)].uv1[0], want[k][4]);
        // The vertices stay opaque white; the volume's own colour is not baked into them.
        EXPECT_EQ(v[size_t(k)].diffuse, 0xFFFFFFFFu);
        ExpectVec(v[size_t(k)].tangent, 1, 0, 0);
        ExpectVec(v[size_t(k)].binormal, 0, 0, 1);
    }
    EXPECT_EQ(Indices(s), (std::vector<uint16_t> { 2, 1, 0, 2, 0, 3 }));
}

TEST(WaterFlipBook, StepsWrapAndBlend)
{
    // Four frames at 0.5 per frame unit.
    float frame = 0.0f;
    // The rows are consecutive steps of one running position, so their order matters. Blend is 1
    // on a whole frame and 0.5 halfway to the next; after frame 3 the second frame wraps to 0, and
    // 3.5 + 0.5 brings the position back to 0.
    const struct {
        float frame;
        int32_t first, second;
        float blend;
    } steps[] = { { 0.5f, 0, 1, 0.5f }, { 1.0f, 1, 2, 1.0f }, { 1.5f, 1, 2, 0.5f }, { 2.0f, 2, 3, 1.0f },
        { 2.5f, 2, 3, 0.5f }, { 3.0f, 3, 0, 1.0f }, { 3.5f, 3, 0, 0.5f }, { 0.0f, 0, 1, 1.0f } };
    for (const auto& want : steps) {
        const FlipBookStep s = StepFlipBook(4, &frame, 0.5f, 1.0f);
        SCOPED_TRACE(want.frame);
        EXPECT_FLOAT_EQ(frame, want.frame);
        EXPECT_EQ(s.first, want.first);
        EXPECT_EQ(s.second, want.second);
        EXPECT_FLOAT_EQ(s.blend, want.blend);
    }
    // A single frame (or none) never moves and never blends.
    for (int32_t count : { 0, 1 }) {
        // Starting off zero shows that the position is left alone and not reset; with more frames
        // this step would move it by 0.5 x 2 = 1.
        frame = 0.25f;
        const FlipBookStep s = StepFlipBook(count, &frame, 0.5f, 2.0f);
        EXPECT_FLOAT_EQ(frame, 0.25f);
        EXPECT_EQ(s.first, 0);
        EXPECT_EQ(s.second, 0);
        EXPECT_EQ(s.blend, 0.0f);
    }
}

} // namespace
