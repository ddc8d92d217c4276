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
void TeleportHeroToNextPortal();
void InitPaths();
// The ambient sound of the current level ("" when none).
const char* LevelAmbientName();
