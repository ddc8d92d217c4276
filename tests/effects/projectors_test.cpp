// The level projectors: the scene section read from records written byte by byte, the clip planes, the shaft
// geometry and boxes, and which projectors the shaft and beam passes draw.
#include "core/app_window.h"
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/projectors.h"
#include "effects/scene_effects_tables.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "render/texture_tables.h"
#include "world/culling.h"

#include <cmath>
#include <cstring>

using namespace gfx;

namespace {

// One projector record as the scene file holds it, little-endian, followed by its mesh.
struct ProjectorBytes {
    std::vector<uint8_t> b = std::vector<uint8_t>(680, 0);

    void U8(size_t at, uint8_t v) { b[at] = v; }
    void U32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    void F(size_t at, float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(at, u);
    }
    void Text(size_t at, const char* s) { std::memcpy(&b[at], s, std::strlen(s)); }
};

// A projector hanging at (0, 300, 0) pointing straight down with a 90 degree cone reaching 200 down.
ProjectorBytes DownLight(uint8_t kind, uint32_t slices, const char* texture = "textures/p.bmp")
{
    ProjectorBytes p;
    p.U8(0, 1);
    p.U8(1, 1);
    p.U8(2, 1);
    p.F(4, 0.0f);
    p.F(8, 300.0f);
    p.F(12, 0.0f);
    p.F(28, 90.0f); // field of view
    p.F(32, 200.0f); // far distance
    p.F(60, 7.0f); // run-time angles, cleared by the loader
    p.F(64, 7.0f);
    p.Text(72, texture);
    p.U32(200, 0xFFFFFFFFu);
    p.U8(244, 1); // additive
    p.U8(257, kind);
    p.F(260, 0.0f); // start offset
    p.F(264, 200.0f); // length
    p.F(268, 0.0f); // start width: a point
    p.F(272, 100.0f); // end width
    p.U32(276, slices);
    p.U32(280, 0xFF112233u);
    p.U32(284, 0x00445566u);
    p.U32(300, 100);
    p.U32(204, 1); // a mesh of one vertex and no indices follows
    p.b.resize(680 + 12, 0);
    return p;
}

template <class T> T Field(int32_t index, size_t at)
{
    T v {};
    std::memcpy(&v, SceneProjectors[size_t(index)].record.data() + at, sizeof(T));
    return v;
}

// Signed distance of a point from plane k of projector 0 (positive inside).
float PlaneSide(int k, Vector3 p)
{
    const size_t base = 324 + 48 * size_t(k);
    const Vector3 n { Field<float>(0, base + 16), Field<float>(0, base + 20), Field<float>(0, base + 24) };
    return n.x * p.x + n.y * p.y + n.z * p.z + Field<float>(0, base + 28);
}

class ProjectorsTest : public DeferredFixture {
protected:
    void SetUp() override
    {
        DeferredFixture::SetUp();
        InitSceneEffects();
        LightPass.RestoreDeviceObjects();
        CreateQuadIndexBuffers();
        Image image;
        ASSERT_TRUE(image.Create(ImageType::Texture, ImageFormat::A8R8G8B8, 2, 2, 1, 1));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeImageFile(image, ImageFileFormat::Bmp, bytes));
        std::filesystem::create_directories(m_data.path() + "textures");
        testing_support::WriteFile(m_data.path() + "textures/p.bmp", bytes);
        os::RefreshPathIndex();
        const Matrix vp = ViewMatrix * ProjectionMatrix;
        SetViewFrustum(vp.data());
        m_savedAllowed = LightBeamsAllowed;
        LightBeamsAllowed = 1;
    }
    void TearDown() override
    {
        LightBeamsAllowed = m_savedAllowed;
        ReleaseProjectorShafts();
        SceneProjectors.clear();
        for (IndexBuffer** b : { &QuadIndexBuffer, &DecalQuadIndexBuffer }) {
            (*b)->Release();
            *b = nullptr;
        }
        ReleaseLightPassObjects();
        ReleaseAllTextures();
        for (MdlTexture& slot : MdlTextures)
            slot = MdlTexture();
        ClearTextureTables();
        MdlTextureCount = 0;
        DeferredFixture::TearDown();
    }
    void Load(std::vector<ProjectorBytes> list)
    {
        m_section.clear();
        for (const ProjectorBytes& p : list)
            m_section.insert(m_section.end(), p.b.begin(), p.b.end());
        LoadSceneProjectors(m_section.data(), uint32_t(list.size()), 680);
    }
    std::vector<uint8_t> m_section;
    uint8_t m_savedAllowed = 0;
};

