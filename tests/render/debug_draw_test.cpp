/*
 * Checks the debug drawing helpers by reading the vertices and states of the draws a recording
 * device has logged. There are three paths: the renderer stores lines and triangles until
 * FlushDebugRenderer(), the script functions fill queues that FlushDebugDraw() empties, and rays
 * and physics geometry are drawn at once. The renderer, the queues and DebugMode outlive a single
 * test, so SetUp and TearDown reset them.
 */
#include "core/console_vars.h"
#include "platform/physics/physics.h"
#include "recording_device_fixture.h"
#include "render/debug_draw.h"

using namespace gfx;

class DebugDrawTest : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        renderer = GetDebugRenderer();
        ASSERT_NE(renderer, nullptr);
        renderer->release();
        // The counters are zeroed separately, so a test does not depend on release() dropping what
        // is stored.
        renderer->lineVertexCount = renderer->triangleVertexCount = 0;
        DebugLineQueue.clear();
        DebugTextQueue.clear();
        DebugMode = 0;
    }
    void TearDown() override
    {
        // Has to come before the base class tears down the device, since the renderer may still
        // hold buffers created on it.
        renderer->release();
        DebugMode = 0;
        RecordingDeviceTest::TearDown();
    }
    DebugRenderer* renderer = nullptr;
};

TEST_F(DebugDrawTest, StoreKeepsAtMost49999LinesAFrameAndFlushEmptiesIt)
{
    // One line more than fits: 49,999 lines take 99,998 vertices, and the last call is dropped
    // without disturbing those already stored.
    for (int i = 0; i < 50000; ++i)
        renderer->AddDebugLine(vector3(0, 0, 0), vector3(1, float(i), 0), 0xFF00FF00);
    EXPECT_EQ(renderer->lineVertexCount, 99998u);
    renderer->FlushDebugRenderer();
    ASSERT_EQ(recorder->DrawCount(), 1u);
    const RecordedDraw d = LastDraw();
    EXPECT_EQ(d.type, PT_LINELIST);
    EXPECT_EQ(d.primitiveCount, 49999u);
    EXPECT_EQ(d.fvf, uint32_t(FVF_XYZ | FVF_DIFFUSE));
    EXPECT_EQ(d.renderStates[RS_LIGHTING], 0u);
    EXPECT_EQ(d.renderStates[RS_POINTSIZE], FloatBits(5.0f));
    EXPECT_EQ(d.renderStates[RS_CULLMODE], uint32_t(CULL_NONE));
    EXPECT_EQ(d.stageStates[0][TSS_COLOROP], uint32_t(TOP_SELECTARG1));
    EXPECT_EQ(d.stageStates[0][TSS_COLORARG1], uint32_t(TA_DIFFUSE));
    EXPECT_EQ(d.stageStates[5][TSS_COLOROP], uint32_t(TOP_DISABLE));
    // Vertex 1, fourth 32-bit word: three floats of position come first, then the colour.
    EXPECT_EQ(d.VertexU32(1, 3), 0xFF00FF00u);
    EXPECT_EQ(renderer->lineVertexCount, 0u);
    // The store accepts lines again after a flush, even one that found it full.
    renderer->AddDebugLine(vector3(0, 0, 0), vector3(1, 1, 1), 1);
    EXPECT_EQ(renderer->lineVertexCount, 2u);

    // A flush with nothing stored draws nothing.
    renderer->lineVertexCount = 0;
    recorder->Clear();
    renderer->FlushDebugRenderer();
    EXPECT_EQ(recorder->DrawCount(), 0u);
}

TEST_F(DebugDrawTest, TrianglesAloneAreDrawnAndTheStoreRefusesPastItsLimit)
{
    const float tri[9] = { 0, 0, 0, 1, 0, 0, 0, 1, 0 };
    // Also one too many: 33,334 triangles would need 100,002 vertices. A triangle is refused as a
    // whole, never stored in part.
    for (int i = 0; i < 33334; ++i)
        renderer->AddDebugTriangle(tri, 0xFFFF0000);
    EXPECT_EQ(renderer->triangleVertexCount, 99999u); // 33,333 triangles
    renderer->FlushDebugRenderer();
    // A single draw, as no lines were stored and the empty line list gives no draw of its own.
    ASSERT_EQ(recorder->DrawCount(), 1u);
    EXPECT_EQ(LastDraw().type, PT_TRIANGLELIST);
    EXPECT_EQ(LastDraw().primitiveCount, 33333u);
    EXPECT_EQ(renderer->triangleVertexCount, 0u);
}

