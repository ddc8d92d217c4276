#include "core/game_main.h"

#include "core/ClipThread.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console.h"
#include "core/console_vars.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "core/game_tick.h"
#include "core/level_flow.h"
#include "core/load_thread.h"
#include "core/profiler.h"
#include "core/render_frames.h"
#include "core/test_driver.h"
#include "devtools/map_build_tool.h"
#include "devtools/tool_modes.h"
#include "effects/console_vars.h"
#include "effects/render_target_textures.h"
#include "gui/SIClasses.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "persons/persons.h"
#include "platform/font/font.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "platform/physics/physics.h"
#include "render/effect_table.h"
#include "render/game_font.h"
#include "render/start_up.h"
#include "render/video.h"
#include "sound/music.h"
#include "weapons/ItemBelt.h"
#include "world/level_map.h"
#include "world/triggers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

int32_t QuitRequested = 0;
uint8_t AppClosing = 0;
uint8_t LoadLevelOption = 0;
std::string StartLevelName;
uint8_t ClipThreadPending = 0;
uint8_t ClipThreadStarted = 0;
uint8_t MultiProcessor = 0;
int32_t LastKeyDown = 0;
int32_t FramesSinceLevelLoad = 0;
uint8_t EscapeDisabled = 0;
float EscapeGraceTime = 0.0f;

