// A tweened mesh drawn through the tweening vertex programs on the OpenGL device: a strip that lies at the left
// edge in the mesh and at the right edge in its tween mesh lands where the blend puts it, lit by its light.
#include "core/app_window.h"
#include "effects/console_vars.h"
#include "effects/mesh_tween.h"
#include "effects/world_lights.h"
#include "gl_test_device.h"
#include "level_lights.h"
#include "persons/camera.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "test_support.h"

#include <cstring>
#include <string>
#include <vector>

using namespace gfx;
using testing_support::NearColor;

namespace {

// Six corners (two triangles) of a full-height strip between x0 and x1, facing the eye (normal -z).
std::vector<float> Strip(float x0, float x1)
{
    // The corners form two triangles sharing the diagonal from (x1, 1) to (x0, -1). With identity
    // view and projection, y from -1 to 1 fills the screen height, so a probe on the middle row
    // meets the strip wherever x does.
    const float xy[6][2] = { { x0, 1 }, { x1, 1 }, { x0, -1 }, { x1, 1 }, { x1, -1 }, { x0, -1 } };
    std::vector<float> out;
    for (const auto& p : xy)
        out.insert(out.end(), { p[0], p[1], 0.5f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f }); // position, normal, uv
    return out;
}

// SetUp copies each global it replaces into a member before changing it, and TearDown writes the
// copies back. A test that changes another global has to add it to both lists, or the value
// carries over to later tests.
class GlMeshTween : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        GlTestDevice::SetUp();
        ASSERT_TRUE(device);
        m_device = D3DDevice;
        D3DDevice = device.get();
        m_caps = DeviceCaps;
        m_vsLevel = VertexShaderLevel;
        m_view = ViewMatrix;
        m_projection = ProjectionMatrix;
        m_clip = ClipVolumeFirstPlane;
        m_ambient = AmbientColor;
        m_selection = SelectedLights;
        // The old pointers of slots 32 to 35 are copied out before the loop below writes over
        // them. TearDown releases the shaders made here and puts the old pointers back, leaving
        // their reference counts untouched.
        std::copy(std::begin(VertexShaders) + 32, std::begin(VertexShaders) + 36, m_shaders);
        m_decl = VertexDecls[8];
        for (int i = 0; i < 4; ++i) {
            const std::string file = testing_support::RepoDataDir() + "/vshader/lerp_direct_omni_spot_"
                + std::to_string(i + 1) + "ps2.vsh";
            ASSERT_EQ(
                device->CreateVertexShader(testing_support::ReadFile(file).c_str(), &VertexShaders[32 + i]), GFX_OK)
                << file;
        }
        ASSERT_EQ(
            device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, 8), &VertexDecls[8]), GFX_OK);
        DeviceCaps = Caps {}; // no tweening of its own: the programs do it
        VertexShaderLevel = 20;
        // Identity view and projection make world positions equal to screen positions, so the
        // expected columns follow from the vertex data, the blend and the world shift alone.
        ViewMatrix = Matrix::Identity();
        ProjectionMatrix = Matrix::Identity();
        ClipVolumeFirstPlane = 1;
        AmbientColor = 0;
        ReleaseLevelLights(LevelMaps[0]);
        // The mesh moves 0.25 to the right in the world: its strip covers x -1..-0.75, its tween mesh's
        // 0.75..1 on the screen.
        MatrixTranslation(&mesh.world, 0.25f, 0.0f, 0.0f);
        Fill(mesh, Strip(-1.25f, -1.0f));
        Fill(target, Strip(0.5f, 0.75f));
        mesh.tween = 1;
        // The mesh only points at the fixture's other member. Both live as long as the fixture,
        // and TearDown releases each one separately.
        mesh.tweenMesh = &target;
    }
    void TearDown() override
    {
        mesh.Release();
        target.Release();
        for (int i = 0; i < 4; ++i) {
            if (VertexShaders[32 + i])
                VertexShaders[32 + i]->Release();
            VertexShaders[32 + i] = m_shaders[i];
        }
        if (VertexDecls[8])
            VertexDecls[8]->Release();
        VertexDecls[8] = m_decl;
        ReleaseLevelLights(LevelMaps[0]);
        DeviceCaps = m_caps;
        VertexShaderLevel = m_vsLevel;
        ViewMatrix = m_view;
        ProjectionMatrix = m_projection;
        ClipVolumeFirstPlane = m_clip;
        AmbientColor = m_ambient;
        SelectedLights = m_selection;
        D3DDevice = m_device;
    }
    void Fill(Mesh& m, const std::vector<float>& vertices)
    {
        // Six vertices of 32 bytes match the eight floats a corner that Strip writes: 48 floats,
        // 192 bytes. A failed assertion here leaves only Fill; SetUp goes on, but the test body is
        // then skipped.
        m.vertexCount = 6;
        m.stride = 32;
        ASSERT_EQ(device->CreateVertexBuffer(
                      uint32_t(vertices.size() * 4), USAGE_WRITEONLY, 0, POOL_MANAGED, &m.staticBuffer, nullptr),
            GFX_OK);
        void* data = nullptr;
        ASSERT_EQ(m.staticBuffer->Lock(0, 0, &data, 0), GFX_OK);
        std::memcpy(data, vertices.data(), vertices.size() * 4);
        m.staticBuffer->Unlock();
    }
    // Returns the light's index in the map's list, which the test puts into SelectedLights. The
    // list takes ownership of the light. Its colour is pure green, which is where the expected
    // 0xFF00FF00 comes from.
    int32_t AddLight(uint8_t kind, Vector3 position, Vector3 direction, float radius)
    {
        auto light = std::make_unique<MapLight>();
        using namespace worldlight;
        light->bytes[kEnabled] = 1;
        light->bytes[kKind] = kind;
        SetLightVec(*light, kPosition, position);
        SetLightVec(*light, kDirection, direction);
        SetLightFloat(*light, kAttenEnd, radius);
        SetLightVec(*light, kCurrentColor, { 0.0f, 1.0f, 0.0f });
        LevelMaps[0].lights.push_back(std::move(light));
        return int32_t(LevelMaps[0].lights.size() - 1);
    }
    std::vector<uint32_t> Draw(float blend)
    {
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetRenderState(RS_CULLMODE, CULL_NONE);
        // Stage 0 passes the diffuse colour through without a texture, so a pixel shows just the
        // lighting worked out by the vertex program.
        device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        device->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
        device->SetStreamSource(0, mesh.staticBuffer, 0, mesh.stride);
        mesh.tweenFactor = blend;
        // The blend factor is stored in the mesh first because this call is handed nothing but the
        // mesh. The shader and stream 1 are cleared after the draw so that the next draw starts
        // without them.
        EXPECT_TRUE(SetupMeshTween(&mesh));
        device->BeginScene();
        EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, 0, 2), GFX_OK);
        device->EndScene();
        device->SetVertexShader(nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetStreamSource(1, nullptr, 0, 0);
        return ReadTarget();
    }

    Mesh mesh, target;
    Device* m_device = nullptr;
    Caps m_caps;
    int32_t m_vsLevel = 11, m_clip = 1, m_ambient = 0;
    Matrix m_view, m_projection;
    LightSelection m_selection;
    VertexShader* m_shaders[4] = {};
    VertexDeclaration* m_decl = nullptr;
};

} // namespace

