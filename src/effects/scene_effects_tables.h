// The scene file's effect sections, kept as the level placed them: projectors with their meshes, smoke
// emitters and light bolts. Each load of a scene replaces all three tables.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t kProjectorRecordSize = 680, kSmokeEmitterRecordSize = 896, kLightBoltRecordSize = 460;

// A projector: its record (run-time floats 60..71 cleared) and its mesh's positions (x, y, z) and 16-bit indices.
struct SceneProjector {
    std::vector<uint8_t> record;
    std::vector<float> positions;
    std::vector<uint16_t> indices;
};
extern std::vector<SceneProjector> SceneProjectors;
// Smoke emitter records (field 632 is 100 unless the file sets it) and light bolt records.
extern std::vector<std::vector<uint8_t>> SceneSmokeEmitters;
extern std::vector<std::vector<uint8_t>> SceneLightBolts;

// `data` holds `count` projector records of `recordSize` bytes, each followed by its mesh (vertex count at record
// offset 204 times 12 bytes, index count at 208 times 2 bytes); the scene reader has checked that they fit.
void LoadSceneProjectors(const uint8_t* data, uint32_t count, int32_t recordSize);
void LoadSceneSmokeEmitters(const uint8_t* records, uint32_t count, int32_t recordSize);
void LoadSceneLightBolts(const uint8_t* records, uint32_t count, int32_t recordSize);
