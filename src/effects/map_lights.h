// What the map loader asks of the lighting: the map lights that light a polygon.
#pragma once

#include <cstdint>

struct LevelMap;
struct MapObject;
struct MapPolygon;

// Index of the dominant light of the main map for the object's polygon, skipping the count lights already chosen;
// -1 for none.
[[nodiscard]] int32_t PickMapLight(
    LevelMap* slot, const MapObject& object, const MapPolygon& polygon, const int32_t* chosen, int count);
