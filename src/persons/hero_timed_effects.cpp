/*
 * Refills the hero's stamina and runs down the one timed effect selected by TimedEffectIndex while
 * TimedEffectActive is set. The per-frame update goes through stamina, the slot's end conditions,
 * the loop voice, and then either the once-a-second gain or the clean-up. HeroTimedEffect, the
 * running tool's id, decides which gain applies and what is undone at the end. StartTimedEffect
 * fills the slots of the table that the update reads.
 */
#include "persons/hero_timed_effects.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/SimClock.h"
#include "core/GameMgr.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "persons/console_vars.h"
#include "persons/hero_frame.h"
#include "persons/hero_state.h"
#include "render/console_vars.h"
#include "sound/sound.h"
#include "weapons/tool_loading.h"

#include <algorithm>
#include <cstring>

TimedEffectSlot TimedEffectSlots[kTimedEffectSlots];
uint8_t TimedEffectActive = 0;
int32_t TimedEffectIndex = 0;
int32_t HeroTimedEffect = 0;
float LastRegenTime = 0.0f;
// The screen offsets of the heat-vision picture (effect 800); nothing moves it, it stays where it is drawn.
float HeroTimedEffectOffset[2] = {};

namespace {

constexpr float kDefaultFieldOfView = 70.0f;
constexpr float kMostRegenerated = 200.0f;

enum : int32_t { kHealthTool = 801, kLargeBoxTool = 806, kSpeedTool = 809, kArmourTool = 814 };

void RestoreHeroBoxes()
{
    const float stand[6] = { -30.0f, 0.0f, -30.0f, 30.0f, 180.0f, 30.0f };
    const float crouch[3] = { 30.0f, 100.0f, 30.0f };
    std::memcpy(StandBox, stand, sizeof stand);
    std::memcpy(CrouchTop, crouch, sizeof crouch);
}

// The common end: the tool's loop voice stops and no tool runs.
void EndTool()
{
    // The voice is looked up through HeroTimedEffect, so it must be stopped before the id is
    // cleared.
    StopSample(GetToolLoopVoice(HeroTimedEffect)); // clears the voice's playing byte too
    HeroTimedEffect = 0;
}

void StopRunning()
{
    TimedEffectActive = 0;
    SetHeroWeaponOverlayMode(0);
    Fov = kDefaultFieldOfView;
}

float StaminaRegeneration()
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    const CRpgAb* rpg = player ? player->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    // The parameter is looked up once, on the first call, and the result is kept.
    static const int param = FindRpgParam("PL_StaminaIncSpeed");
    return rpg ? rpg->GetParamFloat(param) : 0.0f;
}

} // namespace

void UpdateHeroTimedEffects()
{
    if (LastRegenTime > GameTime)
        LastRegenTime = GameTime; // a new game
    // At most one tick comes per frame and the surplus is dropped: after a gap of 2.5 seconds the
    // hero still gains one point.
    const bool tick = GameTime - LastRegenTime >= 1.0f;
    if (tick)
        LastRegenTime = GameTime;

    HeroStamina = std::min(100.0f, HeroStamina + StaminaRegeneration() * GetSimClock().frameStep);

    if (!TimedEffectActive)
        return;
    bool ended = false;
    // Mended: the slot index comes from a saved game; one outside the table ends the effect instead of
    // reading past it.
    if (TimedEffectIndex < 0 || TimedEffectIndex >= kTimedEffectSlots) {
        ended = true;
    } else {
        TimedEffectSlot& s = TimedEffectSlots[TimedEffectIndex];
        // The comparison is strict: with start 100 and duration 30 the effect still runs at 130
        // and ends in the first frame past it.
        if (s.endsAfterDuration && GameTime - s.startTime > s.duration)
            ended = true;
        if (s.endsWhenUsedUp) {
            // With rate 2 and FrameUnits 1 a frame uses 0.2, so a full charge of 100 lasts about
            // 500 frames.
            s.charge -= s.rate * FrameUnits * 0.1f;
            if (s.charge <= 0.0f) {
                s.charge = 0.0f;
                ended = true;
            }
        }
    }
    if (ended)
        StopRunning();

    const int voice = GetToolLoopVoice(HeroTimedEffect);
    if (GetSoundSample(voice))
        SetSamplePosition(voice, CameraPosition);

    if (!ended) {
        // The limit is tested before the point is added, so 199.5 still rises to 200.5.
        if (tick && HeroTimedEffect == kHealthTool && HeroHealth < kMostRegenerated)
            HeroHealth += 1.0f;
        if (tick && HeroTimedEffect == kArmourTool && HeroArmor < kMostRegenerated)
            HeroArmor += 1.0f;
        return;
    }
    // These tests need the tool id, so they come before EndTool clears it.
    if (HeroTimedEffect == kLargeBoxTool)
        RestoreHeroBoxes();
    if (HeroTimedEffect == kSpeedTool)
        HeroSpeedFactor = 1.2f;
    EndTool();
}

void ResetHeroTimedEffect()
{
    if (!TimedEffectActive)
        return;
    Fov = kDefaultFieldOfView;
    RestoreHeroBoxes();
    HeroSpeedFactor = 1.2f;
    EndTool();
    TimedEffectActive = 0;
    SetHeroWeaponOverlayMode(0);
}

bool StartTimedEffect(int toolId)
{
    ToolTimedEffect values;
    if (!GetToolTimedEffect(toolId, &values))
        return false;
    // The whole table is searched for the tool first; otherwise a free slot ahead of its entry
    // would take a duplicate.
    for (const TimedEffectSlot& s : TimedEffectSlots)
        if (s.used && s.toolId == toolId)
            return false;
    for (TimedEffectSlot& s : TimedEffectSlots) {
        if (s.used)
            continue;
        // Resetting the whole slot also zeroes the reserved bytes, which go into saved games with
        // the rest.
        s = TimedEffectSlot();
        s.used = 1;
        s.toolId = toolId;
        s.startTime = GameTime;
        s.duration = values.duration;
        s.value16 = values.value16;
        s.charge = 100.0f;
        s.value28 = values.value28;
        s.rate = values.rate;
        s.flag36 = values.flag36;
        s.endsAfterDuration = values.endsAfterDuration;
        s.endsWhenUsedUp = values.endsWhenUsedUp;
        s.flag39 = values.flag39;
        return true;
    }
    return false;
}
