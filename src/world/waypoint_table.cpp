/*
 * Holds the waypoint table and gives bounds-checked access to its entries.
 */
#include "world/waypoints.h"

#include <cstddef>

std::vector<Waypoint> Waypoints;

const Waypoint* GetWaypoint(int index)
{
    if (index < 0 || size_t(index) >= Waypoints.size())
        return nullptr;
    return &Waypoints[size_t(index)];
}
