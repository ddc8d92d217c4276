// The seam between our GLSL programs (effects and the plain vertex/pixel programs) and the device.
// The device compiles and binds programs; these types carry only our own names and numbers.
#pragma once

#include <cstdint>
#include <string>

namespace gfx {

// Attribute locations that every vertex stage of ours uses, by declaration usage and usage index.
// The device binds vertex-declaration elements to the same numbers.
enum class AttributeUsage : uint8_t {
    Position,
    BlendWeight,
    BlendIndices,
    Normal,
    PSize,
    TexCoord,
    Tangent,
    Binormal,
    TessFactor,
    PositionT,
    Color,
    Fog,
    Depth,
    Sample,
};
// 0 Position0/PositionT0, 1 BlendWeight0, 2 BlendIndices0, 3 Normal0, 4 Color0, 5 Color1 or PSize0,
// 6 Tangent0 or Position1, 7 Binormal0 or Normal1, 8..15 TexCoord0..7; -1 for anything else.
int AttributeLocation(AttributeUsage usage, int usageIndex);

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

// What the effect and program layer needs from a device: compile/link GLSL, bind, upload uniforms,
// bind textures to sampler units, set render states (state and value numbers as the device takes them).
// Implemented by each device back end; a recording back end may accept every source.
class ProgramDevice {
public:
    virtual ~ProgramDevice() = default;
    // Compiles and links; 0 and the compiler's messages in log on failure. Render thread only.
    virtual uint32_t CreateProgram(const std::string& vertexSource, const std::string& fragmentSource,
        std::string& log) = 0;
    virtual void ReleaseProgram(uint32_t program) = 0;
    // Makes the program current; 0 = no program (fixed-function drawing).
    virtual void UseProgram(uint32_t program) = 0;
    // Uploads count elements of the named uniform of the current program; an unknown name is ignored.
    virtual void SetUniform(const std::string& name, UniformType type, const float* values, int count) = 0;
    // Binds a texture of the device (null = none) to a sampler unit and points the named sampler at it.
    virtual void SetSampler(const std::string& name, int unit, void* texture) = 0;
    virtual void SetRenderState(uint32_t state, uint32_t value) = 0;
};

}  // namespace gfx
