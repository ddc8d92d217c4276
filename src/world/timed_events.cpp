#include "world/timed_events.h"

#include "core/frame_timing.h"
#include "platform/os/os.h"
#include "world/game_flags.h"
#include "world/trigger_table.h"

#include <cstring>

TimedTriggerEvent TimedTriggerEvents[kTimedTriggerEventCount];
GameClockState GameClock;

namespace {
float ClockLastGameTime = 0.0f;
double TriggerClockOffset = 0.0;

// What the in-game menu put aside when it opened.
struct MenuClockStamp {
    bool kept = false;
    float gameTime = 0.0f;
    float clockLastGameTime = 0.0f;
    GameClockState clock;
};
MenuClockStamp MenuStamp;
} // namespace

void AddTimedTriggerEvent(int32_t target, int32_t value, uint32_t delaySeconds, uint8_t isTrigger)
{
    for (TimedTriggerEvent& e : TimedTriggerEvents) {
        if (e.inUse != 0)
            continue;
        e.inUse = 1;
        e.kind = isTrigger != 0 ? 2 : 0;
        e.target = target;
        e.value = value;
        e.stamp = GameTime;
        e.remaining = float(delaySeconds);
        return;
    }
}

void UpdateTimedTriggerEvents()
{
    for (TimedTriggerEvent& e : TimedTriggerEvents) {
        if (e.inUse == 0)
            continue;
        e.remaining -= GameTime - e.stamp;
        e.stamp = GameTime;
        if (e.remaining > 0.0f)
            continue;
        e.inUse = 0;
        if (e.kind == 2) {
            if (e.target < 0 || size_t(e.target) >= Triggers.size())
                continue;
            uint8_t* r = Triggers[size_t(e.target)].record;
            if (r[2] != 0) {
                r[2] = 0;
                continue;
            }
            int32_t count;
            std::memcpy(&count, r + 440, 4);
            if (!CheckTriggerConditions(uint32_t(e.target), nullptr) || count == 0)
                continue;
            if (count > 0) {
                --count;
                std::memcpy(r + 440, &count, 4);
            }
            std::memset(r + 52, 0, 4);
            r[2] = 1;
        } else if (e.target >= 0 && e.target < kGameFlagCount) {
            LevelCounters[e.target] = e.value;
        }
    }
}

void UpdateGameClock()
{
    GameClockState& c = GameClock;
    // Months alternate by parity (even months have 31 days), judged on the month at entry.
    const float monthDays = (c.month == 2.0f * float(int(c.month / 2.0f))) ? 31.0f : 30.0f;
    c.seconds += GameTime - ClockLastGameTime;
    ClockLastGameTime = GameTime;
    while (c.seconds >= 60.0f) {
        c.seconds -= 60.0f;
        c.minute += 1.0f;
        if (c.minute >= 60.0f) {
            c.minute = 0.0f;
            c.hour += 1.0f;
            if (c.hour >= 24.0f) {
                c.hour = 0.0f;
                c.day += 1.0f;
                if (c.day > monthDays) {
                    c.day = 1.0f;
                    c.month += 1.0f;
                    if (c.month > 12.0f) {
                        c.month = 1.0f;
                        c.year += 1.0f;
                    }
                }
            }
        }
    }
}

void ClearTimedTriggerEvents()
{
    for (TimedTriggerEvent& e : TimedTriggerEvents)
        e.inUse = 0;
}

void StoreGameClockStamp()
{
    MenuStamp.kept = true;
    MenuStamp.gameTime = GameTime;
    MenuStamp.clockLastGameTime = ClockLastGameTime;
    MenuStamp.clock = GameClock;
}

// The frames keep measuring time while the menu is up; putting the game time back when the game resumes makes
// the menu's time count for nothing (the timed events and waits keyed to the game time tick by the difference,
// so they lose the menu's time as well), instead of counting it once more on the first frame after the menu.
void RestoreGameClockStamp()
{
    if (!MenuStamp.kept)
        return;
    MenuStamp.kept = false;
    GameTime = MenuStamp.gameTime;
    ClockLastGameTime = MenuStamp.clockLastGameTime;
    GameClock = MenuStamp.clock;
}

void ResetGameClockForNewGame()
{
    GameClock.year = 2002.0f;
    GameClock.month = 9.0f;
    GameClock.day = 29.0f;
    GameClock.hour = 10.0f;
    GameClock.minute = 0.0f;
}

// Waits run on our own clock, which a restored game rebases to its saved value (on the system's uptime, a game
// restored on a machine with less uptime would leave every wait stalled).
float TriggerWaitClock()
{
    return float(double(os::TickMs()) * 0.001 + TriggerClockOffset);
}

void RebaseTriggerWaitClock(float savedNow)
{
    TriggerClockOffset = double(savedNow) - double(os::TickMs()) * 0.001;
}
