// The sample map of the data tree loaded on the OpenGL device and drawn from a fixed camera out of its own
// draw buffers, textures and lightmap: floor and wall come out in their own colours.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "menu/user_data_dir.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "render/device_objects.h"
#include "render/static_models.h"
#include "render/texture_tables.h"
#include "test_support.h"
#include "world/culling.h"
#include "world/level_map.h"
#include "world/map_visibility.h"
#include "world/material_table.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

using namespace gfx;

namespace {

// The side of the square back buffer, in pixels. Pixel makes its copy in the same size, and the
// projections use an aspect of 1.0 to match, so a change here needs no other edit except where a
// test picks its sample rows.
constexpr uint32_t kSize = 64;
// Pure blue without alpha, since Pixel masks alpha off before anything is compared with this
// value. The clears put 0xFF000000 back in.
constexpr uint32_t kClear = 0x0000FF;

// Gives each test a windowless OpenGL device, a private copy of the sample data and a known set of
// renderer globals. The tests share LevelMaps[0], Materials and D3DDevice with the code they call,
// so whatever SetUp puts there TearDown has to take away again.
class GlMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetUserDataDirForTests();
        const std::string repo = testing_support::RepoDataDir();
        // The whole input of the tests is copied to a temporary directory. A missing or empty file
        // ends SetUp at once; the test body is then skipped, but TearDown still runs, possibly
        // with no device.
        for (const char* name : { "maps/rooms.map", "maps/rooms_00.cam", "textures/sample/floor.bmp",
                 "textures/sample/wall.bmp", "txt/materialnum.txt", "txt/total.txt" }) {
            const std::string bytes = testing_support::ReadFile(repo + "/" + name);
            ASSERT_FALSE(bytes.empty()) << name;
            testing_support::WriteFile(m_data / name, bytes);
        }
        // The tests name the map by a relative path, so the current directory moves to the copy
        // first. The path index is refreshed and the file system dropped only after that, with the
        // files already in place.
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        os::RefreshPathIndex();
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        adapter = Ref<Adapter>(CreateAdapter(Backend::OpenGL));
        ASSERT_TRUE(adapter);
        PresentParameters pp;
        pp.backBufferWidth = kSize;
        pp.backBufferHeight = kSize;
        pp.enableAutoDepthStencil = true;
        ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, 0, &pp, device.put()), GFX_OK);
        D3DDevice = device.get();
        // Starts from an empty support table and marks just two 32-bit formats as available.
        FormatSupport = TextureFormatSupport();
        FormatSupport.a8r8g8b8 = FormatSupport.x8r8g8b8 = 1;
        HardwareTnL = 1;
        RendererMode = 0;
        TextureCompression = 0;
        TextureQuality = 0;
        CurrentMapSlot = 0;
        Materials.Reset();
    }
    void TearDown() override
    {
        // The map and its textures are released while the device still exists. D3DDevice is
        // cleared before the device reference goes, so the global does not outlive it.
        ClearMap(&LevelMaps[0]);
        LevelMaps[0].loaded = 0;
        ReleaseAllTextures();
        ClearTextureTables();
        Materials.Reset();
        D3DDevice = nullptr;
        device.reset();
        DestroyFileSystem();
        m_cwd.reset();
        ResetUserDataDirForTests();
    }

    // Reads one pixel of the current render target as 0x00RRGGBB, with y counted from the top.
    // Each call copies the full target to a system memory surface first, which is slow but fine
    // for a few samples.
    uint32_t Pixel(uint32_t x, uint32_t y)
    {
        Ref<Surface> rt, copy;
        device->GetRenderTarget(0, rt.put());
        device->CreateOffscreenPlainSurface(kSize, kSize, FMT_A8R8G8B8, POOL_SYSTEMMEM, copy.put(), nullptr);
        device->GetRenderTargetData(rt.get(), copy.get());
        LockedRect lr;
        copy->LockRect(&lr, nullptr, LOCK_READONLY);
        uint32_t v;
        // Rows are stepped by the pitch, which may be larger than kSize * 4. Pixel (32, 60) lies
        // at byte 60 * pitch + 128.
        std::memcpy(&v, static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, 4);
        copy->UnlockRect();
        return v & 0x00FFFFFF;
    }

    testing_support::ScopedUserDataDir m_userData;
    testing_support::TempDir m_data;
    // Declared after m_data so that it is destroyed first and the directory is left before it is
    // removed; TearDown normally resets it earlier.
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    Ref<Adapter> adapter;
    Ref<Device> device;
};

} // namespace

