/*
 * Checks what the drawing queues hand on, at three levels. Beam quads are compared as bare corner
 * positions. Mesh records are pushed into drawableObjects while QueuedMeshDraw points at Watch,
 * which copies the mesh's state into seen at the moment of the draw. Frames run through
 * game.DrawFrame on a recording device, whose calls, states and vertex bytes are read back
 * afterwards. The queues, mesh table, effect set and device pointers are globals, so the fixtures
 * install their own objects in SetUp and take them out again in TearDown.
 */
#include "core/GameMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/draw_queues.h"
#include "core/frame_timing.h"
#include "effects/render_passes.h"
#include "persons/console_vars.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"
#include "platform/gfx/recording.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/mesh.h"
#include "world/culling.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- beam geometry ---------------------------------------------------------------------------

struct BeamCase {
    const char* name;
    LaserAimBeam beam;
    gfx::Vector3 camera;
    // The offset w has the full length of beam.width, not half of it: width 2 puts the corners at
    // z = 2 and z = -2, so the quad is 4 across.
    float corners[4][3]; // S - w, S + w, E - w, E + w
};

// The direction is stored as given, so the cases pass unit vectors and length 10 means an end ten
// units away. The colour is fixed because the corner test expects that same value on all four
// vertices.
LaserAimBeam Beam(float sx, float sy, float sz, float dx, float dy, float dz, float length, float width)
{
    LaserAimBeam b;
    b.start[0] = sx, b.start[1] = sy, b.start[2] = sz;
    b.direction[0] = dx, b.direction[1] = dy, b.direction[2] = dz;
    b.length = length;
    b.width = width;
    b.color = 0x80FF2010;
    return b;
}

TEST(LaserBeamQuad, CornersAreTheEndsMovedAcrossTheView)
{
    // In the second case the camera projects to z = 13 on a beam that ends at z = 10, so the
    // nearest point is (0, 0, 10) and the view (-4, 0, -3) / 5. The view is turned a quarter about
    // the axis, not crossed with it, so its part along the beam survives: w = (0, -0.8, -0.6), and
    // the end corners lie at z = 10.6 and 9.4 instead of both at 10.
    const BeamCase cases[] = {
        // Camera above the middle: the view to the beam is -y, turned about +x it becomes -z.
        { "seen from the side", Beam(0, 0, 0, 1, 0, 0, 10, 2), gfx::Vector3(5, 10, 0),
            { { 0, 0, 2 }, { 0, 0, -2 }, { 10, 0, 2 }, { 10, 0, -2 } } },
        // Camera beyond the end: the nearest point is the end, view (-0.8, 0, -0.6) turned about +z.
        { "nearest point clamped to the end", Beam(0, 0, 0, 0, 0, 1, 10, 1), gfx::Vector3(4, 0, 13),
            { { 0, 0.8f, 0.6f }, { 0, -0.8f, -0.6f }, { 0, 0.8f, 10.6f }, { 0, -0.8f, 9.4f } } },
        // Camera on the beam: no view direction, the quad collapses onto the segment.
        { "camera on the beam", Beam(0, 0, 0, 0, 1, 0, 10, 3), gfx::Vector3(0, 4, 0),
            { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 10, 0 }, { 0, 10, 0 } } },
        // A beam of no length has no axis: a point, never NaN.
        { "zero length", Beam(1, 2, 3, 1, 0, 0, 0, 5), gfx::Vector3(1, 2, 10),
            { { 1, 2, 3 }, { 1, 2, 3 }, { 1, 2, 3 }, { 1, 2, 3 } } },
    };
    for (const BeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        LaserBeamVertex v[4];
        BuildLaserBeamQuad(c.beam, c.camera, v);
        for (int i = 0; i < 4; ++i) {
            // Normalising and turning the view round a little, so positions get a tolerance; the
            // colour is copied and must match to the bit.
            EXPECT_NEAR(v[i].x, c.corners[i][0], 1e-5f) << "corner " << i;
            EXPECT_NEAR(v[i].y, c.corners[i][1], 1e-5f) << "corner " << i;
            EXPECT_NEAR(v[i].z, c.corners[i][2], 1e-5f) << "corner " << i;
            EXPECT_EQ(v[i].color, 0x80FF2010u);
        }
    }
}

