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
// The level load's reset of the mine counters (see shoots.cpp).
void ResetMineState();
// Marks every tool description unloaded: the level's first use reads its file again.
void ClearLoadedTools();
// Reloads the tool name to id mapping.
void LoadToolsMapping();
