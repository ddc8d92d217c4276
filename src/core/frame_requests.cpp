// The requests served at the end of a frame: automatic save, environment cubes, screenshot, cube shot, the game
// menu's save and load, quick save and quick load.
#include "core/frame_requests.h"

#include "core/GameMgr.h"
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
#include "persons/console_vars.h"
#include "platform/os/os.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/start_up.h"
#include "render/video.h"
#include "sound/music.h"
#include "weapons/ItemBelt.h"

namespace {

constexpr int kScreenshotAction = 12;
constexpr int kQuickSaveAction = 24;
constexpr int kQuickLoadAction = 25;
constexpr int kMenuPageNoQuickLoad = 8;
constexpr int kMenuStateOptions = 5;
// Lines of txt/system.txt.
constexpr int kLineSaved = 7, kLineSaveFailed = 8, kLineLoadFailed = 9, kLineLoaded = 13;
constexpr int kLineLegacyQuickSaved = 14, kLineLegacyAutoSaved = 15;

// The quick keys' state in the previous frame: a held key acts once, in the frame it went down.
bool g_quickSaveDown = false;
bool g_quickLoadDown = false;

bool WentDown(bool down, bool& wasDown)
{
    const bool edge = down && !wasDown;
    wasDown = down;
    return edge;
}

void ShowSystemLine(int line)
{
    char16_t text[1024] = {};
    textFromUniFile("txt/system.txt", line, text);
    ShowLevelHelpText(text);
}

// Saves into CurrentSaveSlot, then puts it back to the work slot, and says on screen how it went. The legacy
// frame's body logs nothing about the picture, leaves the menu as it is and has its own messages.
void SaveBody(bool legacy, bool autoSave)
{
    if (!legacy)
        StartupLog("D3DXLoadSurfaceFromSurface ScrShoot Start");
    CopyScreenToScrShootSurface();
    if (!legacy)
        StartupLog("D3DXLoadSurfaceFromSurface ScrShoot ok");
    // SaveGame replaces the slot only once the new save is whole: the old one is not deleted first.
    StartupLog("SaveNewGame Start");
    SaveMusicPosition();
    SaveAmbientPosition();
    const bool saved = SaveGame(CurrentSaveSlot, kWorkSlot);
    if (saved)
        StartupLog("SaveNewGame Ok");
    CurrentSaveSlot = kWorkSlot;
    if (!legacy) {
        if (CGameMenu* menu = CGameMenu::Get()) {
            StartupLog("CGameMenu::Get()->InitMainMenu Start");
            menu->InitMainMenu();
            StartupLog("CGameMenu::Get()->InitMainMenu ok");
            StartupLog("CGameMenu::Get()->HideAll Start");
            menu->HideAll();
            StartupLog("CGameMenu::Get()->HideAll ok");
        }
    }
    if (!saved)
        ShowSystemLine(kLineSaveFailed);
    else if (legacy)
        ShowSystemLine(autoSave ? kLineLegacyAutoSaved : kLineLegacyQuickSaved);
    else
        ShowSystemLine(kLineSaved);
}

// The menu's load: the chosen slot becomes the running game's slot and its level loads. A slot that cannot be
// taken leaves the running game as it is and says so.
void ServeMenuLoad(CGameMenu& menu, bool legacy)
{
    menu.m_loadRequested = 0;
    if (!RestoreSaveSlot(menu.m_selectedSlot)) {
        ShowSystemLine(kLineLoadFailed);
        return;
    }
    if (legacy) {
        menu.InitMainMenu();
        menu.Close(0);
    }
}

} // namespace

void MakeAutoSave()
{
    AutoSaveOnLevelStart = 1;
    AutoSaveDueTime = GameTime;
}

void ServeFrameRequests(bool inGame, bool legacy)
{
    const bool video = IsVideoPlaying();
    const bool quickSave = WentDown(IsActionDown(kQuickSaveAction), g_quickSaveDown);
    const bool quickLoad = WentDown(IsActionDown(kQuickLoadAction), g_quickLoadDown);
    const bool heroDead = PlayerHeroIsDead();
    // 1. Automatic save. No save is ever made of a dead hero: a due one waits for the next level or loaded game.
    bool autoSaved = false;
    const bool heroBusy = legacy ? MainHeroControlDisabled != 0 : HeroHandsBusy != 0;
    if (MultiplayerGameRuns() || MenuState != 0 || heroBusy || heroDead) {
        if (AutoSaveDueTime != 0.0f)
            AutoSaveDueTime = GameTime + 2.0f;
        if (inGame && !legacy)
            UpdateEnvCubeRequests();
    } else if (!video) {
        if (GameTime >= AutoSaveDueTime && AutoSaveDueTime > 0.0f && FramesSinceLevelLoad > 2) {
            AutoSaveDueTime = 0.0f;
            CurrentSaveSlot = kAutoSaveSlot;
            SaveBody(legacy, true);
            autoSaved = true;
        } else if (!legacy) {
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
        if (menu && menu->m_saveRequested && heroDead) {
            menu->m_saveRequested = 0;
            LOG_ERROR("The hero is dead: no saved game is made");
        }
        if (menu && menu->m_saveRequested) {
            menu->m_saveRequested = 0;
            const int slot = menu->m_selectedSlot;
            CurrentSaveSlot = slot;
            const bool saved = SaveGame(slot, kWorkSlot);
            CurrentSaveSlot = kWorkSlot;
            if (!legacy)
                StartupLog("CGameMenu::Get()->InitMainMenu Start");
            menu->InitMainMenu();
            if (!legacy) {
                StartupLog("CGameMenu::Get()->InitMainMenu ok");
                StartupLog("CGameMenu::Get()->InitSaveLoadScreen Start");
            }
            menu->InitSaveLoadScreen(slot);
            if (!legacy) {
                StartupLog("CGameMenu::Get()->InitSaveLoadScreen ok");
                StartupLog("CGameMenu::Get()->ShowSaveMenu Start");
            }
            menu->ShowSaveMenu();
            if (!legacy)
                StartupLog("CGameMenu::Get()->ShowSaveMenu ok");
            if (!saved)
                ShowSystemLine(kLineSaveFailed);
        }
        if (menu && menu->m_loadRequested)
            ServeMenuLoad(*menu, legacy);
        // 3. and 4.
        if (video || MultiplayerGameRuns())
            return;
        if (MenuState == 0 && !heroDead && quickSave) {
            CurrentSaveSlot = kQuickSaveSlot;
            SaveBody(legacy, false);
        }
    }
    // 6. Quick load; the legacy frame refuses it on the options pages, the other frame on the menu's page 8.
    if (video || MultiplayerGameRuns())
        return;
    if (legacy ? MenuState == kMenuStateOptions : (menu && menu->m_page == kMenuPageNoQuickLoad))
        return;
    if (!quickLoad)
        return;
    // A save cut short between its two renames is put back first, so that the slot is found.
    RecoverSaveSlot(kQuickSaveSlot);
    const std::string folder = SlotFolder(kQuickSaveSlot);
    if (folder.empty() || !os::FileExists(folder + "last.sav"))
        return;
    CurrentSaveSlot = kWorkSlot;
    if (legacy) {
        // What the running level carried over for the next one does not reach the loaded game.
        DeletePdaTemp();
        DeleteItemBeltTemp();
    }
    if (!RestoreSaveSlot(kQuickSaveSlot)) {
        ShowSystemLine(kLineLoadFailed);
        return;
    }
    MenuState = 0;
    AutoSaveDueTime = 0.0f;
    ShowSystemLine(kLineLoaded);
}
