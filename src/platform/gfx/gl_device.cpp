// The OpenGL back end: SDL window and OpenGL 3.3 core context, lazy uploads of the CPU
// resources, the device states mapped onto GL, and the generated fixed-function programs.
// Every GL call happens on the thread that created the device (the core refuses others).

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/os/log_sink.h"
#include "platform/gfx/gl_private.h"

namespace gfx {
namespace gl {

bool LookupFormat(Format f, GlFormat* o)
{
    *o = GlFormat{};
    auto set = [&](GLenum i, GLenum fmt, GLenum type) {
        o->internal = i;
        o->format = fmt;
        o->type = type;
        return true;
    };
    auto swz = [&](GLint r, GLint g, GLint b, GLint a) {
        o->swizzle[0] = r;
        o->swizzle[1] = g;
        o->swizzle[2] = b;
        o->swizzle[3] = a;
    };
    switch (f) {
    case FMT_A8R8G8B8: return set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
    case FMT_X8R8G8B8: swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE); return set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
    case FMT_A8B8G8R8: return set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    case FMT_X8B8G8R8: swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE); return set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    case FMT_R8G8B8: return set(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE);
    case FMT_R5G6B5: return set(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
    case FMT_X1R5G5B5: swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE); return set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
    case FMT_A1R5G5B5: return set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
    case FMT_A4R4G4B4: return set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
    case FMT_X4R4G4B4: swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE); return set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
    case FMT_A8: swz(GL_ZERO, GL_ZERO, GL_ZERO, GL_RED); return set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    case FMT_L8: swz(GL_RED, GL_RED, GL_RED, GL_ONE); return set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    case FMT_A8L8: swz(GL_RED, GL_RED, GL_RED, GL_GREEN); return set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
    case FMT_L16: swz(GL_RED, GL_RED, GL_RED, GL_ONE); return set(GL_R16, GL_RED, GL_UNSIGNED_SHORT);
    case FMT_V8U8: swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE); return set(GL_RG8_SNORM, GL_RG, GL_BYTE);
    case FMT_V16U16: swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE); return set(GL_RG16_SNORM, GL_RG, GL_SHORT);
    case FMT_Q8W8V8U8: return set(GL_RGBA8_SNORM, GL_RGBA, GL_BYTE);
    case FMT_G16R16: swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE); return set(GL_RG16, GL_RG, GL_UNSIGNED_SHORT);
    case FMT_A16B16G16R16: return set(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT);
    case FMT_A2B10G10R10: return set(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
    case FMT_A2R10G10B10: return set(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV);
    case FMT_R16F: swz(GL_RED, GL_ONE, GL_ONE, GL_ONE); return set(GL_R16F, GL_RED, GL_HALF_FLOAT);
    case FMT_G16R16F: swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE); return set(GL_RG16F, GL_RG, GL_HALF_FLOAT);
    case FMT_A16B16G16R16F: return set(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT);
    case FMT_R32F: swz(GL_RED, GL_ONE, GL_ONE, GL_ONE); return set(GL_R32F, GL_RED, GL_FLOAT);
    case FMT_G32R32F: swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE); return set(GL_RG32F, GL_RG, GL_FLOAT);
    case FMT_A32B32G32R32F: return set(GL_RGBA32F, GL_RGBA, GL_FLOAT);
    case FMT_DXT1: o->compressed = true; return set(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0);
    case FMT_DXT2:
    case FMT_DXT3: o->compressed = true; return set(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0);
    case FMT_DXT4:
    case FMT_DXT5: o->compressed = true; return set(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0);
    case FMT_D16:
    case FMT_D16_LOCKABLE: o->depth = true; return set(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
    case FMT_D32:
    case FMT_D32F_LOCKABLE: o->depth = true; return set(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    case FMT_D24S8:
    case FMT_D24X8:
    case FMT_D24X4S4:
    case FMT_D24FS8:
    case FMT_D15S1:
    case FMT_DF24:
    case FMT_DF16:
    case FMT_INTZ:
        o->depth = o->stencil = true;
        return set(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
    default: return false;
    }
}

namespace {

GLenum PrimitiveMode(PrimitiveType t)
{
    switch (t) {
    case PT_POINTLIST: return GL_POINTS;
    case PT_LINELIST: return GL_LINES;
    case PT_LINESTRIP: return GL_LINE_STRIP;
    case PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

GLenum BlendFactor(uint32_t b, bool alphaSide = false)
{
    switch (b) {
    case BLEND_ZERO: return GL_ZERO;
    case BLEND_ONE: return GL_ONE;
    case BLEND_SRCCOLOR: return alphaSide ? GL_SRC_ALPHA : GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR: return alphaSide ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA: return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR: return alphaSide ? GL_DST_ALPHA : GL_DST_COLOR;
    case BLEND_INVDESTCOLOR: return alphaSide ? GL_ONE_MINUS_DST_ALPHA : GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case BLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case BLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum BlendEquation(uint32_t op)
{
    switch (op) {
    case BLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case BLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case BLENDOP_MIN: return GL_MIN;
    case BLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum CompareFunc(uint32_t c)
{
    switch (c) {
    case CMP_NEVER: return GL_NEVER;
    case CMP_LESS: return GL_LESS;
    case CMP_EQUAL: return GL_EQUAL;
    case CMP_LESSEQUAL: return GL_LEQUAL;
    case CMP_GREATER: return GL_GREATER;
    case CMP_NOTEQUAL: return GL_NOTEQUAL;
    case CMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

GLenum StencilOpOf(uint32_t s)
{
    switch (s) {
    case STENCILOP_ZERO: return GL_ZERO;
    case STENCILOP_REPLACE: return GL_REPLACE;
    case STENCILOP_INCRSAT: return GL_INCR;
    case STENCILOP_DECRSAT: return GL_DECR;
    case STENCILOP_INVERT: return GL_INVERT;
    case STENCILOP_INCR: return GL_INCR_WRAP;
    case STENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum AddressMode(uint32_t a)
{
    switch (a) {
    case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case TADDRESS_MIRRORONCE: return GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
    }
}

void Multiply(const float* a, const float* b, float* out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                             a[i * 4 + 3] * b[3 * 4 + j];
}

void ColorToVec(Color c, float* v)
{
    v[0] = float((c >> 16) & 0xFF) / 255.0f;
    v[1] = float((c >> 8) & 0xFF) / 255.0f;
    v[2] = float(c & 0xFF) / 255.0f;
    v[3] = float(c >> 24) / 255.0f;
}

constexpr int kNoAttribute = -1;
constexpr int kProgramAttribute = -2;  // placed by the linker: ask the program (slot in *programSlot)

// Location of a declaration element in every program (see BuildProgram's table), kProgramAttribute for
// the inputs whose location each program has its own, or kNoAttribute when no input takes the element.
int AttributeLocation(uint8_t usage, uint8_t index, int* programSlot)
{
    switch (usage) {
    case DECLUSAGE_POSITION:
        if (index == 1) {
            *programSlot = 0;
            return kProgramAttribute;
        }
        return index == 0 ? 0 : kNoAttribute;
    case DECLUSAGE_POSITIONT: return index == 0 ? 0 : kNoAttribute;
    case DECLUSAGE_BLENDWEIGHT: return index == 0 ? 1 : kNoAttribute;
    case DECLUSAGE_BLENDINDICES: return index == 0 ? 2 : kNoAttribute;
    case DECLUSAGE_NORMAL:
        if (index == 1) {
            *programSlot = 1;
            return kProgramAttribute;
        }
        return index == 0 ? 3 : kNoAttribute;
    case DECLUSAGE_COLOR: return index <= 1 ? 4 + index : kNoAttribute;
    case DECLUSAGE_TEXCOORD: return index <= 7 ? 6 + index : kNoAttribute;
    case DECLUSAGE_TANGENT: return index == 0 ? 14 : kNoAttribute;
    case DECLUSAGE_BINORMAL: return index == 0 ? 15 : kNoAttribute;
    case DECLUSAGE_PSIZE:
        if (index == 0) {
            *programSlot = 2;
            return kProgramAttribute;
        }
        return kNoAttribute;
    default: return kNoAttribute;
    }
}

struct AttribFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};

AttribFormat AttributeFormat(uint8_t type)
{
    switch (type) {
    case DECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE};
    case DECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE};
    case DECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE};
    case DECLTYPE_FLOAT4: return {4, GL_FLOAT, GL_FALSE};
    // Packed ARGB colours are stored B, G, R, A in memory and read as (r, g, b, a).
    case DECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case DECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case DECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case DECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE};
    case DECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE};
    case DECLTYPE_SHORT2N: return {2, GL_SHORT, GL_TRUE};
    case DECLTYPE_SHORT4N: return {4, GL_SHORT, GL_TRUE};
    case DECLTYPE_USHORT2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case DECLTYPE_USHORT4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case DECLTYPE_UDEC3: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
    case DECLTYPE_DEC3N: return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
    case DECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case DECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
    default: return {0, GL_FLOAT, GL_FALSE};
    }
}

struct PendingDelete {
    enum Kind { Texture, Buffer, Query, Program } kind;
    GLuint name;
};

struct FboKey {
    GLuint color[kMaxRenderTargets][3];  // texture, level, face (texture 0 = none)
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
             SDL_GLContext context)
        : DeviceCore(adapter, params), window_(window), ownsWindow_(ownsWindow), context_(context)
    {
        CreateImplicitSurfaces();
        ResetStates();
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(1, &ring_);
        glBindBuffer(GL_ARRAY_BUFFER, ring_);
        glBufferData(GL_ARRAY_BUFFER, kRingBytes, nullptr, GL_STREAM_DRAW);
        glGenBuffers(1, &ringIndices_);
        glGenSamplers(GLsizei(kMaxSamplers + kMaxVertexSamplers), samplers_);
        glEnable(GL_PROGRAM_POINT_SIZE);
        glFrontFace(GL_CCW);
        GLint maxAttribs = 16;
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
        maxAttribs_ = maxAttribs;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }

    ~GlDevice() override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        SDL_GL_MakeCurrent(window_, context_);
        ReleaseBindings();
        for (ResourceCore* r : resources_)
            DeleteBackend(r->backend.get());
        for (CoreQuery* q : queries_)
            DeleteBackend(q->backend.get());
        for (CoreProgram* p : programs_)
            DeleteBackend(p->backend.get());
        if (backBuffer_)
            DeleteBackend(backBuffer_->backend.get());
        if (autoDepth_)
            DeleteBackend(autoDepth_->backend.get());
        DrainDeletes();
        for (auto& [key, fbo] : fbos_)
            glDeleteFramebuffers(1, &fbo);
        for (auto& [key, prog] : programCache_)
            if (prog.name)
                glDeleteProgram(prog.name);
        glDeleteSamplers(GLsizei(kMaxSamplers + kMaxVertexSamplers), samplers_);
        glDeleteBuffers(1, &ring_);
        glDeleteBuffers(1, &ringIndices_);
        glDeleteVertexArrays(1, &vao_);
        // Base class destructor releases the rest; GL names are gone already.
        for (ResourceCore* r : resources_)
            r->backend.reset();
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        if (ownsWindow_)
            SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void ReleaseBackendData(std::unique_ptr<BackendData> data) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        DeleteBackend(data.get());
        if (OnRenderThread())
            DrainDeletes();
    }

protected:
    bool RequiresRenderThread() const override { return true; }

    void DoReset() override
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        if (uint32_t(w) != params_.backBufferWidth || uint32_t(h) != params_.backBufferHeight)
            SDL_SetWindowSize(window_, int(params_.backBufferWidth), int(params_.backBufferHeight));
    }

    void DoGammaRamp(const GammaRamp& ramp) override
    {
        // Without a display (offscreen driver) the ramp cannot be set; the game runs unchanged.
        if (SDL_SetWindowGammaRamp(window_, ramp.red, ramp.green, ramp.blue) != 0)
            OS_LOG_INFO("gamma ramp not applied: %s", SDL_GetError());
    }

    Result DoPresent() override
    {
        DrainDeletes();
        GLuint fbo = BindTargetsFor(backBuffer_, nullptr);
        if (!fbo)
            return GFXERR_DRIVERINTERNALERROR;
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        cache_.scissor = false;
        // The picture is stored top row first: turn it over for the window.
        glBlitFramebuffer(0, 0, GLint(backBuffer_->width()), GLint(backBuffer_->height()), 0, h, w, 0,
                          GL_COLOR_BUFFER_BIT, GL_LINEAR);
        SDL_GL_SwapWindow(window_);
        boundFbo_ = ~0u;
        return GFX_OK;
    }

    Result DoClear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z,
                   uint32_t stencil) override
    {
        DrainDeletes();
        if (!BindTargets())
            return GFXERR_DRIVERINTERNALERROR;
        float c[4];
        ColorToVec(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        glClearDepth(z);
        glClearStencil(GLint(stencil));
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        cache_.valid = false;
        GLbitfield mask = 0;
        if (flags & CLEAR_TARGET)
            mask |= GL_COLOR_BUFFER_BIT;
        if (flags & CLEAR_ZBUFFER)
            mask |= GL_DEPTH_BUFFER_BIT;
        if (flags & CLEAR_STENCIL)
            mask |= GL_STENCIL_BUFFER_BIT;
        glEnable(GL_SCISSOR_TEST);
        cache_.scissor = true;
        for (const Rect& r : ClearRects(rectCount, rects)) {
            if (r.right <= r.left || r.bottom <= r.top)
                continue;
            glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
            glClear(mask);
        }
        return GFX_OK;
    }

    Result DoColorFill(CoreSurface* surface, const Rect& rect, Color color) override
    {
        if (!surface->isRenderTarget())
            return DeviceCore::DoColorFill(surface, rect, color);
        if (!BindTargetsFor(surface, nullptr))
            return GFXERR_DRIVERINTERNALERROR;
        float c[4];
        ColorToVec(color, c);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        cache_.valid = false;
        glEnable(GL_SCISSOR_TEST);
        cache_.scissor = true;
        glScissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        glClearColor(c[0], c[1], c[2], c[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        return GFX_OK;
    }

    Result DoStretchRect(CoreSurface* src, const Rect& sr, CoreSurface* dst, const Rect& dr,
                         TextureFilter filter) override
    {
        if (!src->isRenderTarget() && !src->isDepth() && !(src->container() && src->pool() == POOL_DEFAULT))
            return DeviceCore::DoStretchRect(src, sr, dst, dr, filter);
        const bool depth = src->isDepth();
        GLuint readFbo = depth ? BindTargetsFor(nullptr, src) : BindTargetsFor(src, nullptr);
        GLuint drawFbo = depth ? BindTargetsFor(nullptr, dst) : BindTargetsFor(dst, nullptr);
        if (!readFbo || !drawFbo)
            return GFXERR_INVALIDCALL;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
        glDisable(GL_SCISSOR_TEST);
        cache_.scissor = false;
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        cache_.valid = false;
        glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                          depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                          (filter == TEXF_LINEAR && !depth) ? GL_LINEAR : GL_NEAREST);
        boundFbo_ = ~0u;
        return GFX_OK;
    }

    Result DoGetRenderTargetData(CoreSurface* rt, CoreSurface* dst) override
    {
        GlFormat f;
        if (!LookupFormat(rt->format(), &f) || f.compressed || f.depth)
            return GFXERR_INVALIDCALL;
        GLuint fbo = BindTargetsFor(rt, nullptr);
        if (!fbo)
            return GFXERR_INVALIDCALL;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        Level& to = dst->storage();
        std::lock_guard<std::recursive_mutex> dl(dst->owner()->dataMutex());
        to.Allocate();
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(to.pitch / std::max(1u, FormatBytesPerPixel(rt->format()))));
        glReadPixels(0, 0, GLsizei(rt->width()), GLsizei(rt->height()), f.format, f.type, to.bytes.data());
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        dst->owner()->MarkChanged();
        return GFX_OK;
    }

    bool SupportsQuery(QueryType type) const override
    {
        return type == QUERYTYPE_OCCLUSION || type == QUERYTYPE_EVENT;
    }

    void DoIssueQuery(CoreQuery* q, uint32_t flags) override
    {
        if (!OnRenderThread()) {
            OS_LOG_ERROR("Query::Issue outside the render thread; ignored");
            return;
        }
        if (q->GetType() != QUERYTYPE_OCCLUSION)
            return;
        auto* g = static_cast<GlQuery*>(q->backend.get());
        if (!g) {
            q->backend = std::make_unique<GlQuery>();
            g = static_cast<GlQuery*>(q->backend.get());
            glGenQueries(1, &g->name);
        }
        if (flags & ISSUE_BEGIN) {
            if (activeQuery_ && activeQuery_ != g) {
                glEndQuery(GL_SAMPLES_PASSED);
                activeQuery_->active = false;
            }
            glBeginQuery(GL_SAMPLES_PASSED, g->name);
            g->active = true;
            g->pending = false;
            activeQuery_ = g;
        }
        if ((flags & ISSUE_END) && g->active) {
            glEndQuery(GL_SAMPLES_PASSED);
            g->active = false;
            g->pending = true;
            activeQuery_ = nullptr;
        }
    }

    Result DoGetQueryData(CoreQuery* q, bool flush) override
    {
        auto* g = static_cast<GlQuery*>(q->backend.get());
        if (q->GetType() != QUERYTYPE_OCCLUSION || !g || !g->pending) {
            q->result = 0;
            return GFX_OK;
        }
        GLuint available = 0;
        glGetQueryObjectuiv(g->name, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) {
            if (flush)
                glFlush();
            return GFX_S_FALSE;
        }
        GLuint samples = 0;
        glGetQueryObjectuiv(g->name, GL_QUERY_RESULT, &samples);
        q->result = samples;
        return GFX_OK;
    }

    Result DoDraw(const DrawCall& call) override;

private:
    static constexpr GLsizeiptr kRingBytes = 8 << 20;

    void DeleteBackend(BackendData* data)
    {
        if (!data)
            return;
        if (auto* t = dynamic_cast<GlTexture*>(data)) {
            if (t->name) {
                deletes_.push_back({PendingDelete::Texture, t->name});
                t->name = 0;
            }
        } else if (auto* b = dynamic_cast<GlBuffer*>(data)) {
            if (b->name) {
                deletes_.push_back({PendingDelete::Buffer, b->name});
                b->name = 0;
            }
        } else if (auto* q = dynamic_cast<GlQuery*>(data)) {
            if (activeQuery_ == q)
                activeQuery_ = nullptr;
            if (q->name) {
                deletes_.push_back({PendingDelete::Query, q->name});
                q->name = 0;
            }
        } else if (auto* p = dynamic_cast<GlProgram*>(data)) {
            if (p->name) {
                deletes_.push_back({PendingDelete::Program, p->name});
                p->name = 0;
            }
        }
    }

    void DrainDeletes()
    {
        for (const PendingDelete& d : deletes_) {
            switch (d.kind) {
            case PendingDelete::Texture:
                // Framebuffers that used the texture go with it (its name may come back).
                for (auto it = fbos_.begin(); it != fbos_.end();) {
                    bool uses = it->first.depth == d.name;
                    for (const auto& c : it->first.color)
                        uses = uses || c[0] == d.name;
                    if (uses) {
                        if (boundFbo_ == it->second)
                            boundFbo_ = ~0u;
                        glDeleteFramebuffers(1, &it->second);
                        it = fbos_.erase(it);
                    } else {
                        ++it;
                    }
                }
                for (auto& b : boundTextures_)
                    if (b == d.name)
                        b = 0;
                glDeleteTextures(1, &d.name);
                break;
            case PendingDelete::Buffer: glDeleteBuffers(1, &d.name); break;
            case PendingDelete::Query: glDeleteQueries(1, &d.name); break;
            case PendingDelete::Program:
                if (currentProgram_ == d.name)
                    currentProgram_ = 0;
                glDeleteProgram(d.name);
                break;
            }
        }
        deletes_.clear();
    }

    // GL texture of a texture resource, uploaded when its CPU copy changed.
    GlTexture* EnsureTexture(TextureCore* t)
    {
        auto* g = static_cast<GlTexture*>(t->backend.get());
        GlFormat f;
        if (!LookupFormat(t->format(), &f)) {
            if (t->format() != FMT_NULL)
                OS_LOG_ERROR("texture format %u cannot be used for drawing", uint32_t(t->format()));
            return nullptr;
        }
        const bool renderable = (t->usage() & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) != 0;
        const GLenum target = t->type() == RTYPE_CUBETEXTURE     ? GL_TEXTURE_CUBE_MAP
                              : t->type() == RTYPE_VOLUMETEXTURE ? GL_TEXTURE_3D
                                                                 : GL_TEXTURE_2D;
        bool fresh = false;
        if (!g) {
            t->backend = std::make_unique<GlTexture>();
            g = static_cast<GlTexture*>(t->backend.get());
            g->target = target;
            g->renderable = renderable;
            glGenTextures(1, &g->name);
            fresh = true;
        }
        std::lock_guard<std::recursive_mutex> dl(t->dataMutex());
        const bool changed = g->uploadedVersion != t->version() && t->openLocks() == 0;
        if (!fresh && !changed)
            return g;
        glActiveTexture(GL_TEXTURE0 + 15);
        glBindTexture(target, g->name);
        if (fresh) {
            glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(t->levelCount() - 1));
            glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
        }
        for (uint32_t face = 0; face < t->faceCount(); ++face) {
            for (uint32_t l = 0; l < t->levelCount(); ++l) {
                Level& lv = t->level(face, l);
                const GLenum imageTarget = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
                const void* data = lv.bytes.empty() ? nullptr : lv.bytes.data();
                if (!fresh && !data)
                    continue;
                if (f.compressed) {
                    if (data || fresh) {
                        std::vector<uint8_t> zeros;
                        if (!data) {
                            zeros.assign(lv.slicePitch, 0);
                            data = zeros.data();
                        }
                        glCompressedTexImage2D(imageTarget, GLint(l), f.internal, GLsizei(lv.width), GLsizei(lv.height),
                                               0, GLsizei(lv.slicePitch), data);
                    }
                } else if (target == GL_TEXTURE_3D) {
                    glTexImage3D(target, GLint(l), GLint(f.internal), GLsizei(lv.width), GLsizei(lv.height),
                                 GLsizei(lv.depth), 0, f.format, f.type, data);
                } else {
                    glTexImage2D(imageTarget, GLint(l), GLint(f.internal), GLsizei(lv.width), GLsizei(lv.height), 0,
                                 f.format, f.type, data);
                }
            }
        }
        g->uploadedVersion = t->version();
        boundTextures_[15] = 0;
        return g;
    }

    // GL texture holding a stand-alone surface (render target, depth surface, back buffer).
    GlTexture* EnsureSurfaceTexture(CoreSurface* s)
    {
        auto* g = static_cast<GlTexture*>(s->backend.get());
        if (g)
            return g;
        GlFormat f;
        if (!LookupFormat(s->format(), &f))
            return nullptr;
        s->backend = std::make_unique<GlTexture>();
        g = static_cast<GlTexture*>(s->backend.get());
        g->renderable = true;
        glGenTextures(1, &g->name);
        glActiveTexture(GL_TEXTURE0 + 15);
        glBindTexture(GL_TEXTURE_2D, g->name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(f.internal), GLsizei(s->width()), GLsizei(s->height()), 0, f.format,
                     f.type, nullptr);
        boundTextures_[15] = 0;
        return g;
    }

    // Texture, level and face that a surface is stored in (texture 0 when it has no storage).
    bool Attachment(CoreSurface* s, GLuint out[3])
    {
        out[0] = out[1] = out[2] = 0;
        if (!s)
            return true;
        if (s->format() == FMT_NULL)
            return true;  // a target without memory: nothing to attach
        GlTexture* g = s->container() ? EnsureTexture(s->container()) : EnsureSurfaceTexture(s);
        if (!g)
            return false;
        out[0] = g->name;
        out[1] = s->levelIndex();
        out[2] = s->container() && s->container()->type() == RTYPE_CUBETEXTURE ? s->face() + 1 : 0;
        return true;
    }

    GLuint FramebufferFor(const FboKey& key)
    {
        auto it = fbos_.find(key);
        if (it != fbos_.end())
            return it->second;
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        GLenum buffers[kMaxRenderTargets];
        GLsizei count = 0;
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
            const GLuint* c = key.color[i];
            if (!c[0]) {
                buffers[i] = GL_NONE;
                continue;
            }
            const GLenum target = c[2] ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + (c[2] - 1) : GL_TEXTURE_2D;
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, target, c[0], GLint(c[1]));
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
            count = GLsizei(i + 1);
        }
        if (key.depth)
            glFramebufferTexture2D(GL_FRAMEBUFFER, depthAttachment_, GL_TEXTURE_2D, key.depth, 0);
        if (count)
            glDrawBuffers(count, buffers);
        else
            glDrawBuffer(GL_NONE);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
            OS_LOG_ERROR("render target combination not usable (status 0x%X)", status);
        fbos_.emplace(key, fbo);
        boundFbo_ = fbo;
        return fbo;
    }

    GLuint BindTargetsFor(CoreSurface* color, CoreSurface* depth)
    {
        FboKey key{};
        if (!Attachment(color, key.color[0]))
            return 0;
        GLuint d[3];
        if (!Attachment(depth, d))
            return 0;
        key.depth = d[0];
        depthAttachment_ = depth && !IsStencilless(depth->format()) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        const GLuint fbo = FramebufferFor(key);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        boundFbo_ = fbo;
        return fbo;
    }

    static bool IsStencilless(Format f) { return f == FMT_D16 || f == FMT_D16_LOCKABLE || f == FMT_D32 || f == FMT_D32F_LOCKABLE; }

    bool BindTargets()
    {
        FboKey key{};
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
            if (!Attachment(state_.renderTargets[i], key.color[i]))
                return false;
        GLuint d[3];
        if (!Attachment(state_.depthStencil, d))
            return false;
        key.depth = d[0];
        depthAttachment_ = state_.depthStencil && !IsStencilless(state_.depthStencil->format())
                               ? GL_DEPTH_STENCIL_ATTACHMENT
                               : GL_DEPTH_ATTACHMENT;
        const GLuint fbo = FramebufferFor(key);
        if (boundFbo_ != fbo) {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            boundFbo_ = fbo;
        }
        const Viewport& vp = state_.viewport;
        if (!cache_.valid || std::memcmp(&cache_.viewport, &vp, sizeof vp) != 0) {
            glViewport(GLint(vp.x), GLint(vp.y), GLsizei(vp.width), GLsizei(vp.height));
            glDepthRange(vp.minZ, vp.maxZ);
            cache_.viewport = vp;
        }
        return true;
    }

    void Enable(GLenum cap, bool on, bool& cached)
    {
        if (cache_.valid && cached == on)
            return;
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
        cached = on;
    }

    void ApplyRasterStates()
    {
        const uint32_t* rs = state_.renderStates;
        // Blending
        Enable(GL_BLEND, rs[RS_ALPHABLENDENABLE] != 0, cache_.blend);
        if (rs[RS_ALPHABLENDENABLE]) {
            uint32_t src = rs[RS_SRCBLEND], dst = rs[RS_DESTBLEND];
            if (src == BLEND_BOTHSRCALPHA) {
                src = BLEND_SRCALPHA;
                dst = BLEND_INVSRCALPHA;
            } else if (src == BLEND_BOTHINVSRCALPHA) {
                src = BLEND_INVSRCALPHA;
                dst = BLEND_SRCALPHA;
            }
            const bool separate = rs[RS_SEPARATEALPHABLENDENABLE] != 0;
            const uint32_t srcA = separate ? rs[RS_SRCBLENDALPHA] : src, dstA = separate ? rs[RS_DESTBLENDALPHA] : dst;
            const uint32_t opA = separate ? rs[RS_BLENDOPALPHA] : rs[RS_BLENDOP];
            const uint32_t key[5] = {src, dst, srcA, dstA, rs[RS_BLENDOP] | (opA << 8)};
            if (!cache_.valid || std::memcmp(key, cache_.blendKey, sizeof key) != 0) {
                glBlendFuncSeparate(BlendFactor(src), BlendFactor(dst), BlendFactor(srcA, true), BlendFactor(dstA, true));
                glBlendEquationSeparate(BlendEquation(rs[RS_BLENDOP]), BlendEquation(opA));
                std::memcpy(cache_.blendKey, key, sizeof key);
            }
            if (src == BLEND_BLENDFACTOR || dst == BLEND_BLENDFACTOR || src == BLEND_INVBLENDFACTOR ||
                dst == BLEND_INVBLENDFACTOR) {
                float c[4];
                ColorToVec(rs[RS_BLENDFACTOR], c);
                glBlendColor(c[0], c[1], c[2], c[3]);
            }
        }
        // Depth
        const bool depthOn = rs[RS_ZENABLE] != ZB_FALSE && state_.depthStencil != nullptr;
        Enable(GL_DEPTH_TEST, depthOn, cache_.depth);
        if (depthOn) {
            if (!cache_.valid || cache_.zfunc != rs[RS_ZFUNC]) {
                glDepthFunc(CompareFunc(rs[RS_ZFUNC]));
                cache_.zfunc = rs[RS_ZFUNC];
            }
            if (!cache_.valid || cache_.zwrite != (rs[RS_ZWRITEENABLE] != 0)) {
                glDepthMask(rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
                cache_.zwrite = rs[RS_ZWRITEENABLE] != 0;
            }
        }
        // Stencil
        const bool stencilOn = rs[RS_STENCILENABLE] != 0 && state_.depthStencil != nullptr;
        Enable(GL_STENCIL_TEST, stencilOn, cache_.stencil);
        if (stencilOn) {
            // Front faces in the device's sense are clockwise on screen: GL's back faces here.
            const bool twoSided = rs[RS_TWOSIDEDSTENCILMODE] != 0;
            glStencilFuncSeparate(GL_BACK, CompareFunc(rs[RS_STENCILFUNC]), GLint(rs[RS_STENCILREF]),
                                  rs[RS_STENCILMASK]);
            glStencilOpSeparate(GL_BACK, StencilOpOf(rs[RS_STENCILFAIL]), StencilOpOf(rs[RS_STENCILZFAIL]),
                                StencilOpOf(rs[RS_STENCILPASS]));
            glStencilFuncSeparate(GL_FRONT, CompareFunc(twoSided ? rs[RS_CCW_STENCILFUNC] : rs[RS_STENCILFUNC]),
                                  GLint(rs[RS_STENCILREF]), rs[RS_STENCILMASK]);
            glStencilOpSeparate(GL_FRONT, StencilOpOf(twoSided ? rs[RS_CCW_STENCILFAIL] : rs[RS_STENCILFAIL]),
                                StencilOpOf(twoSided ? rs[RS_CCW_STENCILZFAIL] : rs[RS_STENCILZFAIL]),
                                StencilOpOf(twoSided ? rs[RS_CCW_STENCILPASS] : rs[RS_STENCILPASS]));
            glStencilMask(rs[RS_STENCILWRITEMASK]);
        }
        // Culling: the picture is mirrored vertically on its way to GL, so the device's clockwise
        // triangles arrive counter-clockwise.
        const uint32_t cull = rs[RS_CULLMODE];
        Enable(GL_CULL_FACE, cull == CULL_CW || cull == CULL_CCW, cache_.cull);
        if ((cull == CULL_CW || cull == CULL_CCW) && (!cache_.valid || cache_.cullMode != cull)) {
            glCullFace(cull == CULL_CCW ? GL_BACK : GL_FRONT);
            cache_.cullMode = cull;
        }
        if (!cache_.valid || cache_.fill != rs[RS_FILLMODE]) {
            glPolygonMode(GL_FRONT_AND_BACK, rs[RS_FILLMODE] == FILL_WIREFRAME ? GL_LINE
                                             : rs[RS_FILLMODE] == FILL_POINT   ? GL_POINT
                                                                               : GL_FILL);
            cache_.fill = rs[RS_FILLMODE];
        }
        // Colour writes per target
        static const RenderStateType kMasks[4] = {RS_COLORWRITEENABLE, RS_COLORWRITEENABLE1, RS_COLORWRITEENABLE2,
                                                  RS_COLORWRITEENABLE3};
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
            const uint32_t m = rs[kMasks[i]];
            if (!cache_.valid || cache_.colorMask[i] != m) {
                glColorMaski(i, (m & COLORWRITE_RED) != 0, (m & COLORWRITE_GREEN) != 0, (m & COLORWRITE_BLUE) != 0,
                             (m & COLORWRITE_ALPHA) != 0);
                cache_.colorMask[i] = m;
            }
        }
        // Scissor
        Enable(GL_SCISSOR_TEST, rs[RS_SCISSORTESTENABLE] != 0, cache_.scissor);
        if (rs[RS_SCISSORTESTENABLE]) {
            const Rect& r = state_.scissor;
            glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
        }
        // Depth bias
        const float bias = BitsFloat(rs[RS_DEPTHBIAS]), slope = BitsFloat(rs[RS_SLOPESCALEDEPTHBIAS]);
        const bool offset = bias != 0.0f || slope != 0.0f;
        Enable(GL_POLYGON_OFFSET_FILL, offset, cache_.offset);
        if (offset)
            glPolygonOffset(slope, bias * 16777215.0f);
        // User clip planes
        const uint32_t clip = rs[RS_CLIPPLANEENABLE] & 0x3F;
        if (!cache_.valid || cache_.clip != clip) {
            for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
                if (clip & (1u << i))
                    glEnable(GL_CLIP_DISTANCE0 + i);
                else
                    glDisable(GL_CLIP_DISTANCE0 + i);
            }
            cache_.clip = clip;
        }
        cache_.valid = true;
    }

    void BindSamplers(uint32_t slot, BaseTexture* texture)
    {
        const GLuint unit = slot;
        GLuint name = 0;
        GLenum target = GL_TEXTURE_2D;
        bool depth = false;
        uint32_t levels = 1;
        if (auto* t = dynamic_cast<TextureCore*>(texture)) {
            if (GlTexture* g = EnsureTexture(t)) {
                name = g->name;
                target = g->target;
                depth = IsDepthFormat(t->format());
                levels = t->levelCount();
            }
        }
        if (boundTextures_[unit] != name || boundTargets_[unit] != target) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(target, name);
            boundTextures_[unit] = name;
            boundTargets_[unit] = target;
        }
        if (!name)
            return;
        const uint32_t* s = state_.samplerStates[slot];
        const uint32_t key[9] = {s[SAMP_ADDRESSU], s[SAMP_ADDRESSV], s[SAMP_ADDRESSW], s[SAMP_MAGFILTER],
                                 s[SAMP_MINFILTER], levels > 1 ? s[SAMP_MIPFILTER] : 0, s[SAMP_MAXANISOTROPY],
                                 s[SAMP_BORDERCOLOR], uint32_t(depth) | (s[SAMP_MAXMIPLEVEL] << 1)};
        if (std::memcmp(key, samplerKeys_[slot], sizeof key) == 0 && samplerBound_[slot])
            return;
        std::memcpy(samplerKeys_[slot], key, sizeof key);
        const GLuint sm = samplers_[slot];
        glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, GLint(AddressMode(key[0])));
        glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, GLint(AddressMode(key[1])));
        glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, GLint(AddressMode(key[2])));
        const bool magLinear = key[3] != TEXF_POINT && key[3] != TEXF_NONE;
        const bool minLinear = key[4] != TEXF_POINT && key[4] != TEXF_NONE;
        GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        if (key[5] == TEXF_POINT)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (key[5] >= TEXF_LINEAR)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        glSamplerParameterf(sm, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            key[4] == TEXF_ANISOTROPIC ? float(std::clamp(key[6], 1u, 16u)) : 1.0f);
        glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, float(s[SAMP_MAXMIPLEVEL]));
        float border[4];
        ColorToVec(key[7], border);
        glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
        // Depth textures sample as a comparison (shadow maps).
        glSamplerParameteri(sm, GL_TEXTURE_COMPARE_MODE, depth ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
        glSamplerParameteri(sm, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glBindSampler(unit, sm);
        samplerBound_[slot] = true;
    }

    GlProgram* FixedFunctionProgram(const VertexLayout& layout, bool userVertex, bool userPixel);
    GlProgram* ProgramFor(CoreProgram* p);
    void ApplyFixedUniforms(GlProgram* p, const VertexLayout& layout);
    void ApplyShaderConstants(GlProgram* p);
    bool SetupVertexInput(const VertexLayout& layout, const DrawCall& call, GlProgram* program, GLintptr* userOffset);

    SDL_Window* window_;
    bool ownsWindow_;
    SDL_GLContext context_;
    GLuint vao_ = 0, ring_ = 0, ringIndices_ = 0;
    GLintptr ringPos_ = 0, ringIndexPos_ = 0;
    GLuint samplers_[kMaxSamplers + kMaxVertexSamplers] = {};
    uint32_t samplerKeys_[kMaxSamplers + kMaxVertexSamplers][9] = {};
    bool samplerBound_[kMaxSamplers + kMaxVertexSamplers] = {};
    GLuint boundTextures_[16] = {};
    GLenum boundTargets_[16] = {};
    GLint maxAttribs_ = 16;
    GLenum depthAttachment_ = GL_DEPTH_STENCIL_ATTACHMENT;
    GLuint boundFbo_ = ~0u;
    GLuint currentProgram_ = 0;
    GlQuery* activeQuery_ = nullptr;
    std::vector<PendingDelete> deletes_;
    std::unordered_map<FboKey, GLuint, FboKeyHash> fbos_;
    std::unordered_map<std::string, GlProgram> programCache_;
    uint32_t enabledAttribs_ = 0;
    struct {
        bool valid = false;
        bool blend = false, depth = false, stencil = false, cull = false, scissor = false, offset = false;
        bool zwrite = true;
        uint32_t zfunc = 0, cullMode = 0, fill = 0, clip = 0;
        uint32_t blendKey[5] = {};
        uint32_t colorMask[kMaxRenderTargets] = {};
        Viewport viewport;
    } cache_;
};

