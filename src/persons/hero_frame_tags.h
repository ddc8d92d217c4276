// Frame tags of the hero's motion: the step of the hero motion update that decodes the tags of the frames a
// channel just passed and fires what they ask for (reloads, the lamp, shots, grenade throws and strikes),
// with the hero's recoil, aim gauge and growing shot spread. Main thread.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

struct PersonAnimChannel;

struct HeroFrameTagResult {
    uint8_t tag = 0; // what the frame sounds get: the tag left after the step, 0 none
    bool secondMode = false; // the channel plays a secondary-fire clip
};

// For the main hero or the hero's auxiliary person at `index`, after the frame advance of `channel`
// (its lastFrame and frame span this update's frames). Nothing for a bad index.
HeroFrameTagResult RunHeroFrameTags(int index, PersonAnimChannel& channel, int channelNumber);

// Throws the hero's own grenade (kind 4, or kind 5 for the second grenade tool) from the right hand along the
// view, at the speed the held throw has built up; the hand shows empty until the throw clip ends. Returns the
// projectile, -1 when none was made.
int ThrowMainHeroGrenade(int index, bool lowThrow, int32_t toolId, int kind);

// The weapons code that a discharge goes through. The game uses the weapons functions themselves; a test
// may put a recorder in their place.
class DischargeSink {
public:
    virtual ~DischargeSink() = default;
    virtual void ReloadHeroClip(bool secondary);
    virtual int TryHeroReload(bool secondary);
    virtual int StartPersonReload(int person, bool secondary);
    virtual void ResetPersonShotState(int person, bool secondary);
    virtual void ConsumeHeroAmmo(bool secondary);
    virtual int SpawnProjectile(const vector3& origin, const vector3& direction, float speed, float damage, int shooter,
        int kind, int damageType);
    virtual int SpawnBullet(const vector3& origin, const vector3& direction, float speed, float damage, int shooter,
        int32_t toolId, float secondDamage, float impulse, uint8_t drawStreak, float streakWidth, float streakLength,
        uint32_t streakColour);
    virtual void StartMuzzleFlash(int person, bool secondary, int32_t toolId);
    virtual void FireHitScanShot(int person, int32_t toolId, bool secondary);
    virtual void PlayMaterialHitSound(int kind, const vector3& point);
    virtual void DamageMainHero(float amount);
    virtual void DamagePerson(int person, float amount, int32_t toolId);
};
// Null puts the weapons functions back.
void SetDischargeSink(DischargeSink* sink);
