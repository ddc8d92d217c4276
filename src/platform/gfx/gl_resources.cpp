// The OpenGL back end: backend objects and their deletion, texture uploads, render targets and frame
// buffers, clears, copies, read-backs and queries.

#include "platform/gfx/dxt.h"
#include "platform/gfx/gl_device.h"
#include "platform/os/log_sink.h"

#include <algorithm>

namespace gfx {
namespace gl {
// Creates, uploads, binds and deletes the GL objects behind textures, surfaces, targets and
// queries. Attachment turns a surface into a texture name, level and face, these form an FboKey,
// and FramebufferFor keeps one framebuffer per key. A clear that covers the bound targets is held
// in m_pendingClear; BindTargets merges it into the next framebuffer if that fits or else flushes
// it, and fills, copies, read-backs and texture uploads flush it before they touch GL images.
// Released objects only queue their names, which DrainDeletes later deletes along with the cached
// state that refers to them.
void GlDevice::ReleaseBackendData(std::unique_ptr<BackendData> data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    DeleteBackend(data.get());
    // On another thread the names stay queued until the next draw or clear drains them, because GL
    // calls need the render thread's context.
    if (OnRenderThread())
        DrainDeletes();
}

// One rectangle that covers targets of a common size is only recorded, to be issued when targets
// are next bound or the clear is flushed. Other clears run at once, rectangle by rectangle.
Result GlDevice::DoClear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil)
{
    DrainDeletes();
    // There is room for one recorded clear, so an earlier one is issued before this one can take
    // its place.
    FlushPendingClear();
    float c[4];
    ColorToVec(color, c);
    const std::vector<Rect> area = ClearRects(rectCount, rects);
    uint32_t w = 0, h = 0;
    // Only an exact fit counts as full: 0, 0, 800, 600 for targets of 800 by 600. Targets of
    // differing sizes make BoundTargetsSize fail and take the direct path.
    if (area.size() == 1 && area[0].left == 0 && area[0].top == 0 && BoundTargetsSize(w, h)
        && area[0].right == int32_t(w) && area[0].bottom == int32_t(h)) {
        PendingClear& p = m_pendingClear;
        if (!BoundTargetsKey(p.key))
            return GFXERR_DRIVERINTERNALERROR;
        // BoundTargetsKey has just set the member for these targets. It is copied because looking
        // up other targets sets it again before the clear is issued.
        p.depthAttachment = m_depthAttachment;
        p.fbo = FramebufferFor(p.key);
        p.flags = flags;
        p.width = w;
        p.height = h;
        std::memcpy(p.color, c, sizeof c);
        p.z = z;
        p.stencil = GLint(stencil);
        p.active = true;
        return GFX_OK;
    }
    if (!BindTargets())
        return GFXERR_DRIVERINTERNALERROR;
    glClearColor(c[0], c[1], c[2], c[3]);
    glClearDepth(z);
    glClearStencil(GLint(stencil));
    // glClear obeys the write masks, so a channel masked by an earlier draw would otherwise keep
    // its old contents.
    OpenWriteMasks();
    GLbitfield mask = 0;
    if (flags & CLEAR_TARGET)
        mask |= GL_COLOR_BUFFER_BIT;
    if (flags & CLEAR_ZBUFFER)
        mask |= GL_DEPTH_BUFFER_BIT;
    if (flags & CLEAR_STENCIL)
        mask |= GL_STENCIL_BUFFER_BIT;
    // glClear takes no rectangle, so the scissor confines it, and the cache is told that the test
    // is now on.
    glEnable(GL_SCISSOR_TEST);
    m_cache.scissor = true;
    for (const Rect& r : area) {
        // An empty or inverted rectangle has nothing to clear, and glScissor rejects negative
        // sizes.
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        glClear(mask);
    }
    return GFX_OK;
}

// Succeeds when at least one surface is bound and the bound ones share one size; empty slots are
// passed over. With nothing bound it returns false and a size of 0 by 0.
bool GlDevice::BoundTargetsSize(uint32_t& width, uint32_t& height) const
{
    width = height = 0;
    bool any = false;
    auto same = [&](const CoreSurface* s) {
        if (!s)
            return true;
        if (!any) {
            width = s->width(), height = s->height(), any = true;
            return true;
        }
        return s->width() == width && s->height() == height;
    };
    for (const CoreSurface* s : m_state.renderTargets)
        if (!same(s))
            return false;
    // The depth surface is checked before any is read, because with no colour target it is the one
    // that sets any.
    return same(m_state.depthStencil) && any;
}

// Sets the masks without regard to the render states, then marks the cache invalid, since it no
// longer describes what GL has.
void GlDevice::OpenWriteMasks()
{
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
        glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    m_cache.valid = false;
}

namespace {

// The slot of `key` that holds the attachment (texture, level, face), -1 when none does.
int SlotOf(const FboKey& key, const GLuint* attachment)
{
    // Name, level and face must agree together, so another level or face of the same texture is no
    // match.
    for (int slot = 0; slot < int(kMaxRenderTargets); ++slot)
        if (std::equal(attachment, attachment + 3, key.color[slot]))
            return slot;
    return -1;
}

} // namespace

// Issues a recorded clear on the framebuffer now bound, whose slots may differ from those of
// p.key. A texture recorded in slot 0 that now sits in slot 2 is cleared through draw buffer 2.
void GlDevice::ClearBound(const FboKey& bound, const PendingClear& p)
{
    OpenWriteMasks();
    // The scissor test also limits glClearBuffer calls, and a recorded clear covers the full
    // target.
    glDisable(GL_SCISSOR_TEST);
    m_cache.scissor = false;
    // Each target the clear was for, by its place among the bound ones.
    if (p.flags & CLEAR_TARGET)
        for (const auto& c : p.key.color)
            if (const int slot = c[0] ? SlotOf(bound, c) : -1; slot >= 0)
                glClearBufferfv(GL_COLOR, slot, p.color);
    const bool depth = (p.flags & CLEAR_ZBUFFER) != 0;
    // Stencil is cleared only if the depth surface had a stencil part when the clear was recorded.
    const bool stencil = (p.flags & CLEAR_STENCIL) != 0 && p.depthAttachment == GL_DEPTH_STENCIL_ATTACHMENT;
    if (depth && stencil)
        glClearBufferfi(GL_DEPTH_STENCIL, 0, p.z, p.stencil);
    else if (depth)
        glClearBufferfv(GL_DEPTH, 0, &p.z);
    else if (stencil)
        glClearBufferiv(GL_STENCIL, 0, &p.stencil);
}

// Tries to issue the recorded clear through the framebuffer about to be used, which saves binding
// the old one. It refuses unless the size agrees and what is to be cleared is attached here.
// Additional colour targets do no harm, because ClearBound picks targets by slot. BoundTargetsKey
// must have run for the new targets.
bool GlDevice::MergePendingClear(const FboKey& key, GLuint fbo)
{
    PendingClear& p = m_pendingClear;
    uint32_t w = 0, h = 0;
    if (!BoundTargetsSize(w, h) || w != p.width || h != p.height)
        return false;
    // Here m_depthAttachment belongs to the new targets and p.depthAttachment to the recorded
    // ones. Depth is compared only if the clear touches it.
    if ((p.flags & (CLEAR_ZBUFFER | CLEAR_STENCIL))
        && (key.depth != p.key.depth || m_depthAttachment != p.depthAttachment))
        return false;
    if (p.flags & CLEAR_TARGET)
        for (const auto& c : p.key.color)
            if (c[0] && SlotOf(key, c) < 0)
                return false;
    p.active = false;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    m_boundFbo = fbo;
    ClearBound(key, p);
    return true;
}

// Issues the recorded clear on its own framebuffer and leaves that one bound, so a caller that
// needs another must bind it afterwards.
void GlDevice::FlushPendingClear()
{
    PendingClear& p = m_pendingClear;
    if (!p.active)
        return;
    p.active = false;
    glBindFramebuffer(GL_FRAMEBUFFER, p.fbo);
    m_boundFbo = p.fbo;
    ClearBound(p.key, p);
}

Result GlDevice::DoColorFill(CoreSurface* surface, const Rect& rect, Color color)
{
    FlushPendingClear();
    if (!surface->isRenderTarget())
        return DeviceCore::DoColorFill(surface, rect, color);
    if (!BindTargetsFor(surface, nullptr))
        return GFXERR_DRIVERINTERNALERROR;
    float c[4];
    ColorToVec(color, c);
    // BindTargetsFor attached the surface in slot 0, so only that slot's mask is opened. The cache
    // is marked invalid because the mask no longer follows the render states.
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_cache.valid = false;
    glEnable(GL_SCISSOR_TEST);
    m_cache.scissor = true;
    glScissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    return GFX_OK;
}

Result GlDevice::DoStretchRect(CoreSurface* src, const Rect& sr, CoreSurface* dst, const Rect& dr, TextureFilter filter)
{
    FlushPendingClear();
    // The blit handles render targets, depth surfaces and levels of default-pool textures; other
    // sources go to the base class.
    if (!src->isRenderTarget() && !src->isDepth() && !(src->container() && src->pool() == POOL_DEFAULT))
        return DeviceCore::DoStretchRect(src, sr, dst, dr, filter);
    const bool depth = src->isDepth();
    GLuint readFbo = depth ? BindTargetsFor(nullptr, src) : BindTargetsFor(src, nullptr);
    GLuint drawFbo = depth ? BindTargetsFor(nullptr, dst) : BindTargetsFor(dst, nullptr);
    if (!readFbo || !drawFbo)
        return GFXERR_INVALIDCALL;
    // Each lookup above bound its framebuffer for both reading and drawing, so the two roles are
    // assigned only after both lookups are done.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
    // A blit is clipped by the scissor test, which could still be on from an earlier draw.
    glDisable(GL_SCISSOR_TEST);
    m_cache.scissor = false;
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_cache.valid = false;
    // GL accepts only nearest filtering when depth or stencil is copied, so a linear request
    // applies to colour alone.
    glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
        depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
        (filter == TEXF_LINEAR && !depth) ? GL_LINEAR : GL_NEAREST);
    // Reading and drawing now use different framebuffers, which one name cannot describe. This
    // value matches neither, so the next BindTargets binds again.
    m_boundFbo = ~0u;
    return GFX_OK;
}

