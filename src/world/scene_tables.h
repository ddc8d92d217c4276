// World tables that the one-time scene set-up puts into their starting state.
#pragma once

void ClearNodeVisibleLists();
// Reads the names of the Nak model types.
void LoadNakTypeNames();
void ResetGrassCounts();
// Main and environment map slots: loaded bytes 0, nodes, index and material bookkeeping empty; the object
// counts of all four map slots 0.
void ClearLevelMapSlots();
// Frees the 256 timed trigger events.
void ClearTimedTriggerEvents();

// One of the four map slots: 0 the main map, 1 the environment map, 2 and 3 the collision maps.
struct LevelMap;
constexpr int kMainMapSlot = 0;
constexpr int kEnvironmentMapSlot = 1;
// The slot, or null outside 0..3.
[[nodiscard]] LevelMap* GetLevelMap(int slot);
