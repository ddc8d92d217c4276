// The level's trigger table and its two queries.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <vector>

constexpr int kTriggerRecordSize = 1440;
constexpr int kTriggerSteps = 32;

struct TriggerCondition {
    uint8_t kind = 0; // 0 none; 1 global ==, 2 local ==, 3 global >=, 4 global <=
    int32_t counter = 0; // used below 2048
    uint8_t value = 0;
};

// The fields of one trigger the queries and the load use; the whole record is kept as read, so the action
// runner and saved games see every field.
struct Trigger {
    uint8_t record[kTriggerRecordSize] = {};
    float centre[3] = {};
    float boxMin[3] = {}, boxMax[3] = {}; // world space for the box shape once loaded
    float yaw = 0.0f; // radians once loaded
    TriggerCondition conditions[16];
    uint8_t checkConditionsOnEntry = 0;
    uint8_t fireByConditions = 0;
    uint8_t shape = 0; // 0 box, 1 upright cylinder, 2 sphere
    gfx::Matrix worldToBox;
    float radiusSq = 0.0f;
};

extern std::vector<Trigger> Triggers;

// Reads one scene record (size bytes, the rest zero) and prepares it: inside state cleared, yaw in radians,
// min and max sorted per axis, squared radius, and for the box shape world bounds and the world-to-box matrix.
Trigger TriggerFromRecord(const uint8_t* bytes, uint32_t size);
// True when the point lies in trigger n's shape; false for an index outside the table.
[[nodiscard]] bool PointInTrigger(const float* point, uint32_t n);
// True when trigger n's conditions hold (always, when neither condition byte is set); *hasConditions (may be
// null) tells whether an examined condition was set. False for an index outside the table.
[[nodiscard]] bool CheckTriggerConditions(uint32_t n, int32_t* hasConditions);
// Activates trigger `index` (a Nak model's hit or destroy, a use volume): nothing for an index outside the table
// or when its conditions do not hold; a spent activation count (0) does nothing, a positive one is spent, a
// negative one never runs out. A trigger that was off starts its list at step 0.
void ActivateTrigger(int32_t index);
