// Level portals: exits to other levels and the arrival points the hero is placed at after a load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PortalCondition {
    uint8_t kind = 0; // 0 none, 1 equal, 2 at least
    int32_t counter = 0; // global level counter, used below 2048
    uint32_t value = 0;
};

// One portal: the 1260-byte scene record's fields.
struct LevelPortal {
    uint8_t enabled = 0;
    char targetLevel[263] = {};
    float position[3] = {};
    float corner1[3] = {}; // after loading: the larger value of each axis
    float corner2[3] = {}; // after loading: the smaller value of each axis
    float yaw = 0.0f; // radians
    uint8_t off = 0;
    uint8_t scriptedExit = 0;
    char arrivalName[256] = {}; // the arrival point in the target level
    uint8_t isArrivalPoint = 0;
    char name[256] = {}; // this arrival point's name
    uint8_t scriptedExit2 = 0;
    PortalCondition conditions[16];
    int32_t exitCounter = 0;
    uint8_t savedByte = 0; // stored in saved games with the enabled byte
};
constexpr int kLevelPortalRecordSize = 1260;

extern std::vector<LevelPortal> LevelPortals;
// The arrival point the next level load places the hero at.
extern char ArrivalPointName[256];
// The next portal index TeleportHeroToNextPortal starts its search at.
extern uint32_t ArrivalCursor;
// The running level's description path (exits to it are not loaded again).
extern std::string CurrentLevelName;

// Load-time preparation of every portal: targets cut three characters after their first ".", corners sorted.
void InitZonePortals();
// Enables every exit one of whose conditions holds on the level counters; conditions never disable.
void UpdateLevelPortals();
// True when two level paths name the same level: both normalised and taken relative to the levels folder
// ("levels/sample/a.txt", "Sample\\A.txt" and "sample/a.txt" are one level).
bool IsSameLevel(const char* a, const char* b);
// Takes the first enabled exit the hero stands in; true when the hero was inside one.
bool CheckLevelPortals();
// As CheckLevelPortals, for the hero at heroPosition.
bool CheckLevelPortalsAt(const float* heroPosition);
// The steps of taking exit index (its counter, the arrival name, and the load when it leads elsewhere).
void TakeLevelPortal(uint32_t index);
// Places the hero at portal index, facing its yaw, and sends the persons that follow the hero there; an index
// outside the table does nothing.
void TeleportHeroToPortal(uint32_t index);
// Places the hero at the next enabled arrival point from the cursor; at the end resets the cursor, no move.
void TeleportHeroToNextPortal();
// After a level load through an exit: the arrival point named ArrivalPointName; without one, the enabled exit
// leading back to previousLevel (when given); else the first arrival point.
void PlaceHeroAtArrivalPoint(const char* previousLevel = nullptr);
