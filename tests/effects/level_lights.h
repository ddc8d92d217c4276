// Empties a map slot's light list the way the map's own release does: each light's occlusion query is released
// first (the map loader and AddWorldLight create one per light).
#pragma once

#include "world/level_map.h"

inline void ReleaseLevelLights(LevelMap& map)
{
    for (auto& light : map.lights) {
        if (light && light->query) {
            light->query->Release();
            light->query = nullptr;
        }
    }
    map.lights.clear();
}