TEST_F(ProjectorsTest, LoaderBuildsPlanesTextureAndShaft)
{
    Load({ DownLight(1, 1) });
    ASSERT_EQ(SceneProjectors.size(), 1u);
    const auto& r = SceneProjectors[0].record;
    EXPECT_EQ(r[0] & r[1] & r[2], 1);
    EXPECT_GE(Field<int32_t>(0, 200), 0);
    EXPECT_EQ(Field<uint32_t>(0, 248), 2u);
    EXPECT_EQ(Field<uint32_t>(0, 252), 2u);
    EXPECT_EQ(Field<float>(0, 60), 0.0f);
    EXPECT_EQ(Field<float>(0, 64), 0.0f);
    EXPECT_EQ(SceneProjectors[0].positions.size(), 3u);

    // A 90 degree cone: sides at 45 degrees to the axis, far end 200 below, no near plane.
    struct {
        Vector3 point;
        bool inside;
    } const cases[] = {
        { { 0, 299, 0 }, true },
        { { 0, 101, 0 }, true },
        { { 0, 99, 0 }, false },
        { { 99, 199, 0 }, true },
        { { 101, 199, 0 }, false },
        { { -101, 199, 0 }, false },
        { { 0, 199, 99 }, true },
        { { 0, 199, 101 }, false },
        { { 0, 199, -101 }, false },
        { { 0, 350, 0 }, false },
    };
    for (const auto& c : cases) {
        bool inside = true;
        for (int k = 0; k < 5; ++k)
            inside = inside && PlaneSide(k, c.point) > 0.0f;
        EXPECT_EQ(inside, c.inside) << c.point.x << " " << c.point.y << " " << c.point.z;
    }
    // n . q beside w = -(n . q), for the emitters' box test.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(Field<float>(0, 324 + 48 * size_t(k) + 32), -Field<float>(0, 324 + 48 * size_t(k) + 28));

    // One slice: both outer faces of each family, 16 vertices, 8 triangles; the top is a point.
    EXPECT_EQ(Field<uint32_t>(0, 292), 16u);
    EXPECT_EQ(Field<uint32_t>(0, 296), 8u);
    const float boxMin[3] = { Field<float>(0, 656), Field<float>(0, 660), Field<float>(0, 664) };
    const float boxMax[3] = { Field<float>(0, 668), Field<float>(0, 672), Field<float>(0, 676) };
    EXPECT_FLOAT_EQ(boxMin[0], -50.0f);
    EXPECT_FLOAT_EQ(boxMin[1], 100.0f);
    EXPECT_FLOAT_EQ(boxMin[2], -50.0f);
    EXPECT_FLOAT_EQ(boxMax[0], 50.0f);
    EXPECT_FLOAT_EQ(boxMax[1], 300.0f);
    EXPECT_FLOAT_EQ(boxMax[2], 50.0f);
}

TEST_F(ProjectorsTest, ShaftVerticesAndBlendByMode)
{
    // Seen from the camera at the origin: the projector 600 ahead.
    ProjectorBytes p = DownLight(1, 1);
    p.F(12, 600.0f);
    const uint32_t blends[][2] = { { BLEND_SRCALPHA, BLEND_INVSRCALPHA }, { BLEND_ONE, BLEND_ONE },
        { BLEND_ZERO, BLEND_SRCCOLOR }, { BLEND_DESTCOLOR, BLEND_SRCCOLOR }, { BLEND_ZERO, BLEND_INVSRCCOLOR },
        { BLEND_INVDESTCOLOR, BLEND_ZERO } };
    std::vector<ProjectorBytes> list;
    for (uint8_t mode = 0; mode < 6; ++mode) {
        p.U8(244, mode);
        list.push_back(p);
    }
    Load(list);
    recorder->Clear();
    DrawProjectorShafts();
    const auto draws = recorder->Draws();
    ASSERT_EQ(draws.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(draws[i].renderStates[RS_SRCBLEND], blends[i][0]) << i;
        EXPECT_EQ(draws[i].renderStates[RS_DESTBLEND], blends[i][1]) << i;
        EXPECT_EQ(draws[i].primitiveCount, 8u);
        EXPECT_EQ(draws[i].renderStates[RS_ZWRITEENABLE], 0u);
    }
    // Local positions (absolute heights) with the start colour on top and the end colour below; the second
    // family has x and z exchanged.
    const auto& d = draws[0];
    ASSERT_EQ(d.stride, 16u);
    struct {
        uint32_t vertex;
        float x, y, z;
        uint32_t colour;
    } const expected[] = {
        { 0, 0, 300, 0, 0xFF112233u },
        { 1, -50, 100, -50, 0x00445566u },
        { 3, -50, 100, 50, 0x00445566u },
        { 5, 50, 100, -50, 0x00445566u },
        { 7, 50, 100, 50, 0x00445566u },
        { 9, -50, 100, -50, 0x00445566u },
        { 11, 50, 100, -50, 0x00445566u },
        { 13, -50, 100, 50, 0x00445566u },
        { 14, 0, 300, 0, 0xFF112233u },
    };
    for (const auto& e : expected) {
        EXPECT_FLOAT_EQ(d.VertexFloat(e.vertex, 0), e.x) << e.vertex;
        EXPECT_FLOAT_EQ(d.VertexFloat(e.vertex, 1), e.y) << e.vertex;
        EXPECT_FLOAT_EQ(d.VertexFloat(e.vertex, 2), e.z) << e.vertex;
        EXPECT_EQ(d.VertexU32(e.vertex, 3), e.colour) << e.vertex;
    }
    // The pass restores the depth writes it turned off.
    uint32_t z = 0;
    device->GetRenderState(RS_ZWRITEENABLE, &z);
    EXPECT_EQ(z, 1u);
}

