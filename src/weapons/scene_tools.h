// The tools a scene places in the level: the scene loader's tools section fills the world tool table.
#pragma once

#include <cstdint>

// Lays `count` records of `recordSize` bytes over zeroed Tools records (a longer record is cut to the Tool
// size, a shorter one keeps zeros) and sets NumTools; at most 4096 are taken. Angles turn from degrees into
// radians, each tool file is loaded, and an entry whose tool id comes out 0 is invalid.
void LoadSceneTools(const uint8_t* records, uint32_t count, int32_t recordSize);
