// The device core: validation and dispatch of the draws.

#include "platform/gfx/device_core.h"
#include "platform/gfx/device_core_private.h"
#include "platform/os/log_sink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx {

using core_detail::AsSurface;
using core_detail::Hex;
using core_detail::Rebind;

// ---- draws --------------------------------------------------------------------------------

Result DeviceCore::ValidateDraw(const DrawCall& call)
{
    // A vertex count of zero stands for both an unknown type and a primitive count of zero, so one
    // test covers the two cases named in the message.
    if (call.vertexCount == 0) {
        OS_LOG_ERROR("%s: unknown primitive type %u or no primitives", call.name, uint32_t(call.type));
        return GFXERR_INVALIDCALL;
    }
    // One source of vertex layout is enough: a declaration, an FVF, an effect's program or a
    // vertex shader.
    if (!m_state.declaration && m_state.fvf == 0 && !m_state.program && !m_state.vertexShader) {
        OS_LOG_ERROR("%s: no vertex format set", call.name);
        return GFXERR_INVALIDCALL;
    }
    // Draws from user memory read nothing from stream 0 or the bound index buffer, so the buffer
    // checks below do not apply. DrawIndexedPrimitiveUP checks its own indices once this has
    // passed.
    if (call.userVertices)
        return GFX_OK;
    const StreamBinding& s0 = m_state.streams[0];
    if (!s0.buffer || s0.stride == 0) {
        OS_LOG_ERROR("%s: no vertex buffer on stream 0", call.name);
        return GFXERR_INVALIDCALL;
    }
    if (call.indexed) {
        if (!m_state.indices) {
            OS_LOG_ERROR("%s: no index buffer", call.name);
            return GFXERR_INVALIDCALL;
        }
        const uint32_t isize = m_state.indices->format() == FMT_INDEX32 ? 4 : 2;
        // For an indexed draw vertexCount is the number of indices read. With startIndex 6, 36
        // indices and 16-bit entries, 42 * 2 = 84 bytes must be there. The sum is taken in 64
        // bits, as a large startIndex would wrap in 32 and slip past the check.
        if ((uint64_t(call.startIndex) + call.vertexCount) * isize > m_state.indices->bytes.size()) {
            OS_LOG_ERROR("%s: indices %u..%u outside the index buffer", call.name, call.startIndex,
                call.startIndex + call.vertexCount);
            return GFXERR_INVALIDCALL;
        }
    } else {
        // End of the last vertex in bytes: offset 16, startVertex 10, 3 vertices and stride 20
        // give 16 + 13 * 20 = 276. A buffer of exactly that size passes.
        const uint64_t end = uint64_t(s0.offset) + (uint64_t(call.startVertex) + call.vertexCount) * s0.stride;
        if (end > s0.buffer->bytes.size()) {
            OS_LOG_ERROR("%s: vertices %u..%u outside the vertex buffer", call.name, call.startVertex,
                call.startVertex + call.vertexCount);
            return GFXERR_INVALIDCALL;
        }
    }
    return GFX_OK;
}

Result DeviceCore::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    DrawCall call { "DrawPrimitive", type, primitiveCount, VertexCountOf(type, primitiveCount) };
    call.startVertex = startVertex;
    if (const Result r = ValidateDraw(call); r != GFX_OK)
        return r;
    // The checks above come first, so a bad call still fails while m_lost is set. A valid one
    // reports success and draws nothing, and the thread check is not reached.
    if (m_lost)
        return GFX_OK;
    if (!CheckRenderThread("DrawPrimitive"))
        return GFXERR_INVALIDCALL;
    return DoDraw(call);
}

Result DeviceCore::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
    uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    DrawCall call { "DrawIndexedPrimitive", type, primitiveCount, VertexCountOf(type, primitiveCount) };
    // This flag makes ValidateDraw test the bound index buffer instead of the vertex range of
    // stream 0.
    call.indexed = true;
    call.baseVertex = baseVertexIndex;
    call.minVertex = minVertexIndex;
    call.numVertices = numVertices;
    call.startIndex = startIndex;
    if (const Result r = ValidateDraw(call); r != GFX_OK)
        return r;
    if (m_lost)
        return GFX_OK;
    if (!CheckRenderThread("DrawIndexedPrimitive"))
        return GFXERR_INVALIDCALL;
    return DoDraw(call);
}

Result DeviceCore::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData, uint32_t stride)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!vertexData || stride == 0)
        return GFXERR_INVALIDCALL;
    DrawCall call { "DrawPrimitiveUP", type, primitiveCount, VertexCountOf(type, primitiveCount) };
    call.userVertices = vertexData;
    call.userStride = stride;
    // The result is kept rather than returned at once, so that stream 0 is unbound below whether
    // the draw passed, failed or was skipped because of m_lost.
    Result r = ValidateDraw(call);
    if (r == GFX_OK && !m_lost)
        r = CheckRenderThread("DrawPrimitiveUP") ? DoDraw(call) : GFXERR_INVALIDCALL;
    // The user-memory draws leave stream 0 unbound.
    Rebind<CoreVertexBuffer>(m_state.streams[0].buffer, nullptr);
    m_state.streams[0].offset = m_state.streams[0].stride = 0;
    return r;
}

Result DeviceCore::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
    uint32_t primitiveCount, const void* indexData, Format indexFormat, const void* vertexData, uint32_t stride)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    // Only the two index formats are let through, which lets the scan below treat everything that
    // is not FMT_INDEX32 as 16-bit.
    if (!vertexData || !indexData || stride == 0 || (indexFormat != FMT_INDEX16 && indexFormat != FMT_INDEX32))
        return GFXERR_INVALIDCALL;
    DrawCall call { "DrawIndexedPrimitiveUP", type, primitiveCount, VertexCountOf(type, primitiveCount) };
    call.indexed = true;
    call.minVertex = minVertexIndex;
    call.numVertices = numVertices;
    call.userVertices = vertexData;
    call.userStride = stride;
    call.userIndices = indexData;
    call.userIndexFormat = indexFormat;
    Result r = ValidateDraw(call);
    // Indices beyond the vertex range given would read outside the caller's memory.
    if (r == GFX_OK) {
        // The upper bound is exclusive: with minVertexIndex 4 and numVertices 10, index 13 passes
        // and 14 is refused. The first index out of range ends the scan.
        for (uint32_t i = 0; i < call.vertexCount; ++i) {
            const uint32_t idx = indexFormat == FMT_INDEX32 ? static_cast<const uint32_t*>(indexData)[i]
                                                            : static_cast<const uint16_t*>(indexData)[i];
            if (idx >= minVertexIndex + numVertices) {
                OS_LOG_ERROR("DrawIndexedPrimitiveUP: index %u outside the %u vertices given", idx,
                    minVertexIndex + numVertices);
                r = GFXERR_INVALIDCALL;
                break;
            }
        }
    }
    if (r == GFX_OK && !m_lost)
        r = CheckRenderThread("DrawIndexedPrimitiveUP") ? DoDraw(call) : GFXERR_INVALIDCALL;
    // From here on the bindings are dropped on success and failure alike. The index buffer goes
    // too, so a later DrawIndexedPrimitive needs both SetStreamSource and SetIndices again.
    Rebind<CoreVertexBuffer>(m_state.streams[0].buffer, nullptr);
    m_state.streams[0].offset = m_state.streams[0].stride = 0;
    Rebind<CoreIndexBuffer>(m_state.indices, nullptr);
    return r;
}

} // namespace gfx
