// Sprites per second: DrawSprite through the graphics device's OpenGL back end against the same
// textured, blended quads drawn with plain OpenGL calls in the same run. The figure is the ratio
// of the two items-per-second values (the stand-in should cost at most 1.5 times the plain form).
// Run with SDL_VIDEODRIVER=offscreen where there is no display.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cstring>
#include <vector>

#include "core/app_window.h"
#include "platform/gfx/device.h"
#include "render/sprites.h"

using namespace gfx;

namespace {

constexpr int kSpritesPerFrame = 1000;
constexpr int kTarget = 512;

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
        device->BeginScene();
        for (int i = 0; i < kSpritesPerFrame; ++i)
            DrawSprite(tex.get(), float(i % 400), float((i * 7) % 400), nullptr, 1, 0, 0xFFFFFFFF, 1, 1, 0, 0, false);
        device->EndScene();
        device->GetRenderTargetData(target.get(), readback.get());  // waits for the drawing
    }
    state.SetItemsProcessed(state.iterations() * kSpritesPerFrame);
    D3DDevice = nullptr;
}
BENCHMARK(BM_SpritesThroughDevice)->Unit(benchmark::kMillisecond);

const char* kVertex = R"(#version 330 core
in vec4 pos; in vec2 uv; uniform vec2 size; out vec2 tc;
void main() { tc = uv; gl_Position = vec4(pos.x / size.x * 2.0 - 1.0, 1.0 - pos.y / size.y * 2.0, 0.0, 1.0); }
)";
const char* kFragment = R"(#version 330 core
in vec2 tc; uniform sampler2D tex; uniform vec4 factor; out vec4 colour;
void main() { colour = texture(tex, tc) * factor; }
)";

GLuint Stage(GLenum kind, const char* text)
{
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// The same work written directly against OpenGL: per quad, the states the sprite call sets,
// four vertices streamed into a buffer, one draw.
void BM_SpritesPlainGl(benchmark::State& state)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no SDL video");
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, kTarget, kTarget, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    SDL_GL_MakeCurrent(window, context);
    GLuint program = glCreateProgram();
    glAttachShader(program, Stage(GL_VERTEX_SHADER, kVertex));
    glAttachShader(program, Stage(GL_FRAGMENT_SHADER, kFragment));
    glBindAttribLocation(program, 0, "pos");
    glBindAttribLocation(program, 1, "uv");
    glLinkProgram(program);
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
    std::vector<uint32_t> pixels(size_t(kTarget) * kTarget);
    for (auto _ : state) {
        GLintptr offset = 0;
        for (int i = 0; i < kSpritesPerFrame; ++i) {
            const float x = float(i % 400), y = float((i * 7) % 400);
            const float quad[4][6] = {{x, y, 0, 0.5f, 0, 0}, {x + 64, y, 0, 0.5f, 1, 0},
                                      {x + 64, y + 64, 0, 0.5f, 1, 1}, {x, y + 64, 0, 0.5f, 0, 1}};
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_CULL_FACE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glUniform4f(factor, 1, 1, 1, 1);
            if (offset + GLintptr(sizeof quad) > (1 << 20)) {
                glBufferData(GL_ARRAY_BUFFER, 1 << 20, nullptr, GL_STREAM_DRAW);
                offset = 0;
            }
            glBufferSubData(GL_ARRAY_BUFFER, offset, sizeof quad, quad);
            glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(offset));
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(offset + 16));
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
            offset += sizeof quad;
        }
        glReadPixels(0, 0, kTarget, kTarget, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kSpritesPerFrame);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &tex);
    glDeleteTextures(1, &colour);
    glDeleteFramebuffers(1, &fbo);
    glDeleteProgram(program);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_SpritesPlainGl)->Unit(benchmark::kMillisecond);

}  // namespace
