/*
 * Checks the menu geometry and sprite table on their own, then runs the whole one-time scene
 * set-up on a recording device and inspects what it leaves in the program's globals. The large
 * test uses no fixture: it copies the needed data files to a temporary folder, installs the device
 * and settings, calls App_OneTimeSceneInit, and undoes its changes by hand at the end.
 * ExpectCursorTable works on the state that call leaves, and changes it, so it runs after the
 * other checks.
 */
#include "LUA/cursors.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console.h"
#include "gui/SIElement.h"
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
    // At 1024 x 768 rows are 50 high and 54 apart. The 800 x 600 case shows top, step and height
    // being truncated separately: a scale of 0.78125 turns 120, 54 and 50 into 93, 42 and 39, so
    // row 1 runs from 135 to 174. Scaling its bottom edge of 224 in one go would give 175.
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
    // Searches by sprite index, not by position, because the table has gaps: 52 entries reach up
    // to index 499, and 41 has none. A missing index gives null, hence the ASSERT before the first
    // use.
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
    // The array holds 24 vertices of five floats, a position and a texture coordinate, which makes
    // 24 x 20 = 480 bytes. Row 23 is the last vertex.
    EXPECT_EQ(kBakeBoxQuads[13][4], 10.0f);
    EXPECT_EQ(kBakeBoxQuads[23][0], -1000.0f);
}

namespace {
// The cursor table as the set-up leaves it, and the cursor functions on it.
void ExpectCursorTable()
{
    SCOPED_TRACE("cursor table");
    // Slot 0, the menu's pointer, holds its texture but counts as no usable cursor; 1..5 are usable, with
    // their texture's width first.
    const float widths[6] = { 0, 32, 64, 32, 32, 32 };
    for (int slot = 0; slot < 6; ++slot) {
        const CursorSlot* c = GetCursorSlot(slot);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(GetMdlTexture(c->texture), nullptr) << slot;
        EXPECT_NE(GetMdlTexture(c->texture)->texture, nullptr) << slot;
        // Only the width and the fifth value vary between slots, and slot 0 has 0 for both.
        const float record[6] = { widths[slot], 0, 0, 0.5f, slot > 0 ? 1.0f : 0.0f, 0 };
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(c->record[i], record[i]) << slot << " " << i;
    }
    // Slot 6 lies inside the table but is empty, so it answers with texture -1. Slot 128 is one
    // past the end and gives null.
    EXPECT_EQ(GetCursorSlot(6)->texture, -1);
    EXPECT_EQ(GetCursorSlot(128), nullptr);
    // The cursors live for the whole run: a level change keeps them.
    ReleaseAllTextures();
    EXPECT_NE(GetMdlTexture(GetCursorSlot(1)->texture)->texture, nullptr);

    struct Choice {
        int slot, result, active;
    };
    // The order matters, as each entry starts from the active slot the previous one left. Slot 3
    // becomes active, four refused slots leave it so, slot 5 reports success without taking over,
    // and slot 1 finally replaces it.
    const Choice choices[] = { { 3, 1, 3 }, { 0, -1, 3 }, { 6, -1, 3 }, { 127, -1, 3 }, { 200, -1, 3 },
        { 5, 1, 3 } /* the HUD's prompt, not a cursor */, { 1, 1, 1 } };
    for (const Choice& c : choices) {
        EXPECT_EQ(setActiveCursor(uint8_t(c.slot)), c.result) << c.slot;
        EXPECT_EQ(ActiveCursorSlot, c.active) << c.slot;
    }
    // A slot past 127 and an empty file name are both refused. The second refusal leaves slot 7
    // free for the real file that follows.
    EXPECT_EQ(addCursor(128, "textures/Interface/CURSORS/icon_use.dds"), -1);
    EXPECT_EQ(addCursor(7, ""), -1);
    EXPECT_EQ(addCursor(7, "textures/Interface/CURSORS/icon_use.dds"), 1);
    EXPECT_EQ(setActiveCursor(7), 1);
    // A failed load costs the slot its old cursor: slot 1 was accepted above and is refused
    // afterwards.
    EXPECT_EQ(addCursor(1, "textures/Interface/CURSORS/missing.dds"), -1);
    EXPECT_EQ(setActiveCursor(1), -1); // no usable crosshair any more
    EXPECT_EQ(addCursor(0, "textures/Interface/CURSORS/cross_01.dds"), 1);
    EXPECT_EQ(setActiveCursor(0), 1); // a replaced pointer is a usable cursor

    EXPECT_EQ(AimColour, 0xFFFFFFFFu);
    // Channels are given as alpha, red, green, blue: 128.9 becomes 0x80, 255 is 0xFF, 300 is held
    // at 0xFF and -5 at 0x00.
    setAimColor(ARGBColor { 128.9f, 255.0f, 300.0f, -5.0f });
    EXPECT_EQ(AimColour, 0x80FFFF00u); // truncated, each channel held inside its byte
}
} // namespace