TEST_F(GlMeshTween, TheStripLandsWhereTheBlendPutsItLitByItsLight)
{
    const int32_t sun = AddLight(1, {}, { 0.0f, 0.0f, -1.0f }, 0.0f); // pointing at a light behind the eye
    // The lamp stands about 10.5 in front of the strip, a tiny part of its radius of a million, so
    // distance should hardly dim the green.
    const int32_t lamp = AddLight(0, { 0.0f, 0.0f, -10.0f }, {}, 1.0e6f);
    const struct {
        const char* what;
        int32_t count;
        int32_t lights[4];
    } setups[]
        = { { "one directional light", 1, { sun } }, { "an omni light in the fourth slot", 4, { -1, -1, -1, lamp } } };
    for (const auto& s : setups) {
        SCOPED_TRACE(s.what);
        SelectedLights.count = s.count;
        std::copy(std::begin(s.lights), std::end(s.lights), SelectedLights.lights);
        for (const float blend : { 0.0f, 0.5f, 1.0f }) {
            SCOPED_TRACE("blend " + std::to_string(blend));
            // The strip's centre on the screen: between the two centres by the blend, moved by the world.
            const float x = (-1.125f + (0.625f - -1.125f) * blend) + 0.25f;
            // Blends 0, 0.5 and 1 give x = -0.875, 0 and 0.875, so columns 4, 32 and 60 of a 64
            // pixel wide target.
            const uint32_t column = uint32_t((x + 1.0f) * 0.5f * 64.0f);
            const auto px = Draw(blend);
            // Each blend covers exactly one of the three probes: 3, then 32, then 60. The other
            // two must stay black, so a strip left at either end or drawn twice fails.
            for (const uint32_t probe : { 3u, 32u, 60u }) {
                // The strip is 0.25 wide, which is 8 pixels, so 4 lie on each side of the column.
                // Adding 4 to the probe instead of taking it from the column keeps the unsigned
                // values from wrapping below zero.
                const bool inside = probe + 4 > column && probe < column + 4;
                EXPECT_TRUE(NearColor(At(px, probe, 32), inside ? 0xFF00FF00u : 0xFF000000u))
                    << "column " << probe << " (strip at " << column << "): " << std::hex << At(px, probe, 32);
            }
        }
    }
}
