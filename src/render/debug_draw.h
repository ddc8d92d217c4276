// Debug geometry: the per-frame store of lines and triangles (DebugRenderer) with the physics
// engine's own debug geometry, the script line and text queues drawn while "debug" is set, and
// the immediate rays. Main thread (the game tick that adds primitives hands over through the
// ClipThread's events).
#pragma once

#include "core/math_helpers.h"
#include "platform/gfx/device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace phys {
struct DebugRenderable;
struct Mat34;
} // namespace phys

// Streaming vertex buffer: no-overwrite locks one after another, discard when it wraps.
class DynamicVertexBuffer {
public:
    DynamicVertexBuffer() = default;
    ~DynamicVertexBuffer();
    DynamicVertexBuffer(const DynamicVertexBuffer&) = delete;
    DynamicVertexBuffer& operator=(const DynamicVertexBuffer&) = delete;

    // Dynamic write-only XYZ|DIFFUSE buffer of `size` bytes in the default pool; the device's result.
    gfx::Result Create(uint32_t size, gfx::Device* device);
    // Room for `count` vertices of `stride` bytes starting on a whole vertex; null when it does not
    // fit at all, when already locked, or when the lock fails.
    void* Lock(uint32_t stride, uint32_t count);
    // Sets the buffer as stream 0 and answers the first vertex of the lock, or -1 when not locked.
    int32_t Unlock();
    void Release();

    uint32_t capacityBytes = 0;
    uint32_t writeOffset = 0;
    gfx::VertexBuffer* vertexBuffer = nullptr;
    uint32_t firstVertex = 0;
    uint32_t lockedCount = 0;
    uint32_t lockedStride = 0; // 0 = not locked

private:
    gfx::Device* m_device = nullptr;
};

// Position and packed ARGB colour (FVF XYZ | DIFFUSE).
struct DebugVertex {
    float x, y, z;
    uint32_t color;
};
static_assert(sizeof(DebugVertex) == 16, "debug vertices are 16 bytes");

class DebugRenderer {
public:
    static constexpr uint32_t kStoreVertices = 100000;
    static constexpr uint32_t kBufferBytes = 0x2000000;

    // Keeps the adapter and device and creates the streaming buffer.
    void init(gfx::Adapter* direct3D, gfx::Device* device);
    // Releases the streaming buffer (before a device reset and at shut-down).
    void release();

    void AddDebugLine(const vector3& a, const vector3& b, uint32_t colour);
    void AddDebugLineRGB(const vector3& a, const vector3& b, const vector3& rgb);
    void AddDebugTriangle(const float* nineFloats, uint32_t colour);
    void AddDebugCircle(int segments, const phys::Mat34& pose, uint32_t colour, float radius, bool half);
    void AddDebugSphere(const vector3& centre, float radius, uint32_t colour);
    void AddDebugArc(const vector3& centre, const vector3& from, const vector3& to, int segments, const vector3& rgb);
    void DrawPhysXDebugRenderable(const phys::DebugRenderable& renderable);
    void FlushDebugRenderer();

    gfx::Adapter* direct3D = nullptr;
    gfx::Device* device = nullptr;
    uint8_t initialised = 0;
    uint32_t lineVertexCount = 0;
    uint32_t triangleVertexCount = 0;
    DebugVertex lineVertices[kStoreVertices];
    DebugVertex triangleVertices[kStoreVertices];
    DynamicVertexBuffer buffer;

private:
    void SetDrawStates();
};

// The one renderer, made on first use; null when it cannot be allocated.
DebugRenderer* GetDebugRenderer();

// Free-function forms used by engine code (through GetDebugRenderer()).
void AddDebugArc(const vector3& centre, const vector3& from, const vector3& to, int segments, const vector3& rgb);

// Script line and text queues.
struct QueuedDebugLine {
    vector3 from, to;
    uint32_t colour;
};
struct QueuedDebugText {
    int32_t mode; // 0: screen position; otherwise a world position
    vector3 position;
    std::string text;
    uint32_t colour;
};
// Entries kept at most per queue (further ones are dropped until the next flush).
constexpr size_t kMaxQueuedDebugItems = 65536;
extern std::vector<QueuedDebugLine> DebugLineQueue;
extern std::vector<QueuedDebugText> DebugTextQueue;

// Queues the line from `from` to from + direction * length.
void drawVector(const vector3& from, const vector3& direction, float length, uint32_t colour);
// Queues a line from `from` to `to` in the packed ARGB colour; drawn by the next flush while "debug" is set.
void drawVector2Point(const vector3& from, const vector3& to, uint32_t colour);
// Queues a text only while "debug" is 3.
void drawScriptText(const char* text, const vector3& position, uint32_t colour, int32_t mode);
// Queues a text always.
void drawScriptText2(const char* text, const vector3& position, uint32_t colour, int32_t mode);
// Draws and empties both queues while "debug" is set; empties them without drawing otherwise.
void FlushDebugDraw();
// Draws one line at once, in `colour`, from `from` to from + direction * length.
void DrawDebugRay(const vector3& from, const vector3& direction, float length, uint32_t colour);
// While "debug" is set: the main hero's position as a text line at (0, y).
void DrawHeroPosition(float y);
