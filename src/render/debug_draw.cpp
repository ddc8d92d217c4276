/*
 * Draws debug shapes and text along separate paths. DebugRenderer collects coloured lines and
 * triangles in fixed arrays until FlushDebugRenderer draws and empties them, and it draws a
 * physics renderable at once through its dynamic vertex buffer. The free drawVector and
 * drawScriptText functions fill DebugLineQueue and DebugTextQueue instead, which FlushDebugDraw
 * draws, or just empties while DebugMode is 0 or there is no device. Arrays and queues are bounded
 * and drop further items silently when full, so both flushes have to run regularly. DrawDebugRay
 * and DrawHeroPosition bypass the stores and draw immediately.
 */
#include "render/debug_draw.h"

#include "core/app_window.h"
#include "core/console_vars.h"
#include "persons/persons.h"
#include "platform/physics/physics.h"
#include "render/debug_lines.h"
#include "render/game_font.h"

#include <cmath>
#include <cstdio>
#include <new>

using namespace gfx;

namespace {

// Messages meant for a debugger's output window only.
void DebuggerOutput(const char* text)
{
    std::fputs(text, stderr);
}

// Used as the world transform, because stored points are already in world space.
const float kIdentity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

uint32_t PackRgb(const vector3& rgb)
{
    auto channel = [](float c) { return uint32_t(int32_t(c * 255.0f)) & 0xFF; };
    return 0xFF000000u | channel(rgb.x) << 16 | channel(rgb.y) << 8 | channel(rgb.z);
}

// The states of the queued lines and the immediate rays.
void SetLineStates(Device* d)
{
    d->SetTransform(TS_WORLD, kIdentity);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    // The vertices carry a position and no colour, so stage 0 takes its colour from the texture
    // factor that DrawLine sets.
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_FILLMODE, FILL_SOLID);
    d->SetFVF(FVF_XYZ);
}

// The colour is a device state, not vertex data, so each line needs a draw call of its own. The
// last argument, 12, is the size of one vertex: three floats.
void DrawLine(Device* d, const vector3& a, const vector3& b, uint32_t colour)
{
    const float points[6] = { a.x, a.y, a.z, b.x, b.y, b.z };
    d->SetRenderState(RS_TEXTUREFACTOR, colour);
    d->DrawPrimitiveUP(PT_LINELIST, 1, points, 12);
}

} // namespace

// ---- DynamicVertexBuffer ----------------------------------------------------------------

DynamicVertexBuffer::~DynamicVertexBuffer()
{
    if (vertexBuffer)
        vertexBuffer->Release();
}

// Replaces an earlier buffer, so it can be called again. A null device gives GFXERR_INVALIDCALL.
Result DynamicVertexBuffer::Create(uint32_t size, Device* device)
{
    m_device = device;
    if (vertexBuffer) {
        vertexBuffer->Release();
        vertexBuffer = nullptr;
    }
    // The dynamic usage is what permits the no-overwrite and discard locks in Lock.
    const Result r = device ? device->CreateVertexBuffer(size, USAGE_DYNAMIC | USAGE_WRITEONLY, FVF_XYZ | FVF_DIFFUSE,
                         POOL_DEFAULT, &vertexBuffer, nullptr)
                            : GFXERR_INVALIDCALL;
    if (Succeeded(r) && vertexBuffer) {
        capacityBytes = size;
        writeOffset = 0;
    } else {
        // Zero capacity makes Lock refuse every request after a failed creation.
        capacityBytes = 0;
    }
    return r;
}

