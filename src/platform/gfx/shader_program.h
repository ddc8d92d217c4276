// The seam between our GLSL programs (effects and the plain vertex/pixel programs) and the device.
// GLSL follows the device's contract (device.h): no version line, vertex inputs in_position0 ...,
// constants vs_c[] / ps_c[], samplers s0..s7.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace gfx {

// Kinds of uniform values the programs take.
enum class UniformType : uint8_t {
    Float,
    Float2,
    Float3,
    Float4,
    Float4x4,
    Sampler2D,
    SamplerCube,
    Sampler3D,
};

// Floats per element of a uniform type (samplers: 0).
int UniformComponents(UniformType type);

// The stage a program file is made for: vertex programs live in "vshader", pixel programs in "pshaders".
enum class ProgramStage : uint8_t {
    Vertex,
    Pixel,
};

// What the effect and program layer needs from a device: compile/link GLSL, bind, upload uniforms,
// bind textures to sampler units, set render states (state and value numbers as the device takes them).
// Implemented by each device back end; a recording back end may accept every source.
class ProgramDevice {
public:
    virtual ~ProgramDevice() = default;
    // Compiles and links; 0 and the compiler's messages in log on failure. Render thread only.
    virtual uint32_t CreateProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string& log)
        = 0;
    virtual void ReleaseProgram(uint32_t program) = 0;
    // Compiles one stage of a plain program file; 0 and the messages in log on failure.
    // The device links vertex and pixel stages in pairs when they are bound together.
    virtual uint32_t CreateStage(ProgramStage stage, const std::string& source, std::string& log) = 0;
    virtual void ReleaseStage(uint32_t stage) = 0;
    // Makes the program current; 0 = no program (fixed-function drawing).
    virtual void UseProgram(uint32_t program) = 0;
    // Uploads count elements of the named uniform of the current program; an unknown name is ignored.
    virtual void SetUniform(const std::string& name, UniformType type, const float* values, int count) = 0;
    // Binds a texture of the device (null = none) to a sampler unit and points the named sampler at it.
    virtual void SetSampler(const std::string& name, int unit, void* texture) = 0;
    virtual void SetRenderState(uint32_t state, uint32_t value) = 0;
};

class Device;

// The seam on a graphics device: programs become the device's Program objects, samplers its texture
// stages. Stages compile when first drawn with, so CreateProgram answers 0 only when the device refuses.
std::unique_ptr<ProgramDevice> CreateDeviceProgramSeam(Device* device);

// Compiles on the current OpenGL context at once (an OffscreenGlContext): for checking our GLSL in tools
// and tests, with the version line the device would add.
std::unique_ptr<ProgramDevice> CreateGlProgramChecker();

// A hidden window with its own OpenGL 3.3 core context, made current on the calling thread; for
// compiling programs outside the device (tools and tests). Null (and a log line) when none can be made.
class OffscreenGlContext {
public:
    static std::unique_ptr<OffscreenGlContext> Create(int width = 64, int height = 64);
    ~OffscreenGlContext();
    OffscreenGlContext(const OffscreenGlContext&) = delete;
    OffscreenGlContext& operator=(const OffscreenGlContext&) = delete;

private:
    OffscreenGlContext() = default;
    void* m_window = nullptr;
    void* m_context = nullptr;
};

} // namespace gfx