// ---- record draws --------------------------------------------------------------------------

// What a mesh held when the queues handed it to the mesh draw.
struct SeenDraw {
    Mesh* mesh;
    uint32_t color;
    uint8_t drawEnabled;
    uint8_t overlayOn;
    uint32_t overlayColor;
    float overlaySize;
    const gfx::Matrix* lightMatrix;
    // The x translation of the world matrix. Tests give it a different value per record to tell
    // which record a draw came from.
    float worldX;
};
// Grows in draw order across several passes of one test, so a test either clears it between passes
// or counts the running total.
std::vector<SeenDraw> seen;

// Takes the place of the mesh draw. The values are copied at once because the passes put the
// mesh's own colour and draw flag back after the call; looking at the mesh later would show the
// restored state.
void Watch(Mesh* m)
{
    seen.push_back({ m, m->colorOverride, m->drawEnabled, m->overlayOn, m->overlayColor, m->overlaySize, m->lightMatrix,
        m->world._41 });
}

// Slots of the global Meshes table that the fixture fills. A record names its mesh by such an
// index, not by a pointer.
constexpr int kSlot = 7;
constexpr int kOtherSlot = 8;
// Differs from the colours the passes are expected to set, so a colour that was not swapped, or
// not put back, shows up.
constexpr uint32_t kOwnColor = 0x11223344;

class DrawQueuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        drawableObjects.clear();
        LaserAimBeams.clear();
        seen.clear();
        mesh.colorOverride = kOwnColor;
        other.colorOverride = kOwnColor;
        Meshes[kSlot] = &mesh;
        Meshes[kOtherSlot] = &other;
        // The previous function has to be read before Watch replaces it, or TearDown would have
        // nothing to restore.
        savedDraw = QueuedMeshDraw;
        QueuedMeshDraw = Watch;
    }
    void TearDown() override
    {
        QueuedMeshDraw = savedDraw;
        // The two meshes are members of the fixture and die with it, so the table must not keep
        // pointing at them.
        Meshes[kSlot] = nullptr;
        Meshes[kOtherSlot] = nullptr;
        drawableObjects.clear();
        ShadowPassKind = 0;
        // The effect belongs to a unique_ptr local to a test and is already destroyed by now; the
        // raw pointer and its two technique handles must not reach the next test.
        DeferredEffectSet.effects[0] = nullptr;
        DeferredEffectSet.handles[0][94] = DeferredEffectSet.handles[0][95] = gfx::kNullEffectHandle;
    }

    // Builds a visible record of the given kind. The index is passed on unchecked, so tests can
    // also ask for slots that hold no mesh.
    static DrawableObject Record(int kind, int meshIndex, float x = 0.0f)
    {
        DrawableObject r;
        gfx::Matrix world = gfx::Matrix::Identity();
        world._41 = x;
        r.set(meshIndex, world);
        r.kind = kind;
        return r;
    }

    Mesh mesh;
    Mesh other;
    QueuedMeshDrawFunction savedDraw = nullptr;
};

TEST_F(DrawQueuesTest, RecordsWithoutAMeshAreSkippedByEveryDraw)
{
    // Queues the three unusable indices for kinds 0 to 3, twelve records in total, so that no pass
    // finds its queue empty for want of a matching kind.
    for (int kind = 0; kind < 4; ++kind) {
        drawableObjects.push_back(Record(kind, -1));
        drawableObjects.push_back(Record(kind, kMeshSlots + 3)); // out of range: logged, not drawn
        drawableObjects.push_back(Record(kind, 900)); // a free slot
    }
    const gfx::Matrix light = gfx::Matrix::Identity();
    // The order matters: the translucent pass empties the queue, so it must come last. Run
    // earlier, it would leave the other passes nothing to skip and the test would prove nothing
    // about them.
    game.Draw(0.016f);
    DrawTintedDrawableObjects();
    DrawEffectDrawableObjects(&light);
    DrawAlphaDrawableObjects();
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(drawableObjects.empty());
}

