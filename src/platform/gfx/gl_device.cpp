// The OpenGL back end: SDL window and OpenGL 3.3 core context, lazy uploads of the CPU
// resources, the device states mapped onto GL, and the generated fixed-function programs.
// Every GL call happens on the thread that created the device (the core refuses others).
// This file: the formats, creation and destruction of the device, reset, gamma and present.

#include "platform/gfx/gl_device.h"

#include "platform/os/log_sink.h"

#include <cstring>

namespace gfx {
namespace gl {

// Translates pixel formats into OpenGL terms and carries a device from window and context through
// presentation to teardown. FillGlAdapter starts SDL video just long enough to list modes, while
// CreateGlDevice starts it again and leaves it running until the destructor quits it. The
// constructor expects the context to be current already, which CreateGlDevice sees to. Frames are
// drawn into a back buffer texture, and DoPresent copies that to the window's own frame buffer.
// Cached bindings and states shared with the rest of the class must be kept in step with every
// direct GL call made here.
bool LookupFormat(Format f, GlFormat* o)
{
    *o = GlFormat {};
    // Returns true so that a case can fill the entry and report success in one statement; formats
    // without a case return false and leave the default entry.
    auto set = [&](GLenum i, GLenum fmt, GLenum type) {
        o->internal = i;
        o->format = fmt;
        o->type = type;
        return true;
    };
    // Sets which stored channel each of r, g, b and a is sampled from. Cases that don't call it
    // keep the default swizzle of GlFormat.
    auto swz = [&](GLint r, GLint g, GLint b, GLint a) {
        o->swizzle[0] = r;
        o->swizzle[1] = g;
        o->swizzle[2] = b;
        o->swizzle[3] = a;
    };
    switch (f) {
    case FMT_A8R8G8B8:
        return set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
    case FMT_X8R8G8B8:
        // The fourth byte is padding, so alpha is read as one whatever the pixels hold there.
        swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        return set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
    case FMT_A8B8G8R8:
        return set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    case FMT_X8B8G8R8:
        swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        return set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    case FMT_R8G8B8:
        return set(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE);
    case FMT_R5G6B5:
        return set(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
    case FMT_X1R5G5B5:
        swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        // The REV type with BGRA puts blue in the lowest five bits and alpha in the top one, so
        // 0x7C00 is pure red.
        return set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
    case FMT_A1R5G5B5:
        return set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
    case FMT_A4R4G4B4:
        return set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
    case FMT_X4R4G4B4:
        swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        return set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
    case FMT_A8:
        // The single channel is stored as red, because core profiles have no alpha-only format,
        // and sampling moves it to alpha with black colour.
        swz(GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
        return set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    case FMT_L8:
        swz(GL_RED, GL_RED, GL_RED, GL_ONE);
        return set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    case FMT_A8L8:
        // Luminance is the first byte and alpha the second: bytes 80 FF sample as grey 0x80 with
        // full alpha.
        swz(GL_RED, GL_RED, GL_RED, GL_GREEN);
        return set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
    case FMT_L16:
        swz(GL_RED, GL_RED, GL_RED, GL_ONE);
        return set(GL_R16, GL_RED, GL_UNSIGNED_SHORT);
    case FMT_V8U8:
        // Channels the format lacks read as one here, where GL by itself would give zero for blue.
        swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        return set(GL_RG8_SNORM, GL_RG, GL_BYTE);
    case FMT_V16U16:
        swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        return set(GL_RG16_SNORM, GL_RG, GL_SHORT);
    case FMT_Q8W8V8U8:
        return set(GL_RGBA8_SNORM, GL_RGBA, GL_BYTE);
    case FMT_G16R16:
        swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        return set(GL_RG16, GL_RG, GL_UNSIGNED_SHORT);
    case FMT_A16B16G16R16:
        return set(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT);
    case FMT_A2B10G10R10:
        return set(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
    case FMT_A2R10G10B10:
        return set(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV);
    case FMT_R16F:
        swz(GL_RED, GL_ONE, GL_ONE, GL_ONE);
        return set(GL_R16F, GL_RED, GL_HALF_FLOAT);
    case FMT_G16R16F:
        swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        return set(GL_RG16F, GL_RG, GL_HALF_FLOAT);
    case FMT_A16B16G16R16F:
        return set(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT);
    case FMT_R32F:
        swz(GL_RED, GL_ONE, GL_ONE, GL_ONE);
        return set(GL_R32F, GL_RED, GL_FLOAT);
    case FMT_G32R32F:
        swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        return set(GL_RG32F, GL_RG, GL_FLOAT);
    case FMT_A32B32G32R32F:
        return set(GL_RGBA32F, GL_RGBA, GL_FLOAT);
    case FMT_DXT1:
        o->compressed = true;
        // Compressed data is described by its internal format alone, hence the zero format and
        // type here and in the next two groups.
        return set(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0);
    case FMT_DXT2:
    case FMT_DXT3:
        // The two formats share one block layout and differ only in whether colour is
        // premultiplied by alpha, which storage doesn't care about.
        o->compressed = true;
        return set(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0);
    case FMT_DXT4:
    case FMT_DXT5:
        o->compressed = true;
        return set(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0);
    case FMT_D16:
    case FMT_D16_LOCKABLE:
        o->depth = true;
        return set(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
    case FMT_D32:
    case FMT_D32F_LOCKABLE:
        o->depth = true;
        return set(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    case FMT_D24S8:
    case FMT_D24X8:
    case FMT_D24X4S4:
    case FMT_D24FS8:
    case FMT_D15S1:
    case FMT_DF24:
    case FMT_DF16:
    case FMT_INTZ:
        // All of these share one combined depth and stencil format, so even those without stencil
        // bits of their own are marked as having stencil.
        o->depth = o->stencil = true;
        return set(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
    default:
        return false;
    }
}

GlDevice::GlDevice(
    CoreAdapter* adapter, const PresentParameters& params, SDL_Window* window, bool ownsWindow, SDL_GLContext context)
    : DeviceCore(adapter, params)
    , m_window(window)
    , m_ownsWindow(ownsWindow)
    , m_context(context)
{
    CreateImplicitSurfaces();
    ResetStates();
    // A core profile refuses vertex attribute setup and draws without a bound vertex array, so one
    // is bound for the device's whole life.
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenBuffers(1, &m_ring);
    glBindBuffer(GL_ARRAY_BUFFER, m_ring);
    // Reserves 8 MiB (8 << 20) with no contents. The index ring gets only a name here, not
    // storage.
    glBufferData(GL_ARRAY_BUFFER, kRingBytes, nullptr, GL_STREAM_DRAW);
    glGenBuffers(1, &m_ringIndices);
    glGenSamplers(GLsizei(kMaxSamplers + kMaxVertexSamplers), m_samplers);
    // Without this GL ignores the point size a vertex program writes.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glFrontFace(GL_CCW);
    GLint maxAttribs = 16;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
    m_maxAttribs = maxAttribs;
    // Rows are taken as tightly packed. With GL's default of 4, a one-byte format 3 texels wide
    // would be read 4 bytes per row and skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // A null renderer string gives false, so textures then stay compressed.
    m_decodeBlockTextures = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
}

// GL objects have to go while the context is current, so the order is bindings, back-end data,
// queued deletes, the device's own names, then context and window.
GlDevice::~GlDevice()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_batchPending = false; // nothing is drawn any more
    SDL_GL_MakeCurrent(m_window, m_context);
    ReleaseBindings();
    for (ResourceCore* r : m_resources)
        DeleteBackend(r->backend.get());
    for (CoreQuery* q : m_queries)
        DeleteBackend(q->backend.get());
    for (CoreProgram* p : m_programs)
        DeleteBackend(p->backend.get());
    if (m_backBuffer)
        DeleteBackend(m_backBuffer->backend.get());
    if (m_autoDepth)
        DeleteBackend(m_autoDepth->backend.get());
    // Runs after the DeleteBackend calls so that names they queue are deleted before the context
    // disappears.
    DrainDeletes();
    for (auto& [key, fbo] : m_fbos)
        glDeleteFramebuffers(1, &fbo);
    for (auto& [key, prog] : m_programCache)
        if (prog.name)
            glDeleteProgram(prog.name);
    glDeleteSamplers(GLsizei(kMaxSamplers + kMaxVertexSamplers), m_samplers);
    glDeleteBuffers(1, &m_ring);
    glDeleteBuffers(1, &m_ringIndices);
    glDeleteVertexArrays(1, &m_vao);
    // Base class destructor releases the rest; GL names are gone already.
    for (ResourceCore* r : m_resources)
        r->backend.reset();
    // The context is detached before it is deleted, and the window outlives it.
    SDL_GL_MakeCurrent(m_window, nullptr);
    SDL_GL_DeleteContext(m_context);
    if (m_ownsWindow)
        SDL_DestroyWindow(m_window);
    // Balances the SDL_InitSubSystem of CreateGlDevice; SDL counts these calls, so other users of
    // video keep it running.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Resizes the window only when its size differs from the new parameters, and does so for a
// caller's window as well as for an owned one. The context is kept.
void GlDevice::DoReset()
{
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    if (uint32_t(w) != m_params.backBufferWidth || uint32_t(h) != m_params.backBufferHeight)
        SDL_SetWindowSize(m_window, int(m_params.backBufferWidth), int(m_params.backBufferHeight));
}

void GlDevice::DoGammaRamp(const GammaRamp& ramp)
{
    // Without a display (offscreen driver) the ramp cannot be set; the game runs unchanged.
    if (SDL_SetWindowGammaRamp(m_window, ramp.red, ramp.green, ramp.blue) != 0)
        OS_LOG_INFO("gamma ramp not applied: %s", SDL_GetError());
}

Result GlDevice::DoPresent()
{
    DrainDeletes();
    // A clear with no draw after it is still waiting at this point and would be missing from the
    // picture if it weren't carried out before the copy.
    FlushPendingClear();
    GLuint fbo = BindTargetsFor(m_backBuffer, nullptr);
    // Zero would name the window's own frame buffer, so it serves as the failure value.
    if (!fbo)
        return GFXERR_DRIVERINTERNALERROR;
    int w = 0, h = 0;
    // The drawable size is in pixels, which on high-density displays can exceed the window size.
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor also clips blits. The cache is updated with it so that a later draw that needs
    // the scissor turns it on again.
    glDisable(GL_SCISSOR_TEST);
    m_cache.scissor = false;
    // The picture is stored top row first: turn it over for the window.
    glBlitFramebuffer(
        0, 0, GLint(m_backBuffer->width()), GLint(m_backBuffer->height()), 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(m_window);
    // The bindings were changed directly, so the cached name is set to a value that matches no
    // frame buffer and the next bind isn't skipped.
    m_boundFbo = ~0u;
    return GFX_OK;
}

} // namespace gl

bool FillGlAdapter(CoreAdapter* adapter)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        OS_LOG_ERROR("graphics: SDL video cannot start: %s", SDL_GetError());
        return false;
    }
    // A negative count on failure skips the loop and leads to the 1024x768 fallback below.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0)
            adapter->modes.push_back(
                DisplayMode { uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), FMT_X8R8G8B8 });
    }
    // SDL lists modes largest first; the adapter lists them the other way round.
    std::reverse(adapter->modes.begin(), adapter->modes.end());
    if (adapter->modes.empty())
        adapter->modes.push_back(DisplayMode { 1024, 768, 60, FMT_X8R8G8B8 });
    // The driver name is available only while video is running, so it is read before the quit.
    adapter->description = std::string("OpenGL (") + SDL_GetCurrentVideoDriver() + ")";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

// Returns null on failure after undoing what it had set up. On success the caller's params hold
// the real window and back buffer size.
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
        window = SDL_CreateWindow(
            "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) {
            OS_LOG_ERROR("graphics: cannot make a window: %s", SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return nullptr;
        }
        owns = true;
    }
    // One zero dimension replaces both: 0x600 with a caller's 800x500 window becomes 800x500. The
    // minimum of 1 prevents an empty back buffer.
    if (params.backBufferWidth == 0 || params.backBufferHeight == 0) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        params.backBufferWidth = uint32_t(std::max(1, w));
        params.backBufferHeight = uint32_t(std::max(1, h));
    }
    // SDL reads the version and profile when it creates the context, so they come first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        OS_LOG_ERROR("graphics: no OpenGL 3.3 context: %s", SDL_GetError());
        // A window supplied by the caller is left alone.
        if (owns)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // The swap interval, the strings below and the device constructor all act on the current
    // context.
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(params.presentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    OS_LOG_INFO("graphics: %s, OpenGL %s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
        reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    params.deviceWindow = window;
    return new gl::GlDevice(adapter, params, window, owns, context);
}

} // namespace gfx
