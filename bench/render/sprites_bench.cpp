// Sprites per second: DrawSprite through the graphics device's OpenGL back end against the same
// textured, blended quads drawn the straightforward fast way with plain OpenGL in the same run (state
// set once, all quads of a frame in one buffer, one draw). The figure is the ratio of the two
// items-per-second values, in real time since the rasteriser works on threads of its own (the stand-in
// should cost at most 1.5 times the plain form); the plain side
// checks that its frame matches the stand-in's. Run with SDL_VIDEODRIVER=offscreen where there is no
// display.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include "../plain_gl.h"
#include "core/app_window.h"
#include "platform/gfx/device.h"
#include "render/sprites.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace gfx;

namespace {

constexpr int kSpritesPerFrame = 1000;
constexpr int kTarget = 512;

// The last frame of the stand-in's side, rows top first, 0xAARRGGBB.
std::vector<uint32_t> g_deviceFrame;

std::vector<uint32_t> Texels()
{
    std::vector<uint32_t> t(64 * 64);
    for (uint32_t i = 0; i < t.size(); ++i)
        t[i] = (i & 8) ? 0xC0FF8040u : 0x40FFFFFFu;
    return t;
}

void BM_SpritesThroughDevice(benchmark::State& state)
{
    Ref<Adapter> adapter(CreateAdapter(Backend::OpenGL));
    Ref<Device> device;
    PresentParameters pp;
    pp.backBufferWidth = kTarget;
    pp.backBufferHeight = kTarget;
    pp.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
    if (!adapter || adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, 0, &pp, device.put()) != GFX_OK) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    D3DDevice = device.get();
    Ref<Texture> tex;
    device->CreateTexture(64, 64, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, tex.put(), nullptr);
    LockedRect lr;
    tex->LockRect(0, &lr, nullptr, 0);
    const auto texels = Texels();
    std::memcpy(lr.bits, texels.data(), texels.size() * 4);
    tex->UnlockRect(0);
    Ref<Surface> target, readback;
    device->GetRenderTarget(0, target.put());
    device->CreateOffscreenPlainSurface(kTarget, kTarget, FMT_A8R8G8B8, POOL_SYSTEMMEM, readback.put(), nullptr);
    for (auto _ : state) {
        device->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
        device->BeginScene();
        for (int i = 0; i < kSpritesPerFrame; ++i)
            DrawSprite(tex.get(), float(i % 400), float((i * 7) % 400), nullptr, 1, 0, 0xFFFFFFFF, 1, 1, 0, 0, false);
        device->EndScene();
        device->GetRenderTargetData(target.get(), readback.get()); // waits for the drawing
    }
    state.SetItemsProcessed(state.iterations() * kSpritesPerFrame);
    g_deviceFrame.assign(size_t(kTarget) * kTarget, 0);
    LockedRect frame;
    if (readback->LockRect(&frame, nullptr, LOCK_READONLY) == GFX_OK) {
        for (int y = 0; y < kTarget; ++y)
            std::memcpy(&g_deviceFrame[size_t(y) * kTarget], static_cast<uint8_t*>(frame.bits) + y * frame.pitch,
                size_t(kTarget) * 4);
        readback->UnlockRect();
    }
    D3DDevice = nullptr;
}
BENCHMARK(BM_SpritesThroughDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

const char* kVertex = R"(#version 330 core
in vec2 pos; in vec2 uv; uniform vec2 size; out vec2 tc;
void main() { tc = uv; gl_Position = vec4(pos.x / size.x * 2.0 - 1.0, 1.0 - pos.y / size.y * 2.0, 0.0, 1.0); }
)";
const char* kFragment = R"(#version 330 core
in vec2 tc; uniform sampler2D tex; uniform vec4 factor; out vec4 colour;
void main() { colour = texture(tex, tc) * factor; }
)";

// The same frame drawn directly against OpenGL, the fast way: the states are set once, every quad of the
// frame goes into one buffer with one upload, and one draw call draws them all.
void BM_SpritesPlainGl(benchmark::State& state)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no SDL video");
        return;
    }
    PlainGlContext plain;
    if (!OpenPlainGlContext(plain, kTarget, kTarget)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    GLuint program = PlainGlProgram(kVertex, kFragment, { "pos", "uv" });
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "size"), float(kTarget), float(kTarget));
    const GLint factor = glGetUniformLocation(program, "factor");
    GLuint fbo, colour, tex, vao, vbo;
    glGenFramebuffers(1, &fbo);
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTarget, kTarget, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    // The sprites keep depth testing on with the test passing always, so they write depth: so does this side.
    GLuint depth;
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kTarget, kTarget);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const auto texels = Texels();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, 1 << 20, nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glUniform4f(factor, 1, 1, 1, 1);
    glViewport(0, 0, kTarget, kTarget);
    glClearColor(0, 0, 0, 0);
    std::vector<float> vertices(size_t(kSpritesPerFrame) * 6 * 4);
    const GLsizeiptr bytes = GLsizeiptr(vertices.size() * sizeof(float));
    std::vector<uint32_t> pixels(size_t(kTarget) * kTarget);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        float* v = vertices.data();
        for (int i = 0; i < kSpritesPerFrame; ++i) {
            // The sprite's placement: its texture from the first texel's centre to the far edge, sampled at
            // the pixel centres the way the stand-in's half-pixel rule maps them (half a pixel earlier).
            const float x = float(i % 400), y = float((i * 7) % 400), t = 0.5f / 64.0f;
            const float a = t - (1 - t) / 128, b = 1 - (1 - t) / 128;
            const float corners[6][4] = { { x, y, a, a }, { x + 64, y, b, a }, { x + 64, y + 64, b, b }, { x, y, a, a },
                { x + 64, y + 64, b, b }, { x, y + 64, a, b } };
            std::memcpy(v, corners, sizeof corners);
            v += 24;
        }
        glBufferData(GL_ARRAY_BUFFER, bytes, vertices.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, kSpritesPerFrame * 6);
        glReadPixels(0, 0, kTarget, kTarget, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    }
    // Both sides end with the same frame (OpenGL reads rows bottom first).
    if (g_deviceFrame.size() == pixels.size()) {
        size_t differing = 0;
        for (int y = 0; y < kTarget; ++y)
            for (int x = 0; x < kTarget; ++x) {
                const uint32_t a = g_deviceFrame[size_t(y) * kTarget + x];
                const uint32_t b = pixels[size_t(kTarget - 1 - y) * kTarget + x];
                for (int shift = 0; shift < 24; shift += 8)
                    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8) {
                        ++differing;
                        break;
                    }
            }
        state.counters["differing_pixels"] = double(differing);
        if (differing > pixels.size() / 1000)
            state.SkipWithError("the plain frame differs from the stand-in's");
    }
    state.SetItemsProcessed(state.iterations() * kSpritesPerFrame);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &tex);
    glDeleteTextures(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    glDeleteFramebuffers(1, &fbo);
    glDeleteProgram(program);
    ClosePlainGlContext(plain);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_SpritesPlainGl)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