Result GlDevice::DoGetRenderTargetData(CoreSurface* rt, CoreSurface* dst)
{
    FlushPendingClear();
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
    // GL counts the row length in pixels: a pitch of 3200 bytes at 4 bytes per pixel gives 800. It
    // goes back to 0 below so that later reads use their own width.
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(to.pitch / std::max(1u, FormatBytesPerPixel(rt->format()))));
    glReadPixels(0, 0, GLsizei(rt->width()), GLsizei(rt->height()), f.format, f.type, to.bytes.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    dst->owner()->MarkChanged();
    return GFX_OK;
}

// Event queries have no GL object: DoIssueQuery returns early for them and DoGetQueryData reports
// them as finished.
bool GlDevice::SupportsQuery(QueryType type) const
{
    return type == QUERYTYPE_OCCLUSION || type == QUERYTYPE_EVENT;
}

void GlDevice::DoIssueQuery(CoreQuery* q, uint32_t flags)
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
        // GL allows one active samples-passed query at a time, so another one still running is
        // ended before this one begins.
        if (m_activeQuery && m_activeQuery != g) {
            glEndQuery(GL_SAMPLES_PASSED);
            m_activeQuery->active = false;
        }
        glBeginQuery(GL_SAMPLES_PASSED, g->name);
        g->active = true;
        g->pending = false;
        m_activeQuery = g;
    }
    // An end without a matching begin is ignored, as glEndQuery would raise an error with no query
    // active.
    if ((flags & ISSUE_END) && g->active) {
        glEndQuery(GL_SAMPLES_PASSED);
        g->active = false;
        g->pending = true;
        m_activeQuery = nullptr;
    }
}

