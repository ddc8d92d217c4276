// PVolumes: typed oriented boxes placed in a level (gravity, ladders, water, damage, use actions, ...).
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <vector>

constexpr int kPVolumeRecordSize = 932;

struct PVolume {
    uint8_t removed = 0;
    uint8_t enabled = 0;
    float centre[3] = {};
    float halfSize[3] = {};
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f; // radians once loaded
    int32_t type = 0;
    // The whole record as read; the per-type fields are read from here by the volume effects.
    uint8_t record[kPVolumeRecordSize] = {};
    // Derived by BuildPVolumes.
    float boundsMax[3] = {}, boundsMin[3] = {};
    float boundsCentre[3] = {}, boundsHalf[3] = {};
    float corners[8][3] = {};
    gfx::Matrix worldToBox;
    uint32_t actorSlot = 0;
};

extern std::vector<PVolume> PVolumes;

// Reads one record's bytes (size bytes, the rest zero) into a volume; the angles are turned into radians.
PVolume PVolumeFromRecord(const uint8_t* bytes, uint32_t size);
// Derives matrix, corners and bounds of every volume not removed and clears its actor slot.
void BuildPVolumes();
// The same derivation for one volume (actor slot untouched); an index outside the table does nothing.
void RebuildPVolume(uint32_t v);
// For an enabled water volume (not removed): what it derives from its box (matrices, corners, bounds) is
// rebuilt after its centre or size changed. Nothing for other volumes or an index outside the table.
void RefreshWaterVolume(uint32_t v);
// True when the point lies strictly inside volume v; false for a removed volume or an index outside the table.
[[nodiscard]] bool IsPointInPVolume(const float* point, uint32_t v);
// Person n's position raised by 10 lies inside volume v; false for a person or volume that does not exist.
[[nodiscard]] bool IsPersonInPVolume(int n, uint32_t v);
