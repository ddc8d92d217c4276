// Checking our GLSL on OpenGL: effects and program files compiled and linked on the current context at once.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/gfx/gl_private.h"
#include "platform/gfx/shader_program.h"
#include "platform/os/log_sink.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <unordered_map>

namespace gfx {
namespace {

// The length GL reports counts the terminating null, so a five-character message gives 6. The
// buffer takes all 6 bytes and the loop then strips the null from the end. A shader without a log
// reports 0 and yields an empty string.
std::string ShaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
        glGetShaderInfoLog(shader, length, nullptr, log.data());
    while (!log.empty() && log.back() == '\0')
        log.pop_back();
    return log;
}

// Returns a shader object the caller must delete, or 0 after deleting the failed one itself.
// Messages are appended to log behind a stage prefix, so text already in it survives.
GLuint Compile(GLenum kind, const std::string& source, std::string& log)
{
    const GLuint shader = glCreateShader(kind);
    const std::string full = "#version 330 core\n" + source;
    const char* text = full.c_str();
    // A null length array tells GL the text is null-terminated. GL copies it during this call, so
    // full may go away afterwards.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        log += (kind == GL_VERTEX_SHADER ? "vertex stage: " : "fragment stage: ") + ShaderLog(shader);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Its GL calls go to the context current on the calling thread, so one must be current before the
// first of them. UseProgram has to come before SetUniform and SetSampler: both look names up in
// m_program and do nothing while it is 0.
class GlProgramDevice final : public ProgramDevice {
public:
    uint32_t CreateProgram(
        const std::string& vertexSource, const std::string& fragmentSource, std::string& log) override
    {
        // The stages as the device compiles them: inside its clip-space and pixel wrappers.
        const GLuint vs = Compile(GL_VERTEX_SHADER, gl::WrapUserVertexSource(vertexSource), log);
        // After a failed vertex stage the fragment stage is not tried, so log then holds vertex
        // messages only.
        const GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, gl::WrapUserPixelSource(fragmentSource), log) : 0;
        if (!vs || !fs) {
            if (vs)
                glDeleteShader(vs);
            return 0;
        }
        const GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        // Deleting an attached shader only marks it; GL frees it when the program goes. Deleting
        // the program is therefore enough later, including on the failed link below.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            GLint length = 0;
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            std::string text(size_t(length > 0 ? length : 0), '\0');
            if (length > 0)
                glGetProgramInfoLog(program, length, nullptr, text.data());
            log += "link: " + text;
            glDeleteProgram(program);
            return 0;
        }
        return program;
    }

    void ReleaseProgram(uint32_t program) override { glDeleteProgram(program); }

    uint32_t CreateStage(ProgramStage stage, const std::string& source, std::string& log) override
    {
        return Compile(stage == ProgramStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, source, log);
    }

    void ReleaseStage(uint32_t stage) override { glDeleteShader(stage); }

    void UseProgram(uint32_t program) override
    {
        glUseProgram(program);
        // Kept equal to GL's current program, because glUniform calls act on that one while
        // Location looks names up in m_program.
        m_program = program;
    }

    void SetUniform(const std::string& name, UniformType type, const float* values, int count) override
    {
        const GLint location = Location(name);
        if (location < 0)
            return;
        switch (type) {
        case UniformType::Float:
            glUniform1fv(location, count, values);
            break;
        case UniformType::Float2:
            glUniform2fv(location, count, values);
            break;
        case UniformType::Float3:
            glUniform3fv(location, count, values);
            break;
        case UniformType::Float4:
            glUniform4fv(location, count, values);
            break;
        // Our matrices are row-vector matrices stored by rows; GLSL reads them by columns, which gives
        // the transpose, and "M * v" in GLSL then equals "v * M" of the row-vector convention.
        case UniformType::Float4x4:
            glUniformMatrix4fv(location, count, GL_FALSE, values);
            break;
        // Sampler types carry no floats; their unit number goes through SetSampler instead.
        default:
            break;
        }
    }

    void SetSampler(const std::string& name, int unit, void* /*texture*/) override
    {
        // Binding the texture object is the device's: it knows its textures.
        const GLint location = Location(name);
        if (location >= 0)
            glUniform1i(location, unit);
    }

    void SetRenderState(uint32_t, uint32_t) override { }

private:
    GLint Location(const std::string& name)
    {
        if (!m_program)
            return -1;
        auto& table = m_locations[m_program];
        const auto found = table.find(name);
        if (found != table.end())
            return found->second;
        // GL answers -1 for a name that is not an active uniform, which includes one the compiler
        // dropped as unused. That -1 is stored too, so a repeated miss does not ask GL again.
        const GLint location = glGetUniformLocation(m_program, name.c_str());
        table.emplace(name, location);
        return location;
    }

    uint32_t m_program = 0;
    std::unordered_map<uint32_t, std::unordered_map<std::string, GLint>> m_locations;
};

} // namespace

std::unique_ptr<ProgramDevice> CreateGlProgramChecker()
{
    return std::make_unique<GlProgramDevice>();
}

std::unique_ptr<OffscreenGlContext> OffscreenGlContext::Create(int width, int height)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        OS_LOG_ERROR("OffscreenGlContext: no video: %s", SDL_GetError());
        return nullptr;
    }
    // SDL reads these attributes when it creates the window and context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* window = SDL_CreateWindow("programs", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
        SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        OS_LOG_ERROR("OffscreenGlContext: no window: %s", SDL_GetError());
        // SDL counts initialisations of a subsystem, so each failure from here on must undo the
        // one above, as the destructor does for a finished object.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Creating the context also makes it current on this thread, so no separate call is needed.
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        OS_LOG_ERROR("OffscreenGlContext: no OpenGL context: %s", SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<OffscreenGlContext> result(new OffscreenGlContext());
    result->m_window = window;
    result->m_context = context;
    return result;
}

OffscreenGlContext::~OffscreenGlContext()
{
    // Undoes Create in reverse: the context goes before its window, and video is released last.
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
    SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace gfx