// Hands out the buffer piece by piece: each lock appends behind the last one, and the buffer
// restarts at 0 when the rest is too small. Null means nothing was locked, and the caller must
// then skip both Unlock and the draw.
void* DynamicVertexBuffer::Lock(uint32_t stride, uint32_t count)
{
    // Multiplied in 64 bits, so a huge count cannot wrap round to a small size and pass the
    // capacity test. The zero test also rules out a stride of 0 before the division below.
    const uint64_t bytes = uint64_t(stride) * count;
    if (bytes == 0 || bytes > capacityBytes || !vertexBuffer)
        return nullptr;
    if (lockedStride != 0) {
        DebuggerOutput("Attempt to lock dynamic vertex buffer ignored, buffer was already locked.\n");
        return nullptr;
    }
    // Rounds up to a whole vertex, because a draw call counts its start in vertices, not bytes.
    // With offset 40 and stride 16, (40 + 15) / 16 gives vertex 3, and the offset becomes 48.
    firstVertex = (writeOffset + stride - 1) / stride;
    writeOffset = firstVertex * stride;
    void* data = nullptr;
    Result r;
    if (uint64_t(writeOffset) + bytes <= capacityBytes) {
        // No-overwrite promises the driver that vertices already handed out stay untouched, so it
        // need not wait for draws that still read them.
        r = vertexBuffer->Lock(writeOffset, uint32_t(bytes), &data, LOCK_NOOVERWRITE);
    } else {
        // With capacity 1000, offset 960 and 96 bytes wanted, 1056 does not fit, so writing
        // restarts at 0. Discard gives fresh memory, and earlier draws keep reading the old.
        firstVertex = 0;
        writeOffset = 0;
        r = vertexBuffer->Lock(0, uint32_t(bytes), &data, LOCK_DISCARD);
    }
    if (Failed(r) || !data)
        return nullptr;
    // A non-zero stride marks the buffer as locked. It is set after the lock succeeded, so a
    // failed lock leaves the buffer free for the next try.
    lockedStride = stride;
    lockedCount = count;
    return data;
}

// Returns the index of the first vertex written, ready for DrawPrimitive, or -1 when nothing was
// locked.
int32_t DynamicVertexBuffer::Unlock()
{
    if (lockedStride == 0) {
        DebuggerOutput("DynamicVertexBuffer::Unlock() - Vertex buffer has not been locked.");
        return -1;
    }
    vertexBuffer->Unlock();
    // Binds the buffer with the stride of this lock, so callers need not set the stream
    // themselves.
    if (m_device)
        m_device->SetStreamSource(0, vertexBuffer, 0, lockedStride);
    // Moves behind the vertices just written: three of 16 bytes from offset 48 lead to 96, where
    // the next Lock begins looking.
    writeOffset += lockedStride * lockedCount;
    lockedStride = 0;
    lockedCount = 0;
    return int32_t(firstVertex);
}

// Lock also tests the pointer, so it returns null from here until Create runs again.
void DynamicVertexBuffer::Release()
{
    writeOffset = 0;
    if (vertexBuffer) {
        vertexBuffer->Release();
        vertexBuffer = nullptr;
    }
}

// ---- DebugRenderer ----------------------------------------------------------------------

DebugRenderer* GetDebugRenderer()
{
    // Created on the first call and not destroyed at exit. It is null when the allocation failed,
    // which the free functions below check.
    static DebugRenderer* instance = new (std::nothrow) DebugRenderer();
    return instance;
}

void DebugRenderer::init(Adapter* d3d, Device* dev)
{
    direct3D = d3d;
    device = dev;
    // DrawPhysXDebugRenderable writes through this buffer; FlushDebugRenderer draws straight from
    // the arrays.
    buffer.Create(kBufferBytes, dev);
    initialised = 1;
}

// Clearing the flag makes the next draw call init again with the Direct3D and D3DDevice of that
// moment. Stored lines and triangles are kept.
void DebugRenderer::release()
{
    buffer.Release();
    initialised = 0;
}

void DebugRenderer::AddDebugLine(const vector3& a, const vector3& b, uint32_t colour)
{
    // A line goes in with both ends or not at all, so the count stays even and the flush can halve
    // it.
    if (lineVertexCount >= kStoreVertices - 2)
        return;
    lineVertices[lineVertexCount++] = { a.x, a.y, a.z, colour };
    lineVertices[lineVertexCount++] = { b.x, b.y, b.z, colour };
}

void DebugRenderer::AddDebugLineRGB(const vector3& a, const vector3& b, const vector3& rgb)
{
    AddDebugLine(a, b, PackRgb(rgb));
}

// Takes nine floats, x, y and z of three corners in turn. A null pointer or a full store drops the
// whole triangle, so the count stays a multiple of three.
void DebugRenderer::AddDebugTriangle(const float* p, uint32_t colour)
{
    if (!p || triangleVertexCount >= kStoreVertices - 3)
        return;
    for (int i = 0; i < 3; ++i)
        triangleVertices[triangleVertexCount++] = { p[i * 3], p[i * 3 + 1], p[i * 3 + 2], colour };
}

