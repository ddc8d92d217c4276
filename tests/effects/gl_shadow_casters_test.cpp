// Models in the shadow maps on the OpenGL device: the sample map's static barrel (radius 30, 90 high, standing
// on the floor at (600, 0, 200)) and a posed soldier throw their shadows into a lamp's and the sun's shadow map,
// where the floor under them would be without them.
#include "effects/frame_lights.h"
#include "effects/light_pass.h"
#include "effects/shadow_passes.h"
#include "effects/sun_light.h"
#include "effects/world_lights.h"
#include "gl_map_scene_fixture.h"
#include "persons/person.h"
#include "persons/person_files.h"
#include "persons/person_motion.h"
#include "persons/person_updates.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "render/static_models.h"

#include <memory>
#include <set>

using namespace gfx;

namespace {

using namespace gl_map_scene;

class GlShadowCasters : public GlMapSceneFixture {
protected:
    void SetUp() override
    {
        for (const char* name :
            { "models/static_barrel.msh", "persons/soldier.per", "models/persons/soldier/soldier.msh",
                "models/persons/soldier/soldier_l1.msh", "models/animation/base/00.anm" }) {
            const std::string bytes = testing_support::ReadFile(testing_support::RepoDataDir() + "/" + name);
            ASSERT_FALSE(bytes.empty()) << name;
            testing_support::WriteFile(m_data / name, bytes);
        }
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
        for (VertexDeclaration** decl : { &VertexDecls[30], &ModelVertexDecls[6] })
            if (*decl) {
                (*decl)->Release();
                *decl = nullptr;
            }
        ReleasePersons();
        std::set<Mesh*> meshes(std::begin(Meshes), std::end(Meshes));
        for (Mesh* m : meshes)
            delete m;
        ResetPersonTables();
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
    // The depth stored over a caster's top (at `top`) with and without it; `show` shows or hides the caster (the
    // barrel unless told otherwise).
    template <typename Pass, typename Show = void (*)(bool)>
    std::pair<float, float> WithAndWithout(const Vector3& top, Pass pass, Show show = ShowBarrel)
    {
        std::pair<float, float> out;
        for (int shown = 1; shown >= 0; --shown) {
            show(shown != 0);
            Matrix shadow;
            device->BeginScene();
            pass(&shadow);
            device->EndScene();
            (shown ? out.first : out.second) = StoredAt(shadow, top);
        }
        show(true);
        return out;
    }
    static void ShowBarrel(bool shown) { LevelMaps[0].staticMeshes[0].enabled = uint8_t(shown); }

    // A soldier standing at `at` in place of the barrel, posed by the person pass's update as the frame poses it.
    PersonMotion* PlaceSoldier(const vector3& at)
    {
        ShowBarrel(false);
        // The skinned bodies' declarations: the bone palette's and the processor-skinned stream's.
        if (!VertexDecls[30])
            device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, 30), &VertexDecls[30]);
        if (!ModelVertexDecls[6])
            device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Model, 6), &ModelVertexDecls[6]);
        const int index = LoadPerson("persons/soldier.per", at, 0.0f, false, false);
        EXPECT_EQ(index, 0);
        if (index != 0)
            return nullptr;
        Models[0]->position = at;
        ClearPersonMotionsVisibility();
        UpdatePersonsVisibility();
        UpdatePersonsAnimation();
        PersonMotion* m = PersonMotions[0];
        EXPECT_EQ(m->m_posed, 1);
        return m;
    }
    // What the person's own frame left for the game tick, which no shadow draw may change.
    struct TickState {
        vector3 firePos, aimDir;
        uint8_t inView, posed;
        int32_t lod;
        float distance;
    };
    static TickState StateOf(const PersonMotion& m)
    {
        return { m.m_firePos, m.m_aimDir, m.m_inView, m.m_posed, m.m_pPerson->currentLod, m.m_cameraDistance };
    }
    static void ExpectSame(const TickState& a, const TickState& b)
    {
        EXPECT_EQ(a.firePos.x, b.firePos.x);
        EXPECT_EQ(a.firePos.y, b.firePos.y);
        EXPECT_EQ(a.firePos.z, b.firePos.z);
        EXPECT_EQ(a.aimDir.x, b.aimDir.x);
        EXPECT_EQ(a.aimDir.y, b.aimDir.y);
        EXPECT_EQ(a.aimDir.z, b.aimDir.z);
        EXPECT_EQ(a.inView, b.inView);
        EXPECT_EQ(a.posed, b.posed);
        EXPECT_EQ(a.lod, b.lod);
        EXPECT_EQ(a.distance, b.distance);
    }
    static void ShowSoldier(bool shown) { Models[0]->draw = uint8_t(shown); }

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
    // The barrel's top lies 160 from the lamp; the floor, turned towards the lamp, is not drawn into a lamp's map
    // (the map keeps the faces turned away from the light), so without the barrel nothing nearer than the range
    // is stored there.
    EXPECT_GT(without, 0.0f);
    EXPECT_LT(with, without - 0.001f);
    // The barrel is drawn into the views its bounds reach and no other: not into a cone turned away from it, and
    // into the faces of a point lamp beside it that look towards it (+x, and -y down to the floor where it stands).
    struct View {
        const char* name;
        Vector3 position, direction;
        uint32_t drawn;
    };
    const View views[] = { { "cone on it", { 600, 250, 200 }, { 0, -1, 0 }, 1 },
        { "cone away", { 600, 250, 200 }, { 0, 0, 1 }, 0 }, { "lamp beside it", { 450, 150, 200 }, {}, 2 } };
    for (const View& v : views) {
        LightPass.position = v.position;
        LightPass.direction = v.direction;
        LightPass.radius = 400.0f;
        StaticModelsDrawn = 0;
        Matrix m;
        device->BeginScene();
        if (v.direction.y != 0.0f || v.direction.z != 0.0f)
            DrawSpotShadowMap(-1, 0, &LevelMaps[0], &m, 2);
        else
            DrawOmniShadowMap(-1, 0, &LevelMaps[0], &m, 2);
        device->EndScene();
        EXPECT_EQ(StaticModelsDrawn, v.drawn) << v.name;
    }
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

