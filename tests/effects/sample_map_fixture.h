// The sample map read into one map slot on the recording device, with the deferred effects loaded and the
// camera in its first room looking across it (the level's own loader and culling, no frame around them).
#pragma once

#include "core/frame_timing.h"
#include "effects/console_vars.h"
#include "effects/weather.h"
#include "mesh_test_support.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_frame.h"
#include "platform/gfx/recording.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/shader_tables.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/level_map.h"
#include "world/map_visibility.h"
#include "world/material_table.h"
#include "world/scene_tables.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Sets up the globals for drawing one map on a 40 by 30 screen, loads the sample map on request,
// and reads back what was drawn. SetUp saves the settings it is about to change, copies the data
// files and builds the effects. LoadSample then fills a map slot and aims the camera, and the test
// draws. Draws, Param and Vec report the recorded calls and effect parameters. TearDown clears the
// map and mesh table before putting the saved settings back, so tests sharing these globals do not
// affect each other.
class SampleMapFixture : public MeshFixture {
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        for (const char* name : { "pshaders/deffered.psh", "maps/sample.map", "textures/eff/gray.bmp",
                 "textures/samples/checker.bmp", "txt/materialnum.txt", "txt/total.txt" })
            Copy(name);
        // TearDown reads these back by index, 0 for ScreenWidth up to 6 for MapCullDistance, so
        // both lists must keep the same order.
        m_saved = { ScreenWidth, ScreenHeight, Fov, Aspect, ZNear, ZFar, MapCullDistance };
        m_savedFog = FogDef;
        m_savedPs = PixelShaderLevel;
        m_savedCull = SceneCullMode;
        ScreenWidth = 40;
        ScreenHeight = 30;
        Fov = 70.0f;
        Aspect = 40.0f / 30.0f;
        ZNear = 6.0f;
        ZFar = 5000.0f;
        FogDef = 0;
        WeatherKind = 0;
        PixelShaderLevel = 30;
        SceneCullMode = gfx::CULL_CW;
        FrameTiming.speedFactor = 1.0f;
        // Must follow the ZFar assignment: 2 x 5000 gives 10000.
        MapCullDistance = 2.0f * ZFar;
        m_savedPortals = PortalsEnabled;
        PortalsEnabled = 1;
        Materials.Reset();
        HardwareTnL = 1;
        FormatSupport.a8r8g8b8 = FormatSupport.x8r8g8b8 = 1;
        CreateDeferredEffects();
        D3DDevice->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, 17), &VertexDecls[17]);
        CurrentEffectSlot = CurrentTechniqueCell = -1;
    }
    void TearDown() override
    {
        // Still -1 when the test never called LoadSample, and then there is no map to clear.
        if (m_slot >= 0) {
            ClearMap(&LevelMaps[m_slot]);
            LevelMaps[m_slot].loaded = 0;
        }
        // The map's static meshes went into the mesh table: they are freed with the map, not left for a later
        // test to drop.
        std::set<Mesh*> meshes(std::begin(Meshes), std::end(Meshes));
        // The set holds each pointer once, so a mesh sitting in several table entries is deleted
        // once, and deleting the null entry does nothing. A test that puts a mesh it does not own
        // into the table must take it out before this runs.
        for (Mesh* m : meshes)
            delete m;
        std::fill(std::begin(Meshes), std::end(Meshes), nullptr);
        MeshCount = 0;
        CurrentMapSlot = kMainMapSlot;
        OcclusionPortals.clear();
        ClipVolumePlanes.clear();
        PortalsEnabled = m_savedPortals;
        ScreenWidth = m_saved[0];
        ScreenHeight = m_saved[1];
        Fov = m_saved[2];
        Aspect = m_saved[3];
        ZNear = m_saved[4];
        ZFar = m_saved[5];
        MapCullDistance = m_saved[6];
        FogDef = m_savedFog;
        WeatherKind = 0;
        PixelShaderLevel = m_savedPs;
        SceneCullMode = m_savedCull;
        ReleaseAllEffects();
        ReleaseShaderTables();
        Materials.Reset();
        CurrentEffectSlot = CurrentTechniqueCell = -1;
        MeshFixture::TearDown();
    }
    // Copies a file of the repository's data folder into the test's own.
    void Copy(const char* name)
    {
        std::filesystem::create_directories(std::filesystem::path(m_data / name).parent_path());
        std::filesystem::copy_file(testing_support::RepoDataDir() + "/" + name, m_data / name,
            std::filesystem::copy_options::overwrite_existing);
        os::RefreshPathIndex();
    }
    // Reads the sample map into the slot as the level loader does and puts the camera in its first room.
    void LoadSample(int slot)
    {
        // Recorded before the load, so TearDown also clears the slot when LoadMap fails and the
        // assertion leaves this function early.
        m_slot = slot;
        CurrentMapSlot = slot;
        ASSERT_TRUE(LoadMap(&LevelMaps[slot], "maps/sample.map", kMapLoadGame));
        LoadMapTextures(&LevelMaps[slot]);
        // The slot being filled is current only while the map and its textures load.
        CurrentMapSlot = kMainMapSlot;
        const float eye[3] = { 100.0f, 150.0f, 400.0f }, at[3] = { 800.0f, 120.0f, 400.0f };
        LookAt(eye, at);
        // Drops the calls made while loading, so a test sees only its own.
        gfx::GetRecorder(D3DDevice)->Clear();
    }
    // The frame's camera: view, inverses, eye and look-at point, and the device's view transform.
    static void LookAt(const float eye[3], const float at[3])
    {
        const gfx::Vector3 e { eye[0], eye[1], eye[2] }, a { at[0], at[1], at[2] }, up { 0.0f, 1.0f, 0.0f };
        gfx::MatrixLookAtLH(&ViewMatrix, &e, &a, &up);
        gfx::MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
        InverseViewRotation = InverseViewMatrix;
        // The fourth row holds the eye position; zeroing it leaves a matrix that turns directions
        // without moving them.
        InverseViewRotation._41 = InverseViewRotation._42 = InverseViewRotation._43 = 0.0f;
        for (int i = 0; i < 3; ++i) {
            CameraPosition[i] = eye[i];
            CameraLookAt[i] = at[i];
            CameraUpVector[i] = i == 1 ? 1.0f : 0.0f;
        }
        // Repeats the Fov, Aspect, ZNear and ZFar values of SetUp as literals, with 70 degrees
        // becoming about 1.2217 radians; change both places together.
        gfx::MatrixPerspectiveFovLH(&ProjectionMatrix, 70.0f * 0.017453292f, 40.0f / 30.0f, 6.0f, 5000.0f);
        D3DDevice->SetTransform(gfx::TS_VIEW, &ViewMatrix.m[0][0]);
        D3DDevice->SetTransform(gfx::TS_PROJECTION, &ProjectionMatrix.m[0][0]);
    }
    // Keeps only indexed draws, in recorded order, so full-screen quads drawn with DrawPrimitive
    // are left out.
    static std::vector<gfx::RecordedDraw> Draws()
    {
        std::vector<gfx::RecordedDraw> out;
        for (const gfx::RecordedDraw& d : gfx::GetRecorder(D3DDevice)->Draws())
            if (d.call == "DrawIndexedPrimitive")
                out.push_back(d);
        return out;
    }
    // The slot is an effect slot, not a map slot. A missing effect or failed read marks the test
    // as failed but does not stop it, and the matrix is still returned.
    static gfx::Matrix Param(int slot, const char* name)
    {
        gfx::Matrix m;
        gfx::Effect* e = DeferredEffectSet.Slot(slot);
        EXPECT_TRUE(e && e->GetMatrix(e->GetParameterByName(name), m)) << name;
        return m;
    }
    static gfx::Vector4 Vec(int slot, const char* name)
    {
        gfx::Vector4 v;
        gfx::Effect* e = DeferredEffectSet.Slot(slot);
        EXPECT_TRUE(e && e->GetVector(e->GetParameterByName(name), v)) << name;
        return v;
    }

    int m_slot = -1;
    uint8_t m_savedPortals = 0;
    std::array<float, 7> m_saved {};
    uint8_t m_savedFog = 0;
    int32_t m_savedPs = 0;
    uint32_t m_savedCull = 0;
};