namespace {

// Releases a device object through its own pointer type and clears the pointer.
template <typename T> void ReleaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

void RunSingleThreadTick()
{
    RunGameTick();
}

void EscapeInGameMenu()
{
    switch (MenuState) {
    case 0:
        StoreGameClockStamp();
        SetCurrentMusicName("");
        CopyScreenToScrShootSurface();
        StoreSoundStates();
        SetAllSoundsVolume(-10000);
        ApplyMenuSoundsVolume();
        if (CGameMenu* menu = CGameMenu::Get()) {
            menu->InitMainMenu();
            menu->ShowMainMenu();
        }
        MenuState = 1;
        SetCurrentMusicName("music//menu.ogg");
        break;
    case 1: {
        CloseCreditsText();
        SetCurrentMusicName("music//menu.ogg");
        CGameMenu* menu = CGameMenu::Get();
        if (game.m_released == 0 && !IsMainHeroDead() && menu && menu->GameRunning() && menu->CanResume()) {
            StopMusicAndAmbient();
            RestoreGameClockStamp();
            RestoreSoundStates();
            menu->Close(1);
            MenuState = 0;
            FrameTiming.fps = 30.0f;
        }
        break;
    }
    case 2:
    case 3:
    case 4:
        MenuState = 1;
        break;
    case 5:
        LeaveOptionsPages();
        MenuState = 1;
        break;
    case 6:
        CloseCreditsText();
        SetCurrentMusicName("music//menu.ogg");
        MenuState = 1;
        break;
    case 7:
        EndNewGamePage();
        MenuState = 1;
        break;
    default:
        break;
    }
}

// The Esc state machine; returns true when the window procedure answers 0 without default handling.
bool HandleEscape()
{
    if (EscapeDisabled || EscapeGraceTime > 0.0f)
        return false;
    if (LoadThreadControl.loadPending) {
        escapePressed = 1;
        return false;
    }
    if (ClipThreadPending)
        return false;
    if (!ConsoleOpen && TakeSceneEscapeSkip())
        return false;
    if (IsVideoPlaying()) {
        StopVideo();
        return false;
    }
    ClearTextFieldEditing();
    if (DeadScreenMode) {
        DeadScreenMode = 0;
        ReleaseDeadScreenTexture();
    }
    if (CGameMenu* menu = CGameMenu::Get(); menu && menu->IsUp())
        menu->ShowMainMenu();
    if (!MenuEscapeLocked && MenuState <= 7)
        EscapeInGameMenu();
    if (MenuState == 0)
        ReleaseMenuScreenTextures();
    return true;
}

bool HandleKeyDown(int vk)
{
    LastKeyDown = vk;
    switch (vk) {
    case os::kVkReturn:
        if (!ConsoleOpen && SlowMotion)
            SlowMotionMult = 0.0f;
        break;
    case os::kVkAdd:
    case os::kVkSubtract:
        if (SlowMotion) {
            double v = static_cast<double>(SlowMotionMult) + (vk == os::kVkAdd ? 0.01 : -0.01);
            SlowMotionMult = v <= 0.0 ? 0.0f : static_cast<float>(v);
        }
        break;
    case os::kVkUp:
    case os::kVkDown:
        if (ConsoleOpen) {
            ConsoleHistoryIndex += vk == os::kVkUp ? 1 : -1;
            ConsoleRecallHistory();
        }
        break;
    case os::kVkEscape:
        return HandleEscape();
    default:
        break;
    }
    return false;
}

// Characters the menu's text fields and the console accept.
bool AcceptedChar(int c)
{
    // Letters of other alphabets arrive as the Cyrillic letters of code page 1251 (0xC0..0xFF, 0xA8, 0xB8).
    return (c >= 0x20 && c <= 0x39) || (c >= 'A' && c <= 'Z') || (c >= 0x61 && c <= 0x80) || c == 0x0D || c == 0x08
        || c == '_' || (c >= 0xC0 && c <= 0xFF) || c == 0xA8 || c == 0xB8;
}

void HandleLaserEditKey(int c)
{
    float* aim = HeroLaserAimValues();
    if (!LaserEdit || !aim)
        return;
    struct Key {
        int latin;
        int cyrillic; // the letter on the same key of the Russian layout (code page 1251)
        int axis;
        float delta;
    };
    static const Key keys[] = {
        { 'U', 0xC3, 0, 1.0f },
        { 'J', 0xCE, 0, -1.0f },
        { 'I', 0xD8, 1, 1.0f },
        { 'K', 0xCB, 1, -1.0f },
        { 'O', 0xD9, 2, 1.0f },
        { 'L', 0xC4, 2, -1.0f },
    };
    for (const Key& k : keys) {
        const bool latin = c == k.latin || c == k.latin + 32;
        const bool cyrillic = c == k.cyrillic || c == k.cyrillic + 32;
        if (latin || cyrillic)
            aim[k.axis] += k.delta;
    }
}

// Enter runs the console line, which may assign any variable that the game tick reads. With the
// ClipThread in use the line runs only inside a hand-shake with it: a command in flight is waited for,
// its done signal is held while the line runs and given back afterwards for the frame that waits for it.
// Between commands the worker is parked until the main thread kicks it, so the line runs at once.
void ConsoleEnterBesideClipThread()
{
    ClipThreadControlBlock& clip = ClipThreadControl;
    if (!clip.active || !clip.busy) {
        ConsoleKeyInput('\r');
        return;
    }
    const bool held = clip.doneEvent.Wait(os::kWaitInfinite, "ClipThread command before a console line");
    ConsoleKeyInput('\r');
    if (held)
        clip.doneEvent.Set();
}

void HandleChar(int c)
{
    HandleLaserEditKey(c);
    if (!AcceptedChar(c))
        return;
    MenuTextInput(static_cast<char>(c));
    // The focused text edit of the script GUI reads these.
    if (c == 0x08)
        TextInputBackspace();
    else if (c == 0x0D)
        TextInputEnter();
    else
        TextInputTypeChar(c);
    if (ConsoleOpen) {
        if (c == '\r')
            ConsoleEnterBesideClipThread();
        else
            ConsoleKeyInput(static_cast<char>(c));
    }
}

// The game manager's objects are released here, while the device, the sound and the lazily made
// singletons they release into still exist: left to the manager's destructor at process exit, they
// would be released after those statics were destroyed (a double free). Workers finish their job first.
void ReleaseGameBeforeExit()
{
    ClipThreadControlBlock& clip = ClipThreadControl;
    if (clip.busy.load())
        clip.doneEvent.Wait(os::kWaitInfinite, "ClipThread job before the shut-down");
    LoadThreadControlBlock& load = LoadThreadControl;
    if (load.loadPending && load.loadStarted && !load.loadDone)
        load.loadedEvent.Wait(os::kWaitInfinite, "level load before the shut-down");
    if (!game.m_released)
        game.release();
}

} // namespace

void CheckCommandLineParams(const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-loadlevel") {
            LoadLevelOption = 1;
            // A level file after the option stands in for the open-file dialog's choice.
            if (i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0) {
                if (args[i + 1].size() < sizeof LevelFileName)
                    std::snprintf(LevelFileName, sizeof LevelFileName, "%s", args[i + 1].c_str());
                ++i;
            }
        } else if (args[i] == "-buildmap") {
            // The export after the switch stands in for the level build's open-file dialog.
            MapBuildMode = 1;
            // Taken from the folder the program was started in, before the start-up may change it.
            if (i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0)
                MapBuildExport = std::filesystem::absolute(args[++i]).string();
        } else if (args[i] == "-debugmode") {
            // recognised; changes nothing
        }
    }
    ReadToolModeSwitches(args);
    StartLevelName.clear();
    FileSystem* fs = GetFileSystem();
    FsFile* file = fs->Open("startLevel.txt", true);
    if (!file)
        return;
    for (uint32_t i = 0; i < file->size; ++i)
        StartLevelName += static_cast<char>(file->data[i]);
    fs->Close(file);
    // The line end a text editor leaves is not part of the name; a start level that does not exist is
    // no start level.
    while (!StartLevelName.empty()
        && (StartLevelName.back() == '\n' || StartLevelName.back() == '\r' || StartLevelName.back() == ' '))
        StartLevelName.pop_back();
    if (StartLevelName.empty() || !fs->Exists(StartLevelName))
        StartLevelName.clear();
}

