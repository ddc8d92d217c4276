/*
 * Turns a parsed effect into device programs and keeps the current parameter values in memory. The
 * stored values run parallel to the described parameters, and the program ids to the techniques
 * and their passes, so one index serves both sides. Setters change the stored values and mark them
 * dirty; the device sees them when a pass begins or changes are committed. The expected order is
 * to select a technique, call Begin, then BeginPass and EndPass for each pass, with CommitChanges
 * after setters inside a pass, and finally End. Without a device the same protocol runs and the
 * device calls are skipped.
 */
#include "platform/gfx/effect.h"

#include "platform/gfx/math/vector_math.h"
#include "platform/os/log_sink.h"

#include <algorithm>
#include <cstring>

namespace gfx {

// Defined in effect_parse.cpp and not declared in effect.h, so this signature has to be kept in
// step by hand.
bool SplitCompiledEffect(const std::string& compiled, std::vector<EffectMacro>& macros, std::string& source);

namespace {

// Technique handles carry this bit; parameter handles are index + 1.
constexpr EffectHandle kTechniqueBit = 0x80000000u;

} // namespace

std::unique_ptr<Effect> Effect::CreateFromSource(ProgramDevice* device, const std::string& source,
    const std::string& fileName, const std::vector<EffectMacro>& macros, std::string* error)
{
    std::string message;
    std::unique_ptr<Effect> effect(new Effect());
    // Parsing must succeed before Build runs. If Build fails halfway, destroying the effect on
    // return releases the programs made so far.
    if (!ParseEffect(source, fileName, macros, effect->m_desc, message) || !effect->Build(device, message)) {
        OS_LOG_ERROR("Effect %s", message.c_str());
        if (error)
            *error = message;
        return nullptr;
    }
    return effect;
}

std::unique_ptr<Effect> Effect::CreateFromCompiled(
    ProgramDevice* device, const std::string& compiled, const std::string& fileName, std::string* error)
{
    std::vector<EffectMacro> macros;
    std::string source;
    if (!SplitCompiledEffect(compiled, macros, source)) {
        const std::string message = fileName + ":1: not a compiled effect of ours";
        OS_LOG_ERROR("Effect %s", message.c_str());
        if (error)
            *error = message;
        return nullptr;
    }
    // The macros recovered from the compiled text are passed along with the source, so both ways
    // of creation share one parse and build path.
    return CreateFromSource(device, source, fileName, macros, error);
}

// The device is held as a plain pointer without a reference, so it must outlive the effect. Id 0
// marks a program that failed to build and is skipped.
Effect::~Effect()
{
    if (m_device)
        for (const auto& technique : m_programs)
            for (uint32_t program : technique)
                if (program)
                    m_device->ReleaseProgram(program);
}

bool Effect::Build(ProgramDevice* device, std::string& error)
{
    m_values.resize(m_desc.parameters.size());
    for (size_t i = 0; i < m_desc.parameters.size(); ++i)
        m_values[i].data = m_desc.parameters[i].initial;
    // Set before the first program is created, because the destructor needs it to clean up after a
    // failure below.
    m_device = device;
    m_programs.resize(m_desc.techniques.size());
    if (!device)
        return true;
    for (size_t t = 0; t < m_desc.techniques.size(); ++t) {
        const EffectTechniqueDesc& technique = m_desc.techniques[t];
        for (size_t p = 0; p < technique.passes.size(); ++p) {
            std::string log;
            const uint32_t program
                = device->CreateProgram(technique.passes[p].vertexSource, technique.passes[p].fragmentSource, log);
            // Stored before the check, so that m_programs[t][p] matches pass p; a stored 0 is
            // harmless to the destructor.
            m_programs[t].push_back(program);
            if (!program) {
                // GLSL line numbers are those of the effect file.
                error = m_desc.fileName + ":" + std::to_string(technique.passes[p].line) + ": technique \""
                    + technique.name + "\" pass " + std::to_string(p) + " does not compile:\n" + log;
                return false;
            }
        }
    }
    return true;
}

EffectHandle Effect::GetParameterByName(const char* name) const
{
    if (!name)
        return kNullEffectHandle;
    // Handles are index + 1, which leaves 0 free as the null handle: the first parameter gets 1.
    for (size_t i = 0; i < m_desc.parameters.size(); ++i)
        if (m_desc.parameters[i].name == name)
            return EffectHandle(i + 1);
    return kNullEffectHandle;
}

EffectHandle Effect::GetTechniqueByName(const char* name) const
{
    if (!name)
        return kNullEffectHandle;
    // The second technique gets 0x80000002; the high bit keeps it from being taken for parameter
    // 2.
    for (size_t i = 0; i < m_desc.techniques.size(); ++i)
        if (m_desc.techniques[i].name == name)
            return kTechniqueBit | EffectHandle(i + 1);
    return kNullEffectHandle;
}

int Effect::ParameterIndex(EffectHandle handle) const
{
    if (handle == kNullEffectHandle || (handle & kTechniqueBit) || handle > m_desc.parameters.size())
        return -1;
    return int(handle - 1);
}

bool Effect::SetValue(EffectHandle parameter, const void* data, size_t bytes)
{
    const int i = ParameterIndex(parameter);
    // Sizes must be whole floats and fit the parameter. A shorter write is accepted and leaves the
    // rest as it was: 16 bytes into a float4[2] replace the first element. Samplers have no data
    // and are refused here.
    if (i < 0 || !data || bytes % 4 != 0 || bytes / 4 > m_values[i].data.size() || m_values[i].data.empty())
        return false;
    std::memcpy(m_values[i].data.data(), data, bytes);
    m_values[i].dirty = true;
    return true;
}

bool Effect::SetFloat(EffectHandle parameter, float value)
{
    return SetValue(parameter, &value, 4);
}

bool Effect::SetVector(EffectHandle parameter, const Vector4& value)
{
    const int i = ParameterIndex(parameter);
    if (i < 0)
        return false;
    const int n = UniformComponents(m_desc.parameters[i].type);
    // Samplers have 0 components and matrices 16, so both are turned away; a float2 takes 8 bytes,
    // x and y.
    if (n == 0 || n > 4)
        return false;
    return SetValue(parameter, &value.x, size_t(n) * 4);
}

bool Effect::SetVectorArray(EffectHandle parameter, const Vector4* values, int count)
{
    const int i = ParameterIndex(parameter);
    if (i < 0 || !values || count < 0 || m_desc.parameters[i].type != UniformType::Float4)
        return false;
    return SetValue(parameter, values, size_t(count) * sizeof(Vector4));
}

bool Effect::SetMatrix(EffectHandle parameter, const Matrix& value)
{
    return SetMatrixArray(parameter, &value, 1);
}

bool Effect::SetMatrixArray(EffectHandle parameter, const Matrix* values, int count)
{
    const int i = ParameterIndex(parameter);
    if (i < 0 || !values || count < 0 || m_desc.parameters[i].type != UniformType::Float4x4)
        return false;
    return SetValue(parameter, values, size_t(count) * sizeof(Matrix));
}

bool Effect::SetTexture(EffectHandle parameter, BaseTexture* texture)
{
    const int i = ParameterIndex(parameter);
    if (i < 0 || m_desc.parameters[i].samplerUnit < 0)
        return false;
    // Just the pointer is stored, with no reference taken, so the texture has to stay alive while
    // it is set. It must be stored as a BaseTexture pointer, as the untyped pointer is later cast
    // back to that type.
    m_values[i].texture = texture;
    m_values[i].dirty = true;
    return true;
}

bool Effect::GetValue(EffectHandle parameter, void* data, size_t bytes) const
{
    const int i = ParameterIndex(parameter);
    if (i < 0 || !data || m_values[i].data.empty())
        return false;
    // When the caller asks for more than the parameter holds, the bytes beyond it are left
    // unwritten.
    std::memcpy(data, m_values[i].data.data(), std::min(bytes, m_values[i].data.size() * 4));
    return true;
}

bool Effect::GetFloat(EffectHandle parameter, float& value) const
{
    return GetValue(parameter, &value, 4);
}

bool Effect::GetVector(EffectHandle parameter, Vector4& value) const
{
    const int i = ParameterIndex(parameter);
    if (i < 0)
        return false;
    // Reset first, so components the parameter lacks do not keep the caller's old contents.
    value = Vector4();
    const int n = UniformComponents(m_desc.parameters[i].type);
    return n > 0 && n <= 4 && GetValue(parameter, &value.x, size_t(n) * 4);
}

bool Effect::GetMatrix(EffectHandle parameter, Matrix& value) const
{
    const int i = ParameterIndex(parameter);
    return i >= 0 && m_desc.parameters[i].type == UniformType::Float4x4 && GetValue(parameter, value.data(), 64);
}

BaseTexture* Effect::GetTexture(EffectHandle parameter) const
{
    const int i = ParameterIndex(parameter);
    // For a numeric parameter this is null, since SetTexture refuses to store one there.
    return i < 0 ? nullptr : static_cast<BaseTexture*>(m_values[i].texture);
}

bool Effect::SetTechnique(EffectHandle technique)
{
    if (!(technique & kTechniqueBit))
        return false;
    const EffectHandle index = technique & ~kTechniqueBit;
    if (index == 0 || index > m_desc.techniques.size())
        return false;
    // BeginPass reads this again, so the choice should stay the same between Begin and End;
    // otherwise the pass count given out by Begin belongs to another technique.
    m_technique = technique;
    return true;
}

bool Effect::Begin(uint32_t* passes, uint32_t /*flags*/)
{
    if (m_technique == kNullEffectHandle) {
        OS_LOG_ERROR("Effect %s: Begin without a technique", m_desc.fileName.c_str());
        return false;
    }
    m_begun = true;
    m_pass = -1;
    if (passes)
        *passes = uint32_t(m_desc.techniques[(m_technique & ~kTechniqueBit) - 1].passes.size());
    return true;
}

bool Effect::BeginPass(uint32_t pass)
{
    // Passes do not nest: EndPass must close the open one first.
    if (!m_begun || m_pass >= 0)
        return false;
    const size_t t = (m_technique & ~kTechniqueBit) - 1;
    if (pass >= m_desc.techniques[t].passes.size())
        return false;
    m_pass = int(pass);
    if (m_device) {
        for (const auto& [state, value] : m_desc.techniques[t].passes[pass].states)
            m_device->SetRenderState(state, value);
        // The program has to be current before Upload, because uniforms go to the program in use.
        // All values are sent, as the dirty flags do not tell which program received a value
        // earlier.
        m_device->UseProgram(m_programs[t][pass]);
        Upload(false);
    }
    return true;
}

bool Effect::CommitChanges()
{
    // Refused outside a pass, where no program of this effect is known to be current.
    if (m_pass < 0)
        return false;
    if (m_device)
        Upload(true);
    return true;
}

bool Effect::EndPass()
{
    if (m_pass < 0)
        return false;
    // Only closes the bracket; the render states and the program set by BeginPass stay on the
    // device.
    m_pass = -1;
    return true;
}

bool Effect::End()
{
    if (!m_begun)
        return false;
    m_begun = false;
    m_pass = -1;
    return true;
}

void Effect::Upload(bool changedOnly)
{
    for (size_t i = 0; i < m_desc.parameters.size(); ++i) {
        Value& v = m_values[i];
        if (changedOnly && !v.dirty)
            continue;
        const EffectParameterDesc& p = m_desc.parameters[i];
        // Samplers are sent with their unit even when the texture is null, which clears the
        // previous one.
        if (p.samplerUnit >= 0)
            m_device->SetSampler(p.name, p.samplerUnit, v.texture);
        else
            m_device->SetUniform(p.name, p.type, v.data.data(), std::max(1, p.arraySize));
        v.dirty = false;
    }
}

} // namespace gfx