TEST(SceneSetup, SetsUpTablesProgramsAndEffectsOnTheDevice)
{
    testing_support::TempDir dir;
    for (const char* folder : { "pshaders", "vshader" })
        fs::copy(testing_support::RepoDataDir() + "/" + folder, dir / folder, fs::copy_options::recursive);
    fs::create_directories(dir / "textures/eff");
    fs::create_directories(dir / "textures/Interface/CURSORS");
    // Copied one by one, so the temporary folder holds just these textures and the two shader
    // folders.
    for (const char* file : { "textures/eff/laser.bmp", "textures/eff/laser_noise.bmp",
             "textures/Interface/CURSORS/cursor_base.dds", "textures/Interface/CURSORS/cross_01.dds",
             "textures/Interface/vuzare.dds", "textures/Interface/CURSORS/icon_take.dds",
             "textures/Interface/CURSORS/icon_stranglehold.dds", "textures/Interface/CURSORS/icon_use.dds" })
        fs::copy_file(testing_support::RepoDataDir() + "/" + file, dir / file);
    testing_support::ScopedCurrentDir cwd(dir.path());
    Ref<Adapter> adapter(CreateAdapter(Backend::Recording));
    ASSERT_TRUE(adapter);
    PresentParameters pp;
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    Ref<Device> device;
    ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MULTITHREADED, &pp, device.put()), GFX_OK);
    // Kept for the end of the test, because the device made here is local and the global must not
    // outlive it.
    Device* savedDevice = D3DDevice;
    D3DDevice = device.get();
    Ref<VertexBuffer> bake;
    // Exactly the size of kBakeBoxQuads. The buffer has to exist before the set-up runs, which
    // fills it; the bytes are compared further down.
    ASSERT_EQ(device->CreateVertexBuffer(480, USAGE_WRITEONLY, FVF_XYZ | FVF_TEX1, POOL_DEFAULT, bake.put(), nullptr),
        GFX_OK);
    BakeQuadBuffers[0] = bake.get();
    const uint8_t savedRenderer = RendererMode;
    const int32_t savedPs = PixelShaderLevel;
    RendererMode = 1;
    PixelShaderLevel = 30;
    CharacterClass = 2;
    // A leftover the set-up has to wipe. Counter 0, by contrast, is expected to come out as 2, the
    // character class set just above.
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
    // Both files are named .bmp, yet the textures are expected in DXT5.
    for (Texture* t : { LaserTexture, LaserNoiseTexture }) {
        SurfaceDesc desc;
        ASSERT_EQ(t->GetLevelDesc(0, &desc), GFX_OK);
        EXPECT_EQ(desc.format, FMT_DXT5);
    }
    float projection[16];
    device->GetTransform(TS_PROJECTION, projection);
    // Element 5 is the vertical scale, the cotangent of half the view angle: for 1.57 radians
    // about 1.0008. Element 11 at 1 passes view depth on as w, as in a left-handed projection.
    EXPECT_NEAR(projection[5], 1.0f / std::tan(1.57f / 2.0f), 1e-4f);
    EXPECT_NEAR(projection[11], 1.0f, 1e-6f);
    void* data = nullptr;
    ASSERT_EQ(bake->Lock(0, 0, &data, LOCK_READONLY), GFX_OK);
    EXPECT_EQ(std::memcmp(data, kBakeBoxQuads, 480), 0);
    bake->Unlock();
    for (int slot = 0; slot < 16; ++slot) {
        // Every slot but 5 must hold -1, meaning no texture; slot 5 is left unchecked.
        if (slot != 5) {
            EXPECT_EQ(InterfaceTextures[slot], -1) << slot;
        }
    }

    // Comes after the checks above because it releases textures, replaces cursors in slots 0, 1
    // and 7, and changes the aim colour.
    ExpectCursorTable();

    // The pointer is borrowed from a local buffer, so it is cleared before that buffer goes.
    // Tables and effects are then released while the device is still installed.
    BakeQuadBuffers[0] = nullptr;
    ClearCursorTable();
    ReleaseShaderTables();
    ReleaseAllEffects();
    ResetConsoleForTests();
    RendererMode = savedRenderer;
    PixelShaderLevel = savedPs;
    D3DDevice = savedDevice;
}
