// What the trigger actions ask of the weapons: showing world tools, handing them to persons, the hero's model
// set and the persons' tool slots.
#pragma once

#include <cstdint>

// Shows world tool `tool` (creating its body) for a non-zero `shown`, hides it (releasing its body) for 0; false
// for an index outside the tool table.
bool SetWorldToolShown(int32_t tool, int32_t shown);
// Marks world tool `tool` taken and puts one of it into hand slot 2 of person `person`; false when either
// index is bad.
bool GivePersonWorldTool(int32_t person, int32_t tool);
// Gives the hero model set `set`; a set other than the loaded one restores the hero's health. False when the
// set cannot be taken.
bool SetHeroModelSet(int32_t set);
// After a hand slot was emptied: the person's hand animation set from the tool description of the empty slot.
bool ReloadPersonHandAnimations(int32_t person);
