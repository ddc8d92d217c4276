// The tools a scene places in the level: their records, angles turned into radians. Each load of a scene
// replaces the table.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t kSceneToolRecordSize = 1056;
extern std::vector<std::vector<uint8_t>> SceneTools;
void LoadSceneTools(const uint8_t* records, uint32_t count, int32_t recordSize);
