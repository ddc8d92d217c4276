// A new game: the state a previous game leaves behind is reset and the first level is requested.
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/game_main.h"
#include "core/level_flow.h"
#include "core/load_thread.h"
#include "core/save_slots.h"
#include "core/saved_games.h"
#include "menu/dialog_line.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_timed_effects.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/os/os.h"
#include "sound/music.h"
#include "weapons/hero_weapons.h"
#include "world/game_flags.h"
#include "world/level_portals.h"
#include "world/scene_tables.h"
#include "world/timed_events.h"

#include <algorithm>
#include <cstring>

namespace {
// Every slot loses its weapon and ammunition; the slots that carry a hero model of the level are the existing
// ones: each holds its weapon again, with a primary reserve of 200 and empty clips, and its model is put back
// (hidden, whole, alive). The weapon in hand is group 0, slot 1.
void ResetHeroWeapons()
{
    for (auto& group : HeroWeaponSlots.slots)
        for (HeroWeaponSlot& slot : group) {
            slot.owned = 0;
            slot.clip[0] = slot.clip[1] = 0;
            slot.reserve[0] = slot.reserve[1] = 0;
            if (slot.person < 0 || slot.person >= kMaxPersons)
                continue;
            slot.owned = 1;
            slot.reserve[0] = 200;
            if (Person* p = Models[slot.person]) {
                p->enabled = 0;
                p->health = 100.0f;
                p->isDead = 0;
            }
        }
    // Both stored weapon sets lose their weapons and ammunition too; set 0 is asked for.
    for (auto& set : HeroWeaponSetStore)
        for (auto& group : set)
            for (HeroWeaponSlot& slot : group) {
                slot.owned = 0;
                slot.clip[0] = slot.clip[1] = 0;
                slot.reserve[0] = slot.reserve[1] = 0;
            }
    HeroWeaponSet = 0;
    HeroWeaponSlots.group = 0;
    HeroWeaponSlots.slot = 1;
    HeroSwitchGroup = HeroSwitchSlot = -1;
    HeroSwitchPending = 0;
}
} // namespace

void StartNewGame()
{
    StopMusic();
    StopAmbient();
    ScriptCameraActive = 0;
    MainHeroControlDisabled = 0;
    HeroDead = 0;
    ResetHeroWeapons();
    std::fill(std::begin(LocalFlags), std::end(LocalFlags), 0);
    std::fill(std::begin(LevelCounters), std::end(LevelCounters), 0);
    ResetHeroTimedEffect();
    std::fill(std::begin(TimedEffectSlots), std::end(TimedEffectSlots), TimedEffectSlot());
    CurrentSaveSlot = 999;
    DeleteSaveSlot(999);
    // The calendar's first morning: the first level loads by day, and the first save's date is that day.
    ResetGameClockForNewGame();
    MenuState = 0;
    StartMusicFade(1, 0.1f);
    HelpLine.shown = 0;
    DialogLine.shown = 0;
    // A new game saves itself shortly after each level start.
    AutoSaveOnLevelStart = 1;
    // No level runs until the first one has loaded (a new game over a running level loads it anew, not in place).
    std::memset(LevelName, 0, sizeof LevelName);
    if (!StartLevelName.empty()) {
        LOG_INFO("new game: first level [%s]", StartLevelName.c_str());
        StartLevelLoad(StartLevelName.c_str(), 0);
    }
    ArrivalCursor = 0;
    TeleportHeroToNextPortal();
    // The clock starts again: the time spent in the menu is no game time.
    const double now = double(os::TickMs());
    FrameTiming.lastClockMs = now;
    FrameTiming.lastClockMinutes = now * 0.001 / 60.0;
    GameTime = 0;
}
