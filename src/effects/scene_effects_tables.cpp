/*
 * Turns the effect sections of a scene file into three global tables. Each loader sizes its table
 * first, which drops the previous scene's entries, then copies record by record through
 * SceneRecord. Projectors need the most work, because a mesh of varying size follows each record
 * and the planes, texture and shaft are set up during the load. Smoke emitters and light bolts are
 * plain arrays, passed on once their table is full.
 */
#include "effects/scene_effects_tables.h"

#include "core/LogMgr.h"
#include "core/scene_records.h"
#include "effects/light_bolts.h"
#include "effects/projectors.h"
#include "effects/smoke_emitters.h"
#include "render/texture_tables.h"

#include <cstring>

std::vector<SceneProjector> SceneProjectors;
std::vector<std::vector<uint8_t>> SceneSmokeEmitters;
std::vector<std::vector<uint8_t>> SceneLightBolts;

namespace {

// Reads a little-endian value byte by byte, so p needs no alignment: bytes 4, 1, 0, 0 give 260.
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The projected texture into the record's slot with its size; a projector without it is switched off.
void LoadProjectorTexture(uint32_t index, std::vector<uint8_t>& r)
{
    // One byte more than the field, so a name that fills all 128 bytes still ends in a zero.
    char name[129] = {};
    std::memcpy(name, &r[72], 128);
    int32_t slot = name[0] ? CreateMdlTexture(name, 0, 0.0f, 0, gfx::FMT_UNKNOWN, false, false, 0, false) : -1;
    const MdlTexture* t = slot >= 0 ? GetMdlTexture(slot) : nullptr;
    gfx::SurfaceDesc desc;
    if (!t || !t->texture || gfx::Failed(t->texture->GetLevelDesc(0, &desc))) {
        LOG_ERROR("Scene file: projector %u texture \"%s\" did not load; the projector is off", index, name);
        slot = -1;
        r[0] = r[1] = 0;
    } else {
        std::memcpy(&r[248], &desc.width, 4);
        std::memcpy(&r[252], &desc.height, 4);
    }
    std::memcpy(&r[200], &slot, 4);
}

} // namespace

void LoadSceneProjectors(const uint8_t* data, uint32_t count, int32_t recordSize)
{
    ReleaseProjectorShafts();
    SceneProjectors.assign(count, SceneProjector());
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        SceneProjector& p = SceneProjectors[i];
        // The index is 0 because `at` already points at this record. With 680-byte records, a mesh
        // of 4 vertices and 6 indices moves it on by 680 + 48 + 12 = 740 bytes.
        p.record = SceneRecord(data + at, 0, recordSize, kProjectorRecordSize);
        at += size_t(recordSize);
        std::memset(&p.record[60], 0, 12);
        SetupProjectorPlanes(int32_t(i));
        LoadProjectorTexture(i, p.record);
        BuildProjectorShaft(int32_t(i));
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
        // The field takes bytes 632 to 635, so a shorter file record cannot hold it whole.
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
    LoadLightBolts(SceneLightBolts);
}