void GameIteration()
{
    if (ClipThreadPending && !ClipThreadStarted) {
        ClipThreadStarted = 1;
        ClipThreadPending = 0;
        StartClipThread();
    }
    if (AppClosing)
        return;
    RunTestDriverCommands();
    if (LoadThreadControl.loadPending) {
        GameFlowFrame();
        return;
    }
    const bool noMenuNoVideo = MenuState == 0 && !IsVideoPlaying();
    if (!ClipThreadControl.active && game.m_worldReady && noMenuNoVideo)
        RunSingleThreadTick();
    if (!ClipThreadControl.active || MenuState != 0)
        RunMusicUpdates();
    if (ItemBelt* belt = GetItemBelt()) {
        belt->updateFov();
        belt->updateCloseCombat();
    }
    if (!EscapeDisabled && EscapeGraceTime > 0.0f)
        EscapeGraceTime -= ClipThreadControl.simTime;
    if (GraphicsQuality == 4) {
        DisableSun = 1;
        ShadowsEnabled = 1;
    }
    if (RendererMode)
        RenderFrameDeferred();
    else
        RenderFrameLegacy();
    if (PhysXOption)
        ++FramesSinceLevelLoad;
    if (MenuState == 0 && !IsVideoPlaying()) // the frame may have opened the menu
        UpdateTriggers();
    LastKeyDown = 0;
    profilerManager::instance()->frameReport();
}

int64_t WndProc(const os::WindowMessage& msg)
{
    switch (msg.type) {
    case os::MessageType::Activate:
        AppActive = (msg.wParam == os::kWaActive || msg.wParam == os::kWaClickActive) ? 1 : 0;
        return 0;
    case os::MessageType::SetCursor:
        return 1;
    case os::MessageType::KeyDown:
        if (HandleKeyDown(static_cast<int>(msg.wParam)))
            return 0;
        break;
    case os::MessageType::Char:
        HandleChar(static_cast<int>(msg.wParam));
        break;
    case os::MessageType::Destroy:
        ShutDown();
        return 0;
    default:
        break;
    }
    os::DefaultHandling(msg);
    return 0;
}

void ShutDown()
{
    if (!QuitRequested)
        QuitRequested = 1;
    SaveConfig(1);
    ReleaseGameBeforeExit();
    // The level's maps hold device objects too (buffers, the lights' occlusion queries).
    for (LevelMap& map : LevelMaps)
        ClearMap(&map);
    DestroyFileSystem(); // nothing to do when it was never created
    ReleaseLevelMusic();
    font::RemovePrivateFonts();
    // Release the device and the sound; the fonts, effects and shader tables hold device objects too.
    InvalidateObjects();
    ReleaseRenderTargetTextures();
    ReleaseAllSamples();
    ReleaseDSound();
    DeleteGameFonts();
    ReleaseAllEffects();
    ReleaseShaderTables();
    ReleaseDepthSpritePrograms();
    ReleaseAndClear(QueryBoxIndexBuffer);
    ReleaseAndClear(QueryBoxVertexBuffer);
    ReleaseAndClear(QuadIndexBuffer);
    ReleaseAndClear(DecalQuadIndexBuffer);
    ReleaseAndClear(ScrShootSurface);
    if (D3DDevice)
        D3DDevice->Release();
    D3DDevice = nullptr;
    if (Direct3D)
        Direct3D->Release();
    Direct3D = nullptr;
    ReleaseDirectInput();
    os::PostQuitMessage(0);
}

int RunMessageLoop()
{
    os::WindowMessage msg;
    for (;;) {
        os::PumpMessageBoxes();
        if (os::PeekMessage(msg)) {
            if (msg.type == os::MessageType::Quit)
                return static_cast<int>(msg.wParam);
            WndProc(msg);
            continue;
        }
        if (!AppActive) {
            os::WaitMessage();
            continue;
        }
        GameIteration();
        if (QuitRequested && !AppClosing) {
            ClipThreadControl.active = 0;
            AppClosing = 1;
            os::PostMessage({ os::MessageType::Close, 0, 0 });
        }
    }
}