TEST_F(ProjectorsTest, WhichProjectorsAreDrawn)
{
    ProjectorBytes ahead = DownLight(1, 2);
    ahead.F(12, 600.0f);
    ProjectorBytes behind = ahead;
    behind.F(12, -600.0f);
    ProjectorBytes off = ahead;
    off.U8(1, 0);
    ProjectorBytes noTexture = DownLight(1, 2, "textures/missing.bmp");
    noTexture.F(12, 600.0f);
    ProjectorBytes none = ahead;
    none.U8(257, 0);
    ProjectorBytes beam = ahead;
    beam.U8(257, 3);
    Load({ ahead, behind, off, noTexture, none, beam });
    // A texture that does not load switches the projector off and leaves no slot.
    EXPECT_EQ(SceneProjectors[3].record[0] | SceneProjectors[3].record[1], 0);
    EXPECT_EQ(SceneProjectors[3].record[2], 1);
    EXPECT_EQ(Field<int32_t>(3, 200), -1);
    recorder->Clear();
    DrawProjectorShafts();
    ASSERT_EQ(recorder->Draws().size(), 1u);
    EXPECT_EQ(recorder->Draws()[0].primitiveCount, 12u);
    recorder->Clear();
    DrawLightBeams();
    ASSERT_EQ(recorder->Draws().size(), 1u);
    EXPECT_EQ(recorder->Draws()[0].primitiveCount, 4u); // two triangles per slice
    LightBeamsAllowed = 0;
    recorder->Clear();
    DrawLightBeams();
    EXPECT_TRUE(recorder->Draws().empty());
}

TEST_F(ProjectorsTest, SliceCountsAreCappedAt512)
{
    struct {
        uint8_t kind;
        uint32_t slices, kept, triangles;
    } const cases[] = { { 1, 511, 511, 4 * 512 }, { 1, 512, 512, 4 * 513 }, { 1, 513, 512, 4 * 513 },
        { 1, 4000000000u, 512, 4 * 513 }, { 3, 600, 512, 0 } };
    for (const auto& c : cases) {
        ProjectorBytes p = DownLight(c.kind, c.slices);
        p.F(12, 600.0f);
        Load({ p });
        EXPECT_EQ(Field<uint32_t>(0, 296), c.triangles) << c.slices;
        if (c.kind == 3) {
            recorder->Clear();
            DrawLightBeams();
            ASSERT_EQ(recorder->Draws().size(), 1u);
            EXPECT_EQ(recorder->Draws()[0].primitiveCount, 1024u);
        }
        EXPECT_EQ(Field<uint32_t>(0, 276), c.kept) << c.slices;
    }
}

TEST_F(ProjectorsTest, BeamBoxFollowsTheTurnedAxis)
{
    // Pitch -90 turns the downward axis to +z; the beam starts 1 + 10 along it and runs 100 further.
    ProjectorBytes p = DownLight(3, 8);
    p.F(16, -90.0f);
    p.F(260, 10.0f);
    p.F(264, 100.0f);
    p.F(268, 20.0f);
    p.F(272, 40.0f);
    Load({ p });
    const Vector3 axis = ProjectorAxis(0);
    EXPECT_NEAR(axis.x, 0.0f, 1e-6f);
    EXPECT_NEAR(axis.y, 0.0f, 1e-6f);
    EXPECT_NEAR(axis.z, 1.0f, 1e-6f);
    const float expected[6] = { -20, 280, -9, 20, 320, 131 };
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(Field<float>(0, 656 + 4 * size_t(k)), expected[k], 1e-3f) << k;
}

} // namespace