GlProgram* GlDevice::FixedFunctionProgram(const VertexLayout& layout, bool userVertex, bool userPixel)
{
    const uint32_t* rs = state_.renderStates;
    std::string key;
    // The sources are only made when the key is not in the cache yet.
    VertexKey vk;
    PixelKey pk;
    if (userVertex) {
        key = "V" + std::to_string(state_.vertexShader->serial);
    } else {
        vk.pretransformed = layout.pretransformed;
        for (const VertexElement& e : layout.elements) {
            if (e.usage == DECLUSAGE_NORMAL && e.usageIndex == 0)
                vk.hasNormal = true;
            else if (e.usage == DECLUSAGE_COLOR && e.usageIndex == 0)
                vk.hasColor0 = true;
            else if (e.usage == DECLUSAGE_COLOR && e.usageIndex == 1)
                vk.hasColor1 = true;
            else if (e.usage == DECLUSAGE_TEXCOORD && e.usageIndex < 8)
                vk.texCoordSize[e.usageIndex] = uint8_t(e.type <= DECLTYPE_FLOAT4 ? e.type + 1 : 2);
            else if (e.usage == DECLUSAGE_POSITION && e.usageIndex == 1)
                vk.tweening = rs[RS_VERTEXBLEND] == VBF_TWEENING;
        }
        vk.lighting = rs[RS_LIGHTING] != 0 && !layout.pretransformed;
        for (uint32_t s = 0; s < kMaxTextureStages; ++s) {
            const uint32_t tci = state_.stageStates[s][TSS_TEXCOORDINDEX];
            vk.stageTexCoord[s] = uint8_t(tci & 7);
            vk.stageTexGen[s] = uint8_t((tci >> 16) & 0xF);
            const uint32_t ttff = state_.stageStates[s][TSS_TEXTURETRANSFORMFLAGS];
            vk.stageTransform[s] = layout.pretransformed ? 0 : uint8_t((ttff & 7) | ((ttff & TTFF_PROJECTED) ? 0x80 : 0));
        }
        if (vk.lighting)
            for (uint32_t i = 0; i < kMaxLights; ++i)
                vk.lightTypes[i] = state_.lightEnabled[i] ? uint8_t(state_.lights[i].type) : 0;
        vk.diffuseSource = uint8_t(rs[RS_DIFFUSEMATERIALSOURCE]);
        vk.ambientSource = uint8_t(rs[RS_AMBIENTMATERIALSOURCE]);
        vk.specularSource = uint8_t(rs[RS_SPECULARMATERIALSOURCE]);
        vk.emissiveSource = uint8_t(rs[RS_EMISSIVEMATERIALSOURCE]);
        vk.colorVertex = rs[RS_COLORVERTEX] != 0;
        vk.specularEnable = rs[RS_SPECULARENABLE] != 0;
        vk.clipMask = layout.pretransformed ? 0 : uint8_t(rs[RS_CLIPPLANEENABLE] & 0x3F);
        key = "F" + vk.Text();
    }
    if (userPixel) {
        key += "P" + std::to_string(state_.pixelShader->serial);
    } else {
        for (uint32_t s = 0; s < kMaxTextureStages; ++s) {
            const uint32_t* ts = state_.stageStates[s];
            if (ts[TSS_COLOROP] == TOP_DISABLE)
                break;
            PixelKey::Stage& st = pk.stages[s];
            st.colorOp = uint8_t(ts[TSS_COLOROP]);
            st.colorArg1 = uint8_t(ts[TSS_COLORARG1]);
            st.colorArg2 = uint8_t(ts[TSS_COLORARG2]);
            st.colorArg0 = uint8_t(ts[TSS_COLORARG0]);
            st.alphaOp = uint8_t(ts[TSS_ALPHAOP]);
            st.alphaArg1 = uint8_t(ts[TSS_ALPHAARG1]);
            st.alphaArg2 = uint8_t(ts[TSS_ALPHAARG2]);
            st.alphaArg0 = uint8_t(ts[TSS_ALPHAARG0]);
            st.resultArg = uint8_t(ts[TSS_RESULTARG] == TA_TEMP ? TA_TEMP : TA_CURRENT);
            if (auto* t = dynamic_cast<TextureCore*>(state_.textures[s])) {
                st.samplerKind = IsDepthFormat(t->format())               ? 4
                                 : t->type() == RTYPE_CUBETEXTURE          ? 2
                                 : t->type() == RTYPE_VOLUMETEXTURE        ? 3
                                                                           : 1;
                if (t->format() == FMT_NULL)
                    st.samplerKind = 0;
            }
            st.projected = (ts[TSS_TEXTURETRANSFORMFLAGS] & TTFF_PROJECTED) ? 1 : 0;
            pk.stageCount = uint8_t(s + 1);
        }
        pk.alphaFunc = rs[RS_ALPHATESTENABLE] ? uint8_t(rs[RS_ALPHAFUNC]) : uint8_t(CMP_ALWAYS);
        if (rs[RS_FOGENABLE] && !layout.pretransformed) {
            const uint32_t mode = rs[RS_FOGTABLEMODE] != FOG_NONE ? rs[RS_FOGTABLEMODE] : rs[RS_FOGVERTEXMODE];
            pk.fogMode = uint8_t(mode != FOG_NONE ? mode : 4);
        }
        pk.specularAdd = rs[RS_SPECULARENABLE] != 0;
        key += "Q" + pk.Text();
    }
    auto it = programCache_.find(key);
    if (it != programCache_.end())
        return it->second.failed ? nullptr : &it->second;
    const std::string vertexText =
        userVertex ? WrapUserVertexSource(state_.vertexShader->source) : FixedVertexSource(vk);
    const std::string pixelText = userPixel ? WrapUserPixelSource(state_.pixelShader->source) : FixedPixelSource(pk);
    GlProgram& p = programCache_[key];
    p.name = BuildProgram(userVertex || userPixel ? "shader pair" : "fixed function", vertexText, pixelText);
    p.failed = p.name == 0;
    p.linked = !p.failed;
    if (p.linked) {
        glUseProgram(p.name);
        currentProgram_ = p.name;
        for (uint32_t s = 0; s < kMaxSamplers; ++s) {
            const GLint loc = p.Uniform(("s" + std::to_string(s)).c_str());
            if (loc >= 0)
                glUniform1i(loc, GLint(s));
        }
        for (uint32_t s = 0; s < kMaxVertexSamplers; ++s) {
            const GLint loc = p.Uniform(("vs" + std::to_string(s)).c_str());
            if (loc >= 0)
                glUniform1i(loc, GLint(kMaxSamplers + s));
        }
    }
    return p.failed ? nullptr : &p;
}

