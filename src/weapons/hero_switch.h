// The hero's weapon selection and change, and the muzzle-flash bookkeeping of a shot.
#pragma once

#include <cstdint>

struct FireModeDesc;
struct Person;

// Moves HeroSelectedGroup/Slot to the next weapon the hero can take and fire (groups 0..6, 0..2 in weapon set
// 1). False, with the selection unchanged, while a change is under way or when no other weapon qualifies.
bool SelectNextHeroWeapon();
// Selects the next weapon and starts the change to its hero person; nothing when no new weapon was found.
void CycleHeroWeapon();
// Starts making the person the main hero: the switch-out clip plays on the current hero and the frame code
// completes the change when it ends. Blocks the fire key until it is released.
void BeginHeroWeaponSwitch(int person);
// The frame's clock in milliseconds (shot times are taken from it).
[[nodiscard]] float FrameClockMs();
// The effects of a person's fire mode (0 primary, 1 secondary): the tool's, or at a mounted weapon the
// person's own attachment record, copied into mountedCopy. Null for an unknown tool.
const FireModeDesc* PersonFireMode(const Person& p, int mode, int32_t toolId, FireModeDesc* mountedCopy);
// The flash roll in radians from the draws a and b (0..32767): any angle when step is 0, else a whole
// multiple 0..100 of step degrees.
[[nodiscard]] float FlashRollFromDraws(uint32_t step, int a, int b);
