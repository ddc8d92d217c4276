// G-buffer fill of the sample map at 1024 x 768: the map geometry pass through the graphics device's OpenGL back
// end and the deferred effect, against the same culled triangles drawn the straightforward fast way with plain
// OpenGL in the same run (one program, one vertex array per batch, the three targets and the stencil of the
// G-buffer). Both sides time a frame of clear, draw and read-back of the depth target; the plain side checks that
// its depth and colour targets match the device's. Run with SDL_VIDEODRIVER=offscreen where there is no display.
#include <benchmark/benchmark.h>

// Has to come before any header that pulls in GL/glext.h: that header declares the newer entry
// points, such as glGenVertexArrays, as functions only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include "../../tests/effects/gl_map_scene_device.h"
#include "../plain_gl.h"
#include "core/ClipThread.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "effects/console_vars.h"
#include "effects/gbuffer.h"
#include "effects/map_drawing.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "world/level_map.h"
#include "world/material_table.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

using namespace gfx;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
const Vector3 kEye { 100.0f, 150.0f, 400.0f };
const Vector3 kAt { 800.0f, 120.0f, 420.0f };

// What the device side leaves for the plain side: its final targets and the batches it drew.
struct Batch {
    // The plain side reads the position at byte 0 and the texture coordinates at byte 12 of each
    // vertex.
    std::vector<uint8_t> vertices; // 28 bytes a vertex
    std::vector<uint8_t> frames; // 12 bytes a vertex: packed normal, tangent, binormal
    std::vector<uint32_t> indices; // the visible triangles
    uint32_t textureWidth = 0, textureHeight = 0;
    std::vector<uint32_t> texels;
};
// Filled by CaptureBatches in the first benchmark and read by the second, which skips itself while
// the list is empty.
std::vector<Batch> g_batches;
// Two values a pixel, since the target is G16R16F: 1024 * 768 * 2 = 1572864 elements. Only the
// first of each pair is compared.
std::vector<uint16_t> g_deviceDepth; // half floats, row 0 at the top
std::vector<uint32_t> g_deviceColour;
Matrix g_viewProjection;

// A private copy of the data the pass reads (the effect cache is written beside the effect source).
std::string MakeDataCopy()
{
    // mkdtemp writes the final name into this array, so it must be writable. The returned pointer
    // refers to the same local array, and the return statement copies it into a string before the
    // array goes away.
    char pattern[] = "/tmp/gbuffer_bench_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir)
        return {};
    const std::string data = std::string(ENGINE_SOURCE_DIR) + "/data/";
    for (const char* name :
        { "pshaders/deffered.psh", "maps/sample.map", "textures/eff/gray.bmp", "textures/samples/checker.bmp",
            "textures/samples/spot_argb.dds", "txt/materialnum.txt", "txt/total.txt" }) {
        const std::filesystem::path to = std::filesystem::path(dir) / name;
        // copy_file does not make directories, so the tree above each file is created first.
        std::filesystem::create_directories(to.parent_path());
        std::error_code ec;
        std::filesystem::copy_file(data + name, to, std::filesystem::copy_options::overwrite_existing, ec);
        // One file that cannot be copied fails the whole copy, and the caller takes the empty
        // string as the sign to skip the benchmark.
        if (ec)
            return {};
    }
    return dir;
}

// Copies a render target to system memory and returns its pixels tightly packed. T is the element
// of the result and bytesPerPixel the size of a whole pixel, so uint16_t with 4 bytes gives two
// elements a pixel. A failing step gives an empty vector, and the plain side then leaves out its
// comparison because the sizes do not match.
template <class T> std::vector<T> ReadSurface(Device* device, Surface* surface, uint32_t bytesPerPixel)
{
    SurfaceDesc desc;
    surface->GetDesc(&desc);
    Ref<Surface> copy;
    std::vector<T> out;
    // The copy takes its size and format from the target itself, because GetRenderTargetData needs
    // the two to agree.
    if (device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, POOL_SYSTEMMEM, copy.put(), nullptr)
            != GFX_OK
        || device->GetRenderTargetData(surface, copy.get()) != GFX_OK)
        return out;
    LockedRect lr;
    if (copy->LockRect(&lr, nullptr, LOCK_READONLY) != GFX_OK)
        return out;
    const size_t perPixel = bytesPerPixel / sizeof(T);
    out.resize(size_t(desc.width) * desc.height * perPixel);
    // Copied row by row because the pitch of the locked surface may be larger than the bytes of
    // one row.
    for (uint32_t y = 0; y < desc.height; ++y)
        std::memcpy(&out[size_t(y) * desc.width * perPixel], static_cast<uint8_t*>(lr.bits) + y * lr.pitch,
            size_t(desc.width) * bytesPerPixel);
    copy->UnlockRect();
    return out;
}

