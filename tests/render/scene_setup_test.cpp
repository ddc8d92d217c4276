#include "core/app_window.h"
#include "core/config.h"
#include "core/console.h"
#include "menu/menu_state.h"
#include "persons/console_vars.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/effect_textures.h"
#include "render/scene_setup.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "test_support.h"
#include "world/game_flags.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using namespace gfx;
namespace fs = std::filesystem;

TEST(SceneSetup, ListRowsScaleWithTheScreen)
{
    struct Case {
        float w, h;
        int row;
        Rect expected;
    };
    const Case cases[] = {
        { 1024, 768, 0, { 472, 120, 1025, 170 } },
        { 1024, 768, 1, { 472, 174, 1025, 224 } },
        { 1024, 768, 2, { 472, 228, 1025, 278 } },
        { 2048, 1536, 0, { 944, 240, 2050, 340 } },
        { 2048, 1536, 7, { 944, 240 + 7 * 108, 2050, 340 + 7 * 108 } },
        { 800, 600, 1, { 368, 93 + 42, 368 + 432, 93 + 42 + 39 } },
    };
    for (const Case& c : cases) {
        const Rect r = MenuListRowRect(c.row, c.w, c.h);
        EXPECT_EQ(r.left, c.expected.left) << c.w << " row " << c.row;
        EXPECT_EQ(r.top, c.expected.top) << c.w << " row " << c.row;
        EXPECT_EQ(r.right, c.expected.right) << c.w << " row " << c.row;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.w << " row " << c.row;
    }
}

TEST(SceneSetup, SpriteTableHoldsTheFixedRectangles)
{
    int count = 0;
    const MenuSpriteRect* table = MenuSpriteTable(&count);
    ASSERT_EQ(count, 52);
    const auto find = [&](int index) -> const MenuSpriteRect* {
        for (int i = 0; i < count; ++i)
            if (table[i].index == index)
                return &table[i];
        return nullptr;
    };
    ASSERT_NE(find(27), nullptr);
    EXPECT_EQ(find(27)->x, 50);
    EXPECT_EQ(find(27)->y, 774);
    EXPECT_EQ(find(27)->width, 109);
    EXPECT_EQ(find(27)->height, 16);
    EXPECT_EQ(find(107)->y, 609);
    EXPECT_EQ(find(126)->x, 574);
    EXPECT_EQ(find(33)->x, 62);
    EXPECT_EQ(find(499)->texture, 5);
    EXPECT_EQ(find(41), nullptr);
    // Rows first, then the rest in order: sprite 0 opens the table and 499 closes it.
    EXPECT_EQ(table[0].index, 0);
    EXPECT_EQ(table[count - 1].index, 499);
    // The six box quads are 480 bytes.
    EXPECT_EQ(sizeof(kBakeBoxQuads), 480u);
    EXPECT_EQ(kBakeBoxQuads[13][4], 10.0f);
    EXPECT_EQ(kBakeBoxQuads[23][0], -1000.0f);
}

TEST(SceneSetup, SetsUpTablesProgramsAndEffectsOnTheDevice)
{
    testing_support::TempDir dir;
    for (const char* folder : { "pshaders", "vshader" })
        fs::copy(testing_support::RepoDataDir() + "/" + folder, dir / folder, fs::copy_options::recursive);
    fs::create_directories(dir / "textures/eff");
    for (const char* file : { "textures/eff/laser.bmp", "textures/eff/laser_noise.bmp" })
        fs::copy_file(testing_support::RepoDataDir() + "/" + file, dir / file);
    testing_support::ScopedCurrentDir cwd(dir.path());
    Ref<Adapter> adapter(CreateAdapter(Backend::Recording));
    ASSERT_TRUE(adapter);
    PresentParameters pp;
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    Ref<Device> device;
    ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MULTITHREADED, &pp, device.put()), GFX_OK);
    Device* savedDevice = D3DDevice;
    D3DDevice = device.get();
    Ref<VertexBuffer> bake;
    ASSERT_EQ(device->CreateVertexBuffer(480, USAGE_WRITEONLY, FVF_XYZ | FVF_TEX1, POOL_DEFAULT, bake.put(), nullptr),
        GFX_OK);
    BakeQuadBuffers[0] = bake.get();
    const uint8_t savedRenderer = RendererMode;
    const int32_t savedPs = PixelShaderLevel;
    RendererMode = 1;
    PixelShaderLevel = 30;
    CharacterClass = 2;
    LevelCounters[5] = 7;

    EXPECT_EQ(App_OneTimeSceneInit(), 0);

    EXPECT_EQ(LevelCounters[0], 2);
    EXPECT_EQ(LevelCounters[5], 0);
    EXPECT_EQ(MenuState, 1);
    EXPECT_EQ(Gravity, 1);
    EXPECT_EQ(Fov, 60.0f);
    EXPECT_GT(ConsoleEntryCount, 100u); // the console variables are registered
    EXPECT_NE(VertexDecls[35], nullptr);
    EXPECT_NE(PixelShaders[72], nullptr); // "fill_tex"
    EXPECT_NE(EffectTable[0], nullptr);
    EXPECT_NE(EffectHandles[0][81], kNullEffectHandle); // "MRTPerPixelNormal"
    EXPECT_NE(SceneEffectSet.Cell(1, 87), kNullEffectHandle); // "VolLightBackFacesOnePass"
    EXPECT_NE(PostProcessEffectSet.Slot(0), nullptr);
    EXPECT_NE(HdrEffectSet.Cell(0, 80), kNullEffectHandle);
    EXPECT_NE(WaterEffectSet.Cell(0, 80), kNullEffectHandle);
    EXPECT_NE(DecalEffectSet.Cell(0, 20), kNullEffectHandle); // "SkinMeshDecals4Bone"
    // The beams of the draw queues bind the two laser textures the set-up loads.
    ASSERT_NE(LaserTexture, nullptr);
    ASSERT_NE(LaserNoiseTexture, nullptr);
    EXPECT_NE(LaserTexture, LaserNoiseTexture);
    for (Texture* t : { LaserTexture, LaserNoiseTexture }) {
        SurfaceDesc desc;
        ASSERT_EQ(t->GetLevelDesc(0, &desc), GFX_OK);
        EXPECT_EQ(desc.format, FMT_DXT5);
    }
    float projection[16];
    device->GetTransform(TS_PROJECTION, projection);
    EXPECT_NEAR(projection[5], 1.0f / std::tan(1.57f / 2.0f), 1e-4f);
    EXPECT_NEAR(projection[11], 1.0f, 1e-6f);
    void* data = nullptr;
    ASSERT_EQ(bake->Lock(0, 0, &data, LOCK_READONLY), GFX_OK);
    EXPECT_EQ(std::memcmp(data, kBakeBoxQuads, 480), 0);
    bake->Unlock();
    for (int slot = 0; slot < 16; ++slot) {
        if (slot != 5) {
            EXPECT_EQ(InterfaceTextures[slot], -1) << slot;
        }
    }

    BakeQuadBuffers[0] = nullptr;
    ReleaseShaderTables();
    ReleaseAllEffects();
    ResetConsoleForTests();
    RendererMode = savedRenderer;
    PixelShaderLevel = savedPs;
    D3DDevice = savedDevice;
}
