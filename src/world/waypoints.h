// The level's waypoint graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One waypoint: the 52-byte scene record's fields, with its link list.
struct Waypoint {
    int32_t group = 0;
    float position[3] = {};
    uint8_t enabled = 0;
    std::vector<int32_t> links; // waypoint indices
    uint8_t locked = 0;
    uint8_t switchGroup = 0;
    float busyUntil = 0.0f;
    uint8_t runtime = 0;
    uint32_t searchStamp = 0; // the AI web search's mark of the search that last reached this way point
};

// The table the scene loader fills (WaypointCount is its size).
extern std::vector<Waypoint> Waypoints;
// The waypoint, or null for an index outside the table.
[[nodiscard]] const Waypoint* GetWaypoint(int index);

// WaypointCount x WaypointCount slots: [a * count + b] is the slot of a's link to follow toward b (0xff: none).
extern std::vector<uint8_t> NextHopMatrix;

// The most waypoints whose routes are built (the matrix takes the square of the count in bytes: 64 MB).
constexpr size_t kMaxRoutedWaypoints = 8192;
// Breadth-first search from every waypoint over the links (built after each scene load); a pair with no way
// gets no slot. Above kMaxRoutedWaypoints the matrix stays empty and every route query answers "no way".
void BuildNextHopMatrix();
// The next waypoint from `from` toward `to`; -1 for no known way or when the next point is `to` itself.
[[nodiscard]] int GetNextWaypoint(int from, int to);
// Usable waypoints of the group nearest to a and to b within maxDistance: -1 when none is near a (nearestA -1,
// nearestB untouched); otherwise 1 when one is near b too, else -1 (nearestB -1).
int FindNearestWaypoint(
    const float* positionA, const float* positionB, float maxDistance, int* nearestA, int* nearestB, int group);
// Keeps waypoint index busy for at least seconds from now; an index outside the table does nothing.
void BusyWayPoint(uint32_t index, float seconds);

// Debug drawing of the waypoints within the "pdebug" radius of the main hero and their links.
void DrawWaypointsNearHero();
