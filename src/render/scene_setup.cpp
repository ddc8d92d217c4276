/*
 * Brings the game from a created device to the running menu, once per run. App_OneTimeSceneInit
 * drives it: it first puts the shared tables and globals in their empty state, then loads
 * textures, fills the sprite, hot-rectangle and cursor tables, creates the shaders, and finally
 * starts the clocks, weather and menu music. The order matters, because a later clearing step
 * would wipe what an earlier one had filled in. Fixed effect textures are owned through
 * EffectTextures, and the named texture pointers are second references to its entries. Without a
 * device the effect textures and the projection are skipped and the rest still runs.
 */
#include "render/scene_setup.h"

#include "Entity/Misc/group_relations.h"
#include "LUA/console_vars.h"
#include "LUA/cursors.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "core/game_main.h"
#include "core/game_rand.h"
#include "core/load_thread.h"
#include "core/math_helpers.h"
#include "effects/console_vars.h"
#include "effects/render_passes.h"
#include "effects/scene_effects.h"
#include "menu/menu_sprites.h"
#include "menu/menu_state.h"
#include "persons/console_vars.h"
#include "persons/scene_state.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_textures.h"
#include "render/map_scene.h"
#include "render/resource_loaders.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "sound/music.h"
#include "weapons/tool_tables.h"
#include "world/game_flags.h"
#include "world/level_portals.h"
#include "world/scene_tables.h"

#include <cstdio>
#include <cstring>

using namespace gfx;

namespace {

constexpr uint32_t kFullChain = 0;
constexpr uint32_t kDefaultFilter = kTexDefault;

// Each row is index, texture, x, y, width and height, in the order App_OneTimeSceneInit passes
// them to SetMenuSprite. The index is the sprite's own number, not the row's position.
const MenuSpriteRect kSprites[] = {
    { 0, 0, 0, 0, 286, 85 },
    { 1, 0, 0, 87, 286, 85 },
    { 2, 0, 0, 174, 286, 85 },
    { 3, 0, 0, 261, 286, 85 },
    { 4, 0, 0, 348, 286, 85 },
    { 5, 0, 0, 435, 286, 85 },
    { 6, 0, 0, 522, 286, 85 },
    { 7, 0, 0, 609, 286, 85 },
    { 100, 0, 287, 0, 286, 85 },
    { 101, 0, 287, 87, 286, 85 },
    { 102, 0, 287, 174, 286, 85 },
    { 103, 0, 287, 261, 286, 85 },
    { 104, 0, 287, 348, 286, 85 },
    { 105, 0, 287, 435, 286, 85 },
    { 106, 0, 287, 522, 286, 85 },
    { 107, 0, 287, 609, 286, 85 },
    { 120, 0, 574, 0, 286, 85 },
    { 121, 0, 574, 87, 286, 85 },
    { 122, 0, 574, 174, 286, 85 },
    { 123, 0, 574, 261, 286, 85 },
    { 124, 0, 574, 348, 286, 85 },
    { 125, 0, 574, 435, 286, 85 },
    { 126, 0, 574, 522, 286, 85 },
    { 127, 0, 574, 609, 286, 85 },
    { 10, 0, 459, 599, 80, 47 },
    { 110, 0, 459, 647, 80, 47 },
    { 11, 0, 332, 599, 126, 47 },
    { 111, 0, 332, 647, 126, 47 },
    { 24, 0, 0, 698, 321, 81 },
    { 25, 0, 339, 726, 78, 10 },
    { 26, 0, 331, 767, 174, 13 },
    { 27, 0, 50, 774, 109, 16 },
    { 28, 0, 120, 783, 200, 78 },
    { 29, 0, 0, 952, 1024, 72 },
    { 30, 0, 180, 880, 13, 16 },
    { 31, 0, 34, 880, 13, 16 },
    { 32, 0, 45, 880, 13, 16 },
    { 33, 0, 62, 880, 13, 16 },
    { 34, 0, 79, 880, 13, 16 },
    { 35, 0, 96, 880, 13, 16 },
    { 36, 0, 112, 880, 13, 16 },
    { 37, 0, 130, 880, 13, 16 },
    { 38, 0, 146, 880, 13, 16 },
    { 39, 0, 163, 880, 13, 16 },
    { 40, 0, 149, 805, 16, 15 },
    { 43, 0, 1039, 427, 81, 275 },
    { 44, 0, 982, 247, 275, 81 },
    { 45, 0, 1120, 427, 81, 275 },
    { 46, 0, 982, 338, 275, 81 },
    { 48, 0, 797, 1755, 5, 17 },
    { 49, 0, 815, 1788, 17, 5 },
    { 499, 5, 0, 0, 512, 512 },
};

// The position in the list is the cursor slot. SetUpCursors loops to a literal 6, so a change in
// length has to be made there too.
const char* const kCursorFiles[6]
    = { "textures/Interface/CURSORS/cursor_base.dds", "textures/Interface/CURSORS/cross_01.dds",
          "textures/Interface/vuzare.dds", "textures/Interface/CURSORS/icon_take.dds",
          "textures/Interface/CURSORS/icon_stranglehold.dds", "textures/Interface/CURSORS/icon_use.dds" };

// Holds the fixed effect textures for the whole run; the passes that read them take them from here.
Texture* EffectTextures[32] = {};
} // namespace