TEST_F(DrawQueuesTest, PlainRecordsDrawInQueueOrderWithTheirStateAndLeaveTheMeshDrawable)
{
    DrawableObject first = Record(0, kSlot, 1.0f);
    first.overlayOn = 1;
    first.overlayColor = 0xFF00FF00;
    first.overlaySize = 1.5f;
    DrawableObject hidden = Record(0, kOtherSlot, 2.0f);
    hidden.hidden = 1;
    // Other kinds stand between and behind the two plain records, so the pass has to pick by kind
    // while keeping the queue order.
    drawableObjects = { first, Record(1, kSlot), hidden, Record(2, kSlot) };

    game.Draw(0.016f);

    ASSERT_EQ(seen.size(), 2u); // kinds 1 and 2 wait for their own passes
    EXPECT_EQ(seen[0].mesh, &mesh);
    EXPECT_EQ(seen[0].worldX, 1.0f);
    EXPECT_EQ(seen[0].drawEnabled, 1);
    EXPECT_EQ(seen[0].overlayOn, 1);
    EXPECT_EQ(seen[0].overlayColor, 0xFF00FF00u);
    EXPECT_EQ(seen[0].overlaySize, 1.5f);
    EXPECT_EQ(seen[1].mesh, &other);
    // A hidden record is not left out: it still reaches the mesh draw, with drawEnabled at 0 for
    // the length of that call.
    EXPECT_EQ(seen[1].drawEnabled, 0);
    EXPECT_EQ(other.drawEnabled, 1); // switched on again after the draw
    // The plain pass takes nothing out of the queue, as the later passes still need their records.
    EXPECT_EQ(drawableObjects.size(), 4u);
}

TEST_F(DrawQueuesTest, TintedAndTranslucentRecordsSwapTheMeshColourForTheirDraw)
{
    // A tinted record repeats its level in all four bytes, so 0x40 gives 0x40404040. A translucent
    // one puts the level in the top byte over white, so 0x80 gives 0x80FFFFFF. Hiding changes the
    // colour of the translucent kind alone, to 0; both kinds switch drawEnabled off.
    struct Case {
        const char* name;
        int kind;
        uint8_t level;
        uint8_t hidden;
        uint32_t color;
        uint8_t drawEnabled;
    } cases[] = {
        { "tinted grey", 1, 0x40, 0, 0x40404040, 1 },
        { "tinted hidden keeps its grey", 1, 0x80, 1, 0x80808080, 0 },
        { "translucent", 2, 0x80, 0, 0x80FFFFFF, 1 },
        { "translucent hidden is fully transparent", 2, 0x80, 1, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        DrawableObject r = Record(c.kind, kSlot);
        // One column of the table serves both kinds, so the level goes into the tint field and the
        // alpha field alike.
        r.tintLevel = c.level;
        r.alpha = c.level;
        r.hidden = c.hidden;
        // The queue is set anew for each case: the tinted pass leaves its record behind and the
        // translucent pass removes it.
        drawableObjects = { r };
        if (c.kind == 1)
            DrawTintedDrawableObjects();
        else
            DrawAlphaDrawableObjects();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].color, c.color);
        EXPECT_EQ(seen[0].drawEnabled, c.drawEnabled);
        // Colour and draw flag belong to a mesh that other records may share, so both must be back
        // to their own values after the pass.
        EXPECT_EQ(mesh.colorOverride, kOwnColor);
        EXPECT_EQ(mesh.drawEnabled, 1);
    }
}

TEST_F(DrawQueuesTest, TintedRecordsStayQueuedUntilTheTranslucentPassEmptiesTheQueue)
{
    // Kind 3 belongs to neither pass under test. It is not drawn here, yet it goes when the queue
    // is emptied.
    drawableObjects = { Record(1, kSlot), Record(2, kOtherSlot), Record(3, kSlot) };
    DrawTintedDrawableObjects();
    DrawTintedDrawableObjects();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(drawableObjects.size(), 3u);

    DrawAlphaDrawableObjects();
    // A running total: one draw from each of the two tinted passes and one from the translucent
    // pass.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back().mesh, &other);
    EXPECT_TRUE(drawableObjects.empty());
}