// The result has the requested size in every case. With a null buffer or a failed lock it stays
// all zero, so the index loop in CaptureBatches can read it without a range check.
template <class B> std::vector<uint8_t> ReadBuffer(B* buffer, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    void* p = nullptr;
    if (buffer && bytes && buffer->Lock(0, 0, &p, LOCK_READONLY) == GFX_OK && p) {
        std::memcpy(out.data(), p, bytes);
        buffer->Unlock();
    }
    return out;
}

// One texel as 0xAARRGGBB from the 16- and 32-bit formats the map textures load in.
uint32_t Expand(const uint8_t* row, uint32_t x, Format format)
{
    // The 16-bit formats scale each channel to 0..255: 0xF800 in R5G6B5 has r = 31, and 31 * 255 /
    // 31 = 255 gives 0xFFFF0000. The alpha bit of A1R5G5B5 is dropped, which does not show because
    // the plain fragment shader reads only rgb.
    if (format == FMT_R5G6B5 || format == FMT_X1R5G5B5 || format == FMT_A1R5G5B5) {
        uint16_t v;
        std::memcpy(&v, row + x * 2, 2);
        const bool six = format == FMT_R5G6B5;
        const uint32_t r = six ? (v >> 11) & 31 : (v >> 10) & 31;
        // Green is scaled here because its range depends on the format, 63 or 31. Red and blue
        // have five bits either way and are scaled in the return.
        const uint32_t g = six ? ((v >> 5) & 63) * 255 / 63 : ((v >> 5) & 31) * 255 / 31;
        const uint32_t b = v & 31;
        return 0xFF000000u | (r * 255 / 31) << 16 | g << 8 | (b * 255 / 31);
    }
    uint32_t v;
    std::memcpy(&v, row + x * 4, 4);
    // The top byte of X8R8G8B8 carries no meaning, so it is set to opaque. Any other format that
    // reaches this point is taken as 4 bytes a texel with its alpha kept.
    return format == FMT_X8R8G8B8 ? v | 0xFF000000u : v;
}

// Keeps what the culled map draws for the plain side.
void CaptureBatches(const LevelMap& map)
{
    // The benchmark library may call the function several times while it settles the iteration
    // count, and without this the batches would pile up.
    g_batches.clear();
    for (uint32_t i = 0; i < map.usedMaterialCount; ++i) {
        const UsedMaterialBuffers& b = map.buffers[i];
        const MapMaterial& m = map.materials[map.usedMaterials[i].material];
        const uint8_t overlay = m.Byte(mapmat::kOverlay);
        // Batches culled down to nothing are left out, and so are overlay materials other than the
        // biased decals.
        if (b.primitiveCount == 0 || (overlay != 0 && overlay != kMapDecalBiased))
            continue;
        Batch batch;
        batch.vertices = ReadBuffer(b.mainVB, size_t(b.vertexCount) * 28);
        batch.frames = ReadBuffer(b.tangentVB, size_t(b.vertexCount) * 12);
        // The index width is chosen per batch: 100 visible triangles take 600 bytes with 16-bit
        // indices and 1200 with 32-bit ones.
        const size_t indexBytes = size_t(b.primitiveCount) * 3 * (map.indexIs32[i] ? 4 : 2);
        const std::vector<uint8_t> raw = ReadBuffer(map.indexBuffers[i], indexBytes);
        // Both widths are widened to 32 bits so that the plain side can draw every batch with one
        // index type.
        for (size_t k = 0; k < size_t(b.primitiveCount) * 3; ++k) {
            if (map.indexIs32[i]) {
                uint32_t v;
                std::memcpy(&v, &raw[k * 4], 4);
                batch.indices.push_back(v);
            } else {
                uint16_t v;
                std::memcpy(&v, &raw[k * 2], 2);
                batch.indices.push_back(v);
            }
        }
        // A batch without a texture, or with one that cannot be locked, is still kept. Its size
        // stays 0 and its texels empty, and the plain side uploads it as an empty image.
        if (const MapTexture* t = GetMapTexture(m.Int(mapmat::kTextureIndex)); t && t->texture) {
            SurfaceDesc desc;
            Texture* tex = static_cast<Texture*>(t->texture);
            // Only the top level is taken; the plain side generates the smaller levels itself.
            tex->GetLevelDesc(0, &desc);
            LockedRect lr;
            if (tex->LockRect(0, &lr, nullptr, LOCK_READONLY) == GFX_OK) {
                batch.textureWidth = desc.width;
                batch.textureHeight = desc.height;
                batch.texels.resize(size_t(desc.width) * desc.height);
                for (uint32_t y = 0; y < desc.height; ++y) {
                    const uint8_t* row = static_cast<uint8_t*>(lr.bits) + y * lr.pitch;
                    for (uint32_t x = 0; x < desc.width; ++x)
                        batch.texels[size_t(y) * desc.width + x] = Expand(row, x, desc.format);
                }
                tex->UnlockRect(0);
            }
        }
        g_batches.push_back(std::move(batch));
    }
}

