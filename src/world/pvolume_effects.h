// What the PVolumes do, by type: gravity pushes, ladders, water with breath and drowning, damage, the no-sun
// zone, the one-shot knock and explosion volumes, the rain shelter and the use volumes the hero aims at.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

// The volume types that act.
enum PVolumeType : int32_t {
    kGravityVolume = 0,
    kKnockVolume = 1,
    kDirectionalKnockVolume = 2,
    kLadderVolume = 3,
    kWaterVolume = 5,
    kToolUseVolume = 7,
    kDamageZoneVolume = 9,
    kExplosionVolume = 11,
    kHeroUseVolume = 13,
    kToolUseVolume2 = 14,
    kSlowingDamageVolume = 15,
    kSolidDamageVolume = 16,
    kNoSunVolume = 20,
    kRainShelterVolume = 22,
};

// Byte offsets of the per-type fields in the volume record.
namespace pvoff {
constexpr size_t kPushVelocity = 44, kKnockPower = 84, kKnockDirection = 88, kUseTriggers = 144, kUseTools = 156;
constexpr size_t kDamage = 220, kHeroTestExcluded = 416, kFogOn = 496, kFogColour = 500, kFogStart = 504;
constexpr size_t kFogEnd = 508;
} // namespace pvoff

// The hero's breath: 100 out of the water, 10 less each second the head is under water.
extern float HeroBreath;

// True while person n is inside a water volume. While the camera eye is inside that volume too, the underwater
// flag is set, the volume's fog and the motion blur replace the level's (restored on the next call), and the
// hero's breath runs out, then he takes 10 damage every 2 seconds.
bool UpdateUnderwater(int n);
// The person whose box the segment a..b meets (the last in index order), -1 when none; `excluded` is skipped.
int FindPersonOnSegment(const gfx::Vector3& a, const gfx::Vector3& b, int excluded);
// The Nak model a bullet traced from a to b hits first, -1 when none.
int FindNakModelOnSegment(const gfx::Vector3& a, const gfx::Vector3& b);
