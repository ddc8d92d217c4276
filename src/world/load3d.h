// The level loader.
#pragma once

#include <atomic>
#include <cstdint>

// Loads the level described by path (below "levels"); flag is 1 for a developer start ("-loadlevel"), 0 from
// the game flows. False, with a log line, when the description cannot be opened, names no main map or scene
// file, or its map or scene is refused. Load thread.
bool LoadLevel(const char* path, int flag);
// Writes "loading time [step] is [seconds] sec" for the time since the previous call. Load thread.
void LogLoadingTime(const char* stepName);

// Read by the loading screen without a lock: the counter only grows, from 0 to kLoadProgressTotal.
constexpr int kLoadProgressTotal = 7;
extern std::atomic<int> LoadProgress;
// 1 from the start of a load.
extern std::atomic<int> LevelLoading;
// Chooses MAPD (1) or MAPN (0); the load flow sets it from the game clock.
extern int DayFlag;
// Minutes of the millisecond timer taken right before each map load.
extern float MapLoadStartMinutes;
// Voices of the four hero sounds loaded with every level (pick-up, splash, under water, mine jump).
extern int HeroLevelSounds[4];