void BM_GBufferFillThroughPasses(benchmark::State& state)
{
    const std::string data = MakeDataCopy();
    // The names used from here on, such as maps/sample.map, are relative, so the process moves
    // into the copy before anything is loaded.
    if (data.empty() || chdir(data.c_str()) != 0) {
        state.SkipWithError("no copy of the sample data (build the sample map first)");
        return;
    }
    // The path index and the file system may still reflect the previous working directory, so both
    // are renewed after the change and before the first load.
    os::RefreshPathIndex();
    DestroyFileSystem();
    GetFileSystem()->UsePacks() = 0;
    Ref<Adapter> adapter(CreateAdapter(Backend::OpenGL));
    Ref<Device> device;
    PresentParameters pp;
    pp.backBufferWidth = kWidth;
    pp.backBufferHeight = kHeight;
    pp.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
    if (!adapter || adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, 0, &pp, device.put()) != GFX_OK) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    Device* d = device.get();
    SceneCullMode = CULL_CW;
    gl_map_scene::StartMapSceneDevice(adapter.get(), d, kWidth, kHeight);
    CurrentMapSlot = 0;
    LevelMap& map = LevelMaps[0];
    if (!LoadMap(&map, "maps/sample.map", kMapLoadGame)) {
        state.SkipWithError("the sample map did not load");
        return;
    }
    LoadMapTextures(&map);
    const Vector3 up { 0.0f, 1.0f, 0.0f };
    MatrixLookAtLH(&ViewMatrix, &kEye, &kAt, &up);
    d->SetTransform(TS_VIEW, &ViewMatrix.m[0][0]);
    // The global matrix, the device transform and the camera position have to describe the same
    // camera, so they are set together.
    CameraPosition[0] = kEye.x, CameraPosition[1] = kEye.y, CameraPosition[2] = kEye.z;

    // One frame of the map scene culls the map (its buffers stay as culled for the timed frames).
    gl_map_scene::BindGBufferTargets(d);
    d->BeginScene();
    RenderMapScene(&map);
    d->EndScene();
    // With row vectors the view is applied first and therefore stands on the left.
    g_viewProjection = ViewMatrix * ProjectionMatrix;
    // Has to follow the scene frame above, because it reads the primitive counts and index buffers
    // that culling left behind.
    CaptureBatches(map);

    Ref<Surface> readback;
    d->CreateOffscreenPlainSurface(kWidth, kHeight, FMT_G16R16F, POOL_SYSTEMMEM, readback.put(), nullptr);
    // Loading, culling and capture stay outside the loop, so the timed frame repeats only the
    // geometry pass and its read-back.
    for (auto _ : state) {
        gl_map_scene::BindGBufferTargets(d);
        d->BeginScene();
        SetEffectViewConstants(0);
        RenderMapGeometry(&map);
        d->EndScene();
        d->SetRenderTarget(1, nullptr);
        d->SetRenderTarget(2, nullptr);
        d->GetRenderTargetData(SceneSurfaces[kGBufferDepthSlot], readback.get()); // waits for the drawing
    }
    state.SetItemsProcessed(state.iterations());
    // Reads what the last timed frame left, outside the timing. Both formats take 4 bytes a pixel.
    g_deviceDepth = ReadSurface<uint16_t>(d, SceneSurfaces[kGBufferDepthSlot], 4);
    g_deviceColour = ReadSurface<uint32_t>(d, SceneSurfaces[kGBufferColourSlot], 4);

    // The scene's resources go before the device that made them, and the global pointers are
    // cleared before the last reference here is dropped, so that they do not outlive it.
    gl_map_scene::ReleaseMapSceneDevice();
    D3DDevice = nullptr;
    Direct3D = nullptr;
    device.reset();
    DestroyFileSystem();
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_GBufferFillThroughPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

