// The level wind: its random walk of direction and strength, its set-up at level load and its frame step.

#include "effects/level_wind.h"

#include "core/config.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "effects/frame_effects.h"
#include "effects/level_start.h"
#include "world/level_description.h"

#include <algorithm>
#include <cmath>

// Keeps one global wind that wanders in direction and strength. Each blends linearly from a start
// value to a random target, and a new target begins from the value reached so far, so the wind
// turns and swells without jumps. InitLevelWind takes the on/off setting at level load,
// UpdateLevelWind advances the blends each frame, and LevelWindDrift hands out the scaled result.
WindEffect LevelWind;

namespace {
// Uniform in [0, 1].
float WindUnitRandom()
{
    return float(GameRand()) / 32767.0f;
}
// Uniform in [-0.5, 0.5].
float WindSymmetricRandom()
{
    const int a = GameRand();
    const int b = GameRand();
    return float(a - b) / 65534.0f;
}
} // namespace

// The start value must be moved to the current strength before the blend is zeroed, or the
// strength would jump back.
void WindEffect::NewStrengthTarget()
{
    strengthFrom = strengthFrom + (strengthTo - strengthFrom) * strengthBlend;
    strengthBlend = 0.0f;
    strengthTo = WindUnitRandom() * strengthMax;
}

// With angleRange at 1 the turn is at most half a radian either way; as a difference of two draws,
// small turns come up more often than large ones.
void WindEffect::NewAngleTarget()
{
    angle = angleFrom + (angleTo - angleFrom) * angleBlend;
    angleFrom = angle;
    angleBlend = 0.0f;
    angleTo = angle + WindSymmetricRandom() * angleRange;
}

void WindEffect::Init()
{
    wind = gfx::Vector3();
    direction = gfx::Vector3(-1.0f, 0.0f, 0.0f);
    strengthFrom = 0.0f;
    strengthTo = 0.0f;
    strengthBlend = 0.0f;
    strengthBlendSpeed = 0.05f;
    strengthMax = 2.0f;
    angleRange = 1.0f;
    angle = 0.0f;
    angleBlend = 0.0f;
    angleBlendSpeed = 0.2f;
    NewStrengthTarget();
    NewAngleTarget();
}

void WindEffect::Update(float frameUnits)
{
    if (enabled == 0) {
        wind = gfx::Vector3();
        windDrift = gfx::Vector3();
        return;
    }
    // At a speed of 0.2 a turn completes after 5 frame units, then holds until a new target is
    // drawn.
    angleBlend = std::min(1.0f, angleBlend + angleBlendSpeed * frameUnits);
    angle = angleFrom + (angleTo - angleFrom) * angleBlend;
    direction = gfx::Vector3(std::sin(angle), 0.0f, std::cos(angle));
    if (WindUnitRandom() < 0.01f)
        NewAngleTarget();
    strengthBlend = std::min(1.0f, strengthBlend + strengthBlendSpeed * frameUnits);
    const float strength = strengthFrom + (strengthTo - strengthFrom) * strengthBlend;
    wind = direction * strength;
    windDrift = wind * 0.001f;
    if (WindUnitRandom() < 0.25f) {
        strengthFrom = strength;
        strengthBlend = 0.0f;
        strengthTo = WindUnitRandom() * 10.0f;
    }
}

void InitLevelWind()
{
    LevelWind.enabled = LevelLoader.wind;
    if (RendererMode != 0)
        LevelWind.Init();
}

void UpdateLevelWind()
{
    LevelWind.Update(FrameUnits);
}

gfx::Vector3 LevelWindDrift()
{
    return LevelWind.windDrift;
}
