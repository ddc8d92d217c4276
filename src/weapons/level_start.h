// What the level load asks of the weapons module.
#pragma once

// Sets up the weapons module for the level.
void InitShoots();
// Merges the hero's ammunition after the level start.
void MergeHeroAmmo();
// Loads the tool descriptions 800 to 899.
void PreloadTools800();
// When the file exists the item belt loads from it and deletes it; false when nothing was loaded.
bool LoadItemBeltTemp(const char* path);
// Resets the mine counters.
void ResetMineState();
// Marks every tool description unloaded: the level's first use reads its file again.
void ClearLoadedTools();
// Reloads the tool name to id mapping.
void LoadToolsMapping();
// Sets the hero's previous weapon group to -1 (none).
void ForgetHeroPreviousWeaponGroup();