// The shader turns Direct3D clip space into OpenGL's. 2z - w maps depth from 0..w to -w..w, and
// the negated y puts the top of the image in row 0 of glReadPixels, as in the device's surfaces.
// The pixel term shifts by 1/1024 of clip space, which is half a pixel because clip space is 2
// wide. The packed normal lies in memory with z first, hence frame.zyx.
const char* kVertex = R"(#version 330 core
in vec3 pos; in vec2 uv; in vec4 frame; uniform mat4 viewProj; uniform vec2 pixel;
out vec2 tc; out vec3 normal; out float depth;
void main()
{
    vec4 p = viewProj * vec4(pos, 1.0);
    tc = uv; normal = frame.zyx * 2.0 - 1.0; depth = p.w;
    gl_Position = vec4(p.x + p.w * pixel.x, -p.y + p.w * pixel.y, 2.0 * p.z - p.w, p.w);
}
)";
// The three locations match the attachments listed in glDrawBuffers. Depth is the distance w over
// zfar, so a point 2500 units away stores 0.5, and normals are moved from -1..1 to 0..1.
const char* kFragment = R"(#version 330 core
in vec2 tc; in vec3 normal; in float depth; uniform sampler2D tex; uniform float zfar;
layout(location = 0) out vec4 albedo; layout(location = 1) out vec4 normalOut; layout(location = 2) out vec4 depthOut;
void main()
{
    albedo = vec4(texture(tex, tc).rgb, 0.0);
    normalOut = vec4(normalize(normal) * 0.5 + 0.5, 0.0);
    depthOut = vec4(depth / zfar, 0.0, 0.0, 1.0);
}
)";

// Allocates storage only; the contents are undefined until cleared or drawn. No filter is set
// because these textures are attached and read back but not sampled.
GLuint Target(GLenum internal, GLenum format, GLenum type)
{
    GLuint t;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, kWidth, kHeight, 0, format, type, nullptr);
    return t;
}

