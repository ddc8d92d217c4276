// The level's waypoint graph.
#pragma once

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
};

// The table the scene loader fills (WaypointCount is its size).
extern std::vector<Waypoint> Waypoints;
// The waypoint, or null for an index outside the table.
[[nodiscard]] const Waypoint* GetWaypoint(int index);

// Debug drawing of the waypoints within the "pdebug" radius of the main hero and their links.
void DrawWaypointsNearHero();
