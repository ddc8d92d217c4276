// The requests served at the end of a frame: automatic save, environment cubes, screenshot, cube shot, the game
// menu's save and load, quick save and quick load.
#include "core/frame_requests.h"

#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/console.h"
#include "core/frame_timing.h"
#include "core/game_main.h"
#include "core/saved_games.h"
#include "core/text_tables.h"
#include "effects/frame_effects.h"
#include "menu/dialog_line.h"
#include "menu/frame_layer.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "menu/multiplayer.h"
#include "platform/os/os.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/start_up.h"
#include "render/video.h"
#include "sound/music.h"

namespace {

constexpr int kScreenshotAction = 12;
constexpr int kQuickSaveAction = 24;
constexpr int kQuickLoadAction = 25;
constexpr int kMenuPageNoQuickLoad = 8;

void ShowSystemLine(int line)
{
    char16_t text[1024] = {};
    textFromUniFile("txt/system.txt", line, text);
    ShowLevelHelpText(text);
}

// Saves into CurrentSaveSlot, then puts it back to the work slot.
void SaveBody()
{
    StartupLog("D3DXLoadSurfaceFromSurface ScrShoot Start");
    CopyScreenToScrShootSurface();
    StartupLog("D3DXLoadSurfaceFromSurface ScrShoot ok");
    // SaveGame replaces the slot only once the new save is whole: the old one is not deleted first.
    StartupLog("SaveNewGame Start");
    SaveMusicPosition();
    SaveAmbientPosition();
    SaveGame(CurrentSaveSlot, kWorkSlot);
    StartupLog("SaveNewGame Ok");
    CurrentSaveSlot = kWorkSlot;
    if (CGameMenu* menu = CGameMenu::Get()) {
        StartupLog("CGameMenu::Get()->InitMainMenu Start");
        menu->InitMainMenu();
        StartupLog("CGameMenu::Get()->InitMainMenu ok");
        StartupLog("CGameMenu::Get()->HideAll Start");
        menu->HideAll();
        StartupLog("CGameMenu::Get()->HideAll ok");
    }
    ShowSystemLine(7);
}

} // namespace

void MakeAutoSave()
{
    AutoSaveOnLevelStart = 1;
    AutoSaveDueTime = GameTime;
}

void ServeFrameRequests(bool inGame)
{
    const bool video = IsVideoPlaying();
    // 1. Automatic save.
    bool autoSaved = false;
    if (MultiplayerGameRuns() || MenuState != 0 || HeroHandsBusy) {
        if (AutoSaveDueTime != 0.0f)
            AutoSaveDueTime = GameTime + 2.0f;
        if (inGame)
            UpdateEnvCubeRequests();
    } else if (!video) {
        if (GameTime >= AutoSaveDueTime && AutoSaveDueTime > 0.0f && FramesSinceLevelLoad > 2) {
            AutoSaveDueTime = 0.0f;
            CurrentSaveSlot = kAutoSaveSlot;
            SaveBody();
            autoSaved = true;
        } else {
            UpdateEnvCubeRequests();
        }
    }
    CGameMenu* menu = CGameMenu::Get();
    if (!autoSaved) {
        // 2. Nothing more with the console open or a video playing.
        if (ConsoleOpen || video)
            return;
        if (ActionPressed[kScreenshotAction])
            TakeScreenshot();
        if (CubeShot) {
            CubeShot = 0;
            ConsoleOpen = 0;
            SaveCubeMapShot();
            ConsoleOpen = 1;
        }
        if (menu && menu->m_saveRequested) {
            menu->m_saveRequested = 0;
            const int slot = menu->m_selectedSlot;
            CurrentSaveSlot = slot;
            SaveGame(slot, kWorkSlot);
            CurrentSaveSlot = kWorkSlot;
            StartupLog("CGameMenu::Get()->InitMainMenu Start");
            menu->InitMainMenu();
            StartupLog("CGameMenu::Get()->InitMainMenu ok");
            StartupLog("CGameMenu::Get()->InitSaveLoadScreen Start");
            menu->InitSaveLoadScreen(slot);
            StartupLog("CGameMenu::Get()->InitSaveLoadScreen ok");
            StartupLog("CGameMenu::Get()->ShowSaveMenu Start");
            menu->ShowSaveMenu();
            StartupLog("CGameMenu::Get()->ShowSaveMenu ok");
        }
        if (menu && menu->m_loadRequested) {
            menu->m_loadRequested = 0;
            RestoreSaveSlot(menu->m_selectedSlot);
        }
        // 3. and 4.
        if (video || MultiplayerGameRuns())
            return;
        if (MenuState == 0 && IsActionDown(kQuickSaveAction)) {
            CurrentSaveSlot = kQuickSaveSlot;
            SaveBody();
        }
    }
    // 6. Quick load.
    if (video || MultiplayerGameRuns() || (menu && menu->m_page == kMenuPageNoQuickLoad))
        return;
    if (!IsActionDown(kQuickLoadAction))
        return;
    const std::string folder = SlotFolder(kQuickSaveSlot);
    if (folder.empty() || !os::FileExists(folder + "last.sav"))
        return;
    CurrentSaveSlot = kWorkSlot;
    if (!RestoreSaveSlot(kQuickSaveSlot))
        return;
    MenuState = 0;
    AutoSaveDueTime = 0.0f;
    ShowSystemLine(13);
}
