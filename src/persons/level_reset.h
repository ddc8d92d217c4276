// What the persons leave behind at a change of level or a restore in place.
#pragma once

#include <cstdint>

// Resets the persons' effect tables.
void ResetPersonSlotTables();
// Counts a quick load of the level for the damage bookkeeping.
void DynamicDamageCountQuickLoad();
// Resets the transient fields of every person and level dynamic object before a restore in place.
void ResetPersonTransientFields();
// Makes the person of weapon group and slot the player's person; false when there is none.
bool SwitchMainHeroPerson(int32_t group, int32_t slot);
