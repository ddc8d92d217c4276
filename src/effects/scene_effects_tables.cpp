#include "effects/scene_effects_tables.h"

#include "core/scene_records.h"
#include "effects/smoke_emitters.h"

#include <cstring>

std::vector<SceneProjector> SceneProjectors;
std::vector<std::vector<uint8_t>> SceneSmokeEmitters;
std::vector<std::vector<uint8_t>> SceneLightBolts;

namespace {

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

void LoadSceneProjectors(const uint8_t* data, uint32_t count, int32_t recordSize)
{
    SceneProjectors.assign(count, SceneProjector());
    size_t at = 0;
    for (SceneProjector& p : SceneProjectors) {
        p.record = SceneRecord(data + at, 0, recordSize, kProjectorRecordSize);
        at += size_t(recordSize);
        std::memset(&p.record[60], 0, 12);
        p.positions.resize(size_t(U32(&p.record[204])) * 3);
        if (!p.positions.empty())
            std::memcpy(p.positions.data(), data + at, p.positions.size() * 4);
        at += p.positions.size() * 4;
        p.indices.resize(U32(&p.record[208]));
        if (!p.indices.empty())
            std::memcpy(p.indices.data(), data + at, p.indices.size() * 2);
        at += p.indices.size() * 2;
    }
}

void LoadSceneSmokeEmitters(const uint8_t* records, uint32_t count, int32_t recordSize)
{
    SceneSmokeEmitters.assign(count, {});
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> r = SceneRecord(records, i, recordSize, kSmokeEmitterRecordSize);
        if (recordSize < 636) {
            const float hundred = 100.0f;
            std::memcpy(&r[632], &hundred, 4);
        }
        SceneSmokeEmitters[i] = std::move(r);
    }
    LoadLevelSmokeEmitters();
}

void LoadSceneLightBolts(const uint8_t* records, uint32_t count, int32_t recordSize)
{
    SceneLightBolts.assign(count, {});
    for (uint32_t i = 0; i < count; ++i)
        SceneLightBolts[i] = SceneRecord(records, i, recordSize, kLightBoltRecordSize);
}
