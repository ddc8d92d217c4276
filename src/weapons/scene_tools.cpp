#include "weapons/scene_tools.h"

#include "core/scene_records.h"

#include <cstring>

std::vector<std::vector<uint8_t>> SceneTools;

void LoadSceneTools(const uint8_t* records, uint32_t count, int32_t recordSize)
{
    SceneTools.assign(count, {});
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> r = SceneRecord(records, i, recordSize, kSceneToolRecordSize);
        for (size_t at = 20; at < 32; at += 4) {
            float degrees;
            std::memcpy(&degrees, &r[at], 4);
            const float radians = degrees * 0.017453292f;
            std::memcpy(&r[at], &radians, 4);
        }
        SceneTools[i] = std::move(r);
    }
}