TEST_F(DrawQueuesTest, LegacyRendererFrameDrawsPlainAndTranslucentRecordsAndEmptiesTheQueue)
{
    // The translucent record is queued first on purpose, so the order checked at the end comes
    // from the passes and not from the queue.
    drawableObjects = { Record(2, kOtherSlot), Record(0, kSlot), Record(1, kSlot) };
    const uint8_t savedMode = RendererMode;
    game.DrawFrame(0.016f); // released: the queue is not the frame's yet
    EXPECT_TRUE(seen.empty());

    game.initialize(); // empties the queue
    drawableObjects = { Record(2, kOtherSlot), Record(0, kSlot), Record(1, kSlot) };
    RendererMode = 1;
    game.DrawFrame(0.016f); // the shader renderer draws the queue in its own passes
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(drawableObjects.size(), 3u);

    RendererMode = 0;
    game.DrawFrame(0.016f);
    // Mode and game are put back before the checks, since a failing ASSERT leaves the test at once
    // and would skip the clean-up.
    RendererMode = savedMode;
    game.release();
    // Two draws for three records: the tinted one is not drawn by this frame, but is cleared away
    // with the rest.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].mesh, &mesh); // kind 0 with GameMgr::Draw
    EXPECT_EQ(seen[1].mesh, &other); // then the translucent pass
    EXPECT_TRUE(drawableObjects.empty());
}

// Two techniques under the names the test looks up. Their shaders are minimal, as the test
// compares which technique was chosen and not what it paints.
const char* const kShadowEffect = R"(@common
@stage vertex VS
layout(location = 0) in vec3 inPos;
void main() { gl_Position = vec4(inPos, 1.0); }
@technique ShadowMapDrawAti
@pass
@vertex VS
@fragment
out vec4 color;
void main() { color = vec4(1.0); }
@end
@technique ShadowMapDrawAtiOmni
@pass
@vertex VS
@fragment
out vec4 color;
void main() { color = vec4(0.5); }
@end
)";

TEST_F(DrawQueuesTest, EffectRecordsOutsideTheFrustumAreNotDrawnButThePassStillRuns)
{
    std::unique_ptr<gfx::Effect> effect = gfx::Effect::CreateFromSource(nullptr, kShadowEffect, "shadow.psh", {});
    ASSERT_TRUE(effect);
    DeferredEffectSet.effects[0] = effect.get();
    DeferredEffectSet.handles[0][94] = effect->GetTechniqueByName("ShadowMapDrawAti");
    DeferredEffectSet.handles[0][95] = effect->GetTechniqueByName("ShadowMapDrawAtiOmni");

    // Only x above 1000 is inside; the record's box lies at the origin.
    ViewCullFrustum = CullFrustum();
    // A distance this large lets everything near the origin pass, which leaves plane 0, set below,
    // as the one that cuts. The box reaches x = 10 at most, and 10 - 1000 = -990 is negative, so
    // it lies wholly outside.
    for (auto& plane : ViewCullFrustum.planes)
        plane[3] = 1e6f;
    ViewCullFrustum.planes[0][0] = 1.0f;
    ViewCullFrustum.planes[0][3] = -1000.0f;
    DrawableObject r = Record(3, kSlot);
    r.boundsMin[0] = r.boundsMin[1] = r.boundsMin[2] = -10.0f;
    r.boundsMax[0] = r.boundsMax[1] = r.boundsMax[2] = 10.0f;
    drawableObjects = { r };

    const gfx::Matrix light = gfx::Matrix::Identity();
    // Kind 1 must select the technique in handle 94 and kind 2 the one in 95, even though no
    // record is drawn. The pass leaves the record queued, so the second round meets the same one.
    for (uint8_t kind : { uint8_t(1), uint8_t(2) }) {
        ShadowPassKind = kind;
        DrawEffectDrawableObjects(&light);
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(effect->GetCurrentTechnique(), DeferredEffectSet.handles[0][kind == 2 ? 95 : 94]);
        EXPECT_EQ(drawableObjects.size(), 1u);
    }
}

// ---- the game layer of the frame on the recording device ----------------------------------

class DrawFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::Backend::Recording));
        ASSERT_TRUE(adapter);
        gfx::PresentParameters pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 32;
        ASSERT_EQ(adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, device.put()),
            gfx::GFX_OK);
        recorder = gfx::GetRecorder(device.get());
        ASSERT_NE(recorder, nullptr);
        ASSERT_EQ(device->CreateVertexBuffer(
                      65536, gfx::USAGE_WRITEONLY | gfx::USAGE_DYNAMIC, 0, gfx::POOL_DEFAULT, stream.put(), nullptr),
            gfx::GFX_OK);
        ASSERT_EQ(
            device->CreateVertexBuffer(524288, gfx::USAGE_WRITEONLY, 0, gfx::POOL_DEFAULT, corners.put(), nullptr),
            gfx::GFX_OK);
        ASSERT_EQ(device->CreateIndexBuffer(
                      400000, gfx::USAGE_WRITEONLY, gfx::FMT_INDEX32, gfx::POOL_MANAGED, indices.put(), nullptr),
            gfx::GFX_OK);
        uint32_t* idx = nullptr;
        ASSERT_EQ(indices->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), gfx::GFX_OK);
        // Quad q uses vertices 4q to 4q + 3, so quad 1 has the triangles 4, 5, 6 and 5, 6, 7. This
        // fits the corner order of BuildLaserBeamQuad, with the diagonal between corners 1 and 2
        // shared. The two triangles wind opposite ways, so the beams have to be drawn with culling
        // off.
        for (uint32_t q = 0; q < 2778; ++q) {
            const uint32_t tri[6] = { 4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 1, 4 * q + 2, 4 * q + 3 };
            std::memcpy(idx + 6 * q, tri, sizeof tri);
        }
        indices->Unlock();

        // The globals are plain pointers; the Ref members of the fixture keep the objects alive
        // while a test runs.
        D3DDevice = device.get();
        ScratchVertexBuffer = stream.get();
        QuadCornerStream = corners.get();
        QuadIndexBuffer = indices.get();
        // The same position is passed to BuildLaserBeamQuad where the expected vertices are built,
        // so the two must change together.
        CameraPosition[0] = 5, CameraPosition[1] = 10, CameraPosition[2] = 0;
        LaserAimBeams.clear();
        FrameStats = FrameStatsCounters();
        // Comes last, so that creating and filling the buffers does not show up among the calls of
        // the frame.
        recorder->Clear();
    }
    void TearDown() override
    {
        D3DDevice = nullptr;
        ScratchVertexBuffer = nullptr;
        QuadCornerStream = nullptr;
        QuadIndexBuffer = nullptr;
        LaserAimBeams.clear();
        game.release();
    }

    // Members are destroyed in reverse order: the buffers go before the device, and the device
    // before the adapter.
    gfx::Ref<gfx::Adapter> adapter;
    gfx::Ref<gfx::Device> device;
    gfx::Ref<gfx::VertexBuffer> stream;
    gfx::Ref<gfx::VertexBuffer> corners;
    gfx::Ref<gfx::IndexBuffer> indices;
    gfx::Recorder* recorder = nullptr;
};