GlProgram* GlDevice::ProgramFor(CoreProgram* cp)
{
    auto* g = static_cast<GlProgram*>(cp->backend.get());
    if (!g) {
        cp->backend = std::make_unique<GlProgram>();
        g = static_cast<GlProgram*>(cp->backend.get());
        g->name = BuildProgram(cp->source.name, WrapUserVertexSource(cp->source.vertex),
                               WrapUserPixelSource(cp->source.fragment));
        g->failed = g->name == 0;
        cp->valid = !g->failed;
        if (!g->failed) {
            GLint count = 0;
            glGetProgramiv(g->name, GL_ACTIVE_UNIFORMS, &count);
            for (GLint i = 0; i < count; ++i) {
                char n[256];
                GLsizei len = 0;
                GLint size = 0;
                GLenum type = 0;
                glGetActiveUniform(g->name, GLuint(i), sizeof n, &len, &size, &type, n);
                std::string un(n, size_t(len));
                if (un.size() > 3 && un.compare(un.size() - 3, 3, "[0]") == 0)
                    un.resize(un.size() - 3);
                g->types[un] = type;
            }
            glUseProgram(g->name);
            currentProgram_ = g->name;
            for (uint32_t s = 0; s < kMaxSamplers; ++s) {
                const GLint loc = g->Uniform(("s" + std::to_string(s)).c_str());
                if (loc >= 0)
                    glUniform1i(loc, GLint(s));
            }
        }
    }
    if (g->failed)
        return nullptr;
    if (currentProgram_ != g->name) {
        glUseProgram(g->name);
        currentProgram_ = g->name;
    }
    std::lock_guard<std::mutex> lock(cp->mutex);
    if (cp->serial != g->appliedSerial) {
        for (const auto& [name, v] : cp->values) {
            if (v.serial <= g->appliedSerial)
                continue;
            GLint loc = g->Uniform(name.c_str());
            if (loc < 0)
                continue;
            // The uniform's declared type decides how the floats are uploaded.
            const auto t = g->types.find(name);
            const GLenum type = t != g->types.end() ? t->second : 0;
            if (v.isInt) {
                glUniform1iv(loc, GLsizei(v.ints.size()), v.ints.data());
                continue;
            }
            const GLsizei n = GLsizei(v.floats.size());
            switch (type) {
            case GL_FLOAT_VEC2: glUniform2fv(loc, n / 2, v.floats.data()); break;
            case GL_FLOAT_VEC3: glUniform3fv(loc, n / 3, v.floats.data()); break;
            case GL_FLOAT_VEC4: glUniform4fv(loc, n / 4, v.floats.data()); break;
            case GL_FLOAT_MAT4: glUniformMatrix4fv(loc, n / 16, GL_FALSE, v.floats.data()); break;
            case GL_FLOAT_MAT3: glUniformMatrix3fv(loc, n / 9, GL_FALSE, v.floats.data()); break;
            default: glUniform1fv(loc, n, v.floats.data()); break;
            }
        }
        for (const auto& [name, stage] : cp->samplers) {
            const GLint loc = g->Uniform(name.c_str());
            if (loc >= 0)
                glUniform1i(loc, GLint(stage));
        }
        g->appliedSerial = cp->serial;
    }
    return g;
}