Result GlDevice::DoGetQueryData(CoreQuery* q, bool flush)
{
    auto* g = static_cast<GlQuery*>(q->backend.get());
    // With no ended occlusion query to wait for, the answer is 0 at once.
    if (q->GetType() != QUERYTYPE_OCCLUSION || !g || !g->pending) {
        q->result = 0;
        return GFX_OK;
    }
    GLuint available = 0;
    glGetQueryObjectuiv(g->name, GL_QUERY_RESULT_AVAILABLE, &available);
    // Asking for the result before it is available would stall until the GPU caught up.
    // GFX_S_FALSE tells the caller to ask again, and the flush sends the commands on so that the
    // wait can end.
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

// Only queues names, so it needs no GL context. A name is set to 0 once queued, so a second call
// for the same object adds nothing.
void GlDevice::DeleteBackend(BackendData* data)
{
    if (!data)
        return;
    if (auto* t = dynamic_cast<GlTexture*>(data)) {
        if (t->name) {
            m_deletes.push_back({ PendingDelete::Texture, t->name });
            t->name = 0;
        }
    } else if (auto* b = dynamic_cast<GlBuffer*>(data)) {
        if (b->name) {
            m_deletes.push_back({ PendingDelete::Buffer, b->name });
            b->name = 0;
        }
    } else if (auto* q = dynamic_cast<GlQuery*>(data)) {
        // The device keeps a plain pointer to the running query, which must not outlive the
        // object.
        if (m_activeQuery == q)
            m_activeQuery = nullptr;
        if (q->name) {
            m_deletes.push_back({ PendingDelete::Query, q->name });
            q->name = 0;
        }
    } else if (auto* p = dynamic_cast<GlProgram*>(data)) {
        if (p->name) {
            m_deletes.push_back({ PendingDelete::Program, p->name });
            p->name = 0;
        }
    }
}

// Cached names are dropped together with the objects, because GL may hand a freed name to a new
// object and a stale entry would then pass for a current binding.
void GlDevice::DrainDeletes()
{
    // The recorded clear may refer to a framebuffer or texture that is in the queue, so it is
    // issued while they still exist.
    if (!m_deletes.empty())
        FlushPendingClear();
    for (const PendingDelete& d : m_deletes) {
        switch (d.kind) {
        case PendingDelete::Texture:
            // Framebuffers that used the texture go with it (its name may come back).
            for (auto it = m_fbos.begin(); it != m_fbos.end();) {
                bool uses = it->first.depth == d.name;
                for (const auto& c : it->first.color)
                    uses = uses || c[0] == d.name;
                if (uses) {
                    if (m_boundFbo == it->second)
                        m_boundFbo = ~0u;
                    glDeleteFramebuffers(1, &it->second);
                    it = m_fbos.erase(it);
                } else {
                    ++it;
                }
            }
            // GL unbinds a texture that is deleted, and the 0 records this.
            for (auto& b : m_boundTextures)
                if (b == d.name)
                    b = 0;
            glDeleteTextures(1, &d.name);
            break;
        case PendingDelete::Buffer:
            glDeleteBuffers(1, &d.name);
            break;
        case PendingDelete::Query:
            glDeleteQueries(1, &d.name);
            break;
        case PendingDelete::Program:
            if (m_currentProgram == d.name)
                m_currentProgram = 0;
            glDeleteProgram(d.name);
            break;
        }
    }
    m_deletes.clear();
}

// Returns the GL texture of t, created on first use and uploaded again when the version has moved
// on. It returns null when LookupFormat has no form for the format.
GlTexture* GlDevice::EnsureTexture(TextureCore* t)
{
    auto* g = static_cast<GlTexture*>(t->backend.get());
    GlFormat f;
    if (!LookupFormat(t->format(), &f)) {
        // FMT_NULL stands for a target without memory, so having no texture for it is not an error
        // worth logging.
        if (t->format() != FMT_NULL)
            OS_LOG_ERROR("texture format %u cannot be used for drawing", uint32_t(t->format()));
        return nullptr;
    }
    const bool renderable = (t->usage() & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) != 0;
    const GLenum target = t->type() == RTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP
        : t->type() == RTYPE_VOLUMETEXTURE               ? GL_TEXTURE_3D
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
    // While the application holds a lock on the texture, the upload waits and the earlier GL copy
    // stays in use.
    const bool changed = g->uploadedVersion != t->version() && t->openLocks() == 0;
    if (!fresh && !changed)
        return g;
    FlushPendingClear(); // what a clear still to come was for is written after it
    // Uploads borrow unit 15, whatever it held. Its entry in m_boundTextures is zeroed at the end
    // so that the former binding is not taken as still in place.
    glActiveTexture(GL_TEXTURE0 + 15);
    glBindTexture(target, g->name);
    if (fresh) {
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        // This is the index of the last level, 3 for a texture of 4 levels. Without it GL would
        // expect a chain down to 1 by 1 and treat a shorter one as incomplete.
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(t->levelCount() - 1));
        glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    }
    for (uint32_t face = 0; face < t->faceCount(); ++face) {
        for (uint32_t l = 0; l < t->levelCount(); ++l) {
            Level& lv = t->level(face, l);
            // GL numbers the cube faces consecutively from POSITIVE_X, so the face index can be
            // added.
            const GLenum imageTarget = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
            const void* data = lv.bytes.empty() ? nullptr : lv.bytes.data();
            // A level without bytes has nothing to update, but a fresh texture still needs its
            // storage, and null data allocates it for the uncompressed formats.
            if (!fresh && !data)
                continue;
            if (f.compressed) {
                if (data || fresh) {
                    std::vector<uint8_t> zeros;
                    // A compressed upload reads slicePitch bytes, so a level without bytes is
                    // given that many zeros.
                    if (!data) {
                        zeros.assign(lv.slicePitch, 0);
                        data = zeros.data();
                    }
                    // On this path the blocks are expanded on the CPU to 4 bytes per pixel, 16384
                    // bytes for a level of 64 by 64.
                    if (m_decodeBlockTextures) {
                        std::vector<uint8_t> rgba(size_t(lv.width) * lv.height * 4);
                        DecodeDxtImage(ImageFormat(t->format()), static_cast<const uint8_t*>(data), lv.pitch, lv.width,
                            lv.height, rgba.data());
                        glTexImage2D(imageTarget, GLint(l), GL_RGBA8, GLsizei(lv.width), GLsizei(lv.height), 0, GL_RGBA,
                            GL_UNSIGNED_BYTE, rgba.data());
                    } else {
                        glCompressedTexImage2D(imageTarget, GLint(l), f.internal, GLsizei(lv.width), GLsizei(lv.height),
                            0, GLsizei(lv.slicePitch), data);
                    }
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
    m_boundTextures[15] = 0;
    return g;
}

// Serves surfaces that belong to no texture. The storage has one level and no initial contents,
// and is made once and then reused.
GlTexture* GlDevice::EnsureSurfaceTexture(CoreSurface* s)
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
    // GL's default maximum level is 1000, so a texture with one level must be limited to 0 to
    // count as complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(
        GL_TEXTURE_2D, 0, GLint(f.internal), GLsizei(s->width()), GLsizei(s->height()), 0, f.format, f.type, nullptr);
    m_boundTextures[15] = 0;
    return g;
}

// Fills out with texture name, level and face code. True with zeros means there is nothing to
// attach; false means that no GL texture could be provided.
bool GlDevice::Attachment(CoreSurface* s, GLuint out[3])
{
    out[0] = out[1] = out[2] = 0;
    if (!s)
        return true;
    if (s->format() == FMT_NULL)
        return true; // a target without memory: nothing to attach
    GlTexture* g = s->container() ? EnsureTexture(s->container()) : EnsureSurfaceTexture(s);
    if (!g)
        return false;
    out[0] = g->name;
    out[1] = s->levelIndex();
    // Cube faces are stored plus one so that 0 can mean no cube: face 2 becomes 3, which
    // FramebufferFor turns back into POSITIVE_X + 2.
    out[2] = s->container() && s->container()->type() == RTYPE_CUBETEXTURE ? s->face() + 1 : 0;
    return true;
}

// Returns the cached framebuffer or builds one. A new one is left bound and a cached one is not,
// so callers must not count on the binding. m_depthAttachment must already suit the depth texture
// of the key.
GLuint GlDevice::FramebufferFor(const FboKey& key)
{
    auto it = m_fbos.find(key);
    if (it != m_fbos.end())
        return it->second;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum buffers[kMaxRenderTargets];
    GLsizei count = 0;
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
        const GLuint* c = key.color[i];
        if (!c[0]) {
            // Empty slots hold GL_NONE so that later ones keep their numbers. Targets in slots 0
            // and 2 give attachment 0, none, attachment 2 and a count of 3.
            buffers[i] = GL_NONE;
            continue;
        }
        const GLenum target = c[2] ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + (c[2] - 1) : GL_TEXTURE_2D;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, target, c[0], GLint(c[1]));
        buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        count = GLsizei(i + 1);
    }
    if (key.depth)
        glFramebufferTexture2D(GL_FRAMEBUFFER, m_depthAttachment, GL_TEXTURE_2D, key.depth, 0);
    if (count)
        glDrawBuffers(count, buffers);
    else
        glDrawBuffer(GL_NONE);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        OS_LOG_ERROR("render target combination not usable (status 0x%X)", status);
    m_fbos.emplace(key, fbo);
    m_boundFbo = fbo;
    return fbo;
}