TEST_F(DebugDrawTest, CirclesSpheresArcsAndPackedColours)
{
    phys::Mat34 pose;
    pose.t = phys::Vec3(10, 20, 30);
    renderer->AddDebugCircle(8, pose, 0xFFFFFFFF, 2.0f, true);
    ASSERT_EQ(renderer->lineVertexCount, 8u); // half a circle: 4 segments
    // Angle 0 is (r sin 0, r cos 0, 0) = (0, 2, 0) from the centre; segment 1 starts at 45 degrees.
    EXPECT_FLOAT_EQ(renderer->lineVertices[0].y, 22.0f);
    // Each segment stores both of its ends, so index 2 is the start of segment 1: x = 10 + 2 *
    // sin(45 degrees), about 11.41.
    EXPECT_NEAR(renderer->lineVertices[2].x, 10.0f + 2.0f * std::sin(float(M_PI) / 4), 1e-5);
    EXPECT_NEAR(renderer->lineVertices[7].y, 18.0f, 1e-5); // ends at 180 degrees

    renderer->lineVertexCount = 0;
    renderer->AddDebugSphere(vector3(0, 0, 0), 1.0f, 0xFF0000FF);
    // Three circles of 8 segments with 2 vertices each. The circles therefore begin at indices 0,
    // 16 and 32, which the next checks rely on.
    ASSERT_EQ(renderer->lineVertexCount, 48u);
    EXPECT_FLOAT_EQ(renderer->lineVertices[0].y, 1.0f); // XY circle starts on +Y
    EXPECT_FLOAT_EQ(renderer->lineVertices[16].z, 1.0f); // YZ circle starts on +Z
    EXPECT_FLOAT_EQ(renderer->lineVertices[32].x, 1.0f); // XZ circle starts on +X

    renderer->lineVertexCount = 0;
    renderer->AddDebugArc(vector3(0, 0, 0), vector3(10, 0, 0), vector3(0, 10, 0), 4, vector3(1.0f, 0.5f, 2.0f));
    ASSERT_EQ(renderer->lineVertexCount, 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        const DebugVertex& v = renderer->lineVertices[i];
        // Every point has to stay on the radius. Straight interpolation between the two ends would
        // sink to about 7.07 in the middle.
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 10.0f, 1e-4);
    }
    EXPECT_FLOAT_EQ(renderer->lineVertices[0].x, 10.0f);
    // 1.0 -> 255, 0.5 -> 127, 2.0 -> 510 cut to its low 8 bits.
    EXPECT_EQ(renderer->lineVertices[0].color, 0xFFFF7FFEu);
}

TEST_F(DebugDrawTest, DynamicBufferAlignsLocksAndWraps)
{
    DynamicVertexBuffer vb;
    ASSERT_EQ(vb.Create(256, device.get()), GFX_OK);
    EXPECT_EQ(vb.Unlock(), -1); // not locked: nothing changes
    EXPECT_EQ(vb.writeOffset, 0u);
    // Lock() takes the vertex size and the count, and Unlock() gives the index of the first vertex
    // written, which a draw needs as its start vertex.
    ASSERT_NE(vb.Lock(12, 3), nullptr);
    EXPECT_EQ(vb.Lock(12, 1), nullptr); // already locked
    EXPECT_EQ(vb.Unlock(), 0);
    EXPECT_EQ(vb.writeOffset, 36u);
    ASSERT_NE(vb.Lock(16, 2), nullptr);
    EXPECT_EQ(vb.Unlock(), 3); // 36 bytes round up to vertex 3 of 16 bytes
    // Vertex 3 starts at byte 48, and two vertices of 16 bytes end at 80.
    EXPECT_EQ(vb.writeOffset, 80u);
    // 80 + 192 = 272 is past the 256 bytes of the buffer.
    ASSERT_NE(vb.Lock(16, 12), nullptr); // 192 bytes do not fit after 80: back to the start
    EXPECT_EQ(vb.Unlock(), 0);
    EXPECT_EQ(vb.writeOffset, 192u);
    // 17 * 16 = 272 bytes would not fit even from the start, so wrapping cannot help and the lock
    // is refused.
    EXPECT_EQ(vb.Lock(16, 17), nullptr); // more than the whole buffer
    EXPECT_EQ(vb.Lock(16, 0), nullptr);
    vb.Release();
    EXPECT_EQ(vb.vertexBuffer, nullptr);
    EXPECT_EQ(vb.writeOffset, 0u);
}