void GlDevice::ApplyShaderConstants(GlProgram* p)
{
    // Bump-environment matrices of the stages, for pixel shaders that perturb texture coordinates.
    const GLint bump = p->Uniform("u_bumpEnvMat");
    if (bump >= 0) {
        float m[kMaxTextureStages][4];
        for (uint32_t s = 0; s < kMaxTextureStages; ++s)
            for (uint32_t k = 0; k < 4; ++k)
                m[s][k] = BitsFloat(state_.stageStates[s][TSS_BUMPENVMAT00 + k]);
        glUniform4fv(bump, GLsizei(kMaxTextureStages), &m[0][0]);
    }
    if (p->appliedConstants == state_.constantsSerial)
        return;
    p->appliedConstants = state_.constantsSerial;
    const GLint vs = p->Uniform("vs_c");
    if (vs >= 0)
        glUniform4fv(vs, GLsizei(kMaxVertexShaderConstants), &state_.vsConstants[0][0]);
    const GLint ps = p->Uniform("ps_c");
    if (ps >= 0)
        glUniform4fv(ps, GLsizei(kMaxPixelShaderConstants), &state_.psConstants[0][0]);
}

void GlDevice::ApplyFixedUniforms(GlProgram* p, const VertexLayout& layout)
{
    const uint32_t* rs = state_.renderStates;
    const Viewport& vp = state_.viewport;
    glUniform2f(p->Uniform("u_pixel"), vp.width ? 1.0f / float(vp.width) : 0.0f,
                vp.height ? 1.0f / float(vp.height) : 0.0f);
    if (layout.pretransformed) {
        glUniform4f(p->Uniform("u_vp"), float(vp.x), float(vp.y), float(std::max(1u, vp.width)),
                    float(std::max(1u, vp.height)));
    } else {
        float wv[16], wvp[16];
        Multiply(state_.world[0], state_.view, wv);
        Multiply(wv, state_.projection, wvp);
        glUniformMatrix4fv(p->Uniform("u_wvp"), 1, GL_FALSE, wvp);
        glUniformMatrix4fv(p->Uniform("u_worldView"), 1, GL_FALSE, wv);
        glUniformMatrix4fv(p->Uniform("u_world"), 1, GL_FALSE, state_.world[0]);
        const GLint tm = p->Uniform("u_texMat");
        if (tm >= 0)
            glUniformMatrix4fv(tm, GLsizei(kMaxTextureStages), GL_FALSE, &state_.textureTransform[0][0]);
        const GLint clip = p->Uniform("u_clip");
        if (clip >= 0)
            glUniform4fv(clip, GLsizei(kMaxClipPlanes), &state_.clipPlanes[0][0]);
        if (rs[RS_LIGHTING]) {
            const Material& m = state_.material;
            glUniform4fv(p->Uniform("u_matDiffuse"), 1, &m.diffuse.r);
            glUniform4fv(p->Uniform("u_matAmbient"), 1, &m.ambient.r);
            glUniform4fv(p->Uniform("u_matEmissive"), 1, &m.emissive.r);
            float amb[4];
            ColorToVec(rs[RS_AMBIENT], amb);
            glUniform4fv(p->Uniform("u_ambient"), 1, amb);
            float diffuse[kMaxLights][4], ambient[kMaxLights][4], pos[kMaxLights][4], dir[kMaxLights][4],
                att[kMaxLights][4];
            for (uint32_t i = 0; i < kMaxLights; ++i) {
                const Light& l = state_.lights[i];
                std::memcpy(diffuse[i], &l.diffuse.r, 16);
                std::memcpy(ambient[i], &l.ambient.r, 16);
                pos[i][0] = l.position[0], pos[i][1] = l.position[1], pos[i][2] = l.position[2], pos[i][3] = 1;
                dir[i][0] = l.direction[0], dir[i][1] = l.direction[1], dir[i][2] = l.direction[2], dir[i][3] = 0;
                att[i][0] = l.range > 0 ? l.range : 1e30f, att[i][1] = l.attenuation0, att[i][2] = l.attenuation1,
                att[i][3] = l.attenuation2;
            }
            glUniform4fv(p->Uniform("u_lightDiffuse"), kMaxLights, &diffuse[0][0]);
            glUniform4fv(p->Uniform("u_lightAmbient"), kMaxLights, &ambient[0][0]);
            glUniform4fv(p->Uniform("u_lightPos"), kMaxLights, &pos[0][0]);
            glUniform4fv(p->Uniform("u_lightDir"), kMaxLights, &dir[0][0]);
            glUniform4fv(p->Uniform("u_lightAtt"), kMaxLights, &att[0][0]);
        }
        const GLint tw = p->Uniform("u_tween");
        if (tw >= 0)
            glUniform1f(tw, BitsFloat(rs[RS_TWEENFACTOR]));
    }
    glUniform1f(p->Uniform("u_pointSize"), std::clamp(BitsFloat(rs[RS_POINTSIZE]), 1.0f, 64.0f));
    float tf[4];
    ColorToVec(rs[RS_TEXTUREFACTOR], tf);
    glUniform4fv(p->Uniform("u_tfactor"), 1, tf);
    glUniform1f(p->Uniform("u_alphaRef"), float(rs[RS_ALPHAREF] & 0xFF));
    if (rs[RS_FOGENABLE]) {
        float fc[4];
        ColorToVec(rs[RS_FOGCOLOR], fc);
        glUniform4fv(p->Uniform("u_fogColor"), 1, fc);
        glUniform4f(p->Uniform("u_fog"), BitsFloat(rs[RS_FOGSTART]), BitsFloat(rs[RS_FOGEND]),
                    BitsFloat(rs[RS_FOGDENSITY]), 0.0f);
    }
}

