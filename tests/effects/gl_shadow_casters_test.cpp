// Models in the shadow maps on the OpenGL device: the sample map's static barrel (radius 30, 90 high, standing
// on the floor at (600, 0, 200)) throws its shadow into a lamp's and the sun's shadow map, where the floor under
// it would be without it.
#include "effects/light_pass.h"
#include "effects/shadow_passes.h"
#include "effects/sun_light.h"
#include "effects/world_lights.h"
#include "gl_map_scene_fixture.h"

#include <memory>

using namespace gfx;

namespace {

using namespace gl_map_scene;

class GlShadowCasters : public GlMapSceneFixture {
protected:
    void SetUp() override
    {
        const std::string barrel
            = testing_support::ReadFile(testing_support::RepoDataDir() + "/models/static_barrel.msh");
        ASSERT_FALSE(barrel.empty());
        testing_support::WriteFile(m_data / "models/static_barrel.msh", barrel);
        DepthTexDF24 = DepthTexD24X8 = 0;
        GlMapSceneFixture::SetUp();
        ASSERT_NE(ShadowColorSurface, nullptr);
        ASSERT_FALSE(LevelMaps[0].staticMeshes.empty());
        ASSERT_NE(LevelMaps[0].staticMeshes[0].meshIndex, -1);
    }
    void TearDown() override
    {
        if (m_sunIndex >= 0)
            LevelMaps[0].lights.resize(size_t(m_sunIndex));
        GlMapSceneFixture::TearDown();
    }
    // The stored depth of the shadow map where the matrix takes the point.
    float StoredAt(const Matrix& shadow, const Vector3& point)
    {
        Vector4 p;
        Vec3Transform(&p, &point, &shadow);
        const uint32_t x = uint32_t(p.x / p.w * float(ShadowMapSize));
        const uint32_t y = uint32_t(p.y / p.w * float(ShadowMapSize));
        Ref<Surface> copy;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(
                      ShadowMapSize, ShadowMapSize, FMT_R32F, POOL_SYSTEMMEM, copy.put(), nullptr),
            GFX_OK);
        EXPECT_EQ(device->GetRenderTargetData(ShadowColorSurface, copy.get()), GFX_OK);
        LockedRect lr;
        copy->LockRect(&lr, nullptr, LOCK_READONLY);
        float v = 0.0f;
        std::memcpy(&v, static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch + x * 4, 4);
        copy->UnlockRect();
        return v;
    }
    // The depth stored over the barrel's top (at `top`) with and without the barrel.
    template <typename Pass> std::pair<float, float> WithAndWithout(const Vector3& top, Pass pass)
    {
        std::pair<float, float> out;
        for (int shown = 1; shown >= 0; --shown) {
            LevelMaps[0].staticMeshes[0].enabled = uint8_t(shown);
            Matrix shadow;
            device->BeginScene();
            pass(&shadow);
            device->EndScene();
            (shown ? out.first : out.second) = StoredAt(shadow, top);
        }
        LevelMaps[0].staticMeshes[0].enabled = 1;
        return out;
    }

    int32_t m_sunIndex = -1;
};

TEST_F(GlShadowCasters, TheBarrelShadowsTheFloorUnderALamp)
{
    SceneCullMode = CULL_NONE;
    DrawGBuffer({ 600.0f, 150.0f, 500.0f }, { 600.0f, 45.0f, 200.0f });
    // A lamp 250 over the floor shining straight down on the barrel.
    LightPass.position = { 600.0f, 250.0f, 200.0f };
    LightPass.direction = { 0.0f, -1.0f, 0.0f };
    LightPass.coneAngle = 1.2f;
    LightPass.coneLength = 400.0f;
    const auto [with, without]
        = WithAndWithout({ 600.0f, 90.0f, 200.0f }, [](Matrix* m) { DrawSpotShadowMap(-1, 0, &LevelMaps[0], m, 2); });
    // The barrel's top lies 160 from the lamp, the floor 250: the map keeps the nearer one.
    EXPECT_GT(without, 0.0f);
    EXPECT_LT(with, without - 0.001f);
}

TEST_F(GlShadowCasters, TheBarrelShadowsTheFloorUnderTheSun)
{
    // Room A has a ceiling all over; the barrel is moved under the opening of room B's ceiling (x 950..1250,
    // z 300..500), where the sun reaches the floor.
    float placement[16];
    LevelMaps[0].staticMeshes[0].Placement(placement);
    placement[12] = 1000.0f, placement[13] = 0.0f, placement[14] = 450.0f;
    std::memcpy(LevelMaps[0].staticMeshes[0].bytes + 0x200, placement, sizeof placement);
    SceneCullMode = CULL_NONE;
    DrawGBuffer({ 1000.0f, 150.0f, 580.0f }, { 1000.0f, 45.0f, 450.0f });
    // A sun high in the sky, slightly to the side; the camera's first range covers the barrel.
    auto sun = std::make_unique<MapLight>();
    sun->bytes[worldlight::kEnabled] = 1;
    sun->bytes[worldlight::kKind] = worldlight::kDirectional;
    SetLightVec(*sun, worldlight::kDirection, { 0.2f, 1.0f, 0.1f });
    m_sunIndex = int32_t(LevelMaps[0].lights.size());
    LevelMaps[0].lights.push_back(std::move(sun));
    MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
    Deferred_Dir_Light.currentSplit = 0;
    Deferred_Dir_Light.nearDistance = 1.0f;
    Deferred_Dir_Light.farDistance = 800.0f;
    const int32_t sunIndex = m_sunIndex;
    const auto [with, without] = WithAndWithout(
        { 1000.0f, 90.0f, 450.0f }, [sunIndex](Matrix* m) { DrawSunShadowMap(sunIndex, 1, &LevelMaps[0], m); });
    EXPECT_GT(without, 0.0f);
    EXPECT_LT(with, without - 0.001f);
}

} // namespace
