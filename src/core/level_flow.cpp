/*
 * Carries the game from a load request to a running level. StartLevelLoad only records the path
 * and flag; GameFlowFrame, called repeatedly, does the work. Its first call resets the old level's
 * transient state, restores in place when the level asked for is already loaded, and otherwise
 * sets the event that starts the load. That call and the later ones draw the loading screen, turn
 * the comic's pages and end in FinishLevelLoad, which starts the level or goes back to the menu.
 * The steps share LoadThreadControl, where loadStarted marks the first call as done and loadDone
 * and loadFailed tell how the load went.
 */
#include "core/level_flow.h"

#include "LUA/HeroStateAbilities.h"
#include "LUA/cursors.h"
#include "Vehicles/vehicles.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_rules.h"
#include "core/frame_timing.h"
#include "core/load_thread.h"
#include "core/render_frames.h"
#include "core/saved_games.h"
#include "core/text_tables.h"
#include "effects/fire_sources.h"
#include "effects/level_reset.h"
#include "effects/post_effect_chain.h"
#include "effects/post_effects.h"
#include "effects/scene_effects.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/game_menu.h"
#include "menu/menu_sprites.h"
#include "menu/menu_state.h"
#include "persons/console_vars.h"
#include "persons/hero_frame.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/level_reset.h"
#include "persons/persons.h"
#include "platform/audio/stream.h"
#include "platform/os/os.h"
#include "render/detached_parts.h"
#include "render/device_objects.h"
#include "render/game_font.h"
#include "render/map_scene.h"
#include "render/resource_loaders.h"
#include "render/sprites.h"
#include "render/texture_tables.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "weapons/level_reset.h"
#include "weapons/person_tools.h"
#include "world/level_description.h"
#include "world/level_portals.h"
#include "world/load3d.h"
#include "world/timed_events.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace gfx;

// Path of the loaded level relative to "levels". FirstCallSetUp compares the requested path with
// it to choose between an in-place restore and a full load, so it must change together with the
// level.
char LevelName[512] = {};
std::string PreviousLevelName;
char ComicName[256] = {};
uint8_t HasComic = 0;
int32_t ComicPage = 0;
// While 1, the end of a page's voice turns the page. Going back a page, or failing to load a next
// one, sets it to 0; a click on the forward arrow sets it to 1 again.
uint8_t ComicAutoAdvance = 1;
std::vector<ComicText> ComicTexts;
std::u16string LoadingCaption;
// Brightness of the caption once the load is done, kept within 0 to 1 by StepCaptionPulse.
float CaptionPulse = 0.0f;
uint8_t CaptionPulseFalling = 0;
// Nonzero while the level is being loaded for a saved game: FinishLevelLoad then skips the arrival
// points, because the hero's place comes from the saved game's body.
int32_t SavedGameLoading = 0;
// The level file for a load with flag 1. An empty name or the pattern "*.txt" counts as no choice
// in ChooseLevelFile.
char LevelFileName[512] = "*.txt";
char LevelFileTitle[512] = {};
char LevelFileDir[512] = "levels";
uint8_t escapePressed = 0;