bool GlDevice::SetupVertexInput(const VertexLayout& layout, const DrawCall& call, GlProgram* program,
                                 GLintptr* userOffset)
{
    uint32_t wanted = 0;
    GLuint userBuffer = 0;
    *userOffset = 0;
    if (call.userVertices) {
        uint32_t count = call.indexed ? call.minVertex + call.numVertices : call.vertexCount;
        const GLsizeiptr bytes = GLsizeiptr(count) * call.userStride;
        if (bytes > kRingBytes) {
            OS_LOG_ERROR("%s: %ld bytes of vertices are more than one draw can take", call.name, long(bytes));
            return false;
        }
        glBindBuffer(GL_ARRAY_BUFFER, ring_);
        if (ringPos_ + bytes > kRingBytes) {
            glBufferData(GL_ARRAY_BUFFER, kRingBytes, nullptr, GL_STREAM_DRAW);  // orphan
            ringPos_ = 0;
        }
        glBufferSubData(GL_ARRAY_BUFFER, ringPos_, bytes, call.userVertices);
        *userOffset = ringPos_;
        ringPos_ += (bytes + 15) & ~GLsizeiptr(15);
        userBuffer = ring_;
    }
    const bool instanced = (state_.streams[0].frequency & kStreamSourceIndexedData) != 0;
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
                continue;  // the program does not read this input
        } else if (loc >= 0 && loc < 32 && (programOwned & (1u << loc))) {
            continue;
        }
        const AttribFormat af = AttributeFormat(e.type);
        if (loc < 0 || loc >= maxAttribs_ || !af.size) {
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
            if (e.stream != 0)
                continue;
            buffer = userBuffer;
            offset = *userOffset + e.offset;
            stride = GLsizei(call.userStride);
        } else {
            const StreamBinding& sb = state_.streams[e.stream];
            if (!sb.buffer)
                continue;
            auto* gb = static_cast<GlBuffer*>(sb.buffer->backend.get());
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
            if (instanced && e.stream != 0 && (sb.frequency & kStreamSourceInstanceData))
                divisor = sb.frequency & 0x3FFFFFFF;
        }
        if (buffer != lastBuffer) {
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            lastBuffer = buffer;
        }
        if (!(enabledAttribs_ & (1u << loc)))
            glEnableVertexAttribArray(GLuint(loc));
        wanted |= 1u << loc;
        glVertexAttribPointer(GLuint(loc), af.size, af.type, af.normalized, stride, reinterpret_cast<const void*>(offset));
        glVertexAttribDivisor(GLuint(loc), divisor);
    }
    for (int loc = 0; loc < 32; ++loc)
        if ((enabledAttribs_ & ~wanted) & (1u << loc))
            glDisableVertexAttribArray(GLuint(loc));
    enabledAttribs_ = wanted;
    return true;
}