// Binds a framebuffer for the given surfaces alone, leaving m_state untouched. Either may be null,
// and 0 means failure.
GLuint GlDevice::BindTargetsFor(CoreSurface* color, CoreSurface* depth)
{
    FboKey key {};
    if (!Attachment(color, key.color[0]))
        return 0;
    GLuint d[3];
    if (!Attachment(depth, d))
        return 0;
    key.depth = d[0];
    m_depthAttachment = depth && !IsStencilless(depth->format()) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    const GLuint fbo = FramebufferFor(key);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    m_boundFbo = fbo;
    return fbo;
}

// Builds the key from the targets in m_state and sets m_depthAttachment to match. FramebufferFor
// and MergePendingClear read that member, so this runs before them.
bool GlDevice::BoundTargetsKey(FboKey& key)
{
    key = FboKey {};
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
        if (!Attachment(m_state.renderTargets[i], key.color[i]))
            return false;
    GLuint d[3];
    if (!Attachment(m_state.depthStencil, d))
        return false;
    key.depth = d[0];
    m_depthAttachment = m_state.depthStencil && !IsStencilless(m_state.depthStencil->format())
        ? GL_DEPTH_STENCIL_ATTACHMENT
        : GL_DEPTH_ATTACHMENT;
    return true;
}

bool GlDevice::BindTargets()
{
    FboKey key;
    if (!BoundTargetsKey(key))
        return false;
    const GLuint fbo = FramebufferFor(key);
    // The recorded clear must reach GL before the coming draw. A flush may bind another
    // framebuffer, which the comparison of m_boundFbo below then notices.
    if (m_pendingClear.active && !MergePendingClear(key, fbo))
        FlushPendingClear();
    if (m_boundFbo != fbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        m_boundFbo = fbo;
    }
    const Viewport& vp = m_state.viewport;
    // The viewport is sent again when it differs from the last one sent or when the cache was
    // marked invalid.
    if (!m_cache.valid || std::memcmp(&m_cache.viewport, &vp, sizeof vp) != 0) {
        glViewport(GLint(vp.x), GLint(vp.y), GLsizei(vp.width), GLsizei(vp.height));
        glDepthRange(vp.minZ, vp.maxZ);
        m_cache.viewport = vp;
    }
    return true;
}

} // namespace gl
} // namespace gfx
