// The OpenGL back end: vertex input from declarations and streams, and the draws.

#include "platform/gfx/gl_device.h"
#include "platform/os/log_sink.h"

#include <cstring>
#include <utility>

namespace gfx {
namespace gl {
// Turns a draw call into GL calls. DoDraw gathers plain draws from caller memory into one triangle
// list and hands the others to DrawNow, after FlushBatch has drawn what was gathered, so that the
// order of draws holds. DrawNow binds the targets, picks a program, applies textures and states,
// has SetupVertexInput point the attributes at their data, and issues the draw. Vertex and index
// buffers get their GL object on first use and are uploaded when their version has moved on. A
// batch keeps the states it was gathered under, and FlushBatch swaps them in for its draw.
bool GlDevice::SetupVertexInput(
    const VertexLayout& layout, const DrawCall& call, GlProgram* program, GLintptr* userOffset)
{
    uint32_t wanted = 0;
    GLuint userBuffer = 0;
    *userOffset = 0;
    if (call.userVertices) {
        // The indices are not rebased, so an indexed draw needs the copy to start at vertex 0:
        // minVertex 10 with 20 vertices uploads 30.
        uint32_t count = call.indexed ? call.minVertex + call.numVertices : call.vertexCount;
        const GLsizeiptr bytes = GLsizeiptr(count) * call.userStride;
        if (bytes > kRingBytes) {
            OS_LOG_ERROR("%s: %ld bytes of vertices are more than one draw can take", call.name, long(bytes));
            return false;
        }
        glBindBuffer(GL_ARRAY_BUFFER, m_ring);
        // When the rest of the ring is too short, new storage is requested under the same name.
        // Draws already issued keep reading the old contents, and writing restarts at 0.
        if (m_ringPos + bytes > kRingBytes) {
            glBufferData(GL_ARRAY_BUFFER, kRingBytes, nullptr, GL_STREAM_DRAW); // orphan
            m_ringPos = 0;
        }
        glBufferSubData(GL_ARRAY_BUFFER, m_ringPos, bytes, call.userVertices);
        *userOffset = m_ringPos;
        // The next write position is rounded up to 16 bytes: 100 bytes of vertices advance it by
        // 112.
        m_ringPos += (bytes + 15) & ~GLsizeiptr(15);
        userBuffer = m_ring;
    }
    const bool instanced = (m_state.streams[0].frequency & kStreamSourceIndexedData) != 0;
    GLuint lastBuffer = 0;
    // Locations the linker gave this program's own inputs: a fixed-table element that lands on one of
    // them is not read by the program (it would otherwise have kept its location) and must not take it.
    uint32_t programOwned = 0;
    for (int slot = 0; slot < 3; ++slot) {
        const GLint l = program->ProgramAttribute(slot);
        if (l >= 0 && l < 32)
            programOwned |= 1u << l;
    }
    for (const VertexElement& e : layout.elements) {
        int slot = 0;
        int loc = AttributeLocation(e.usage, e.usageIndex, &slot);
        if (loc == kProgramAttribute) {
            loc = program->ProgramAttribute(slot);
            if (loc < 0)
                continue; // the program does not read this input
        } else if (loc >= 0 && loc < 32 && (programOwned & (1u << loc))) {
            continue;
        }
        const AttribFormat af = AttributeFormat(e.type);
        if (loc < 0 || loc >= m_maxAttribs || !af.size) {
            // Drawing without the element would read the wrong data: refuse the draw.
            OS_LOG_ERROR("%s: vertex element of usage %u, index %u, type %u (stream %u, offset %u) cannot be bound",
                call.name, unsigned(e.usage), unsigned(e.usageIndex), unsigned(e.type), unsigned(e.stream),
                unsigned(e.offset));
            return false;
        }
        GLuint buffer;
        GLintptr offset;
        GLsizei stride;
        uint32_t divisor = 0;
        if (call.userVertices) {
            // Caller memory supplies stream 0 alone, so elements of other streams stay out of the
            // wanted mask.
            if (e.stream != 0)
                continue;
            buffer = userBuffer;
            offset = *userOffset + e.offset;
            stride = GLsizei(call.userStride);
        } else {
            const StreamBinding& sb = m_state.streams[e.stream];
            // An element whose stream has no buffer is skipped; a disabled attribute reads GL's
            // current constant value instead of an array.
            if (!sb.buffer)
                continue;
            auto* gb = static_cast<GlBuffer*>(sb.buffer->backend.get());
            // On first use the storage is allocated without data. Setting uploadedVersion to 0
            // makes the upload below cover the whole buffer, not only the dirty range.
            if (!gb) {
                sb.buffer->backend = std::make_unique<GlBuffer>();
                gb = static_cast<GlBuffer*>(sb.buffer->backend.get());
                glGenBuffers(1, &gb->name);
                glBindBuffer(GL_ARRAY_BUFFER, gb->name);
                glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sb.buffer->bytes.size()), nullptr,
                    (sb.buffer->usage() & USAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
                gb->size = uint32_t(sb.buffer->bytes.size());
                gb->uploadedVersion = 0;
                sb.buffer->dirtyBegin = 0;
                sb.buffer->dirtyEnd = gb->size;
            }
            {
                // The lock is held so that bytes, dirty range and version are read together. While
                // the application has the buffer locked the upload waits, and this draw uses what
                // GL already holds.
                std::lock_guard<std::recursive_mutex> dl(sb.buffer->dataMutex());
                if (gb->uploadedVersion != sb.buffer->version() && sb.buffer->openLocks() == 0) {
                    uint32_t b = 0, en = 0;
                    sb.buffer->TakeDirty(&b, &en);
                    if (gb->uploadedVersion == 0) {
                        b = 0;
                        en = gb->size;
                    }
                    glBindBuffer(GL_ARRAY_BUFFER, gb->name);
                    if (en > b)
                        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(b), GLsizeiptr(en - b), sb.buffer->bytes.data() + b);
                    gb->uploadedVersion = sb.buffer->version();
                }
            }
            buffer = gb->name;
            offset = GLintptr(sb.offset) + e.offset;
            stride = GLsizei(sb.stride);
            // Divisor 0 advances an attribute per vertex. For instance data the low 30 bits of the
            // frequency count the instances that share one element.
            if (instanced && e.stream != 0 && (sb.frequency & kStreamSourceInstanceData))
                divisor = sb.frequency & 0x3FFFFFFF;
        }
        // glVertexAttribPointer records the buffer bound at the time, so the bind must come first.
        // The upload above binds this same buffer, so lastBuffer still holds for neighbouring
        // elements.
        if (buffer != lastBuffer) {
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            lastBuffer = buffer;
        }
        if (!(m_enabledAttribs & (1u << loc)))
            glEnableVertexAttribArray(GLuint(loc));
        wanted |= 1u << loc;
        glVertexAttribPointer(
            GLuint(loc), af.size, af.type, af.normalized, stride, reinterpret_cast<const void*>(offset));
        glVertexAttribDivisor(GLuint(loc), divisor);
    }
    // Attributes left on by an earlier draw would still be fetched from their old buffers. With
    // 0b0111 enabled and 0b0101 wanted, location 1 is turned off.
    for (int loc = 0; loc < 32; ++loc)
        if ((m_enabledAttribs & ~wanted) & (1u << loc))
            glDisableVertexAttribArray(GLuint(loc));
    m_enabledAttribs = wanted;
    return true;
}

Result GlDevice::DoDraw(const DrawCall& call)
{
    const bool batchable = call.userVertices && !call.indexed
        && (call.type == PT_TRIANGLEFAN || call.type == PT_TRIANGLELIST) && !m_state.program && !m_state.vertexShader
        && !m_state.pixelShader && !m_state.declaration;
    // The size once expanded to a triangle list: a fan of 2 triangles at stride 20 needs 2 * 3 *
    // 20 = 120 bytes.
    const size_t bytes = size_t(call.primitiveCount) * 3 * call.userStride;
    if (!batchable || GLsizeiptr(bytes) > kRingBytes) {
        FlushBatch();
        return DrawNow(call);
    }
    // One draw has one stride and one set of states and must fit the ring, so a difference in
    // either, or too many bytes, ends the batch.
    if (m_batchPending
        && (call.userStride != m_batchStride || GLsizeiptr(m_batchVertices.size() + bytes) > kRingBytes
            || !BatchStatesMatch()))
        FlushBatch();
    // States are captured at the first draw of a batch. Later draws join only while theirs are
    // equal, so the copy stands for them too.
    if (!m_batchPending) {
        std::memcpy(m_batchStates.renderStates, m_state.renderStates, sizeof m_batchStates.renderStates);
        std::memcpy(m_batchStates.stageStates, m_state.stageStates, sizeof m_batchStates.stageStates);
        std::memcpy(m_batchStates.samplerStates, m_state.samplerStates, sizeof m_batchStates.samplerStates);
    }
    // A fan becomes the triangles (0, i, i + 1), which keep its winding and provoking vertices.
    const auto* v = static_cast<const uint8_t*>(call.userVertices);
    const size_t stride = call.userStride;
    if (call.type == PT_TRIANGLELIST) {
        m_batchVertices.insert(m_batchVertices.end(), v, v + bytes);
    } else {
        // Three triangles of a fan read the corners 0 1 2, 0 2 3 and 0 3 4: five vertices in, nine
        // out.
        for (uint32_t t = 0; t < call.primitiveCount; ++t)
            for (const uint32_t corner : { 0u, t + 1, t + 2 })
                m_batchVertices.insert(m_batchVertices.end(), v + corner * stride, v + (corner + 1) * stride);
    }
    m_batchStride = call.userStride;
    m_batchPending = true;
    // Success here means gathered, not drawn; the GL calls come with FlushBatch.
    return GFX_OK;
}

bool GlDevice::BatchStatesMatch() const
{
    return std::memcmp(m_batchStates.renderStates, m_state.renderStates, sizeof m_batchStates.renderStates) == 0
        && std::memcmp(m_batchStates.stageStates, m_state.stageStates, sizeof m_batchStates.stageStates) == 0
        && std::memcmp(m_batchStates.samplerStates, m_state.samplerStates, sizeof m_batchStates.samplerStates) == 0;
}

// Exchanging instead of copying means that a second call restores both sides, which FlushBatch
// relies on around DrawNow.
void GlDevice::SwapBatchStates()
{
    std::swap(m_batchStates.renderStates, m_state.renderStates);
    std::swap(m_batchStates.stageStates, m_state.stageStates);
    std::swap(m_batchStates.samplerStates, m_state.samplerStates);
}

void GlDevice::FlushBatch()
{
    if (!m_batchPending)
        return;
    m_batchPending = false;
    // A change of stride flushes first, so one stride fits the whole batch: 240 bytes at stride 20
    // are 12 vertices, or 4 triangles.
    const uint32_t vertices = uint32_t(m_batchVertices.size() / m_batchStride);
    DrawCall call { "DrawPrimitiveUP", PT_TRIANGLELIST, vertices / 3, vertices };
    call.userVertices = m_batchVertices.data();
    call.userStride = m_batchStride;
    // Drawn with the states the batch was made with; the device's own come back afterwards.
    SwapBatchStates();
    DrawNow(call);
    SwapBatchStates();
    // Emptied only after the draw, because the call points into this vector.
    m_batchVertices.clear();
}

// The order of steps matters: targets are bound before the draw's own state, and the program is
// chosen before vertex input, which asks it for attribute locations. A failed step returns before
// the draw is issued.
Result GlDevice::DrawNow(const DrawCall& call)
{
    // Deletions come before the binds, since they can reset the cached framebuffer and program.
    DrainDeletes();
    if (!BindTargets())
        return GFXERR_INVALIDCALL;
    VertexLayout layout
        = m_state.declaration ? VertexLayout { m_state.declaration->elements, false } : LayoutFromFvf(m_state.fvf);
    if (m_state.declaration)
        for (const VertexElement& e : layout.elements)
            if (e.usage == DECLUSAGE_POSITIONT)
                layout.pretransformed = true;

    GlProgram* program = nullptr;
    if (m_state.program) {
        program = ProgramFor(m_state.program);
        if (program) {
            // u_pixel is the size of one pixel as a fraction of the viewport, 1/800 and 1/600 for
            // 800 by 600. The lower bound of 1 avoids a division by zero.
            glUniform2f(program->Uniform("u_pixel"), 1.0f / float(std::max(1u, m_state.viewport.width)),
                1.0f / float(std::max(1u, m_state.viewport.height)));
            const GLint clip = program->Uniform("u_clip");
            if (clip >= 0)
                glUniform4fv(clip, GLsizei(kMaxClipPlanes), &m_state.clipPlanes[0][0]);
        }
    } else {
        program = FixedFunctionProgram(layout, m_state.vertexShader != nullptr, m_state.pixelShader != nullptr);
        if (program) {
            // glUniform calls act on the program in use, so it is made current before its uniforms
            // are applied.
            if (m_currentProgram != program->name) {
                glUseProgram(program->name);
                m_currentProgram = program->name;
            }
            ApplyFixedUniforms(program, layout);
            if (m_state.vertexShader || m_state.pixelShader)
                ApplyShaderConstants(program);
            if (m_state.vertexShader) {
                const GLint clip = program->Uniform("u_clip");
                if (clip >= 0)
                    glUniform4fv(clip, GLsizei(kMaxClipPlanes), &m_state.clipPlanes[0][0]);
            }
        }
    }
    if (!program)
        return GFXERR_INVALIDCALL; // the compiler's message is in the log

    // Slots that still have a texture recorded as bound are visited too, so that removing a
    // texture also reaches BindSamplers.
    for (uint32_t s = 0; s < kMaxSamplers + kMaxVertexSamplers; ++s)
        if (m_state.textures[s] || m_boundTextures[s])
            BindSamplers(s, m_state.textures[s]);
    ApplyRasterStates();

    GLintptr userOffset = 0;
    if (!SetupVertexInput(layout, call, program, &userOffset))
        return GFXERR_INVALIDCALL;
    const GLenum mode = PrimitiveMode(call.type);
    // The low 30 bits of stream 0's frequency give the instance count, with 1 as the minimum.
    const GLsizei instances = (m_state.streams[0].frequency & kStreamSourceIndexedData)
        ? GLsizei(std::max(1u, m_state.streams[0].frequency & 0x3FFFFFFF))
        : 1;
    if (!call.indexed) {
        // The place of caller vertices in the ring is already part of the attribute offsets, so
        // they start at 0.
        const GLint first = call.userVertices ? 0 : GLint(call.startVertex);
        glDrawArraysInstanced(mode, first, GLsizei(call.vertexCount), instances);
        return GFX_OK;
    }
    GLenum indexType;
    const void* indexOffset;
    if (call.userIndices) {
        indexType = call.userIndexFormat == FMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        const GLsizeiptr bytes = GLsizeiptr(call.vertexCount) * (indexType == GL_UNSIGNED_INT ? 4 : 2);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ringIndices);
        // The store is replaced as a whole, so the indices begin at offset 0. vertexCount counts
        // indices here: 36 of 16 bits take 72 bytes.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, call.userIndices, GL_STREAM_DRAW);
        indexOffset = nullptr;
    } else {
        CoreIndexBuffer* ib = m_state.indices;
        auto* gb = static_cast<GlBuffer*>(ib->backend.get());
        if (!gb) {
            ib->backend = std::make_unique<GlBuffer>();
            gb = static_cast<GlBuffer*>(ib->backend.get());
            glGenBuffers(1, &gb->name);
            gb->size = uint32_t(ib->bytes.size());
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gb->name);
        {
            std::lock_guard<std::recursive_mutex> dl(ib->dataMutex());
            if (gb->uploadedVersion != ib->version() && ib->openLocks() == 0) {
                uint32_t b = 0, en = 0;
                const bool fresh = ib->discarded;
                ib->TakeDirty(&b, &en);
                if (gb->uploadedVersion == 0)
                    glBufferData(
                        GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(ib->bytes.size()), ib->bytes.data(), GL_STATIC_DRAW);
                else if (fresh) {
                    // New storage (the old stays with the draws that read it), then what was written.
                    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(ib->bytes.size()), nullptr, GL_DYNAMIC_DRAW);
                    if (en > b)
                        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(b), GLsizeiptr(en - b), ib->bytes.data() + b);
                } else if (en > b)
                    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(b), GLsizeiptr(en - b), ib->bytes.data() + b);
                gb->uploadedVersion = ib->version();
            }
        }
        indexType = ib->format() == FMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        // With an index buffer bound, GL takes this pointer as a byte offset: startIndex 6 with
        // 16-bit indices becomes 12.
        indexOffset
            = reinterpret_cast<const void*>(uintptr_t(call.startIndex) * (indexType == GL_UNSIGNED_INT ? 4 : 2));
    }
    // GL adds the base to each index it reads; caller vertices were copied from vertex 0 and need
    // none.
    const GLint base = call.userVertices ? 0 : GLint(call.baseVertex);
    glDrawElementsInstancedBaseVertex(mode, GLsizei(call.vertexCount), indexType, indexOffset, instances, base);
    return GFX_OK;
}

} // namespace gl
} // namespace gfx