Result GlDevice::DoDraw(const DrawCall& call)
{
    DrainDeletes();
    if (!BindTargets())
        return GFXERR_INVALIDCALL;
    VertexLayout layout = state_.declaration ? VertexLayout{state_.declaration->elements, false}
                                             : LayoutFromFvf(state_.fvf);
    if (state_.declaration)
        for (const VertexElement& e : layout.elements)
            if (e.usage == DECLUSAGE_POSITIONT)
                layout.pretransformed = true;

    GlProgram* program = nullptr;
    if (state_.program) {
        program = ProgramFor(state_.program);
        if (program) {
            glUniform2f(program->Uniform("u_pixel"), 1.0f / float(std::max(1u, state_.viewport.width)),
                        1.0f / float(std::max(1u, state_.viewport.height)));
            const GLint clip = program->Uniform("u_clip");
            if (clip >= 0)
                glUniform4fv(clip, GLsizei(kMaxClipPlanes), &state_.clipPlanes[0][0]);
        }
    } else {
        program = FixedFunctionProgram(layout, state_.vertexShader != nullptr, state_.pixelShader != nullptr);
        if (program) {
            if (currentProgram_ != program->name) {
                glUseProgram(program->name);
                currentProgram_ = program->name;
            }
            ApplyFixedUniforms(program, layout);
            if (state_.vertexShader || state_.pixelShader)
                ApplyShaderConstants(program);
            if (state_.vertexShader) {
                const GLint clip = program->Uniform("u_clip");
                if (clip >= 0)
                    glUniform4fv(clip, GLsizei(kMaxClipPlanes), &state_.clipPlanes[0][0]);
            }
        }
    }
    if (!program)
        return GFXERR_INVALIDCALL;  // the compiler's message is in the log

    for (uint32_t s = 0; s < kMaxSamplers + kMaxVertexSamplers; ++s)
        if (state_.textures[s] || boundTextures_[s])
            BindSamplers(s, state_.textures[s]);
    ApplyRasterStates();

    GLintptr userOffset = 0;
    if (!SetupVertexInput(layout, call, program, &userOffset))
        return GFXERR_INVALIDCALL;
    const GLenum mode = PrimitiveMode(call.type);
    const GLsizei instances = (state_.streams[0].frequency & kStreamSourceIndexedData)
                                  ? GLsizei(std::max(1u, state_.streams[0].frequency & 0x3FFFFFFF))
                                  : 1;
    if (!call.indexed) {
        const GLint first = call.userVertices ? 0 : GLint(call.startVertex);
        glDrawArraysInstanced(mode, first, GLsizei(call.vertexCount), instances);
        return GFX_OK;
    }
    GLenum indexType;
    const void* indexOffset;
    if (call.userIndices) {
        indexType = call.userIndexFormat == FMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        const GLsizeiptr bytes = GLsizeiptr(call.vertexCount) * (indexType == GL_UNSIGNED_INT ? 4 : 2);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ringIndices_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, call.userIndices, GL_STREAM_DRAW);
        indexOffset = nullptr;
    } else {
        CoreIndexBuffer* ib = state_.indices;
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
                ib->TakeDirty(&b, &en);
                if (gb->uploadedVersion == 0)
                    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(ib->bytes.size()), ib->bytes.data(),
                                 GL_STATIC_DRAW);
                else if (en > b)
                    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(b), GLsizeiptr(en - b), ib->bytes.data() + b);
                gb->uploadedVersion = ib->version();
            }
        }
        indexType = ib->format() == FMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        indexOffset = reinterpret_cast<const void*>(uintptr_t(call.startIndex) * (indexType == GL_UNSIGNED_INT ? 4 : 2));
    }
    const GLint base = call.userVertices ? 0 : GLint(call.baseVertex);
    glDrawElementsInstancedBaseVertex(mode, GLsizei(call.vertexCount), indexType, indexOffset, instances, base);
    return GFX_OK;
}

}  // namespace
}  // namespace gl

