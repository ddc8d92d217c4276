// The light pass on OpenGL: a G-buffer of a floor seen from above, half of it marked as scene geometry in the
// stencil buffer, lit by one point light as the frame's first lighting pass.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/frame_lights.h"
#include "effects/gbuffer.h"
#include "effects/light_pass.h"
#include "effects/post_effects.h"
#include "effects/screen_quad.h"
#include "effects/world_lights.h"
#include "gl_test_device.h"
#include "level_lights.h"
#include "persons/camera.h"
#include "platform/gfx/mesh_shapes.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "test_support.h"
#include "world/map_visibility.h"

#include <filesystem>
#include <memory>

using namespace gfx;

namespace {

constexpr uint32_t kW = 128, kH = 96;

class GlLightPassTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        std::filesystem::create_directories(m_data.path() + "pshaders");
        std::filesystem::copy_file(testing_support::RepoDataDir() + "/pshaders/deffered.psh",
            m_data.path() + "pshaders/deffered.psh", std::filesystem::copy_options::overwrite_existing);
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        m_savedMode = RendererMode;
        RendererMode = 1;
        CreateDeferredEffects();
        ScreenWidth = RenderTargetWidth = float(kW);
        ScreenHeight = RenderTargetHeight = float(kH);
        m_saved = { ZFar, Fov, Aspect };
        ZFar = 1000.0f;
        Fov = 90.0f;
        Aspect = float(kW) / float(kH);
        // Looking straight down; screen right is +x, screen up is +z.
        const Vector3 eye { 0, 0, 0 }, at { 0, -1, 0 }, up { 0, 0, 1 };
        MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
        InverseViewRotation = InverseViewMatrix;
        MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * 0.017453292f, Aspect, 1.0f, ZFar);
        ViewPosition[0] = ViewPosition[1] = ViewPosition[2] = 0.0f;
        LightPass.RestoreDeviceObjects();
        FillScreenQuad();
    }
    void TearDown() override
    {
        ReleaseLightPassObjects();
        for (Texture*& t : SceneTextures)
            if (t) {
                t->Release();
                t = nullptr;
            }
        ReleaseAllEffects();
        RendererMode = m_savedMode;
        ZFar = m_saved[0];
        Fov = m_saved[1];
        Aspect = m_saved[2];
        ClearDynamicLights();
        DestroyFileSystem();
        m_cwd.reset();
        D3DDevice = nullptr;
    }
    Texture* Target(int slot, Format format, Color clear)
    {
        EXPECT_EQ(
            device->CreateTexture(kW, kH, 1, USAGE_RENDERTARGET, format, POOL_DEFAULT, &SceneTextures[slot], nullptr),
            GFX_OK);
        Ref<Surface> s;
        SceneTextures[slot]->GetSurfaceLevel(0, s.put());
        Ref<Surface> back;
        device->GetRenderTarget(0, back.put());
        device->SetRenderTarget(0, s.get());
        device->Clear(0, nullptr, CLEAR_TARGET, clear, 1.0f, 0);
        device->SetRenderTarget(0, back.get());
        return SceneTextures[slot];
    }
    // The G-buffer of a grey floor with its normals up, 102 units below the eye (depth 26/255 of zfar 1000).
    void FloorGBuffer()
    {
        Target(kGBufferColourSlot, FMT_A8R8G8B8, 0x00808080);
        Target(kGBufferNormalSlot, FMT_A8R8G8B8, 0x0080FF80);
        Target(kGBufferDepthSlot, FMT_G16R16F, 0x001A0000);
    }
    // The light slot's ambient 0.1 and eye at the origin, light colours x 2 x 0.5 (white stays white); the
    // tests put "DefLightMult" back to 1 when done.
    Effect* LightSlot()
    {
        DefLightMult = 0.5f;
        Effect* fx = DeferredEffectSet.Slot(0);
        fx->SetVector(fx->GetParameterByName("Ambient"), { 0.1f, 0.1f, 0.1f, 1.0f });
        fx->SetVector(fx->GetParameterByName("EyeVector"), { 0.0f, 0.0f, 0.0f, 1.0f / ZFar });
        return fx;
    }
    // Frame light `index` as the frame draws it: its stencil volume, then its lighting pass.
    void DrawFrameLight(uint32_t index, float distance, uint8_t ambientPending, uint8_t shadows)
    {
        LightPass.SetupFrameLight(index, distance, ambientPending, 0);
        LightPass.castsShadows = shadows;
        LightPass.StencilVolume(0);
        LightPass.BeginStates();
        LightPass.Draw();
        DeferredEffectSet.Slot(0)->EndPass();
        DeferredEffectSet.Slot(0)->End();
    }

    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    uint8_t m_savedMode = 0;
    std::array<float, 3> m_saved {};
};