// Second pointers to entries of EffectTextures, set in LoadEffectTextures; null when the texture
// could not be loaded.
Texture* TracerTexture = nullptr;
Texture* LaserTexture = nullptr;
Texture* LaserNoiseTexture = nullptr;
Texture* EyeTexture = nullptr;

// Read by the deferred light passes.
VolumeTexture* MaterialsVolumeTexture = nullptr;
Texture* FlashlightTexture = nullptr;
Texture* CloudNoiseTexture = nullptr;
Texture* BeamGlowTexture = nullptr;

namespace {

void LoadEffectTexture(int slot, const char* file, uint32_t mipLevels, Format format)
{
    ResD3DXCreateTextureFromFileExA(D3DDevice, file, 0, 0, mipLevels, 0, format, POOL_MANAGED, kDefaultFilter,
        kDefaultFilter, 0, nullptr, nullptr, &EffectTextures[slot]);
}

// The order of the calls fixes each texture's slot, since slot only counts up: inserting one moves
// all that follow. The calls take 24 of the 32 slots.
void LoadEffectTextures()
{
    int slot = 0;
    LoadEffectTexture(slot++, "textures/eff/gray.bmp", 1, FMT_UNKNOWN);
    GrayTexture = EffectTextures[0];
    LoadEffectTexture(slot++, "textures/trasser.bmp", kFullChain, FMT_DXT3);
    // slot has already moved on, so slot - 1 is the texture just loaded.
    TracerTexture = EffectTextures[slot - 1];
    LoadEffectTexture(slot++, "textures/eff/laser.bmp", kFullChain, FMT_DXT5);
    LaserTexture = EffectTextures[slot - 1];
    LoadEffectTexture(slot++, "textures/eff/laser_noise.bmp", kFullChain, FMT_DXT5);
    LaserNoiseTexture = EffectTextures[slot - 1];
    LoadEffectTexture(slot++, "textures/glaz.bmp", kFullChain, FMT_UNKNOWN);
    EyeTexture = EffectTextures[slot - 1];
    LoadEffectTexture(slot++, "textures/fire00.dds", kFullChain, FMT_UNKNOWN);
    LoadEffectTexture(slot++, "textures/fire01.bmp", kFullChain, FMT_DXT3);
    LoadEffectTexture(slot++, "textures/fire02.bmp", kFullChain, FMT_DXT3);
    LoadEffectTexture(slot++, "textures/fire03.bmp", kFullChain, FMT_DXT3);
    LoadEffectTexture(slot++, "textures/eff/fire_01.bmp", kFullChain, FMT_DXT3);
    LoadEffectTexture(slot++, "textures/eff/radial_blur_mask.bmp", 1, FMT_R5G6B5);
    LoadEffectTexture(slot++, "textures/glow1.dds", 1, FMT_UNKNOWN);
    BeamGlowTexture = EffectTextures[slot - 1];
    LoadEffectTexture(slot++, "textures/rain.dds", 1, FMT_UNKNOWN);
    RainStreakTexture = EffectTextures[slot - 1];
    LoadEffectTexture(slot++, "textures/snow.dds", 1, FMT_UNKNOWN);
    SnowFlakeTexture = EffectTextures[slot - 1];
    LoadEffectTexture(slot++, "textures/eff/sky1.bmp", 8, FMT_DXT1);
    LoadEffectTexture(slot++, "textures/eff/bwnoise.bmp", 8, FMT_DXT1);
    CloudNoiseTexture = EffectTextures[slot - 1];
    // The materials volume is read from the disk directly, not through the packs.
    if (!MaterialsVolumeTexture) {
        TextureLoad load;
        load.mipLevels = 1;
        load.pool = POOL_MANAGED;
        if (CreateVolumeTextureFromFile(
                D3DDevice, os::ResolvePath("textures/materials.dds").c_str(), load, nullptr, &MaterialsVolumeTexture)
            != GFX_OK) {
            MaterialsVolumeTexture = nullptr;
            StartupLog("Error load textures/materials.dds");
        }
    }
    // Each of the three branches takes exactly two slots, so map22 lands in slot 18 and the
    // textures after it keep their slots in every mode.
    if (RendererMode == 1) {
        LoadEffectTexture(slot++, "textures/lmaps/map01.bmp", kFullChain, FMT_A8R8G8B8);
        LoadEffectTexture(slot++, "textures/lmaps/light01.dds", kFullChain, FMT_A8R8G8B8);
        FlashlightTexture = EffectTextures[slot - 1];
    } else if (DeviceCaps.maxTextureBlendStages > 2) {
        LoadEffectTexture(slot++, "textures/lmaps/map0.bmp", 3, FMT_DXT3);
        LoadEffectTexture(slot++, "textures/lmaps/map1.bmp", 3, FMT_DXT3);
    } else {
        LoadEffectTexture(slot++, "textures/lmaps/map01.bmp", 2, FMT_A8R8G8B8);
        LoadEffectTexture(slot++, "textures/lmaps/map10.bmp", 2, FMT_A8R8G8B8);
    }
    LoadEffectTexture(slot++, "textures/lmaps/map22.bmp", 1, FMT_DXT3);
    LoadEffectTexture(slot++, "textures/sun.bmp", kFullChain, FMT_A8R8G8B8);
    LoadEffectTexture(slot++, "textures/moon.bmp", kFullChain, FMT_A8R8G8B8);
    LoadEffectTexture(slot++, "textures/burn_map.bmp", kFullChain, FMT_DXT1);
    BurnMapTexture = EffectTextures[slot - 1];
    LoadEffectTexture(slot++, "textures/burn_colors.bmp", kFullChain, FMT_A8R8G8B8);
    BurnColorsTexture = EffectTextures[slot - 1];
    LoadEffectTexture(slot++, "textures/decals/all.dds", kFullChain, FMT_UNKNOWN);
}

// Needs BakeQuadBuffers[0] to exist with room for at least 480 bytes; with no buffer or a failed
// lock it does nothing.
void FillBakeBoxQuads()
{
    VertexBuffer* buffer = BakeQuadBuffers[0];
    void* data = nullptr;
    if (!buffer || buffer->Lock(0, 0, &data, 0) != GFX_OK || !data)
        return;
    std::memcpy(data, kBakeBoxQuads, sizeof(kBakeBoxQuads));
    buffer->Unlock();
}

void SetUpCursors()
{
    for (int slot = 0; slot < 6; ++slot) {
        const int32_t texture = CreateMdlTexture(kCursorFiles[slot], 0, 0.0f, 1, FMT_UNKNOWN, false, false, 0, true);
        float width = 0;
        // The width stays 0 for slot 0, a failed load or a failed description. The index is tested
        // first because a failed load must not index MdlTextures.
        if (slot > 0 && texture >= 0 && MdlTextures[texture].texture) {
            SurfaceDesc desc;
            if (MdlTextures[texture].texture->GetLevelDesc(0, &desc) == GFX_OK)
                width = float(desc.width);
        }
        // A 64 pixel wide texture in slot 3 gives 64, 0, 0, 0.5, 1, 0; slot 0 gives 0, 0, 0, 0.5,
        // 0, 0 whatever its texture.
        const float record[6] = { width, 0.0f, 0.0f, 0.5f, slot > 0 ? 1.0f : 0.0f, 0.0f };
        SetCursorSlot(slot, texture, record);
    }
}

} // namespace

