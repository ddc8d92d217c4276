// Effects: GLSL programs grouped into techniques and passes with their render states and named
// parameters, read from our own small text format (see data/pshaders/README.md). Shaped after the
// effect objects the renderer was written for: handles by name, set/get of values, technique
// selection and the begin / pass / commit / end protocol.
#pragma once

#include "platform/gfx/shader_program.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gfx {

class BaseTexture;
struct Matrix;
struct Vector4;

// A parameter or technique of one effect; 0 is the null handle.
using EffectHandle = uint32_t;
constexpr EffectHandle kNullEffectHandle = 0;

// One #define given to a compilation; the definition of every macro the game uses is "1".
struct EffectMacro {
    std::string name;
    std::string definition;
};

struct EffectParameterDesc {
    std::string name;
    UniformType type = UniformType::Float;
    int arraySize = 0; // 0: not an array
    std::vector<float> initial;
    int samplerUnit = -1; // for sampler parameters: the unit they bind to, in declaration order
    int line = 0;
};

struct EffectPassDesc {
    std::vector<std::pair<uint32_t, uint32_t>> states; // render state, value; applied at BeginPass
    std::string vertexSource; // complete GLSL, macros applied
    std::string fragmentSource;
    int line = 0;
};

struct EffectTechniqueDesc {
    std::string name;
    std::vector<EffectPassDesc> passes;
    int line = 0;
};

// A parsed effect: everything but the device objects.
struct EffectDesc {
    std::string fileName;
    std::vector<EffectParameterDesc> parameters;
    std::vector<EffectTechniqueDesc> techniques;
};

// Parses effect text. On failure returns false, and error holds "file:line: message".
bool ParseEffect(const std::string& text, const std::string& fileName, const std::vector<EffectMacro>& macros,
    EffectDesc& out, std::string& error);

// The text our compile step produces for a source and a macro list (what the compiled-effect cache holds):
// a header, the macro lines, then the source. Empty when the source does not parse (error says why).
std::string CompileEffectText(
    const std::string& source, const std::string& fileName, const std::vector<EffectMacro>& macros, std::string& error);

class Effect {
public:
    // Parses and builds an effect from compiled text (CompileEffectText) or from plain source with macros.
    // Programs are created on the device when one is given (null: headless, no programs).
    // Null and a log line with file and line on any error.
    static std::unique_ptr<Effect> CreateFromSource(ProgramDevice* device, const std::string& source,
        const std::string& fileName, const std::vector<EffectMacro>& macros, std::string* error = nullptr);
    static std::unique_ptr<Effect> CreateFromCompiled(
        ProgramDevice* device, const std::string& compiled, const std::string& fileName, std::string* error = nullptr);
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    const EffectDesc& Desc() const { return m_desc; }

    // Handles by name; null when the effect has no such parameter or technique.
    EffectHandle GetParameterByName(const char* name) const;
    EffectHandle GetTechniqueByName(const char* name) const;

    // Setters answer false for a null or wrong handle, a wrong kind or a size beyond the parameter.
    bool SetFloat(EffectHandle parameter, float value);
    bool SetVector(EffectHandle parameter, const Vector4& value); // float..float4: the first components
    bool SetVectorArray(EffectHandle parameter, const Vector4* values, int count);
    bool SetMatrix(EffectHandle parameter, const Matrix& value);
    bool SetMatrixArray(EffectHandle parameter, const Matrix* values, int count);
    bool SetValue(EffectHandle parameter, const void* data, size_t bytes);
    bool SetTexture(EffectHandle parameter, BaseTexture* texture); // the device's texture; null = none

    // Current values; false as for the setters. GetValue copies at most the parameter's size.
    bool GetFloat(EffectHandle parameter, float& value) const;
    bool GetVector(EffectHandle parameter, Vector4& value) const;
    bool GetMatrix(EffectHandle parameter, Matrix& value) const;
    bool GetValue(EffectHandle parameter, void* data, size_t bytes) const;
    BaseTexture* GetTexture(EffectHandle parameter) const;

    bool SetTechnique(EffectHandle technique);
    EffectHandle GetCurrentTechnique() const { return m_technique; }
    // Starts the current technique; passes receives its pass count. False without a technique.
    bool Begin(uint32_t* passes, uint32_t flags);
    // Sets the pass's states and program and uploads every parameter. False outside Begin or for a bad pass.
    bool BeginPass(uint32_t pass);
    // Uploads the values changed since BeginPass or the last commit.
    bool CommitChanges();
    bool EndPass();
    bool End();
    bool InPass() const { return m_pass >= 0; }

private:
    Effect() = default;
    bool Build(ProgramDevice* device, std::string& error);
    int ParameterIndex(EffectHandle handle) const;
    void Upload(bool changedOnly);

    struct Value {
        std::vector<float> data;
        void* texture = nullptr;
        bool dirty = true;
    };

    EffectDesc m_desc;
    ProgramDevice* m_device = nullptr;
    std::vector<Value> m_values;
    std::vector<std::vector<uint32_t>> m_programs; // per technique, per pass
    EffectHandle m_technique = kNullEffectHandle;
    bool m_begun = false;
    int m_pass = -1;
};

} // namespace gfx
