// The hero's timed item effects (night vision, regeneration, a larger box, speed) and the stamina that
// regenerates each frame. Main thread, inside the frame.
#pragma once

#include <cstddef>
#include <cstdint>

// One timed effect; 40 bytes, written to and read from saved games as they are.
struct TimedEffectSlot {
    uint8_t used = 0;
    uint8_t reserved1[3] = {};
    int32_t toolId = 0;
    float startTime = 0.0f; // GameTime
    float duration = 0.0f; // seconds
    int32_t value16 = 0;
    int32_t zero20 = 0;
    float charge = 0.0f; // 100 at the start
    float value28 = 0.0f;
    float rate = 0.0f; // charge used per tenth of a frame unit
    uint8_t flag36 = 0;
    uint8_t endsAfterDuration = 0;
    uint8_t endsWhenUsedUp = 0;
    uint8_t flag39 = 0;
};
static_assert(sizeof(TimedEffectSlot) == 40);
static_assert(offsetof(TimedEffectSlot, startTime) == 8 && offsetof(TimedEffectSlot, charge) == 24);
static_assert(offsetof(TimedEffectSlot, rate) == 32 && offsetof(TimedEffectSlot, endsAfterDuration) == 37);

constexpr int kTimedEffectSlots = 100;
extern TimedEffectSlot TimedEffectSlots[kTimedEffectSlots];
extern uint8_t TimedEffectActive; // an effect runs (set by a saved game's restore)
extern int32_t TimedEffectIndex; // its slot
// The tool id of the running effect (TimedEffectTool), 0 for none: HeroTimedEffect of persons/hero_frame.h.
extern float LastRegenTime; // GameTime of the last whole-second tick

// Once per frame: stamina, then the running effect's end, its loop voice and its per-second work.
void UpdateHeroTimedEffects();
// Ends the running effect at once (a level trigger command).
void ResetHeroTimedEffect();