int Brightness(uint32_t argb)
{
    return int((argb >> 16) & 255) + int((argb >> 8) & 255) + int(argb & 255);
}

TEST_F(GlLightPassTest, PointLightLightsTheSceneGeometryAndLeavesTheSky)
{
    FloorGBuffer();
    // The left half is scene geometry (stencil 2), the right half sky (0).
    const Rect left { 0, 0, int32_t(kW / 2), int32_t(kH) };
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0);
    device->Clear(1, &left, CLEAR_STENCIL, 0, 1.0f, 2);

    // A point light 60 units above the floor over the middle of the left half.
    ClearDynamicLights();
    AddDynamicLight({ -70.0f, -42.0f, 0.0f }, 150.0f, 0x00ffffff, 0, 0.0f, nullptr, -1, 0.0f);
    CommitDynamicLights();
    LightSlot();
    DrawFrameLight(0, 50.0f, 1, 0);
    DefLightMult = 1.0f;

    const std::vector<uint32_t> px = ReadTarget();
    // Under the light: x = 64 - 70 / 136 x 64, about 31.
    const int under = Brightness(At(px, 31, kH / 2));
    const int corner = Brightness(At(px, 1, 1));
    // Albedo 0.5 x (ambient 0.1 + N.L 1 x fall-off 1 - 60 / 150): about 0.35 under the light; the corner
    // is farther than the radius from the light's foot and gets little more than the ambient 0.05.
    EXPECT_NEAR(under, 3 * 89, 3 * 6);
    EXPECT_LT(corner, under - 90);
    EXPECT_GE(corner, 3 * 12);
    // The brightest pixel of the middle row lies under the light.
    uint32_t brightest = 0;
    for (uint32_t x = 0; x < kW; ++x)
        if (Brightness(At(px, x, kH / 2)) > Brightness(At(px, brightest, kH / 2)))
            brightest = x;
    EXPECT_NEAR(int(brightest), 31, 3);
    // The sky half is untouched.
    EXPECT_EQ(At(px, kW - 10, kH / 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(px, kW / 2 + 2, 5) & 0xFFFFFF, 0u);
}