TEST_F(DrawFrameTest, BeamsAreDrawnBackFirstInOneIndexedDrawAndTheStatesAreRestored)
{
    LaserAimBeam near = Beam(0, 0, 0, 1, 0, 0, 10, 2);
    near.color = 0xFF0000FF;
    LaserAimBeam far = Beam(0, 0, 50, 1, 0, 0, 10, 2);
    far.color = 0xFFFF0000;
    // The order drawn follows the place in the queue: the last beam pushed is written first,
    // whatever its distance from the camera.
    LaserAimBeams = { near, far };

    game.DrawFrame(0.016f);

    EXPECT_TRUE(LaserAimBeams.empty());
    const std::vector<gfx::RecordedDraw> draws = recorder->Draws();
    ASSERT_EQ(draws.size(), 1u);
    const gfx::RecordedDraw& d = draws[0];
    EXPECT_EQ(d.call, "DrawIndexedPrimitive");
    EXPECT_EQ(d.type, gfx::PT_TRIANGLELIST);
    // Two beams of two triangles each. A vertex is three floats and a colour, 16 bytes, so eight
    // vertices make 128 bytes.
    EXPECT_EQ(d.primitiveCount, 4u);
    EXPECT_EQ(d.stride, 16u);
    ASSERT_EQ(d.vertices.size(), 8u * 16u);
    LaserBeamVertex expected[8];
    BuildLaserBeamQuad(far, gfx::Vector3(5, 10, 0), expected); // the back of the queue comes first
    BuildLaserBeamQuad(near, gfx::Vector3(5, 10, 0), expected + 4);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(d.VertexFloat(i, 0), expected[i].x) << "vertex " << i;
        EXPECT_FLOAT_EQ(d.VertexFloat(i, 1), expected[i].y) << "vertex " << i;
        EXPECT_FLOAT_EQ(d.VertexFloat(i, 2), expected[i].z) << "vertex " << i;
        EXPECT_EQ(d.VertexU32(i, 3), expected[i].color) << "vertex " << i;
    }

    EXPECT_EQ(d.renderStates[gfx::RS_ZWRITEENABLE], 0u);
    EXPECT_EQ(d.renderStates[gfx::RS_CULLMODE], uint32_t(gfx::CULL_NONE));
    EXPECT_EQ(d.renderStates[gfx::RS_LIGHTING], 0u);
    EXPECT_EQ(d.renderStates[gfx::RS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(d.renderStates[gfx::RS_SRCBLEND], uint32_t(gfx::BLEND_ONE));
    EXPECT_EQ(d.renderStates[gfx::RS_DESTBLEND], uint32_t(gfx::BLEND_ONE));
    EXPECT_EQ(d.stageStates[1][gfx::TSS_TEXCOORDINDEX], uint32_t(gfx::TCI_CAMERASPACEPOSITION));
    EXPECT_EQ(d.stageStates[1][gfx::TSS_TEXTURETRANSFORMFLAGS], uint32_t(gfx::TTFF_COUNT2));
    EXPECT_EQ(d.stageStates[1][gfx::TSS_COLORARG2], uint32_t(gfx::TA_CURRENT));
    EXPECT_EQ(d.stageStates[2][gfx::TSS_COLOROP], uint32_t(gfx::TOP_DISABLE));
    EXPECT_TRUE(gfx::MatrixIsIdentity(reinterpret_cast<const gfx::Matrix*>(d.world)));

    // The states below had other values inside the draw. Reading them after the frame shows they
    // were put back, so that later drawing does not inherit additive blending or generated texture
    // coordinates.
    uint32_t v = 0;
    device->GetRenderState(gfx::RS_ZWRITEENABLE, &v);
    EXPECT_EQ(v, 1u);
    device->GetRenderState(gfx::RS_CULLMODE, &v);
    EXPECT_EQ(v, uint32_t(gfx::CULL_CW));
    device->GetRenderState(gfx::RS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, 0u);
    device->GetTextureStageState(1, gfx::TSS_TEXCOORDINDEX, &v);
    EXPECT_EQ(v, 1u);
    device->GetTextureStageState(1, gfx::TSS_TEXTURETRANSFORMFLAGS, &v);
    EXPECT_EQ(v, uint32_t(gfx::TTFF_DISABLE));

    EXPECT_EQ(FrameStats.meshVertices, 8);
    EXPECT_EQ(FrameStats.meshPolygons, 4);
}

TEST_F(DrawFrameTest, AnEmptyBeamQueueDrawsNothingAndTouchesNoState)
{
    game.DrawFrame(0.016f); // the game is released: nothing of its own either
    EXPECT_TRUE(recorder->Lines().empty());

    game.initialize();
    const uint8_t savedMode = RendererMode;
    RendererMode = 1;
    // Cleared after initialize, so that the list holds the calls of the frame alone.
    recorder->Clear();
    game.DrawFrame(0.016f);
    RendererMode = savedMode;
    const std::vector<std::string> expected
        = { "SetRenderState " + std::to_string(gfx::RS_ZFUNC) + " " + std::to_string(gfx::CMP_LESSEQUAL),
              "SetRenderState " + std::to_string(gfx::RS_ZWRITEENABLE) + " 1" };
    // The whole list is compared, so one extra state call on behalf of the empty beam queue would
    // fail the test.
    EXPECT_EQ(recorder->Lines(), expected);
    EXPECT_EQ(recorder->DrawCount(), 0u);
}

TEST_F(DrawFrameTest, BeamsBeyondTheStreamAreDroppedNotWrittenPastIt)
{
    // A 16-byte vertex stream of 65,536 bytes holds 1,024 beam quads.
    LaserAimBeams.assign(1030, Beam(0, 0, 0, 1, 0, 0, 10, 2));
    game.DrawFrame(0.016f);
    // The six beams that found no room are gone as well; they are not carried over to the next
    // frame.
    EXPECT_TRUE(LaserAimBeams.empty());
    const std::vector<gfx::RecordedDraw> draws = recorder->Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveCount, 2u * 1024u);
}

} // namespace