bool FillGlAdapter(CoreAdapter* adapter)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        OS_LOG_ERROR("graphics: SDL video cannot start: %s", SDL_GetError());
        return false;
    }
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0)
            adapter->modes.push_back(DisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), FMT_X8R8G8B8});
    }
    // SDL lists modes largest first; the adapter lists them the other way round.
    std::reverse(adapter->modes.begin(), adapter->modes.end());
    if (adapter->modes.empty())
        adapter->modes.push_back(DisplayMode{1024, 768, 60, FMT_X8R8G8B8});
    adapter->description = std::string("OpenGL (") + SDL_GetCurrentVideoDriver() + ")";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

DeviceCore* CreateGlDevice(CoreAdapter* adapter, PresentParameters& params)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        OS_LOG_ERROR("graphics: SDL video cannot start: %s", SDL_GetError());
        return nullptr;
    }
    auto* window = static_cast<SDL_Window*>(params.deviceWindow);
    bool owns = false;
    if (!window) {
        const int w = params.backBufferWidth ? int(params.backBufferWidth) : 640;
        const int h = params.backBufferHeight ? int(params.backBufferHeight) : 480;
        window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) {
            OS_LOG_ERROR("graphics: cannot make a window: %s", SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return nullptr;
        }
        owns = true;
    }
    if (params.backBufferWidth == 0 || params.backBufferHeight == 0) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        params.backBufferWidth = uint32_t(std::max(1, w));
        params.backBufferHeight = uint32_t(std::max(1, h));
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        OS_LOG_ERROR("graphics: no OpenGL 3.3 context: %s", SDL_GetError());
        if (owns)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(params.presentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    OS_LOG_INFO("graphics: %s, OpenGL %s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
             reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    params.deviceWindow = window;
    return new gl::GlDevice(adapter, params, window, owns, context);
}

}  // namespace gfx
