// The level's waypoint graph.
#pragma once

// Debug drawing of the waypoints within the "pdebug" radius of the main hero and their links.
void DrawWaypointsNearHero();
