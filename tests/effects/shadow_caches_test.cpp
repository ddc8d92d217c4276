// The world lights' shadow caches: one per light with its faces, and the Nak models that can shadow each light,
// kept as the models move.
#include "core/config.h"
#include "effects/level_start.h"
#include "effects/shadow_passes.h"
#include "effects/world_lights.h"
#include "level_lights.h"
#include "render/mesh.h"
#include "world/nak_model_table.h"

#include <gtest/gtest.h>

using namespace gfx;

namespace {

constexpr int32_t kMeshSlot = 1000;

class ShadowCaches : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedMode = RendererMode;
        RendererMode = 1;
        m_savedMesh = Meshes[kMeshSlot];
        Meshes[kMeshSlot] = &m_mesh;
        m_savedModels = NakModels;
        m_savedCount = NakModelCount;
        NakModels = m_models;
        NakModelCount = 3;
        for (NakModel& n : m_models) {
            n.active() = n.drawFlag() = n.loaded() = 1;
            n.setMeshIndex(kMeshSlot);
            n.setHalfExtent({ 30.0f, 40.0f, 0.0f }); // bounding radius 50
        }
        ReleaseLevelLights(LevelMaps[0]);
        DeletePSMLightCashe();
    }
    void TearDown() override
    {
        DeletePSMLightCashe();
        ReleaseLevelLights(LevelMaps[0]);
        NakModels = m_savedModels;
        NakModelCount = m_savedCount;
        Meshes[kMeshSlot] = m_savedMesh;
        RendererMode = m_savedMode;
    }
    // A shadow-casting light of reach 200 at the origin.
    static int32_t Light(uint8_t spot)
    {
        return AddWorldLight(spot, { 0, 0, 0 }, { 0, 0, 0 }, 0x00ffffff, 0, 200, 60, 1, 0, 1, 0);
    }

    NakModel m_models[3];
    Mesh m_mesh;
    Mesh* m_savedMesh = nullptr;
    NakModel* m_savedModels = nullptr;
    int m_savedCount = 0;
    uint8_t m_savedMode = 0;
};

TEST_F(ShadowCaches, EachLightGetsItsFacesAndTheModelsWithinItsReach)
{
    const int32_t point = Light(0), spot = Light(1), gone = Light(0);
    LightSet<uint8_t>(*GetWorldLight(gone), worldlight::kRemoved, 1);
    // Distance minus bounding radius: 250 - 50 = 200, exactly the reach; 250.5 lies beyond; the third model is
    // in reach but drawn in the late group.
    m_models[0].setPosition({ 250.0f, 0.0f, 0.0f });
    m_models[1].setPosition({ 0.0f, 0.0f, -250.5f });
    m_models[2].setPosition({ 10.0f, 0.0f, 0.0f });
    m_models[2].set<int32_t>(nakoff::kLatePass, 1);
    InitPSMLightCashe(0);

    ASSERT_NE(GetPSMLightCashe(point), nullptr);
    EXPECT_EQ(GetPSMLightCashe(point)->faceCount, 6);
    EXPECT_EQ(GetPSMLightCashe(spot)->faceCount, 1);
    EXPECT_EQ(GetPSMLightCashe(gone)->faceCount, 0);
    EXPECT_EQ(GetPSMLightCashe(gone + 1), nullptr);
    EXPECT_EQ(GetPSMLightCashe(-1), nullptr);
    for (int32_t light : { point, spot }) {
        EXPECT_EQ(GetPSMLightCashe(light)->casters, std::vector<int32_t> { 0 }) << light;
    }

    // A light added while the level runs gets its cache and casters at once.
    const int32_t added = Light(0);
    ASSERT_NE(GetPSMLightCashe(added), nullptr);
    EXPECT_EQ(GetPSMLightCashe(added)->casters, std::vector<int32_t> { 0 });

    // Without the shader renderer at load no cache is made: the passes run without one.
    DeletePSMLightCashe();
    RendererMode = 0;
    InitPSMLightCashe(0);
    EXPECT_EQ(GetPSMLightCashe(point), nullptr);
}

TEST_F(ShadowCaches, AModelIsSortedAgainOnlyWhenItMovedMoreThanFiftyUnits)
{
    const int32_t light = Light(0);
    GetWorldLight(light)->bytes[worldlight::kFrameVisible] = 1;
    m_models[0].setPosition({ 100.0f, 0.0f, 0.0f });
    NakModelCount = 1;
    InitPSMLightCashe(0);
    PSMLightCashe* cache = GetPSMLightCashe(light);
    ASSERT_NE(cache, nullptr);
    ASSERT_TRUE(cache->HasCaster(0));

    // 50 units on (squared 2500): not tested again.
    m_models[0].setPosition({ 150.0f, 0.0f, 0.0f });
    UpdatePSMLightCashes(0);
    EXPECT_TRUE(cache->HasCaster(0));
    // Far beyond: tested again and dropped; a light not seen this frame is left alone.
    m_models[0].setPosition({ 400.0f, 0.0f, 0.0f });
    GetWorldLight(light)->bytes[worldlight::kFrameVisible] = 0;
    UpdatePSMLightCashes(0);
    EXPECT_TRUE(cache->HasCaster(0));
    GetWorldLight(light)->bytes[worldlight::kFrameVisible] = 1;
    m_models[0].setPosition({ 451.0f, 0.0f, 0.0f });
    UpdatePSMLightCashes(0);
    EXPECT_FALSE(cache->HasCaster(0));
    // Back in reach: a caster again, listed once.
    m_models[0].setPosition({ 0.0f, 0.0f, 0.0f });
    UpdatePSMLightCashes(0);
    UpdatePSMLightCashes(1);
    EXPECT_EQ(cache->casters, std::vector<int32_t> { 0 });
}

} // namespace