// Six quads of four vertices, each vertex x, y, z and two more floats. The corners run in a
// zigzag, the order a triangle strip needs. Four walls at 1000 units from the centre span y -250
// to 750; the planes at y 500 and y -5000 reach 5000 units out.
const float kBakeBoxQuads[24][5] = {
    { -1000, -250, 1000, 0, 0 },
    { 1000, -250, 1000, 0, 0 },
    { -1000, 750, 1000, 0, 0 },
    { 1000, 750, 1000, 0, 0 },
    { 1000, -250, 1000, 0, 0 },
    { 1000, -250, -1000, 0, 0 },
    { 1000, 750, 1000, 0, 0 },
    { 1000, 750, -1000, 0, 0 },
    { -1000, -250, -1000, 0, 0 },
    { -1000, -250, 1000, 0, 0 },
    { -1000, 750, -1000, 0, 0 },
    { -1000, 750, 1000, 0, 0 },
    { -5000, 500, -5000, 0, 0 },
    { -5000, 500, 5000, 0, 10 },
    { 5000, 500, -5000, 10, 0 },
    { 5000, 500, 5000, 10, 10 },
    { -5000, -5000, 5000, 0, 0 },
    { -5000, -5000, -5000, 0, 0 },
    { 5000, -5000, 5000, 0, 0 },
    { 5000, -5000, -5000, 0, 0 },
    { 1000, -250, -1000, 0, 0 },
    { -1000, -250, -1000, 0, 0 },
    { 1000, 750, -1000, 0, 0 },
    { -1000, 750, -1000, 0, 0 },
};
// 24 rows of 5 floats of 4 bytes. Catches a changed shape, because FillBakeBoxQuads copies the
// table as raw bytes.
static_assert(sizeof(kBakeBoxQuads) == 480);