TEST_F(GlShadowCasters, ASoldierShadowsTheFloorUnderALampAndLeavesHisFrameAlone)
{
    SceneCullMode = CULL_NONE;
    DrawGBuffer({ 600.0f, 150.0f, 500.0f }, { 600.0f, 45.0f, 200.0f });
    PersonMotion* soldier = PlaceSoldier(vector3(600.0f, 0.0f, 200.0f));
    ASSERT_NE(soldier, nullptr);
    // A muzzle the game tick was left with; a shadow draw must not move it.
    soldier->m_firePos = vector3(1.0f, 2.0f, 3.0f);
    soldier->m_aimDir = vector3(0.0f, 0.0f, 1.0f);
    const TickState before = StateOf(*soldier);
    LightPass.position = { 600.0f, 250.0f, 200.0f };
    LightPass.direction = { 0.0f, -1.0f, 0.0f };
    LightPass.coneAngle = 1.2f;
    LightPass.coneLength = 400.0f;
    const auto [with, without] = WithAndWithout(
        { 600.0f, 100.0f, 200.0f }, [](Matrix* m) { DrawSpotShadowMap(-1, 0, &LevelMaps[0], m, 2); }, ShowSoldier);
    EXPECT_GT(without, 0.0f);
    EXPECT_LT(with, without - 0.001f);
    ExpectSame(before, StateOf(*soldier));
    // The same lamp as a frame light of the soldier's own: he throws no shadow of it.
    DynamicLights[0].ownerPerson = 0;
    const auto [own, none] = WithAndWithout(
        { 600.0f, 100.0f, 200.0f }, [](Matrix* m) { DrawSpotShadowMap(0, 0, &LevelMaps[0], m, 2); }, ShowSoldier);
    DynamicLights[0].ownerPerson = -1;
    EXPECT_EQ(own, none);
    // Out of the lamp's cone he is not drawn at all.
    Models[0]->position = vector3(600.0f, 0.0f, 900.0f);
    const auto [far, empty] = WithAndWithout(
        { 600.0f, 100.0f, 200.0f }, [](Matrix* m) { DrawSpotShadowMap(-1, 0, &LevelMaps[0], m, 2); }, ShowSoldier);
    EXPECT_EQ(far, empty);
}

TEST_F(GlShadowCasters, ASoldierShadowsTheFloorUnderTheSun)
{
    SceneCullMode = CULL_NONE;
    DrawGBuffer({ 1000.0f, 150.0f, 580.0f }, { 1000.0f, 45.0f, 450.0f });
    PersonMotion* soldier = PlaceSoldier(vector3(1000.0f, 0.0f, 450.0f));
    ASSERT_NE(soldier, nullptr);
    const TickState before = StateOf(*soldier);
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
        { 1000.0f, 100.0f, 450.0f }, [sunIndex](Matrix* m) { DrawSunShadowMap(sunIndex, 1, &LevelMaps[0], m); },
        ShowSoldier);
    EXPECT_GT(without, 0.0f);
    EXPECT_LT(with, without - 0.001f);
    ExpectSame(before, StateOf(*soldier));
}

} // namespace