// A point light's shadow: for the floor around the light's foot the lighting pass reads the face that looks down
// (the fourth of the 3 x 2 block, at column 0 of the second row) at the point the cube addressing gives (+x to the
// face's right, +z to its top). A shadow map holding a near depth in the top right quarter of that face alone
// darkens the floor in the +x, +z quarter around the foot and no other.
TEST_F(GlLightPassTest, APointLightsShadowDarkensTheQuarterItsFaceHolds)
{
    FloorGBuffer();
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 2);
    // A 64 x 64 shadow map of 16 x 16 faces: 0 (nothing stored) but for the quarter x 8..15, y 16..23 (1 / 255).
    Texture* const savedShadowMap = ShadowColorTarget;
    const auto savedDf24 = DepthTexDF24, savedD24x8 = DepthTexD24X8;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, USAGE_RENDERTARGET, FMT_R32F, POOL_DEFAULT, &ShadowColorTarget, nullptr),
        GFX_OK);
    {
        Ref<Surface> shadow, back;
        ShadowColorTarget->GetSurfaceLevel(0, shadow.put());
        device->GetRenderTarget(0, back.put());
        device->SetRenderTarget(0, shadow.get());
        device->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
        const Rect quarter { 8, 16, 16, 24 };
        device->Clear(1, &quarter, CLEAR_TARGET, 0x00010000, 1.0f, 0);
        device->SetRenderTarget(0, back.get());
    }
    DepthTexDF24 = DepthTexD24X8 = 0;

    // The light 60 units above the floor at x -70, z 0 (screen column 31, row 48); 11.8 pixels a 25 units.
    ClearDynamicLights();
    AddDynamicLight({ -70.0f, -42.0f, 0.0f }, 150.0f, 0x00ffffff, 0, 0.0f, nullptr, -1, 0.0f);
    CommitDynamicLights();
    Effect* fx = LightSlot();
    // Near 1, far 400, a face a quarter of the map, half a texel.
    fx->SetVector(fx->GetParameterByName("OmniShadow"), { 1.0f, 400.0f, 0.25f, 0.5f / 64.0f });
    DrawFrameLight(0, 50.0f, 1, 1);
    DefLightMult = 1.0f;
    ShadowColorTarget->Release();
    ShadowColorTarget = savedShadowMap;
    DepthTexDF24 = savedDf24;
    DepthTexD24X8 = savedD24x8;

    const std::vector<uint32_t> px = ReadTarget();
    struct Quarter {
        const char* name;
        uint32_t x, y;
        bool shadowed;
    };
    const Quarter quarters[] = { { "+x +z", 43, 36, true }, { "-x +z", 19, 36, false }, { "+x -z", 43, 60, false },
        { "-x -z", 19, 60, false } };
    for (const Quarter& q : quarters) {
        // Lit: albedo 0.5 x (0.1 + N.L 0.92 x fall-off 0.57), about 0.31; in the shadow the ambient alone, 0.05.
        const int b = Brightness(At(px, q.x, q.y));
        if (q.shadowed)
            EXPECT_LT(b, 3 * 20) << q.name;
        else
            EXPECT_GT(b, 3 * 60) << q.name;
    }
}

// A spot light pointing straight down lights the floor inside its cone only, though the floor beyond the cone
// lies well within its reach.
TEST_F(GlLightPassTest, SpotLightKeepsToItsCone)
{
    FloorGBuffer();
    const Rect left { 0, 0, int32_t(kW / 2), int32_t(kH) };
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0);
    device->Clear(1, &left, CLEAR_STENCIL, 0, 1.0f, 2);

    // 60 units above the floor with a half-angle of 20 degrees: a lit circle of about 22 units (10 pixels).
    ClearDynamicLights();
    const Vector3 down { 0.0f, -1.0f, 0.0f };
    AddDynamicLight({ -70.0f, -42.0f, 0.0f }, 150.0f, 0x00ffffff, 1, 20.0f * 0.017453292f, &down, -1, 0.0f);
    CommitDynamicLights();
    LightSlot();
    DrawFrameLight(0, 50.0f, 1, 0);
    DefLightMult = 1.0f;

    const std::vector<uint32_t> px = ReadTarget();
    const int under = Brightness(At(px, 31, kH / 2));
    EXPECT_NEAR(under, 3 * 89, 3 * 6);
    // 20 pixels (about 42 units) to the side and above or below: outside the cone, only the ambient.
    for (const auto& [x, y] : { std::pair { 11u, kH / 2 }, { 51u, kH / 2 }, { 31u, kH / 2 + 20 }, { 31u, 28u } })
        EXPECT_NEAR(Brightness(At(px, x, y)), 3 * 13, 6) << x << " " << y;
    EXPECT_EQ(At(px, kW - 10, kH / 2) & 0xFFFFFF, 0u);
}