// Lies in the local XY plane of the pose and starts on local y, where the sine is 0 and the cosine
// 1. A half circle draws segments / 2 edges: 4 of 8, or 3 of 7.
void DebugRenderer::AddDebugCircle(int segments, const phys::Mat34& pose, uint32_t colour, float radius, bool half)
{
    if (segments <= 0)
        return;
    const float step = 2.0f * float(M_PI) / float(segments);
    const int drawn = half ? segments / 2 : segments;
    auto point = [&](int e) {
        // The remainder closes the circle exactly: with 8 segments, point 8 is computed as point 0
        // and not from a rounded full turn.
        const float theta = float(e % segments) * step;
        const phys::Vec3 p = pose.transform(phys::Vec3(radius * std::sin(theta), radius * std::cos(theta), 0.0f));
        return vector3(p.x, p.y, p.z);
    };
    for (int e = 0; e < drawn; ++e)
        AddDebugLine(point(e), point(e + 1), colour);
}

void DebugRenderer::AddDebugSphere(const vector3& c, float radius, uint32_t colour)
{
    phys::Mat34 pose;
    // The centre is shared by the three circles; only the matrix changes. Its column 0 says where
    // local x goes and column 1 where local y goes. Column 2 can stay zero in the later two,
    // because circle points have a local z of 0.
    pose.t = phys::Vec3(c.x, c.y, c.z);
    // XY: local x -> X, local y -> Y.
    pose.M = phys::Mat33::identity();
    AddDebugCircle(8, pose, colour, radius, false);
    // YZ: local x -> Y, local y -> Z.
    pose.M.m[0][0] = 0, pose.M.m[0][1] = 0, pose.M.m[0][2] = 0;
    pose.M.m[1][0] = 1, pose.M.m[1][1] = 0, pose.M.m[1][2] = 0;
    pose.M.m[2][0] = 0, pose.M.m[2][1] = 1, pose.M.m[2][2] = 0;
    AddDebugCircle(8, pose, colour, radius, false);
    // XZ: local x -> Z, local y -> X.
    pose.M.m[0][0] = 0, pose.M.m[0][1] = 1, pose.M.m[0][2] = 0;
    pose.M.m[1][0] = 0, pose.M.m[1][1] = 0, pose.M.m[1][2] = 0;
    pose.M.m[2][0] = 1, pose.M.m[2][1] = 0, pose.M.m[2][2] = 0;
    AddDebugCircle(8, pose, colour, radius, false);
}

// Walks the straight chord between the ends and pushes each point out to the radius of the first
// one. From (2, 0, 0) to (0, 2, 0) round the origin, the middle (1, 1, 0) becomes about (1.41,
// 1.41, 0). So "to" gives the direction of the end but not its distance, and the steps are not
// equal angles.
void DebugRenderer::AddDebugArc(
    const vector3& centre, const vector3& from, const vector3& to, int segments, const vector3& rgb)
{
    if (segments <= 0)
        return;
    const vector3 r0(from.x - centre.x, from.y - centre.y, from.z - centre.z);
    const float radius = std::sqrt(r0.x * r0.x + r0.y * r0.y + r0.z * r0.z);
    vector3 previous = from;
    for (int i = 1; i <= segments; ++i) {
        const float t = float(i) / float(segments);
        vector3 q(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t);
        const vector3 d(q.x - centre.x, q.y - centre.y, q.z - centre.z);
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // When the ends lie opposite each other, the chord can pass through the centre, where
        // there is no direction to scale; the point then stays there instead of dividing by zero.
        if (len != 0.0f)
            q = vector3(centre.x + d.x / len * radius, centre.y + d.y / len * radius, centre.z + d.z / len * radius);
        AddDebugLineRGB(previous, q, rgb);
        previous = q;
    }
}

void DebugRenderer::SetDrawStates()
{
    Device* d = device;
    d->SetTransform(TS_WORLD, kIdentity);
    // Render states are 32-bit integers, so the point size is passed as the bit pattern of the
    // float.
    d->SetRenderState(RS_POINTSIZE, FloatBits(5.0f));
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_FILLMODE, FILL_SOLID);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    // Here each vertex brings its own colour: stage 0 passes the diffuse value through, and the
    // later stages are switched off so that they cannot change it.
    d->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    for (uint32_t stage = 1; stage <= 5; ++stage)
        d->SetTextureStageState(stage, TSS_COLOROP, TOP_DISABLE);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
}