// Returns the static table itself, so the pointer stays valid for the whole run and must not be
// freed; count may be null.
const MenuSpriteRect* MenuSpriteTable(int* count)
{
    if (count)
        *count = int(std::size(kSprites));
    return kSprites;
}

// Scales a layout drawn for 1024 by 768. The step is cut to whole pixels before it is multiplied,
// so the rows lie equally far apart: at height 960 sy is 1.25, the step is 67 and not 67.5, and
// row 2 has top 150 + 134 = 284 and bottom 284 + 62 = 346.
Rect MenuListRowRect(int row, float screenWidth, float screenHeight)
{
    const float sx = screenWidth / 1024.0f;
    const float sy = screenHeight / 768.0f;
    const int step = int(54.0f * sy);
    const int s = step * row;
    Rect r;
    r.left = int(472.0f * sx);
    r.top = int(120.0f * sy + float(s));
    r.right = r.left + int(553.0f * sx);
    r.bottom = int(120.0f * sy + float(s) + float(int(50.0f * sy)));
    return r;
}

int App_OneTimeSceneInit()
{
    // 1-3: processor flags, target scales, weapons and speeds.
    ReadProcessorFlags();
    // An 800 wide screen in a 1024 wide target gives 0.78125. A target without a size leaves both
    // scales alone, which avoids a division by zero.
    if (RenderTargetWidth > 0 && RenderTargetHeight > 0) {
        ScreenToTargetU = ScreenWidth / float(RenderTargetWidth);
        ScreenToTargetV = ScreenHeight / float(RenderTargetHeight);
    }
    MotionBlurSwitch = 0;
    BlurStrength = 100;
    for (int type = 0; type < 256; ++type)
        ammoTypeSetMaximum(type, 200);
    SetToolAlternateForm(0, 60, 9960);
    SetToolAlternateForm(1, 99, 9999);
    ScopeFov = 45.0f;
    Fov = 60.0f;
    // Cut to a whole percent: a speed of 1.25 becomes 125.
    GameSpeedPercent = int32_t(GameSpeed * 100.0f);

    // 4-5: the tables in their empty state.
    SelectVectorRoutines();
    ClearNodeVisibleLists();
    LoadNakTypeNames();
    LoadGroupRelations();
    // Has to come before the first CreateMdlTexture below, whose indices go into InterfaceTextures
    // and the cursor slots.
    ClearTextureTables();
    ResetMeshTables();
    std::memset(LevelCounters, 0, sizeof(LevelCounters));
    std::memset(LocalFlags, 0, sizeof(LocalFlags));
    // -1 marks "no texture", as 0 is a valid index.
    for (int32_t& slot : InterfaceTextures)
        slot = -1;
    ClearLevelMapSlots();
    HeroCameraDistance = 500.0f;
    Gravity = 0;
    // Has to follow the memset of LevelCounters, which would wipe it.
    LevelCounters[0] = CharacterClass;

    // 6: a different random sequence in every run.
    for (uint32_t n = os::TickMs() % 256; n > 0; --n)
        GameRand();

    // 7-9: passes' textures and the fixed projection.
    if (RendererMode == 1)
        CreateRandomOffsetTexture();
    if (D3DDevice)
        LoadEffectTextures();
    Matrix projection;
    // A fixed 1.57 radians, about 90 degrees, with planes at 30 and 5000; Fov and the screen size
    // play no part.
    MatrixPerspectiveFov(&projection, 1.57f, 0.75f, 30.0f, 5000.0f);
    if (D3DDevice)
        D3DDevice->SetTransform(TS_PROJECTION, projection.data());

    // 10-12.
    CameraPosition[0] = 0.0f;
    CameraPosition[1] = 1500.0f;
    CameraPosition[2] = 0.0f;
    FrameTiming.fps = 30.0f;
    FillBakeBoxQuads();
    ResetGrassCounts();
    ClearDecals();
    ClearTimedTriggerEvents();
    ClearFireSources();
    HeroPoint[0] = 0.0f;
    HeroPoint[1] = 150.0f;
    HeroPoint[2] = 0.0f;

    // 13-16: burning persons' texture, sprites, list rows and cursors.
    (void)CreateMdlTexture("textures/eff/fired.dds", 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, true);
    for (const MenuSpriteRect& s : kSprites) {
        // Loaded just ahead of sprite 48. The slot must be written after the loop above that sets
        // InterfaceTextures to -1.
        if (s.index == 48)
            InterfaceTextures[5]
                = CreateMdlTexture("textures/eff/night_vis_mask.dds", 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, true);
        SetMenuSprite(s.index, s.texture, s.x, s.y, s.width, s.height);
    }
    // Rows 0 to 7 take indices 50 to 57, which kSprites leaves free. The hot rectangle follows the
    // screen size, while the sprite is a fixed area with texture 12, 50 further down per row: 386
    // for row 0, 736 for row 7.
    for (int j = 0; j < 8; ++j) {
        const Rect r = MenuListRowRect(j, ScreenWidth, ScreenHeight);
        SetMenuHotRect(50 + j, r.left, r.top, r.right, r.bottom);
        SetMenuSprite(50 + j, 12, 230.0f, 386.0f + 50.0f * float(j), 553.0f, 46.0f);
    }
    SetUpCursors();

    // 17-18: lights, programs and effects, the console, tools, decals.
    ClearDynamicLights();
    CreateShaders();
    RegisterConsoleVariables();
    EnumerateTools();
    MenuState = 1;
    InitHeroWeaponPersons();
    InitDecalTypes();
    ReserveInstanceBatch(1024);
    InitPaths();
    CurrentSaveSlot = 999;

    // 19-21: start of play.
    MenuState = 1;
    if (LoadLevelOption)
        StartLevelLoad(" ", 1);
    // One reading serves both clocks so that they agree: 90000 ms is 1.5 minutes.
    const double now = double(os::TickMs());
    FrameTiming.lastClockMs = now;
    FrameTiming.lastClockMinutes = now / 60000.0;
    TeleportHeroToNextPortal();
    Phizik = 1;
    // Gravity was set to 0 near the top and goes on only here, after the call that teleports the
    // hero.
    Gravity = 1;

    // 22-23: weather and the menu music.
    if (RendererMode == 1) {
        Def_Rain.Init(6000, 2000.0f);
        Def_Snow.Init(16380, 2000.0f);
    }
    MusicFader.faderFactor = 1.0f;
    MusicFader.faderState = 0;
    std::snprintf(MenuMusicName, sizeof(MenuMusicName), "%s", "music//menu.ogg");
    SaveMusicPosition();
    SetMusicVolume(0);
    UpdateAmbientStream();
    SaveAmbientPosition();
    SetAmbientVolume(0);
    LoadMenuSounds();
    // There is one way out, so the result is 0 even when textures or buffers were missing.
    return 0;
}
