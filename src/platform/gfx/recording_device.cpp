// The recording back end: the shared CPU resources plus a log of calls and draw snapshots.

#include "platform/gfx/device_core.h"
#include "platform/gfx/recording.h"

#include <algorithm>
#include <cstring>

namespace gfx {

// Counts `vertex` from the start of the snapshot, not of the buffer. With stride 24, float 3 of
// vertex 2 lies at byte 2 * 24 + 12 = 60. A read past the snapshot gives 0.
float RecordedDraw::VertexFloat(uint32_t vertex, uint32_t index) const
{
    float f = 0.0f;
    const size_t at = size_t(vertex) * stride + size_t(index) * 4;
    if (at + 4 <= vertices.size())
        std::memcpy(&f, &vertices[at], 4);
    return f;
}

// Same addressing as VertexFloat, but returns the raw bits, for elements that are not floats.
uint32_t RecordedDraw::VertexU32(uint32_t vertex, uint32_t index) const
{
    uint32_t u = 0;
    const size_t at = size_t(vertex) * stride + size_t(index) * 4;
    if (at + 4 <= vertices.size())
        std::memcpy(&u, &vertices[at], 4);
    return u;
}

namespace {

// Takes state and resources from DeviceCore and records draws instead of rendering them. Note and
// DoDraw take no lock of their own, while the readers below lock m_mutex, so whoever calls the two
// must already hold it.
class RecordingDevice final : public DeviceCore, public Recorder {
public:
    RecordingDevice(CoreAdapter* adapter, const PresentParameters& params)
        : DeviceCore(adapter, params)
    {
        // Called from this body, when the base and both logs are built and virtual calls reach
        // this class.
        CreateImplicitSurfaces();
        ResetStates();
    }

    std::vector<std::string> Lines() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_lines;
    }
    // Hands out a copy made under the lock, so the caller can go through it while the device
    // records on.
    std::vector<RecordedDraw> Draws() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_draws;
    }
    size_t DrawCount() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_draws.size();
    }
    void Clear() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_lines.clear();
        m_draws.clear();
    }

protected:
    void Note(const std::string& line) override
    {
        // Bounded so that a long run under test cannot grow without end.
        if (m_lines.size() < kMaxLines)
            m_lines.push_back(line);
    }
    bool Noting() const override { return true; }

    // Copies the current state by value, so later state changes do not alter draws already
    // recorded.
    Result DoDraw(const DrawCall& call) override
    {
        RecordedDraw d;
        d.call = call.name;
        d.type = call.type;
        d.primitiveCount = call.primitiveCount;
        d.vertexCount = call.vertexCount;
        d.fvf = m_state.fvf;
        d.declaration = m_state.declaration;
        std::memcpy(d.renderStates, m_state.renderStates, sizeof d.renderStates);
        std::memcpy(d.stageStates, m_state.stageStates, sizeof d.stageStates);
        std::memcpy(d.samplerStates, m_state.samplerStates, sizeof d.samplerStates);
        for (uint32_t i = 0; i < kMaxTextureStages; ++i)
            d.textures[i] = m_state.textures[i];
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
            d.renderTargets[i] = m_state.renderTargets[i];
        d.depthStencil = m_state.depthStencil;
        d.vertexShader = m_state.vertexShader;
        d.pixelShader = m_state.pixelShader;
        d.program = m_state.program;
        // Only the first world matrix is kept.
        std::memcpy(d.world, m_state.world[0], sizeof d.world);
        std::memcpy(d.projection, m_state.projection, sizeof d.projection);
        d.viewport = m_state.viewport;

        const uint8_t* base = nullptr;
        size_t available = 0;
        if (call.userVertices) {
            base = static_cast<const uint8_t*>(call.userVertices);
            d.stride = call.userStride;
            // The length of caller memory is unknown; SIZE_MAX marks that and turns off the range
            // check further down.
            available = SIZE_MAX;
        } else {
            const StreamBinding& s0 = m_state.streams[0];
            // Needs a buffer bound to stream 0. The offset is clamped to the buffer size, so an
            // offset past the end leaves 0 bytes available.
            d.stride = s0.stride;
            base = s0.buffer->bytes.data() + std::min<size_t>(s0.offset, s0.buffer->bytes.size());
            available = s0.buffer->bytes.size() - std::min<size_t>(s0.offset, s0.buffer->bytes.size());
        }
        uint32_t first = 0, count = call.vertexCount;
        if (call.indexed) {
            const void* idata = nullptr;
            bool wide = false;
            if (call.userIndices) {
                idata = call.userIndices;
                wide = call.userIndexFormat == FMT_INDEX32;
            } else {
                wide = m_state.indices->format() == FMT_INDEX32;
                // startIndex counts indices, not bytes: 6 is byte 12 with 16-bit indices and byte
                // 24 with 32-bit ones.
                idata = m_state.indices->bytes.data() + size_t(call.startIndex) * (wide ? 4 : 2);
            }
            // For indexed draws vertexCount is the number of indices, while numVertices is the
            // size of the vertex range. Indices are stored as read, without the base vertex.
            for (uint32_t i = 0; i < call.vertexCount; ++i)
                d.indices.push_back(
                    wide ? static_cast<const uint32_t*>(idata)[i] : static_cast<const uint16_t*>(idata)[i]);
            // Added in signed 64 bits so that a negative base works: base -4 with minVertex 10
            // starts at vertex 6.
            first = uint32_t(int64_t(call.baseVertex) + call.minVertex);
            count = call.numVertices;
        } else if (!call.userVertices) {
            first = call.startVertex;
        }
        d.startVertex = first;
        const size_t from = size_t(first) * d.stride;
        const size_t bytes = size_t(count) * d.stride;
        // A range beyond the buffer leaves the snapshot empty, yet the draw is still recorded.
        if (available == SIZE_MAX || from + bytes <= available)
            d.vertices.assign(base + from, base + from + bytes);
        // Each log has its own cap, so a draw dropped here can still leave its text line.
        if (m_draws.size() < kMaxDraws)
            m_draws.push_back(std::move(d));
        Note(std::string(call.name) + " " + std::to_string(call.type) + " " + std::to_string(call.primitiveCount));
        return GFX_OK;
    }

private:
    static constexpr size_t kMaxLines = 200000;
    static constexpr size_t kMaxDraws = 20000;
    std::vector<std::string> m_lines;
    std::vector<RecordedDraw> m_draws;
};

} // namespace

DeviceCore* CreateRecordingDevice(CoreAdapter* adapter, const PresentParameters& params)
{
    return new RecordingDevice(adapter, params);
}

Recorder* GetRecorder(Device* device)
{
    // Casts across to the Recorder base, giving null for a null device or one without it. No
    // reference is added, so the result is usable only while the device lives.
    return dynamic_cast<Recorder*>(device);
}

} // namespace gfx