// Draws points, lines and triangles in three separate batches. A batch for which Lock returns null
// is skipped, and the others are still drawn.
void DebugRenderer::DrawPhysXDebugRenderable(const phys::DebugRenderable& r)
{
    if (r.getNbPoints() == 0 && r.getNbLines() == 0 && r.getNbTriangles() == 0)
        return;
    if (!initialised)
        init(Direct3D, D3DDevice);
    if (!device)
        return;
    SetDrawStates();
    device->SetFVF(FVF_XYZ | FVF_DIFFUSE);
    // Takes the write pointer by reference and moves it on by one vertex per call, so the loops
    // need no index. A physics point at 1.5 lands at 150 in the scene.
    auto put = [](DebugVertex*& out, const phys::Vec3& p, uint32_t colour) {
        // Physics works in metres, the scene in centimetres.
        *out++ = { p.x * 100.0f, p.y * 100.0f, p.z * 100.0f, colour };
    };
    if (const uint32_t n = r.getNbPoints()) {
        if (auto* v = static_cast<DebugVertex*>(buffer.Lock(sizeof(DebugVertex), n))) {
            for (const auto& p : r.points)
                put(v, p.p, p.color);
            // The buffer must be unlocked before it is drawn from; this also binds the stream and
            // gives the start vertex.
            const int32_t first = buffer.Unlock();
            device->DrawPrimitive(PT_POINTLIST, uint32_t(first), n);
        }
    }
    if (const uint32_t n = r.getNbLines()) {
        // Space is counted in vertices, two per line, while the draw call below counts lines. The
        // triangles do the same with three.
        if (auto* v = static_cast<DebugVertex*>(buffer.Lock(sizeof(DebugVertex), n * 2))) {
            for (const auto& l : r.lines) {
                put(v, l.p0, l.color);
                put(v, l.p1, l.color);
            }
            const int32_t first = buffer.Unlock();
            device->DrawPrimitive(PT_LINELIST, uint32_t(first), n);
        }
    }
    if (const uint32_t n = r.getNbTriangles()) {
        if (auto* v = static_cast<DebugVertex*>(buffer.Lock(sizeof(DebugVertex), n * 3))) {
            for (const auto& t : r.triangles) {
                put(v, t.p0, t.color);
                put(v, t.p1, t.color);
                put(v, t.p2, t.color);
            }
            const int32_t first = buffer.Unlock();
            device->DrawPrimitive(PT_TRIANGLELIST, uint32_t(first), n);
        }
    }
}

// Draws all stored lines, then all stored triangles, and empties both stores.
void DebugRenderer::FlushDebugRenderer()
{
    if (lineVertexCount == 0 && triangleVertexCount == 0)
        return;
    if (!initialised)
        init(Direct3D, D3DDevice);
    if (device) {
        SetDrawStates();
        device->SetFVF(FVF_XYZ | FVF_DIFFUSE);
        // Drawing from user memory is finished with the arrays when the call returns, so they can
        // be refilled right after the flush.
        if (lineVertexCount >= 2)
            device->DrawPrimitiveUP(PT_LINELIST, lineVertexCount / 2, lineVertices, sizeof(DebugVertex));
        if (triangleVertexCount >= 3)
            device->DrawPrimitiveUP(PT_TRIANGLELIST, triangleVertexCount / 3, triangleVertices, sizeof(DebugVertex));
    }
    // Reset even when there was no device, or the stores would stay full and refuse new items.
    lineVertexCount = 0;
    triangleVertexCount = 0;
}

void AddDebugArc(const vector3& centre, const vector3& from, const vector3& to, int segments, const vector3& rgb)
{
    if (DebugRenderer* r = GetDebugRenderer())
        r->AddDebugArc(centre, from, to, segments, rgb);
}

// Goes into the DebugRenderer store and appears with FlushDebugRenderer, whereas drawVector2Point
// fills the queue of FlushDebugDraw.
void AddDebugLine(const gfx::Vector3& from, const gfx::Vector3& to, uint32_t colour)
{
    if (DebugRenderer* r = GetDebugRenderer())
        r->AddDebugLine(vector3(from), vector3(to), colour);
}

// ---- queues and immediate drawing ---------------------------------------------------------

std::vector<QueuedDebugLine> DebugLineQueue;
// In mode 0 the x and y of the position are screen coordinates; in the other modes the position is
// a point in the scene that the flush projects.
std::vector<QueuedDebugText> DebugTextQueue;