TEST_F(GlMapTest, TheSampleMapDrawsFloorAndWallsInTheirOwnColours)
{
    LevelMap& map = LevelMaps[0];
    ASSERT_TRUE(LoadMap(&map, "maps/rooms.map", kMapLoadGame));
    LoadMapTextures(&map);
    ASSERT_NE(map.lightmaps[0], nullptr);

    // Standing in the first room, looking at the dividing wall's solid piece, the floor below.
    Matrix view, proj;
    // The target is 850 units away and 50 lower, so the view dips by about 3 degrees.
    const Vector3 eye { 150, 170, 200 }, at { 1000, 120, 200 }, up { 0, 1, 0 };
    MatrixLookAtLH(&view, &eye, &at, &up);
    // The factor is pi / 180: 60 degrees become about 1.047 radians.
    MatrixPerspectiveFovLH(&proj, 60.0f * 0.017453292f, 1.0f, 5.0f, 10000.0f);
    const Matrix world = Matrix::Identity();
    device->SetTransform(TS_VIEW, &view.m[0][0]);
    device->SetTransform(TS_PROJECTION, &proj.m[0][0]);
    device->SetTransform(TS_WORLD, &world.m[0][0]);
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000 | kClear, 1.0f, 0);
    device->BeginScene();
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_ZENABLE, 1);
    // Stage 0 passes the texture through alone, as the vertices carry no colour. Stage 1
    // multiplies that by the lightmap.
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(1, TSS_COLOROP, TOP_MODULATE);
    device->SetTextureStageState(1, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(1, TSS_COLORARG2, TA_CURRENT);
    // The lightmap uses the second coordinate set, which FVF_TEX2 provides below.
    device->SetTextureStageState(1, TSS_TEXCOORDINDEX, 1);
    device->SetFVF(FVF_XYZ | FVF_TEX2);
    for (uint32_t i = 0; i < map.usedMaterialCount; ++i) {
        const UsedMaterial& used = map.usedMaterials[i];
        const UsedMaterialBuffers& b = map.buffers[i];
        ASSERT_NE(b.mainVB, nullptr);
        const MapTexture* t = GetMapTexture(map.materials[used.material].Int(mapmat::kTextureIndex));
        ASSERT_NE(t, nullptr);
        device->SetTexture(0, t->texture);
        device->SetTexture(1, map.lightmaps[used.lightmap]);
        device->SetStreamSource(0, b.mainVB, 0, sizeof(MapVertex));
        // The draw takes a triangle count, and four vertices make two triangles: 24 vertices are 6
        // quads, so 12 triangles.
        device->SetIndices(map.sharedQuadIndices);
        // Every polygon of the sample is a quad: two triangles of the shared quad indices each.
        device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, b.vertexCount, 0, b.vertexCount / 2);
    }
    device->EndScene();

    // Row 60 of 64 is near the bottom edge, where the floor shows; row 21, below, lies above the
    // middle, on the wall. Both use column 32.
    const uint32_t floor = Pixel(kSize / 2, kSize - 4);
    const uint32_t wall = Pixel(kSize / 2, kSize / 3);
    EXPECT_NE(floor, kClear);
    EXPECT_NE(wall, kClear);
    EXPECT_NE(floor, wall);
    // The floor texture is grey, the bricks are red-brown.
    EXPECT_LT(std::abs(int(floor >> 16) - int(floor & 0xFF)), 0x20) << std::hex << floor;
    // Red must lead blue by more than 32. The blue clear colour could not pass this, nor the grey
    // check above.
    EXPECT_GT(int(wall >> 16), int(wall & 0xFF) + 0x20) << std::hex << wall;
}

