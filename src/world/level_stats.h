// What the running level keeps that the developer statistics print.
#pragma once

#include <cstdint>
#include <string>

struct LevelStats {
    int32_t totalPolygons = 0; // of the main map
    int32_t mapTextures = 0;
    int32_t lightmaps = 0;
    int32_t mapPolygons = 0;
    int32_t materials = 0;
    int32_t grassCount = 0;
    int32_t portalCounter = 0; // of the portal pass this frame
    int32_t updateCounter = 0; // of the update pass this frame
    int32_t heroNakModel = -1; // the Nak model the hero is on
    int32_t activeNakModel = -1;
    int32_t clockHour = 0; // the game clock
    int32_t clockMinute = 0;
    int32_t clockSecond = 0;
    std::string levelName;
    bool hasMap = false; // with the main map loaded: its bounds, the map's offset applied
    float mapMin[3] = {};
    float mapMax[3] = {};
};

// The current values; all zero (no map) while no level is loaded. Main thread.
LevelStats GetLevelStats();