// The same G-buffer fill directly against OpenGL: the batches' buffers uploaded once, one program, the states set
// once, one indexed draw per batch into the three targets with stencil 2.
void BM_GBufferFillPlainGl(benchmark::State& state)
{
    if (g_batches.empty()) {
        state.SkipWithError("run after BM_GBufferFillThroughPasses");
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no SDL video");
        return;
    }
    PlainGlContext plain;
    if (!OpenPlainGlContext(plain, kWidth, kHeight)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    // The attribute pointers below use locations 0, 1 and 2 for pos, uv and frame, in the order of
    // this list.
    GLuint program = PlainGlProgram(kVertex, kFragment, { "pos", "uv", "frame" });
    glUseProgram(program);
    // Row-vector matrix as stored: read column by column it is its own transpose, as the column-vector form needs.
    glUniformMatrix4fv(glGetUniformLocation(program, "viewProj"), 1, GL_FALSE, &g_viewProjection.m[0][0]);
    glUniform2f(glGetUniformLocation(program, "pixel"), 1.0f / kWidth, 1.0f / kHeight);
    // Has to equal the far distance the device side divides by, or the depth comparison at the end
    // fails.
    glUniform1f(glGetUniformLocation(program, "zfar"), 5000.0f);

    GLuint fbo, depthStencil;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const GLuint colour = Target(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
    const GLuint normal = Target(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
    const GLuint depth = Target(GL_RG16F, GL_RG, GL_HALF_FLOAT);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, normal, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_TEXTURE_2D, depth, 0);
    glGenRenderbuffers(1, &depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    const GLenum buffers[3] = { GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2 };
    glDrawBuffers(3, buffers);

    struct GlBatch {
        GLuint vao = 0, vbo[2] = {}, ibo = 0, tex = 0;
        GLsizei count = 0;
    };
    std::vector<GlBatch> gl(g_batches.size());
    for (size_t i = 0; i < g_batches.size(); ++i) {
        const Batch& b = g_batches[i];
        GlBatch& g = gl[i];
        // The vertex array records the attribute layout and the index buffer, so the timed loop
        // binds just this and a texture for each batch.
        glGenVertexArrays(1, &g.vao);
        glBindVertexArray(g.vao);
        glGenBuffers(2, g.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.vertices.size()), b.vertices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 28, nullptr);
        // Each pointer call captures the array buffer bound at that moment, so vbo[0] must still
        // be bound here. The coordinates follow three floats of position, hence offset 12.
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 28, reinterpret_cast<void*>(12));
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo[1]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.frames.size()), b.frames.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(2);
        // Offset 0 with a stride of 12 picks the packed normal and steps over tangent and
        // binormal. Normalising turns the bytes 0..255 into 0..1, which the vertex shader expands
        // to -1..1.
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 12, nullptr);
        glGenBuffers(1, &g.ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(b.indices.size() * 4), b.indices.data(), GL_STATIC_DRAW);
        g.count = GLsizei(b.indices.size());
        glGenTextures(1, &g.tex);
        glBindTexture(GL_TEXTURE_2D, g.tex);
        // A texel 0xAARRGGBB lies in memory as B, G, R, A on a little-endian machine, which is
        // what GL_BGRA with unsigned bytes reads.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(b.textureWidth), GLsizei(b.textureHeight), 0, GL_BGRA,
            GL_UNSIGNED_BYTE, b.texels.empty() ? nullptr : b.texels.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 2, 0xFF);
    // The stencil value 2 is written only where the depth test passes.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // With face culling off, the winding that the negated y reverses does not matter.
    glDisable(GL_CULL_FACE);
    std::vector<uint16_t> depthPixels(size_t(kWidth) * kHeight * 2);
    for (auto _ : state) {
        const GLfloat white[4] = { 1, 1, 1, 1 }, black[4] = { 0, 0, 0, 0 };
        glClearBufferfv(GL_COLOR, 0, black);
        // White makes the depth 1, which is zfar, so pixels that no triangle covers read as the
        // far distance.
        glClearBufferfv(GL_COLOR, 2, white);
        glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
        for (const GlBatch& g : gl) {
            glBindVertexArray(g.vao);
            glBindTexture(GL_TEXTURE_2D, g.tex);
            glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
        }
        glReadBuffer(GL_COLOR_ATTACHMENT2);
        // Reading into client memory waits until the drawing is done, so the frame's full cost
        // falls inside the timing, as on the device side.
        glReadPixels(0, 0, kWidth, kHeight, GL_RG, GL_HALF_FLOAT, depthPixels.data());
    }
    state.SetItemsProcessed(state.iterations());

    // Both sides end with the same G-buffer: depth within a thousandth of zfar, colour within 8 levels.
    std::vector<uint32_t> colourPixels(size_t(kWidth) * kHeight);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, colourPixels.data());
    if (g_deviceDepth.size() == depthPixels.size() && g_deviceColour.size() == colourPixels.size()) {
        size_t differing = 0;
        for (size_t p = 0; p < colourPixels.size(); ++p) {
            float a, b;
            auto toFloat = [](uint16_t h) {
                const int e = (h >> 10) & 0x1F;
                // Decodes a half float: 0x3800 has e = 14 and an empty mantissa, so 1024 * 2^(14 -
                // 25) = 0.5. Subnormals become 0, an error below 0.0001 and so far under the
                // tolerance.
                return e == 0 ? 0.0f : std::ldexp(float((h & 0x3FF) | 0x400), e - 25) * ((h >> 15) ? -1.0f : 1.0f);
            };
            a = toFloat(g_deviceDepth[p * 2]);
            b = toFloat(depthPixels[p * 2]);
            // In world units the tolerance is 0.001 * 5000 = 5.
            bool differs = std::fabs(a - b) > 0.001f;
            // Shifts 0, 8 and 16 cover blue, green and red. Alpha is not compared, and the loop
            // ends at the first channel that differs.
            for (int shift = 0; shift < 24 && !differs; shift += 8)
                differs
                    = std::abs(int((g_deviceColour[p] >> shift) & 0xFF) - int((colourPixels[p] >> shift) & 0xFF)) > 8;
            differing += differs;
        }
        state.counters["differing_pixels"] = double(differing);
        // Up to one pixel in a hundred may differ, 7864 of 786432.
        if (differing > colourPixels.size() / 100)
            state.SkipWithError("the plain G-buffer differs from the device's");
    }
    // The objects belong to the context, so they are deleted while it is still open.
    for (GlBatch& g : gl) {
        glDeleteVertexArrays(1, &g.vao);
        glDeleteBuffers(2, g.vbo);
        glDeleteBuffers(1, &g.ibo);
        glDeleteTextures(1, &g.tex);
    }
    glDeleteTextures(1, &colour);
    glDeleteTextures(1, &normal);
    glDeleteTextures(1, &depth);
    glDeleteRenderbuffers(1, &depthStencil);
    glDeleteFramebuffers(1, &fbo);
    glDeleteProgram(program);
    ClosePlainGlContext(plain);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
// Registered second on purpose: benchmarks run in registration order by default, and this one
// needs the data the first leaves.
BENCHMARK(BM_GBufferFillPlainGl)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