// The direction is not normalised, so its own length counts too: (0, 2, 0) with length 5 gives a
// line of 10 units.
void drawVector(const vector3& from, const vector3& direction, float length, uint32_t colour)
{
    drawVector2Point(from,
        vector3(from.x + direction.x * length, from.y + direction.y * length, from.z + direction.z * length), colour);
}

void drawVector2Point(const vector3& from, const vector3& to, uint32_t colour)
{
    // Engine code keeps queuing while "debug" is 0: the queue is bounded instead of growing for ever.
    if (DebugLineQueue.size() < kMaxQueuedDebugItems)
        DebugLineQueue.push_back({ from, to, colour });
}

// Queues whatever DebugMode is; the flush decides whether it is shown. A null text is stored as an
// empty string.
void drawScriptText2(const char* text, const vector3& position, uint32_t colour, int32_t mode)
{
    if (DebugTextQueue.size() < kMaxQueuedDebugItems)
        DebugTextQueue.push_back({ mode, position, text ? text : "", colour });
}

// Stricter than drawScriptText2: the text is queued in debug mode 3 and dropped in the others.
void drawScriptText(const char* text, const vector3& position, uint32_t colour, int32_t mode)
{
    if (DebugMode == 3)
        drawScriptText2(text, position, colour, mode);
}

void FlushDebugDraw()
{
    Device* d = D3DDevice;
    if (DebugMode == 0 || !d) {
        // Nothing is drawn; the queues are emptied so that stale entries do not pile up.
        DebugTextQueue.clear();
        DebugLineQueue.clear();
        return;
    }
    Viewport vp;
    d->GetViewport(&vp);
    Matrix projection, view, world;
    // Labels are projected with the transforms on the device at this moment, so the flush has to
    // run while those of the scene are still set. They are read before SetLineStates replaces the
    // world matrix.
    d->GetTransform(TS_PROJECTION, &projection._11);
    d->GetTransform(TS_VIEW, &view._11);
    d->GetTransform(TS_WORLD, &world._11);
    for (const QueuedDebugText& t : DebugTextQueue) {
        // Without a font the texts are skipped but still cleared below, and the lines are drawn as
        // usual.
        if (!MainFont)
            break;
        if (t.mode == 0) {
            MainFont->DrawTextA(t.position.x, t.position.y, t.colour, t.text.c_str(), 0);
            continue;
        }
        Vector3 screen;
        Vec3Project(&screen, &t.position, &vp, &projection, &view, &world);
        // With a depth range of 0 to 1, a point behind the camera projects to a depth above 1
        // under a usual perspective matrix. The test drops it, where otherwise its label would
        // appear mirrored on the screen.
        if (screen.z > vp.minZ && screen.z < vp.maxZ && screen.x >= float(vp.x) && screen.x < float(vp.width)
            && screen.y >= float(vp.y) && screen.y < float(vp.height))
            MainFont->DrawTextA(screen.x, screen.y, t.colour, t.text.c_str(), 0);
    }
    DebugTextQueue.clear();

    SetLineStates(d);
    for (const QueuedDebugLine& l : DebugLineQueue)
        DrawLine(d, l.from, l.to, l.colour);
    DebugLineQueue.clear();
}

// Draws at once and does not look at DebugMode, so it must be called while a scene is being drawn.
void DrawDebugRay(const vector3& from, const vector3& direction, float length, uint32_t colour)
{
    Device* d = D3DDevice;
    if (!d)
        return;
    SetLineStates(d);
    DrawLine(d, from,
        vector3(from.x + direction.x * length, from.y + direction.y * length, from.z + direction.z * length), colour);
    d->SetRenderState(RS_FILLMODE, FILL_SOLID);
    // Stage 0 goes back to reading the texture; left on the texture factor, later fixed-function
    // draws would take the ray's colour. Other states stay as SetLineStates set them.
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
}

void DrawHeroPosition(float y)
{
    if (DebugMode == 0 || !MainFont)
        return;
    vector3 pos;
    // Without a position for the hero there is nothing to print.
    if (!GetPersonPosition(MainHeroIndex, &pos))
        return;
    char text[160];
    // Very large coordinates print many digits; snprintf then cuts the text to fit the 160 bytes,
    // terminator included.
    std::snprintf(text, sizeof text, "MainHero pos   x=%f   y=%f   z=%f", pos.x, pos.y, pos.z);
    MainFont->DrawTextA(0.0f, y, 0xFFFFFF00, text, 0);
}
