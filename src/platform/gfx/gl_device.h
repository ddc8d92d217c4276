// The OpenGL device of the graphics stand-in, shared by the files that implement it: gl_device.cpp
// (creation, present and reset), gl_resources.cpp (uploads, targets, copies and queries), gl_states.cpp
// (raster states, samplers and programs) and gl_draws.cpp (vertex input and draws). Private to the back end.
#pragma once

#include "platform/gfx/gl_private.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace gfx {
namespace gl {

inline GLenum PrimitiveMode(PrimitiveType t)
{
    switch (t) {
    case PT_POINTLIST:
        return GL_POINTS;
    case PT_LINELIST:
        return GL_LINES;
    case PT_LINESTRIP:
        return GL_LINE_STRIP;
    case PT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case PT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

inline GLenum BlendFactor(uint32_t b, bool alphaSide = false)
{
    switch (b) {
    case BLEND_ZERO:
        return GL_ZERO;
    case BLEND_ONE:
        return GL_ONE;
    case BLEND_SRCCOLOR:
        return alphaSide ? GL_SRC_ALPHA : GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR:
        return alphaSide ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR:
        return alphaSide ? GL_DST_ALPHA : GL_DST_COLOR;
    case BLEND_INVDESTCOLOR:
        return alphaSide ? GL_ONE_MINUS_DST_ALPHA : GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    case BLEND_BLENDFACTOR:
        return GL_CONSTANT_COLOR;
    case BLEND_INVBLENDFACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ONE;
    }
}

inline GLenum BlendEquation(uint32_t op)
{
    switch (op) {
    case BLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case BLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case BLENDOP_MIN:
        return GL_MIN;
    case BLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

inline GLenum CompareFunc(uint32_t c)
{
    switch (c) {
    case CMP_NEVER:
        return GL_NEVER;
    case CMP_LESS:
        return GL_LESS;
    case CMP_EQUAL:
        return GL_EQUAL;
    case CMP_LESSEQUAL:
        return GL_LEQUAL;
    case CMP_GREATER:
        return GL_GREATER;
    case CMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case CMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

inline GLenum StencilOpOf(uint32_t s)
{
    switch (s) {
    case STENCILOP_ZERO:
        return GL_ZERO;
    case STENCILOP_REPLACE:
        return GL_REPLACE;
    case STENCILOP_INCRSAT:
        return GL_INCR;
    case STENCILOP_DECRSAT:
        return GL_DECR;
    case STENCILOP_INVERT:
        return GL_INVERT;
    case STENCILOP_INCR:
        return GL_INCR_WRAP;
    case STENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

inline GLenum AddressMode(uint32_t a)
{
    switch (a) {
    case TADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case TADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case TADDRESS_MIRRORONCE:
        return GL_MIRRORED_REPEAT;
    default:
        return GL_REPEAT;
    }
}

inline void Multiply(const float* a, const float* b, float* out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j]
                + a[i * 4 + 3] * b[3 * 4 + j];
}

inline void ColorToVec(Color c, float* v)
{
    v[0] = float((c >> 16) & 0xFF) / 255.0f;
    v[1] = float((c >> 8) & 0xFF) / 255.0f;
    v[2] = float(c & 0xFF) / 255.0f;
    v[3] = float(c >> 24) / 255.0f;
}

constexpr int kNoAttribute = -1;
constexpr int kProgramAttribute = -2; // placed by the linker: ask the program (slot in *programSlot)

// Location of a declaration element in every program (see BuildProgram's table), kProgramAttribute for
// the inputs whose location each program has its own, or kNoAttribute when no input takes the element.
inline int AttributeLocation(uint8_t usage, uint8_t index, int* programSlot)
{
    switch (usage) {
    case DECLUSAGE_POSITION:
        if (index == 1) {
            *programSlot = 0;
            return kProgramAttribute;
        }
        return index == 0 ? 0 : kNoAttribute;
    case DECLUSAGE_POSITIONT:
        return index == 0 ? 0 : kNoAttribute;
    case DECLUSAGE_BLENDWEIGHT:
        return index == 0 ? 1 : kNoAttribute;
    case DECLUSAGE_BLENDINDICES:
        return index == 0 ? 2 : kNoAttribute;
    case DECLUSAGE_NORMAL:
        if (index == 1) {
            *programSlot = 1;
            return kProgramAttribute;
        }
        return index == 0 ? 3 : kNoAttribute;
    case DECLUSAGE_COLOR:
        return index <= 1 ? 4 + index : kNoAttribute;
    case DECLUSAGE_TEXCOORD:
        return index <= 7 ? 6 + index : kNoAttribute;
    case DECLUSAGE_TANGENT:
        return index == 0 ? 14 : kNoAttribute;
    case DECLUSAGE_BINORMAL:
        return index == 0 ? 15 : kNoAttribute;
    case DECLUSAGE_PSIZE:
        if (index == 0) {
            *programSlot = 2;
            return kProgramAttribute;
        }
        return kNoAttribute;
    default:
        return kNoAttribute;
    }
}

struct AttribFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};

inline AttribFormat AttributeFormat(uint8_t type)
{
    switch (type) {
    case DECLTYPE_FLOAT1:
        return { 1, GL_FLOAT, GL_FALSE };
    case DECLTYPE_FLOAT2:
        return { 2, GL_FLOAT, GL_FALSE };
    case DECLTYPE_FLOAT3:
        return { 3, GL_FLOAT, GL_FALSE };
    case DECLTYPE_FLOAT4:
        return { 4, GL_FLOAT, GL_FALSE };
    // Packed ARGB colours are stored B, G, R, A in memory and read as (r, g, b, a).
    case DECLTYPE_D3DCOLOR:
        return { GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE };
    case DECLTYPE_UBYTE4:
        return { 4, GL_UNSIGNED_BYTE, GL_FALSE };
    case DECLTYPE_UBYTE4N:
        return { 4, GL_UNSIGNED_BYTE, GL_TRUE };
    case DECLTYPE_SHORT2:
        return { 2, GL_SHORT, GL_FALSE };
    case DECLTYPE_SHORT4:
        return { 4, GL_SHORT, GL_FALSE };
    case DECLTYPE_SHORT2N:
        return { 2, GL_SHORT, GL_TRUE };
    case DECLTYPE_SHORT4N:
        return { 4, GL_SHORT, GL_TRUE };
    case DECLTYPE_USHORT2N:
        return { 2, GL_UNSIGNED_SHORT, GL_TRUE };
    case DECLTYPE_USHORT4N:
        return { 4, GL_UNSIGNED_SHORT, GL_TRUE };
    case DECLTYPE_UDEC3:
        return { 4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE };
    case DECLTYPE_DEC3N:
        return { 4, GL_INT_2_10_10_10_REV, GL_TRUE };
    case DECLTYPE_FLOAT16_2:
        return { 2, GL_HALF_FLOAT, GL_FALSE };
    case DECLTYPE_FLOAT16_4:
        return { 4, GL_HALF_FLOAT, GL_FALSE };
    default:
        return { 0, GL_FLOAT, GL_FALSE };
    }
}

struct PendingDelete {
    enum Kind { Texture, Buffer, Query, Program } kind;
    GLuint name;
};

struct FboKey {
    GLuint color[kMaxRenderTargets][3]; // texture, level, face (texture 0 = none)
    GLuint depth;
    bool operator==(const FboKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
struct FboKeyHash {
    size_t operator()(const FboKey& k) const
    {
        size_t h = 1469598103934665603ull;
        const auto* p = reinterpret_cast<const uint8_t*>(&k);
        for (size_t i = 0; i < sizeof k; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
        return h;
    }
};

class GlDevice final : public DeviceCore {
public:
    GlDevice(CoreAdapter* adapter, const PresentParameters& params, SDL_Window* window, bool ownsWindow,
        SDL_GLContext context);

    ~GlDevice() override;

    void ReleaseBackendData(std::unique_ptr<BackendData> data) override;

protected:
    bool RequiresRenderThread() const override { return true; }

    void DoReset() override;

    void DoGammaRamp(const GammaRamp& ramp) override;

    Result DoPresent() override;

    Result DoClear(
        uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil) override;

    Result DoColorFill(CoreSurface* surface, const Rect& rect, Color color) override;

    Result DoStretchRect(
        CoreSurface* src, const Rect& sr, CoreSurface* dst, const Rect& dr, TextureFilter filter) override;

    Result DoGetRenderTargetData(CoreSurface* rt, CoreSurface* dst) override;

    bool SupportsQuery(QueryType type) const override;

    void DoIssueQuery(CoreQuery* q, uint32_t flags) override;

    Result DoGetQueryData(CoreQuery* q, bool flush) override;

    // Consecutive fixed-function draws from user memory (sprites, screen quads, text) of unchanged state are
    // held back and drawn as one triangle list; the core draws them before anything they read changes.
    Result DoDraw(const DrawCall& call) override;
    void FlushBatch() override;

private:
    static constexpr GLsizeiptr kRingBytes = 8 << 20;

    Result DrawNow(const DrawCall& call);
    // The value states a held-back batch was made with (their setters do not draw the batch).
    struct ValueStates {
        uint32_t renderStates[kRenderStateCount];
        uint32_t stageStates[kMaxTextureStages][kTextureStageStateCount];
        uint32_t samplerStates[kMaxSamplers + kMaxVertexSamplers][kSamplerStateCount];
    };
    bool BatchStatesMatch() const;
    void SwapBatchStates();
    std::vector<uint8_t> m_batchVertices;
    uint32_t m_batchStride = 0;
    ValueStates m_batchStates {};

    void DeleteBackend(BackendData* data);

    void DrainDeletes();

    // GL texture of a texture resource, uploaded when its CPU copy changed.
    GlTexture* EnsureTexture(TextureCore* t);

    // GL texture holding a stand-alone surface (render target, depth surface, back buffer).
    GlTexture* EnsureSurfaceTexture(CoreSurface* s);

    // Texture, level and face that a surface is stored in (texture 0 when it has no storage).
    bool Attachment(CoreSurface* s, GLuint out[3]);

    GLuint FramebufferFor(const FboKey& key);

    GLuint BindTargetsFor(CoreSurface* color, CoreSurface* depth);

    static bool IsStencilless(Format f)
    {
        return f == FMT_D16 || f == FMT_D16_LOCKABLE || f == FMT_D32 || f == FMT_D32F_LOCKABLE;
    }

    // The frame buffer key of the device's targets (and the depth attachment point they need); false when one
    // cannot be stored.
    bool BoundTargetsKey(FboKey& key);

    bool BindTargets();

    // A clear of the whole of the bound targets waits for the next draw. When that draw's frame buffer holds every
    // target the clear was for, at the same size, the clear goes into that frame buffer: the software rasteriser
    // renders each frame buffer bound in turn as a batch of its own, and a batch costs its threads a round of
    // waking and waiting however little it holds. Anything else that touches the targets clears first.
    struct PendingClear {
        bool active = false;
        FboKey key {};
        GLuint fbo = 0;
        uint32_t flags = 0, width = 0, height = 0;
        float color[4] = {};
        float z = 1.0f;
        GLint stencil = 0;
        GLenum depthAttachment = GL_DEPTH_STENCIL_ATTACHMENT;
    };
    PendingClear m_pendingClear;
    // The size every bound target has, false when they differ (or nothing is bound).
    bool BoundTargetsSize(uint32_t& width, uint32_t& height) const;
    // Every channel, the depth and the stencil writable for a clear (the draw states are set again after it).
    void OpenWriteMasks();
    // Clears what `p` was for among the targets of the bound frame buffer `bound`.
    void ClearBound(const FboKey& bound, const PendingClear& p);
    bool MergePendingClear(const FboKey& key, GLuint fbo);
    void FlushPendingClear();

    void Enable(GLenum cap, bool on, bool& cached);

    void ApplyRasterStates();

    void BindSamplers(uint32_t slot, BaseTexture* texture);

    GlProgram* FixedFunctionProgram(const VertexLayout& layout, bool userVertex, bool userPixel);
    GlProgram* ProgramFor(CoreProgram* p);
    void ApplyFixedUniforms(GlProgram* p, const VertexLayout& layout);
    void ApplyShaderConstants(GlProgram* p);
    bool SetupVertexInput(const VertexLayout& layout, const DrawCall& call, GlProgram* program, GLintptr* userOffset);

    SDL_Window* m_window;
    bool m_ownsWindow;
    SDL_GLContext m_context;
    GLuint m_vao = 0, m_ring = 0, m_ringIndices = 0;
    GLintptr m_ringPos = 0, m_ringIndexPos = 0;
    GLuint m_samplers[kMaxSamplers + kMaxVertexSamplers] = {};
    uint32_t m_samplerKeys[kMaxSamplers + kMaxVertexSamplers][9] = {};
    bool m_samplerBound[kMaxSamplers + kMaxVertexSamplers] = {};
    GLuint m_boundTextures[16] = {};
    GLenum m_boundTargets[16] = {};
    GLint m_maxAttribs = 16;
    // Block-compressed textures go to the renderer decoded (a software rasteriser decodes a whole block for each
    // texel it samples, which makes filtered sampling of them several times dearer than of plain texels).
    bool m_decodeBlockTextures = false;
    GLenum m_depthAttachment = GL_DEPTH_STENCIL_ATTACHMENT;
    GLuint m_boundFbo = ~0u;
    GLuint m_currentProgram = 0;
    GlQuery* m_activeQuery = nullptr;
    std::vector<PendingDelete> m_deletes;
    std::unordered_map<FboKey, GLuint, FboKeyHash> m_fbos;
    std::unordered_map<std::string, GlProgram> m_programCache;
    uint32_t m_enabledAttribs = 0;
    struct {
        bool valid = false;
        bool blend = false, depth = false, stencil = false, cull = false, scissor = false, offset = false;
        bool zwrite = true;
        uint32_t zfunc = 0, cullMode = 0, fill = 0, clip = 0;
        uint32_t blendKey[5] = {};
        uint32_t colorMask[kMaxRenderTargets] = {};
        Viewport viewport;
    } m_cache;
};

} // namespace gl
} // namespace gfx
