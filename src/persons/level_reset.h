// What the persons leave behind at a change of level or a restore in place.
#pragma once

#include <cstdint>

// Resets the persons' effect tables.
void ResetPersonSlotTables();
// Counts a quick load of the level for the damage bookkeeping.
void DynamicDamageCountQuickLoad();
// Resets the transient fields of every person and level dynamic object before a restore in place.
void ResetPersonTransientFields();
// Makes the hero person of weapon group and slot the player's person: at once (view, position, tools, the
// controller's clips and the player's entity move over), or deferred (the switch-out clip starts on the current
// hero and the frame code completes the change). An empty slot or the current hero changes nothing but the
// controller's two busy bytes. Always true.
bool SwitchMainHeroPerson(int32_t group, int32_t slot, bool deferred);
