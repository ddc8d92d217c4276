// Delayed trigger jobs keyed to the game time, the in-game calendar, and the clock trigger waits run on.
#pragma once

#include <cstdint>

struct TimedTriggerEvent {
    int32_t inUse = 0;
    int32_t kind = 0; // 2 toggles a trigger; otherwise sets a global counter
    int32_t target = 0;
    int32_t value = 0;
    float stamp = 0.0f; // GameTime at creation and at each tick
    float remaining = 0.0f;
};
constexpr int kTimedTriggerEventCount = 256;
constexpr int kTimedTriggerEventRecordSize = 24;
extern TimedTriggerEvent TimedTriggerEvents[kTimedTriggerEventCount];

struct GameClockState {
    float year = 0.0f, month = 0.0f, day = 0.0f, hour = 0.0f, minute = 0.0f;
    float seconds = 0.0f;
};
extern GameClockState GameClock;

// Takes the first free record; a full table drops the event.
void AddTimedTriggerEvent(int32_t target, int32_t value, uint32_t delaySeconds, uint8_t isTrigger);
// Ticks every event by the game time since its stamp and runs those that ran out, in index order.
void UpdateTimedTriggerEvents();
// Advances the calendar by the game time that passed since its last call.
void UpdateGameClock();
// Frees every record (start-up).
void ClearTimedTriggerEvents();
// The in-game menu puts the game time and the calendar aside when it opens and puts them back when the game
// resumes, so that the time spent in the menu does not pass in the game. A restore without a stored stamp
// changes nothing.
void StoreGameClockStamp();
void RestoreGameClockStamp();
// The calendar of a new game: 2002-09-29 10:00 (the seconds accumulator is kept).
void ResetGameClockForNewGame();

// Seconds on the clock trigger waits are measured on: monotonic, process-relative, and carried by saved games.
[[nodiscard]] float TriggerWaitClock();
// After a saved game is loaded: the clock continues from the value it had when the game was saved.
void RebaseTriggerWaitClock(float savedNow);