// The light-scattering pass of a point and of a spot light pointing down, 60 above the floor: the ray to the
// floor under the light passes through the glow of both; a ray 50 units to the side passes the point light's
// glow but stays outside the spot's cone.
TEST_F(GlLightPassTest, ScatteringOfASpotLightKeepsToItsCone)
{
    FloorGBuffer();
    Effect* fx = DeferredEffectSet.Slot(0);
    fx->SetVector(fx->GetParameterByName("Ambient"), { 0.0f, 0.0f, 0.0f, 0.0f });
    Surface* savedRays = SceneSurfaces[8];
    SceneSurfaces[8] = nullptr; // the pass then draws into the frame's own target
    struct Case {
        uint8_t spot;
        int under, aside; // grey levels (0..255) under the light and 50 units beside it
    };
    // Glow exp(-d^2 / 40^2) at the nearest approach: 34 units under the light (0.49) and 61 beside it (0.10);
    // the spot's strongest sample inside its cone on the ray under the light is about 0.15, beside it none.
    const Case cases[] = { { 0, 125, 25 }, { 1, 40, 0 } };
    for (const Case& c : cases) {
        ReleaseLevelLights(LevelMaps[0]);
        const int32_t w
            = AddWorldLight(c.spot, { -70.0f, -42.0f, 0.0f }, { 0, 0, 0 }, 0x00ffffff, 0, 150, 40, 0, 0, 1, 0);
        MapLight& l = *GetWorldLight(w);
        SetLightVec(l, worldlight::kDirection, { 0.0f, 1.0f, 0.0f }); // shining down
        l.bytes[worldlight::kVolumetric] = 1;
        SetLightFloat(l, worldlight::kVolumeStrength, 1500.0f); // VolumeParam.x = 1
        SetLightFloat(l, worldlight::kVolumeRange, 40.0f);
        LightPass.SetupWorldLight(uint32_t(w), 50.0f, 1, 0);
        LightPass.castsShadows = 0;
        LightPass.BeginStates();
        LightPass.Draw(); // sets the light's position, axis and colour on the slot
        fx->EndPass();
        fx->End();
        device->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
        device->SetRenderState(RS_STENCILENABLE, 0);
        SunRaysComposed = 1;
        LightPass.DrawVolumetric();
        const std::vector<uint32_t> px = ReadTarget();
        // Floor points x = -70 and x = -20 lie at pixels 31 and 54 of the middle row.
        const int under = int((At(px, 31, kH / 2) >> 8) & 255);
        const int aside = int((At(px, 54, kH / 2) >> 8) & 255);
        EXPECT_NEAR(under, c.under, 10) << int(c.spot);
        EXPECT_NEAR(aside, c.aside, 8) << int(c.spot);
    }
    ReleaseLevelLights(LevelMaps[0]);
    SceneSurfaces[8] = savedRays;
}

// A later light of the frame: its stencil volume is drawn with the fixed-function stages right after the first
// light's effect pass, and the light adds to what the first one left instead of writing over it.
TEST_F(GlLightPassTest, ALaterLightAddsInsideItsStencilVolumeOnly)
{
    FloorGBuffer();
    const Rect left { 0, 0, int32_t(kW / 2), int32_t(kH) };
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0);
    device->Clear(1, &left, CLEAR_STENCIL, 0, 1.0f, 2);
    // The floor's depth, as the G-buffer fill leaves it: 102 units away under the projection's near 1, far 1000.
    const float z = ZFar / (ZFar - 1.0f) * (1.0f - 1.0f / 102.0f);
    struct V {
        float x, y, z, rhw;
    };
    const V floor[4] = { { -0.5f, -0.5f, z, 1 }, { kW - 0.5f, -0.5f, z, 1 }, { kW - 0.5f, kH - 0.5f, z, 1 },
        { -0.5f, kH - 0.5f, z, 1 } };
    device->SetRenderState(RS_COLORWRITEENABLE, 0);
    device->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    device->SetFVF(FVF_XYZRHW);
    device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, floor, sizeof(V));
    device->SetRenderState(RS_COLORWRITEENABLE, 15);

    ClearDynamicLights();
    AddDynamicLight({ -70.0f, -42.0f, 0.0f }, 150.0f, 0x00ffffff, 0, 0.0f, nullptr, -1, 0.0f);
    // 12 units above the floor, its foot at pixel (45, 29); its lit circle stays clear of the first light's foot.
    AddDynamicLight({ -40.0f, -90.0f, 40.0f }, 30.0f, 0x00ffffff, 0, 0.0f, nullptr, -1, 0.0f);
    CommitDynamicLights();
    Effect* fx = LightSlot();
    // The point light's volume is the unit sphere of the shader tables.
    ASSERT_EQ(CreateSphereMesh(device.get(), 1.0f, 16, 16, &UnitSphereMesh), GFX_OK);
    LightPass.stencilCounter = kFirstLightStencil;
    auto draw = [&](uint32_t index, float distance, uint8_t ambientPending) {
        DrawFrameLight(index, distance, ambientPending, 0);
        fx->SetVector(fx->GetParameterByName("Ambient"), { 0.0f, 0.0f, 0.0f, 0.0f });
    };
    draw(0, 50.0f, 1);
    const std::vector<uint32_t> before = ReadTarget();
    draw(1, 76.0f, 0);
    DefLightMult = 1.0f;
    const std::vector<uint32_t> after = ReadTarget();
    UnitSphereMesh->Release();
    UnitSphereMesh = nullptr;

    EXPECT_GT(Brightness(At(after, 45, 29)), Brightness(At(before, 45, 29)) + 60) << "added under the second light";
    for (const auto& [x, y] : { std::pair { 31u, 48u }, { 5u, 90u }, { 60u, 5u }, { kW - 10, kH / 2 } })
        EXPECT_NEAR(Brightness(At(after, x, y)), Brightness(At(before, x, y)), 3) << x << " " << y;
}