namespace {

// The sprite numbers index MenuSprites and the rect numbers index MenuHotRects. Both tables belong
// to the menu, so these entries must not be used for anything else while the loading screen is up.
constexpr int kComicSprite = 511;
constexpr int kButtonSprite = 500;
constexpr int kBackRect = 230;
constexpr int kForwardRect = 231;
constexpr int32_t kComicInterfaceSlot = 15;
constexpr uint32_t kClearColour = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Left button state at the last polled frame. A click is only the change from up to down, so
// holding the button over an arrow turns one page and not one per frame.
bool g_leftWasDown = false;

std::u16string SystemLine(int number)
{
    // textFromUniFile writes into a buffer of fixed size, so the string is made at full length
    // first and then cut at its first zero character. Without the cut the trailing zeros would
    // count as part of the text.
    std::u16string text(kUniTextLength, u'\0');
    textFromUniFile("txt/system.txt", number, text.data());
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// Takes the pointer by reference and nulls it, so a second call for the same texture does nothing.
void ReleaseTexture(Texture*& texture)
{
    if (texture)
        texture->Release();
    texture = nullptr;
}

void StopComicVoice()
{
    LoadThreadControlBlock& c = LoadThreadControl;
    if (c.comicVoice)
        c.comicVoice->stop();
    c.comicVoice.reset();
}

// A texture of the loading screen with its size; null when the file cannot be loaded.
Texture* LoadScreenTexture(const char* name, ImageInfo* info)
{
    Texture* texture = nullptr;
    if (!D3DDevice)
        return nullptr;
    // The NonPow2 sizes keep the picture's own width and height instead of rounding them up to
    // powers of two. One mip level is enough for a picture drawn flat on the screen. info may be
    // null when the caller does not need the size.
    ResD3DXCreateTextureFromFileExA(D3DDevice, name, kTexDefaultNonPow2, kTexDefaultNonPow2, 1, 0, FMT_A8R8G8B8,
        POOL_MANAGED, kTexDefault, kTexDefault, 0, info, nullptr, &texture);
    return texture;
}

// All four edges count as inside: a rect from 210 to 250 takes a pointer at 210 as well as at 250.
bool InsideRect(const MenuHotRect& r, int32_t x, int32_t y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Ends the flow without a level: the menu comes back with its main page.
void ReturnToMenu()
{
    LoadThreadControlBlock& c = LoadThreadControl;
    c.inLoadFlow = 0;
    c.loadPending = 0;
    MenuState = 1;
    // The level change released every model texture, the GUI's among them: a new game manager gives the
    // menu a GUI that loads its pictures again.
    if (!game.m_released)
        game.release();
    game.initialize();
    // A menu made now builds its elements and opens its page itself; one kept from before builds them again in
    // the new GUI. Without a player the profile page opens, so that one can be made or chosen.
    const bool existed = CGameMenu::Exists();
    if (CGameMenu* menu = CGameMenu::Get(); menu && existed) {
        menu->InitMainMenu();
        menu->ShowMainMenu();
    }
}

// The transient state of the running level, reset before any change of level or restore.
void ResetTransientLevelState()
{
    ReleaseTrailEffects();
    ReleaseDetachedParts();
    ReleaseDynamicSmokeEmitters();
    if (PlayerVehicleNak != -1)
        LeaveVehicle(uint32_t(PlayerVehicleNak));
    ZoomActive = 0;
    // Every level, and every saved game, starts with a living hero: the death page and the death camera end.
    HeroDead = 0;
    // DeathCamera is tested before it is cleared below, since its old value decides whether the
    // shield actor has to be released.
    if (DeathCamera && game.m_pHeroState)
        game.m_pHeroState->ReleaseShieldActor();
    DeathCamera = 0;
    // The index is checked against the table's range before Models is read, so the reset also
    // works when there is no main hero.
    if (MainHeroIndex >= 0 && MainHeroIndex < kMaxPersons && Models[MainHeroIndex]) {
        StopPersonToolEmitters(MainHeroIndex, 2);
        StopPersonToolEmitters(MainHeroIndex, 4);
    }
    ClearMolotovFires();
    ExtinguishAllPersons();
    ResetPersonSlotTables();
    // Every level starts with the post effects off and fades in from dark.
    PostEffectChain.Init();
    startFromBlack2Normal(0.1f);
}

// The saved game's body, once its header was read by the saved-game restore.
void SavedGameBodyStep()
{
    LoadThreadControlBlock& c = LoadThreadControl;
    if (!c.savedGameBodyPending || !c.savedGameFile)
        return;
    FILE* file = c.savedGameFile;
    // This function takes the file over: the shared flag and pointer are cleared before reading,
    // so no later call reads or closes it again, and it is closed below whether the read succeeds
    // or not.
    c.savedGameBodyPending = 0;
    c.savedGameFile = nullptr;
    const double now = double(os::TickMs());
    // Both clock readings start again from now, so the time spent loading does not count as
    // elapsed. The second one is in minutes: 120000 ms * 0.001 / 60 gives 2.
    FrameTiming.lastClockMs = now;
    FrameTiming.lastClockMinutes = now * 0.001 / 60.0;
    SavedGameBody body;
    const bool read = ReadSavedGameBody(file, body);
    ZoomActive = 0;
    std::fclose(file);
    if (!read) {
        LOG_ERROR("The saved game's body could not be read; the level keeps its own state");
        return;
    }
    SwitchMainHeroPerson(body.weaponGroup, body.weaponSlot, false);
    PlaceMainHeroPerson(body.heroPosition, body.heroYaw);
    HeroPitch = HeroPitchAccumulator = body.heroPitch;
    NoClip = 0;
    if (std::strchr(body.musicName, '.'))
        PlayMusic();
    RestoreMusicPosition();
    RestoreAmbientPosition();
}

// A saved game of the level already loaded: restored in place, without the load thread.
void SameLevelRestore()
{
    LoadThreadControlBlock& c = LoadThreadControl;
    c.sameLevel = 1;
    DynamicDamageCountQuickLoad();
    ResetBeamEffects();
    ResetPersonTransientFields();
    ReleaseSoundSources();
    SetAllSoundsVolume(-10000);
    StartupLog("game()->reset Start");
    if (c.loadFlag)
        game.release();
    StartupLog("game()->reset Ok");
    StartupLog("game()->reset Start");
    if (c.loadFlag)
        game.initialize();
    StartupLog("game()->reset Ok");
    StartupLog("LoadSavedGame Start");
    LoadSavedGame();
    StartupLog("LoadSavedGame Ok");
    StartMusicFade(1, 0.1f);
    StopWeaponEffects();
    ClearDecals();
    c.inLoadFlow = 0;
    c.loadPending = 0;
    SavedGameLoading = 0;
    SavedGameBodyStep();
}

// The comic named by the description's "SCREEN" line, if any.
void ReadComicName(FILE* file)
{
    HasComic = 0;
    char line[1024];
    char name[1024];
    while (std::fgets(line, sizeof line, file)) {
        if (std::sscanf(line, "SCREEN %1023s", name) != 1)
            continue;
        if (char* dot = std::strchr(name, '.'); dot && std::strlen(dot) > 4)
            dot[4] = 0; // the dot and a three-letter extension stay
        // Level files write data paths with a leading backslash ("\textures\intro00.dds"): the pages are
        // named relative to the data folder.
        for (char* c = name; *c; ++c)
            if (*c == '\\')
                *c = '/';
        const char* relative = name;
        while (*relative == '/')
            ++relative;
        // Source and target overlap inside the same buffer, which memmove allows and memcpy does
        // not. The + 1 takes the terminating zero along.
        std::memmove(name, relative, std::strlen(relative) + 1);
        if (std::strlen(name) >= sizeof ComicName) {
            LOG_ERROR("Loading screen: comic name [%s] is too long; no comic", name);
            return;
        }
        std::snprintf(ComicName, sizeof ComicName, "%s", name);
        HasComic = 1;
        return;
    }
}

// The first call of a flow; false when the call ends here (restore done, or no load).
bool FirstCallSetUp(float sx, float sy)
{
    LoadThreadControlBlock& c = LoadThreadControl;
    LoadingCaption = SystemLine(5);
    ComicAutoAdvance = 1;
    c.sameLevel = 0;
    ComicPage = 0;
    // Set before anything can fail, so that GameFlowFrame does not run this set-up a second time
    // for the same request.
    c.loadStarted = 1;
    escapePressed = 0;
    ResetTransientLevelState();

    // The terminator is forced because the path is a shared fixed buffer about to be read by
    // strcmp.
    c.levelPath[sizeof c.levelPath - 1] = 0;
    if (std::strcmp(c.levelPath, LevelName) == 0) {
        SameLevelRestore();
        return false;
    }
    ReleaseLevelMusic();
    ReleaseAllTextures();

    // With flag 1 the requested path is replaced by the one made from LevelFileName. LevelFileDir
    // keeps the trailing slash: "levels/a/b.txt" gives "levels/a/", and a name without a slash
    // gives an empty folder.
    if (c.loadFlag == 1) {
        std::string chosen;
        if (!ChooseLevelFile(chosen)) {
            LOG_ERROR("-loadlevel: no level file chosen (name an existing level file after the option)");
            ReturnToMenu();
            return false;
        }
        const size_t slash = chosen.find_last_of("/\\");
        std::snprintf(LevelFileDir, sizeof LevelFileDir, "%s",
            slash == std::string::npos ? "" : chosen.substr(0, slash + 1).c_str());
        const std::string path = LevelPathFromChosenFile(chosen);
        std::memset(c.levelPath, 0, sizeof c.levelPath);
        std::snprintf(c.levelPath, sizeof c.levelPath, "%s", path.c_str());
    } else {
        // Day runs from 5.0 inclusive to 23.0 exclusive: 4.9 gives 0, 5.0 gives 1 and 23.0 gives
        // 0.
        DayFlag = GameClock.hour >= 5.0f && GameClock.hour < 23.0f ? 1 : 0;
    }

    const std::string relative = getRelFileName(c.levelPath, "levels");
    const std::string description = "levels/" + relative;
    FILE* file = OpenFromResourse(description.c_str(), nullptr);
    if (!file) {
        // Mended: the menu comes back instead of a flow that ends silently over a half-reset level.
        LOG_ERROR("Level load failed: the level description [%s] cannot be opened", description.c_str());
        ReturnToMenu();
        return false;
    }
    std::snprintf(LevelName, sizeof LevelName, "%s", relative.c_str());
    ReadComicName(file);
    std::fclose(file);

    // The results and the progress are cleared before the event is set. The other way round, a
    // load that had already begun could have its progress or its result wiped.
    c.loadDone = 0;
    c.loadFailed = 0;
    LoadProgress = 0;
    LevelLoader.noLoadInfo = 0; // the previous level's setting, until the loader reads this one's
    LOG_INFO("Level load [%s] started", c.levelPath);
    c.loadEvent.Set();

    ImageInfo info;
    c.clickTexture = LoadScreenTexture("textures/Interface/comics/click.dds", &info);
    c.clickOverTexture = LoadScreenTexture("textures/Interface/comics/click1.dds", nullptr);
    const float w = float(info.width), h = float(info.height);
    // LoadComicPage releases whatever this pointer holds, so it must be null before the first page
    // and not point to a texture of an earlier flow.
    c.comicTexture = nullptr;
    if (HasComic) {
        LoadComicPage(ComicName, ComicPage);
        SetMenuSprite(kComicSprite, kComicInterfaceSlot, 0.0f, 0.0f, 1024.0f, 768.0f);
    }
    // Rects are kept in screen pixels so that they compare directly with the pointer, while
    // positions are laid out for 1024 x 768. On a 1280 x 960 screen sx and sy are 1.25, which puts
    // the back arrow's left edge at 262 and its top at 850 (fractions are cut off).
    SetMenuHotRect(
        kBackRect, int32_t(210.0f * sx), int32_t(680.0f * sy), int32_t((210.0f + w) * sx), int32_t((680.0f + h) * sy));
    SetMenuHotRect(kForwardRect, int32_t(750.0f * sx), int32_t(680.0f * sy), int32_t((750.0f + w) * sx),
        int32_t((680.0f + h) * sy));
    SetMenuSprite(kButtonSprite, kComicInterfaceSlot, 0.0f, 0.0f, w, h);
    return true;
}

struct FrameInput {
    bool drawn = false;
    bool click = false;
    bool anyKey = false;
};

void DrawCaption(float sx, float sy)
{
    LoadThreadControlBlock& c = LoadThreadControl;
    uint32_t colour = kWhite;
    if (c.loadDone) {
        LoadingCaption = SystemLine(6);
        // A pulse of 0.5 gives grey 127 (0x7F) and the colour 0xFF7F7F7F. The caption therefore
        // fades between black and white at full opacity instead of becoming transparent.
        const uint32_t grey = uint32_t(CaptionPulse * 255.0f) & 0xFF;
        colour = 0xFF000000u | grey << 16 | grey << 8 | grey;
    } else {
        // Holding the pulse at full while loading makes the fade start from white when the load
        // completes.
        CaptionPulse = 1.0f;
    }
    if (!MainFont || c.noLoadInfo)
        return;
    const int32_t top = int32_t(710.0f * sy);
    const int32_t width = int32_t(1024.0f * sx);
    const int32_t line = MainFont->lineHeight;
    MainFont->DrawTextCentered(MainFont, colour, LoadingCaption.c_str(), 0, Rect { 0, top, width, top + line });
    if (!c.loadDone) {
        char text[32];
        std::snprintf(text, sizeof text, "%d %%", LoadingPercent(LoadProgress, kLoadProgressTotal));
        const std::u16string percent(text, text + std::strlen(text));
        MainFont->DrawTextCentered(MainFont, kWhite, percent.c_str(), 0, Rect { 0, top + line, width, top + 2 * line });
    }
}

void DrawComicTexts(float sx, float sy)
{
    if (!MainFont)
        return;
    for (const ComicText& t : ComicTexts) {
        // The text routine takes y by address, so each text gets its own local copy and the stored
        // position stays as it was read.
        float y = float(t.y) * sy;
        const float x = float(t.x) * sx;
        MainFont->DrawTextWrapped(x, &y, 0xFF000000u | t.colour, t.text.c_str(), x + float(t.width) * sx,
            float(MainFont->lineHeight), 0, nullptr, 0);
    }
}

// What the level loader found for the loading screen. Its music name is a string the load thread writes,
// so it is taken only once the load is done.
void TakeLoaderSettings()
{
    LoadThreadControlBlock& c = LoadThreadControl;
    c.noLoadInfo = LevelLoader.noLoadInfo;
    // An empty name is what allows the copy: StartLevelLoad empties loadingMusic, and once a name
    // is in place later frames leave it alone.
    if (c.loadDone && !c.loadFailed && c.loadingMusic[0] == 0)
        std::snprintf(c.loadingMusic, sizeof c.loadingMusic, "%s", LevelLoader.loadingMusic.c_str());
}

// Draws one frame and returns the input read for it. When there is no device, or it is lost or
// being reset, it returns before polling, so the caller sees no click and no key; the flow itself
// goes on.
FrameInput LoadingScreenFrame(float sx, float sy)
{
    LoadThreadControlBlock& c = LoadThreadControl;
    FrameInput in;
    TakeLoaderSettings();
    Device* d = D3DDevice;
    if (!d)
        return in;
    const Result cooperative = d->TestCooperativeLevel();
    if (cooperative == GFXERR_DEVICELOST)
        return in;
    if (cooperative == GFXERR_DEVICENOTRESET) {
        // A Direct3D 9 device refuses a reset while resources of the default pool still exist, so
        // they are let go first and made again only after a successful reset. If the reset fails,
        // the next frame finds the same state and tries again.
        InvalidateObjects();
        if (Succeeded(d->Reset(&PresentParams)))
            RestoreObjects();
        return in;
    }

    PollInputDevices();
    const bool leftDown = (MouseState.buttons[0] & 0x80) != 0;
    in.click = leftDown && !g_leftWasDown;
    g_leftWasDown = leftDown;
    for (uint8_t key : KeyboardState)
        in.anyKey = in.anyKey || (key & 0x80) != 0;
    MovePointer(PointerPosition, MouseState.x, MouseState.y, ScreenWidth, ScreenHeight);

    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | (StencilBits > 0 ? CLEAR_STENCIL : 0u), kClearColour, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    if (c.comicTexture)
        DrawSprite(c.comicTexture, 0.0f, 0.0f, &MenuSprites[kComicSprite].x, 0, 0, kWhite, sx, sy, 0.0f, 0.0f, false);

    const int32_t px = PointerPosition[0], py = PointerPosition[1];
    const MenuHotRect& back = MenuHotRects[kBackRect];
    const MenuHotRect& forward = MenuHotRects[kForwardRect];
    // The pressed picture shows only while the button is held with the pointer inside that arrow's
    // rect. Both arrows share the same two pictures; the back arrow is drawn turned by half a
    // circle (pi).
    Texture* backTexture = leftDown && InsideRect(back, px, py) ? c.clickOverTexture : c.clickTexture;
    Texture* forwardTexture = leftDown && InsideRect(forward, px, py) ? c.clickOverTexture : c.clickTexture;
    const int32_t* buttonRect = &MenuSprites[kButtonSprite].x;
    if (backTexture)
        DrawSpriteRotated(backTexture, float(back.left), float(back.top), buttonRect, 1, 0, kWhite, sx, sy, 0.0f, 0.0f,
            false, 3.1415927f);
    if (forwardTexture)
        DrawSprite(forwardTexture, float(forward.left), float(forward.top), buttonRect, 1, 0, kWhite, sx, sy, 0.0f,
            0.0f, false);

    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    DrawCursorSlot(0, float(px), float(py), false, kWhite);

    DrawCaption(sx, sy);
    DrawComicTexts(sx, sy);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);

    SetCurrentMusicName(c.loadingMusic);
    startPlayMusic();
    in.drawn = true;
    return in;
}

} // namespace

// Only records the request; GameFlowFrame carries it out. Clearing loadStarted is what makes its
// next call run the set-up. A null path counts as empty, and a path that would leave no room for
// the terminating zero is refused before any state changes.
void StartLevelLoad(const char* path, int flag)
{
    LoadThreadControlBlock& c = LoadThreadControl;
    if (!path)
        path = "";
    const size_t length = std::strlen(path);
    if (length >= sizeof c.levelPath) {
        LOG_ERROR("StartLevelLoad: a level path of %zu characters is refused", length);
        return;
    }
    c.loadingMusic[0] = 0;
    OpenedMusicName[0] = 0;
    c.loadPending = 1;
    c.loadStarted = 0;
    ComicAutoAdvance = 0;
    std::memset(c.levelPath, 0, sizeof c.levelPath);
    std::memcpy(c.levelPath, path, length);
    c.inLoadFlow = 0;
    c.loadFlag = uint8_t(flag);
}

// Replaces the two characters before the first dot with the page number and the rest with the
// extension: "textures/intro00.dds" with page 3 and ".txt" has the dot at 16 and a stem of 14,
// giving "textures/intro03.txt". A result that does not fit outSize returns false, so a cut-off
// name is not used.
bool ComicPageFileName(const char* name, int page, const char* extension, char* out, size_t outSize)
{
    if (!name || !extension || !out)
        return false;
    const char* dot = std::strchr(name, '.');
    // The two characters before the dot are the page number: a dot at 0 or 1 leaves no room for them.
    if (!dot || dot - name < 2)
        return false;
    const int stem = int(dot - name) - 2;
    const int written = std::snprintf(out, outSize, "%.*s%2.2d%s", stem, name, page, extension);
    return written > 0 && size_t(written) < outSize;
}

// Loads picture, texts and voice of one page; returns 0, or -1 when there is no picture. The new
// picture is loaded before the old page is touched, so after -1 the current page stays up with its
// texts and voice. Callers use this to detect the first and last page. Missing texts or voice do
// not fail the page.
int LoadComicPage(const char* name, int page)
{
    LoadThreadControlBlock& c = LoadThreadControl;
    char file[512];
    if (!ComicPageFileName(name, page, ".dds", file, sizeof file))
        return -1;
    Texture* texture = LoadScreenTexture(file, nullptr);
    if (!texture)
        return -1;
    ReleaseTexture(c.comicTexture);
    c.comicTexture = texture;

    ComicTexts.clear();
    if (ComicPageFileName(name, page, ".txt", file, sizeof file)) {
        if (FILE* f = OpenFromResourse(file, nullptr)) {
            char line[1024];
            while (std::fgets(line, sizeof line, f)) {
                int number = 0;
                ComicText t;
                // The texts' format: "LOADTXT line x y width colour" (decimal, colour hexadecimal).
                if (std::sscanf(line, "LOADTXT %d %d %d %d %x", &number, &t.x, &t.y, &t.width, &t.colour) != 5)
                    continue;
                std::u16string text(kUniTextLength, u'\0');
                textFromUniFile("txt/dialogs.txt", number, text.data());
                text.resize(std::char_traits<char16_t>::length(text.c_str()));
                t.text = std::move(text);
                ComicTexts.push_back(std::move(t));
            }
            std::fclose(f);
        }
    }

    StopComicVoice();
    if (SoundOn) {
        for (const char* extension : { ".ogg", ".wav" }) {
            if (!ComicPageFileName(name, page, extension, file, sizeof file))
                continue;
            // ".ogg" is tried before ".wav" and the first stream that opens wins; the second
            // argument is true only for the wav file. A volume of 80 becomes 0.8.
            if (auto voice = OpenMusicStream(file, extension[1] == 'w')) {
                voice->setVolume(float(SoundVolume) * 0.01f);
                voice->setRepeat(false);
                voice->play();
                c.comicVoice = std::move(voice);
                break;
            }
        }
    }
    return 0;
}

// Cuts fractions off, so 1 of 3 gives 33. A full count shows 95 instead of 100, and a total of 0
// gives 0 instead of dividing by it.
int LoadingPercent(int32_t count, int32_t total)
{
    if (total == 0)
        return 0;
    const float p = float(count) / float(total) * 100.0f;
    return p == 100.0f ? 95 : int(p);
}

// Moves the pulse by 0.025 a call, about 40 calls from one end to the other. Each end is clamped
// before the direction turns, so the value stays within 0 to 1.
void StepCaptionPulse()
{
    if (CaptionPulseFalling) {
        CaptionPulse -= 0.025f;
        if (CaptionPulse <= 0.0f) {
            CaptionPulse = 0.0f;
            CaptionPulseFalling = 0;
        }
    } else {
        CaptionPulse += 0.025f;
        if (CaptionPulse >= 1.0f) {
            CaptionPulse = 1.0f;
            CaptionPulseFalling = 1;
        }
    }
}

// Keeps what follows the levels folder: in "data/levels/a/b.txt" the word is at 5, and 5 + 7 skips
// its six letters and the slash, leaving "a/b.txt". Only the three listed spellings are found; a
// path without them comes back whole, and one that ends right after the word gives an empty
// string.
std::string LevelPathFromChosenFile(const std::string& chosen)
{
    for (const char* word : { "levels", "Levels", "LEVELS" }) {
        const size_t at = chosen.find(word);
        if (at != std::string::npos)
            return at + 7 <= chosen.size() ? chosen.substr(at + 7) : std::string();
    }
    return chosen;
}

bool ChooseLevelFile(std::string& chosen)
{
    LevelFileName[sizeof LevelFileName - 1] = 0;
    const std::string name = LevelFileName;
    if (name.empty() || name == "*.txt")
        return false;
    if (!GetFileSystem()->Exists(name)) {
        LOG_ERROR("-loadlevel: the level file [%s] does not exist", name.c_str());
        return false;
    }
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name becomes
    // the title.
    std::snprintf(LevelFileTitle, sizeof LevelFileTitle, "%s", name.substr(name.find_last_of("/\\") + 1).c_str());
    chosen = name;
    return true;
}

// Decides from one frame's input whether to turn a page or end the flow. Each kFinish requires
// loadDone, so neither a key nor Escape can close the screen during the load, and FinishLevelLoad
// can rely on a load that has ended.
FlowStep NavigateLoadingScreen(bool click, int32_t x, int32_t y, bool anyKey)
{
    LoadThreadControlBlock& c = LoadThreadControl;
    // A failed load has nothing to show: the flow ends at once.
    if (c.loadDone && c.loadFailed)
        return FlowStep::kFinish;
    if (click && HasComic && InsideRect(MenuHotRects[kBackRect], x, y)) {
        ComicAutoAdvance = 0;
        // The page number is changed first and put back if the page does not load. On page 0 this
        // tries page -1, for which normally no file exists, so the screen stays on page 0.
        ComicPage -= 1;
        if (LoadComicPage(ComicName, ComicPage) != 0)
            ComicPage += 1;
    }
    const bool forward = click && InsideRect(MenuHotRects[kForwardRect], x, y);
    bool advance = false;
    if (ComicAutoAdvance && c.comicVoice && !c.comicVoice->isPlaying())
        advance = true;
    if (c.loadDone && anyKey)
        return FlowStep::kFinish;
    if (!advance && forward) {
        ComicAutoAdvance = 1;
        advance = true;
    }
    if (advance) {
        if (HasComic) {
            ComicPage += 1;
            // With pages 0 to 3, going forward from 3 tries page 4, fails and returns to 3.
            // Auto-advance is switched off there, as the ended voice would otherwise ask for the
            // missing page again every frame. The flow ends here if the load is done and the step
            // came from a click, or from the voice alone when noLoadInfo is set.
            if (LoadComicPage(ComicName, ComicPage) != 0) {
                ComicPage -= 1;
                ComicAutoAdvance = 0;
                if (c.loadDone && (forward || c.noLoadInfo))
                    return FlowStep::kFinish;
            }
        } else if (c.loadDone) {
            return FlowStep::kFinish;
        }
    }
    if (escapePressed && c.loadDone)
        return FlowStep::kFinish;
    return FlowStep::kContinue;
}

void FinishLevelLoad()
{
    LoadThreadControlBlock& c = LoadThreadControl;
    MouseX = PointerPosition[0];
    MouseY = PointerPosition[1];
    GuiMouseState.posX = float(PointerPosition[0]);
    GuiMouseState.posY = float(PointerPosition[1]);
    FireKeyBlocked = 1;
    // The load must have signalled its end before the code below reads its results and changes the
    // state shared with it.
    c.loadedEvent.Wait(os::kWaitInfinite, "the level load before the loading screen closes");
    StopMusicAndAmbient();
    ReleaseTexture(c.clickTexture);
    ReleaseTexture(c.clickOverTexture);
    if (HasComic)
        ReleaseTexture(c.comicTexture);
    StopComicVoice();
    c.noLoadInfo = 0;
    c.inLoadFlow = 0;
    c.loadPending = 0;

    if (c.loadFailed) {
        // Mended: a level that failed to load leaves nothing running; the menu comes back.
        LOG_ERROR("Level load failed [%s]: back to the menu", c.levelPath);
        // With the name emptied, asking for the same level again leads to a new load and not to an
        // in-place restore of a level that is not there.
        LevelName[0] = 0;
        SavedGameLoading = 0;
        // SavedGameBodyStep is not reached on this path, so the saved game's file has to be closed
        // here.
        if (c.savedGameFile)
            std::fclose(c.savedGameFile);
        c.savedGameFile = nullptr;
        c.savedGameBodyPending = 0;
        ReturnToMenu();
        return;
    }

    std::snprintf(LevelName, sizeof LevelName, "%s", CurrentLevelName.c_str());
    if (!SavedGameLoading) {
        // The arrival point the exit named comes first; without one the hero arrives at the exit back to the
        // level left (exit targets and level names are compared normalised and relative).
        if (c.loadFlag == 0) {
            PlaceHeroAtArrivalPoint(PreviousLevelName.c_str());
        } else {
            ArrivalCursor = 0;
            TeleportHeroToNextPortal();
        }
        // Used once: a later new game or developer start must not arrive by a stale exit.
        ArrivalPointName[0] = 0;
        PreviousLevelName.clear();
    }
    SavedGameBodyStep();
    SavedGameLoading = 0;
    if (!c.sameLevel) {
        ResumeLevelMusic();
        const double now = double(os::TickMs());
        FrameTiming.lastClockMs = now;
        FrameTiming.lastClockMinutes = now * 0.001 / 60.0;
    }
    // A level chosen on the command line starts at once instead of under the menu.
    if (c.loadFlag == 1 && MenuState != 0) {
        if (CGameMenu* menu = CGameMenu::Get())
            menu->Close(1);
        MenuState = 0;
    }
    LOG_INFO("Level [%s] running", LevelName);
}

// One step of the flow. The scales map the 1024 x 768 layout to the screen. inLoadFlow is set at
// the start of each call and cleared by whichever step ends the flow, so it must not be set again
// after those steps.
void GameFlowFrame()
{
    LoadThreadControlBlock& c = LoadThreadControl;
    const float sx = ScreenWidth / 1024.0f;
    const float sy = ScreenHeight / 768.0f;
    c.inLoadFlow = 1;
    StepCaptionPulse();
    if (!c.loadStarted && !FirstCallSetUp(sx, sy))
        return;
    const FrameInput in = LoadingScreenFrame(sx, sy);
    if (NavigateLoadingScreen(in.click, PointerPosition[0], PointerPosition[1], in.anyKey) == FlowStep::kFinish) {
        FinishLevelLoad();
        return;
    }
    // The pause keeps the loading screen below about 50 frames a second and leaves processor time
    // for the load thread. It also paces StepCaptionPulse, which counts calls and not time.
    os::SleepMs(20);
}
