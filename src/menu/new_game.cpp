// A new game: the state a previous game leaves behind is reset and the first level is requested.
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/game_main.h"
#include "core/load_thread.h"
#include "core/save_slots.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "sound/music.h"
#include "world/game_flags.h"
#include "world/level_portals.h"
#include "world/scene_tables.h"

#include <algorithm>

void StartNewGame()
{
    StopMusic();
    StopAmbient();
    HeroDead = 0;
    std::fill(std::begin(LocalFlags), std::end(LocalFlags), 0);
    std::fill(std::begin(LevelCounters), std::end(LevelCounters), 0);
    CurrentSaveSlot = 999;
    DeleteSaveSlot(999);
    MenuState = 0;
    StartMusicFade(1, 0.1f);
    if (!StartLevelName.empty()) {
        LOG_INFO("new game: first level [%s]", StartLevelName.c_str());
        StartLevelLoad(StartLevelName.c_str(), 0);
    }
    TeleportHeroToNextPortal();
    GameTime = 0;
}
