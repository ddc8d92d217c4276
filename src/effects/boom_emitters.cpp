// Boom emitters: loading the pooled explosion layers and firing a free copy of each.
#include "effects/boom_emitters.h"

#include "effects/smoke_emitters.h"

int32_t BoomSmallEmitters[kBoomRows][kBoomSlots];
int32_t BoomMiddleEmitters[kBoomRows][kBoomSlots];
int32_t BoomBigEmitters[kBoomRows][kBoomSlots];

namespace {

constexpr const char* kSmallFiles[3]
    = { "emitters/boom/boom_small_01.emt", "emitters/boom/boom_small_02.emt", "emitters/boom/boom_small_03.emt" };
constexpr const char* kMiddleFiles[3]
    = { "emitters/boom/boom_middle_01.emt", "emitters/boom/boom_middle_02.emt", "emitters/boom/boom_middle_03.emt" };
constexpr const char* kBigFiles[3]
    = { "emitters/boom/boom_big_01.emt", "emitters/boom/boom_big_02.emt", "emitters/boom/boom_big_03.emt" };

// Only slots 0 to 2 of the nine receive an emitter; slots 3 to 8 stay at -1, which
// StartBoomEmitter refuses.
void LoadRow(int32_t (&row)[kBoomSlots], const char* const (&files)[3])
{
    for (int32_t& s : row)
        s = -1;
    for (int k = 0; k < 3; ++k)
        row[k] = LoadEmitter(files[k], 1, 0);
}

// Each layer looks for its own free copy, and the break leaves only the row loop. If row 0 still
// runs its layer 1, layer 0 fires from row 0 and layer 1 from row 1.
void StartLayers(int32_t (&table)[kBoomRows][kBoomSlots], const gfx::Vector3& point)
{
    for (int layer = 0; layer < 3; ++layer)
        for (int row = 0; row < kBoomLoadedRows; ++row)
            if (StartBoomEmitter(table[row][layer], point))
                break;
}

} // namespace

void LoadBoomEmitters()
{
    // The tables start out zeroed and 0 is not the empty mark, so all 64 rows get -1, including
    // rows 8 to 63, which are not loaded.
    for (int row = 0; row < kBoomRows; ++row)
        for (int k = 0; k < kBoomSlots; ++k)
            BoomSmallEmitters[row][k] = BoomMiddleEmitters[row][k] = BoomBigEmitters[row][k] = -1;
    for (int row = 0; row < kBoomLoadedRows; ++row) {
        LoadRow(BoomSmallEmitters[row], kSmallFiles);
        LoadRow(BoomMiddleEmitters[row], kMiddleFiles);
        LoadRow(BoomBigEmitters[row], kBigFiles);
    }
}

bool StartBoomEmitter(int32_t slot, const gfx::Vector3& point)
{
    SmokeEmitter* e = slot == -1 ? nullptr : GetSmokeEmitter(slot);
    // The active flag doubles as the busy mark: a running explosion is never moved to a new point.
    if (!e || e->active)
        return false;
    e->kind = 0;
    e->finished = 0;
    e->position = point;
    e->active = 1;
    e->stopAfterOnPhase = 1;
    e->onPhase = 1;
    e->phaseTimer = float(e->onTime);
    e->alwaysVisible = 1;
    e->spawnTimer = 0.0f;
    // Updates once at once, after the position and timers are set; oneShot still has its former
    // value during this call.
    UpdateEmitter(slot);
    e->oneShot = 1;
    return true;
}

void StartMiddleBoom(const gfx::Vector3& point)
{
    StartLayers(BoomMiddleEmitters, point);
}

void StartBigBoom(const gfx::Vector3& point)
{
    StartLayers(BoomBigEmitters, point);
}
