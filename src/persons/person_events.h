// What the channel advance hands on: frame sounds, weapon actions and the tools' models.
#pragma once

#include "sound/anim_frame_sounds.h"
#include "weapons/person_weapon_events.h"

#include <cstdint>

struct AnimationSet;
struct PersonAnimChannel;

// Weapon actions of the frame events of channel A: the hero's and other persons'. heldTool is the tool
// the person held when the advance began.
void FireHeroWeaponEvent(int person, PersonAnimChannel& channel, const AnimationSet* set, int32_t heldTool);
void FirePersonWeaponEvent(int person, PersonAnimChannel& channel, const AnimationSet* set, int32_t heldTool);

// The person every strike last aimed at (the scene render sets it too); -1 none.
extern int32_t CurrentTargetPerson;

// Which of the hero's weapon actions a clip of the hero's channel A plays (the controller's action table).
enum HeroWeaponClip : int {
    kHeroClipOther = 0,
    kHeroClipSecondaryFire = 1,
    kHeroClipSecondaryStrike = 2, // either of the two secondary strikes
};
[[nodiscard]] HeroWeaponClip ClassifyHeroWeaponClip(int32_t clip);