// The same view drawn from the index lists the camera visibility pass writes: the map is culled before it is
// drawn, and a view toward the first room's outer wall leaves the second room out.
TEST_F(GlMapTest, TheCulledSampleMapDrawsFromItsVisibleFaces)
{
    LevelMap& map = LevelMaps[0];
    ASSERT_TRUE(LoadMap(&map, "maps/rooms.map", kMapLoadGame));
    LoadMapTextures(&map);
    InitStaticMesh(&map);
    PrepareNodeOccluderLists();
    // Culls the map for one camera and returns the number of triangles left over all materials.
    // The transforms are set before UpdateViewClipVolume, which takes no camera argument.
    auto cull = [&](const Vector3& eye, const Vector3& at) {
        Matrix view, proj;
        const Vector3 up { 0, 1, 0 };
        MatrixLookAtLH(&view, &eye, &at, &up);
        MatrixPerspectiveFovLH(&proj, 60.0f * 0.017453292f, 1.0f, 5.0f, 10000.0f);
        const Matrix world = Matrix::Identity();
        device->SetTransform(TS_VIEW, &view.m[0][0]);
        device->SetTransform(TS_PROJECTION, &proj.m[0][0]);
        device->SetTransform(TS_WORLD, &world.m[0][0]);
        uint32_t primitives = 0;
        for (uint32_t i = 0; i < map.usedMaterialCount; ++i)
            map.buffers[i].primitiveCount = 0;
        UpdateViewClipVolume();
        CullMap(&map);
        for (uint32_t i = 0; i < map.usedMaterialCount; ++i) {
            // A set lockFlag means the pass left this index buffer locked for writing. It has to
            // be unlocked before the buffer can be drawn from or culled into again.
            if (map.buffers[i].lockFlag)
                map.indexBuffers[i]->Unlock();
            map.buffers[i].lockFlag = 0;
            primitives += map.buffers[i].primitiveCount;
        }
        return primitives;
    };
    const uint32_t away = cull({ 500, 170, 500 }, { -500, 170, 500 });
    EXPECT_EQ(map.objectVisible[1], 0);
    // This cull must come last: the draw below sets no transforms and uses the index lists, counts
    // and camera it leaves behind.
    const uint32_t toward = cull({ 150, 170, 200 }, { 1000, 120, 200 });
    EXPECT_GT(toward, away);
    EXPECT_EQ(map.objectVisible[1], 1);

    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000 | kClear, 1.0f, 0);
    device->BeginScene();
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_ZENABLE, 1);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(1, TSS_COLOROP, TOP_MODULATE);
    device->SetTextureStageState(1, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(1, TSS_COLORARG2, TA_CURRENT);
    device->SetTextureStageState(1, TSS_TEXCOORDINDEX, 1);
    device->SetFVF(FVF_XYZ | FVF_TEX2);
    for (uint32_t i = 0; i < map.usedMaterialCount; ++i) {
        const UsedMaterialBuffers& b = map.buffers[i];
        // A material with no visible face has nothing to draw in this view.
        if (b.primitiveCount == 0)
            continue;
        const UsedMaterial& used = map.usedMaterials[i];
        const MapTexture* t = GetMapTexture(map.materials[used.material].Int(mapmat::kTextureIndex));
        ASSERT_NE(t, nullptr);
        device->SetTexture(0, t->texture);
        device->SetTexture(1, map.lightmaps[used.lightmap]);
        device->SetStreamSource(0, b.mainVB, 0, sizeof(MapVertex));
        // The indices come from the material's own culled list rather than the shared quad
        // indices, so the triangle count is primitiveCount and not half the vertex count.
        device->SetIndices(map.indexBuffers[i]);
        device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, b.vertexCount, 0, b.primitiveCount);
    }
    device->EndScene();
    const uint32_t floor = Pixel(kSize / 2, kSize - 4);
    const uint32_t wall = Pixel(kSize / 2, kSize / 3);
    EXPECT_NE(floor, kClear);
    EXPECT_NE(wall, kClear);
    EXPECT_LT(std::abs(int(floor >> 16) - int(floor & 0xFF)), 0x20) << std::hex << floor;
    EXPECT_GT(int(wall >> 16), int(wall & 0xFF) + 0x20) << std::hex << wall;
    ClearNodeVisibleLists();
}

// The shadow pass that draws each face with an occlusion query clears the hidden byte of faces that drew.
TEST_F(GlMapTest, FacesThatDrawPixelsLoseTheirHiddenFlag)
{
    // No textures are loaded here, because the test looks only at which faces produce pixels and
    // never reads a colour.
    LevelMap& map = LevelMaps[0];
    ASSERT_TRUE(LoadMap(&map, "maps/rooms.map", kMapLoadGame));
    InitStaticMesh(&map);
    // Two-sided materials draw without face culling (the sample's faces are wound for the scene's cull mode,
    // not for the shadow pass's).
    for (MapMaterial& m : map.materials)
        m.Byte(mapmat::kOneSided) = 0;
    // The test owns this query and lends it to the renderer through OcclusionQuery. At the end the
    // global is cleared before the release, so it never points at a freed query.
    Query* query = nullptr;
    ASSERT_EQ(device->CreateQuery(QUERYTYPE_OCCLUSION, &query), GFX_OK);
    OcclusionQuery = query;
    Matrix view, proj, vp;
    const Vector3 eye { 150, 170, 200 }, at { 1000, 120, 200 }, up { 0, 1, 0 };
    MatrixLookAtLH(&view, &eye, &at, &up);
    MatrixPerspectiveFovLH(&proj, 60.0f * 0.017453292f, 1.0f, 5.0f, 10000.0f);
    const Matrix world = Matrix::Identity();
    device->SetTransform(TS_VIEW, &view.m[0][0]);
    device->SetTransform(TS_PROJECTION, &proj.m[0][0]);
    device->SetTransform(TS_WORLD, &world.m[0][0]);
    // View comes first in the product, as the row-vector convention needs. The frustum and
    // ViewPosition are set by hand, from the same camera as the device transforms.
    MatrixMultiply(&vp, &view, &proj);
    SetViewFrustum(&vp.m[0][0]);
    std::memcpy(ViewPosition, &eye, sizeof ViewPosition);
    // One byte per polygon for each object, all starting at 1 for hidden. The raw pointers are
    // gathered only once flags is complete, and flags must stay unchanged while the pass writes
    // through them.
    std::vector<std::vector<uint8_t>> flags;
    std::vector<uint8_t*> hidden;
    for (const MapObject& o : map.objects)
        flags.emplace_back(o.polygons.size(), 1);
    for (auto& f : flags)
        hidden.push_back(f.data());
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    device->SetRenderState(RS_ZENABLE, 1);
    DrawMapForShadow(&map, hidden.data());
    device->EndScene();
    // The two checks work as a pair: the first shows that the pass clears flags, the second that
    // it does not clear them all.
    EXPECT_EQ(flags[0][0], 0); // the first room's floor is in view
    EXPECT_EQ(flags[0][3], 1); // its west wall is behind the camera
    OcclusionQuery = nullptr;
    query->Release();
}
