// The program seam on a graphics device (device.h): effect passes become Program objects.
#include "platform/gfx/device.h"
#include "platform/gfx/shader_program.h"

#include <unordered_map>

namespace gfx {
namespace {

// Implements the program interface that effects use on top of a Device, handing out integer ids
// for the device's objects. It owns one reference to each object in its maps and one to the
// device. Programs and stages draw their ids from the same counter, so an id names one object
// across all three maps, and 0 means failure or none.
class DeviceProgramSeam final : public ProgramDevice {
public:
    explicit DeviceProgramSeam(Device* device)
        : m_device(device)
    {
        // Balanced by the release at the end of the destructor; it keeps the device alive as long
        // as this object.
        if (m_device)
            m_device->AddRef();
    }

    ~DeviceProgramSeam() override
    {
        // The programs and stages are released before the device that created them.
        for (auto& [id, program] : m_programs)
            program->Release();
        for (auto& [id, stage] : m_vertexStages)
            stage->Release();
        for (auto& [id, stage] : m_pixelStages)
            stage->Release();
        if (m_device)
            m_device->Release();
    }

    uint32_t CreateProgram(
        const std::string& vertexSource, const std::string& fragmentSource, std::string& log) override
    {
        if (!m_device)
            return 0;
        ProgramSource source;
        source.name = "effect pass";
        source.vertex = vertexSource;
        source.fragment = fragmentSource;
        Program* program = nullptr;
        // Both the result code and the pointer are checked, so a null program never enters the
        // map.
        if (m_device->CreateProgram(source, &program) != GFX_OK || !program) {
            log = "the device refused the program";
            return 0;
        }
        // Incremented before use, so the first id is 1 and 0 stays free to report failure.
        m_programs.emplace(++m_nextId, program);
        return m_nextId;
    }

    void ReleaseProgram(uint32_t id) override
    {
        const auto found = m_programs.find(id);
        if (found == m_programs.end())
            return;
        // A program in use is taken off the device before its reference is dropped, and m_current
        // is cleared so that Current() finds nothing.
        if (m_current == id) {
            m_device->SetProgram(nullptr);
            m_current = 0;
        }
        found->second->Release();
        m_programs.erase(found);
    }

    uint32_t CreateStage(ProgramStage stage, const std::string& source, std::string& log) override
    {
        if (!m_device)
            return 0;
        if (stage == ProgramStage::Vertex) {
            VertexShader* shader = nullptr;
            // The comma expression in the return fills the log and yields 0 as the id.
            if (m_device->CreateVertexShader(source.c_str(), &shader) != GFX_OK || !shader)
                return log = "the device refused the vertex program", 0;
            m_vertexStages.emplace(++m_nextId, shader);
        } else {
            PixelShader* shader = nullptr;
            if (m_device->CreatePixelShader(source.c_str(), &shader) != GFX_OK || !shader)
                return log = "the device refused the pixel program", 0;
            m_pixelStages.emplace(++m_nextId, shader);
        }
        return m_nextId;
    }

    void ReleaseStage(uint32_t id) override
    {
        // Ids are unique across both maps, so at most one of the two lookups can succeed; an
        // unknown id is ignored.
        if (const auto v = m_vertexStages.find(id); v != m_vertexStages.end()) {
            v->second->Release();
            m_vertexStages.erase(v);
        } else if (const auto p = m_pixelStages.find(id); p != m_pixelStages.end()) {
            p->second->Release();
            m_pixelStages.erase(p);
        }
    }

    void UseProgram(uint32_t id) override
    {
        const auto found = m_programs.find(id);
        // An unknown id, including 0, leaves no program current and unbinds the one on the device.
        m_current = found == m_programs.end() ? 0 : id;
        m_device->SetProgram(m_current ? found->second : nullptr);
    }

    void SetUniform(const std::string& name, UniformType type, const float* values, int count) override
    {
        // The value is dropped when no program is current. The length is given in floats: two
        // float4x4 elements make 2 * 16 = 32.
        if (Program* program = Current())
            program->SetFloats(name.c_str(), values, uint32_t(count * UniformComponents(type)));
    }

    void SetSampler(const std::string& name, int unit, void* texture) override
    {
        // The texture is bound to the unit even without a current program; the sampler name is
        // then tied to that unit in the program.
        m_device->SetTexture(uint32_t(unit), static_cast<BaseTexture*>(texture));
        if (Program* program = Current())
            program->SetSamplerStage(name.c_str(), uint32_t(unit));
    }

    void SetRenderState(uint32_t state, uint32_t value) override
    {
        m_device->SetRenderState(static_cast<RenderStateType>(state), value);
    }

private:
    // Id 0 is never in the map, so the lookup also covers the case of no current program.
    Program* Current() const
    {
        const auto found = m_programs.find(m_current);
        return found == m_programs.end() ? nullptr : found->second;
    }

    Device* m_device = nullptr;
    uint32_t m_nextId = 0;
    uint32_t m_current = 0;
    std::unordered_map<uint32_t, Program*> m_programs;
    std::unordered_map<uint32_t, VertexShader*> m_vertexStages;
    std::unordered_map<uint32_t, PixelShader*> m_pixelStages;
};

} // namespace

// The returned object adds its own device reference, so the caller keeps and releases its own
// separately.
std::unique_ptr<ProgramDevice> CreateDeviceProgramSeam(Device* device)
{
    return std::make_unique<DeviceProgramSeam>(device);
}

} // namespace gfx