// The composition over the whole screen: without HDR the lit frame plus the glow sources; with HDR the scene
// scaled by the key over the adapted luminance and mapped with the white point, plus the blurred glow.
TEST_F(GlLightPassTest, CompositionCoversTheScreenWithTheFrameItComposes)
{
    Texture* frame = Target(kGBufferNormalSlot, FMT_A8R8G8B8, 0x00402010);
    Texture* glow = Target(kGBufferColourSlot, FMT_A8R8G8B8, 0x00102030);
    Texture* scene = Target(kGBufferDepthSlot, FMT_A16B16G16R16F, 0x00808080); // 0.5 in each channel
    Texture* luminance = Target(kSceneTargetD, FMT_R32F, 0x80808080); // about 0.5, as the targets are made
    Effect* fx = DeferredEffectSet.Slot(0);
    fx->SetVector(fx->GetParameterByName("exposure"), { 0.5f, 2.5f, 0.0f, 0.0f });
    struct Case {
        const char* technique;
        BaseTexture *stage0, *stage1, *stage2;
        uint32_t expected;
    };
    // HDR: 0.5 x 0.5 / 0.502 = 0.498, mapped 0.498 x (1 + 0.498 / 6.25) / 1.498 = 0.359 (91 of 255), plus the glow.
    const Case cases[] = {
        { "EBM_Scene", frame, glow, nullptr, 0x00504040 },
        { "HDR_Scene", scene, luminance, glow, 0x006B7B8B },
    };
    for (const Case& c : cases) {
        device->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
        device->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
        device->SetRenderState(RS_STENCILENABLE, 0);
        device->SetRenderState(RS_ALPHABLENDENABLE, 0);
        ASSERT_TRUE(fx->SetTechnique(fx->GetTechniqueByName(c.technique))) << c.technique;
        fx->Begin(nullptr, 1);
        fx->BeginPass(0);
        device->SetTexture(0, c.stage0);
        device->SetTexture(1, c.stage1);
        device->SetTexture(2, c.stage2);
        DrawScreenQuad(device.get());
        fx->EndPass();
        fx->End();
        const std::vector<uint32_t> px = ReadTarget();
        for (const auto& [x, y] : { std::pair { 1u, 1u }, { kW / 2, kH / 2 }, { kW - 2, kH - 2 }, { 1u, kH - 2 } })
            EXPECT_TRUE(testing_support::NearColor(At(px, x, y) & 0xFFFFFF, c.expected, 4))
                << c.technique << " " << x << " " << y << " " << std::hex << At(px, x, y);
    }
}

} // namespace