TEST_F(DebugDrawTest, PhysicsGeometryStreamsInCentimetres)
{
    phys::DebugRenderable r;
    r.points.push_back({ phys::Vec3(1, 2, 3), 0xFF000001 });
    r.lines.push_back({ phys::Vec3(0, 0, 0), phys::Vec3(1, 0, 0), 0xFF000002 });
    r.lines.push_back({ phys::Vec3(0, 1, 0), phys::Vec3(0, 0, 1), 0xFF000003 });
    r.triangles.push_back({ phys::Vec3(0, 0, 0), phys::Vec3(1, 0, 0), phys::Vec3(0, 1, 0), 0xFF000004 });
    renderer->DrawPhysXDebugRenderable(r);
    // SetUp() released the renderer, so this call had to prepare it by itself.
    EXPECT_EQ(renderer->initialised, 1);
    const auto draws = recorder->Draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].type, PT_POINTLIST);
    // Physics works in metres, so z = 3 becomes 300.
    EXPECT_FLOAT_EQ(draws[0].VertexFloat(0, 2), 300.0f);
    EXPECT_EQ(draws[1].type, PT_LINELIST);
    EXPECT_EQ(draws[1].primitiveCount, 2u);
    EXPECT_EQ(draws[1].startVertex, 1u); // after the point
    EXPECT_EQ(draws[1].VertexU32(3, 3), 0xFF000003u);
    EXPECT_EQ(draws[2].type, PT_TRIANGLELIST);
    // All three kinds share one buffer: 1 point vertex and 4 line vertices come before the
    // triangle.
    EXPECT_EQ(draws[2].startVertex, 5u);
    EXPECT_FLOAT_EQ(draws[2].VertexFloat(2, 1), 100.0f);

    // Empty geometry draws nothing.
    recorder->Clear();
    renderer->DrawPhysXDebugRenderable(phys::DebugRenderable {});
    EXPECT_EQ(recorder->DrawCount(), 0u);
}

TEST_F(DebugDrawTest, ScriptQueuesDrawOnlyWhileDebugIsSet)
{
    // At level 2 only drawScriptText2() gets through; drawScriptText() needs level 3.
    DebugMode = 2;
    drawScriptText("dropped", vector3(1, 2, 0), 0xFFFFFFFF, 0);
    drawScriptText2("kept", vector3(1, 2, 0), 0xFFFFFFFF, 0);
    EXPECT_EQ(DebugTextQueue.size(), 1u);
    DebugMode = 3;
    drawScriptText("kept too", vector3(1, 2, 0), 0xFFFFFFFF, 0);
    EXPECT_EQ(DebugTextQueue.size(), 2u);

    drawVector(vector3(1, 1, 1), vector3(0, 1, 0), 5, 0xFF123456);
    drawVector2Point(vector3(0, 0, 0), vector3(2, 2, 2), 0xFF654321);
    FlushDebugDraw();
    auto draws = recorder->Draws();
    // Each queued line gets its own draw, because its colour travels in the texture factor and the
    // vertices hold a position only.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].type, PT_LINELIST);
    EXPECT_EQ(draws[0].fvf, uint32_t(FVF_XYZ));
    EXPECT_EQ(draws[0].renderStates[RS_TEXTUREFACTOR], 0xFF123456u);
    EXPECT_EQ(draws[0].stageStates[0][TSS_COLORARG1], uint32_t(TA_TFACTOR));
    // The end point is start + direction * length: y = 1 + 1 * 5 = 6.
    EXPECT_FLOAT_EQ(draws[0].VertexFloat(1, 1), 6.0f);
    EXPECT_EQ(draws[1].renderStates[RS_TEXTUREFACTOR], 0xFF654321u);
    EXPECT_TRUE(DebugTextQueue.empty());
    EXPECT_TRUE(DebugLineQueue.empty());
    EXPECT_EQ(Stage(0, TSS_COLORARG1), uint32_t(TA_TFACTOR)); // left on the texture factor

    // With "debug" off nothing is drawn, and nothing piles up either.
    DebugMode = 0;
    recorder->Clear();
    // Ten more than the queue may hold; the surplus is dropped, so a long spell without a flush
    // cannot grow it further.
    for (size_t i = 0; i < kMaxQueuedDebugItems + 10; ++i)
        drawVector2Point(vector3(0, 0, 0), vector3(1, 1, 1), 0);
    EXPECT_EQ(DebugLineQueue.size(), kMaxQueuedDebugItems);
    // The flush empties the queue even with debugging off, so old lines do not appear when it is
    // switched on later.
    FlushDebugDraw();
    EXPECT_EQ(recorder->DrawCount(), 0u);
    EXPECT_TRUE(DebugLineQueue.empty());
}

TEST_F(DebugDrawTest, RayDrawsAtOnceAndRestoresTheTextureArgument)
{
    // DebugMode is 0 here, so a ray does not depend on it, unlike the queued lines.
    DrawDebugRay(vector3(0, 0, 0), vector3(1, 0, 0), 10, 0xFF00FF00);
    const RecordedDraw d = LastDraw();
    EXPECT_EQ(d.renderStates[RS_TEXTUREFACTOR], 0xFF00FF00u);
    EXPECT_FLOAT_EQ(d.VertexFloat(1, 0), 10.0f);
    // In contrast to FlushDebugDraw(), the stage goes back to reading the texture, so what is
    // drawn next is not tinted by the ray's colour.
    EXPECT_EQ(Stage(0, TSS_COLORARG1), uint32_t(TA_TEXTURE));
    EXPECT_EQ(State(RS_FILLMODE), uint32_t(FILL_SOLID));
}
