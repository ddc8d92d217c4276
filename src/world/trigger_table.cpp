/*
 * Turns raw scene records into prepared trigger entries and answers what is asked of them: whether
 * a point is in the shape, whether the conditions hold, and whether the trigger may be switched
 * on. The box test relies on the world bounds and matrix made at load, so a record has to be
 * prepared before it is queried. Conditions read the shared counter and flag arrays. Activation
 * asks the conditions first and then writes the raw record bytes, which the action runner reads.
 */
#include "world/trigger_table.h"

#include "world/game_flags.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

std::vector<Trigger> Triggers;
int32_t LevelCounters[kGameFlagCount] = {};
int32_t LocalFlags[kGameFlagCount] = {};

namespace {
float ReadFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
int32_t ReadInt(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
void WriteFloat(uint8_t* p, float f)
{
    std::memcpy(p, &f, 4);
}
} // namespace

Trigger TriggerFromRecord(const uint8_t* bytes, uint32_t size)
{
    Trigger t;
    std::memcpy(t.record, bytes, size < kTriggerRecordSize ? size : kTriggerRecordSize);
    uint8_t* r = t.record;
    r[447] = 0; // inside state
    for (int i = 0; i < 3; ++i) {
        t.centre[i] = ReadFloat(r + 4 + 4 * i);
        t.boxMin[i] = ReadFloat(r + 16 + 4 * i);
        t.boxMax[i] = ReadFloat(r + 28 + 4 * i);
        if (t.boxMin[i] > t.boxMax[i])
            std::swap(t.boxMin[i], t.boxMax[i]);
    }
    t.yaw = ReadFloat(r + 40) * (std::numbers::pi_v<float> / 180.0f);
    // Taken before the box branch moves boxMax into world space. For the cylinder and the sphere
    // boxMax[0] is the radius, so 50 gives 2500.
    t.radiusSq = t.boxMax[0] * t.boxMax[0];
    for (int c = 0; c < 16; ++c) {
        const uint8_t* p = r + 576 + 12 * c;
        t.conditions[c] = { p[0], ReadInt(p + 4), p[8] };
    }
    t.checkConditionsOnEntry = r[788];
    t.fireByConditions = r[1055];
    t.shape = r[1056];
    if (t.shape == 0) {
        gfx::Matrix toOrigin, rotation, back, tmp;
        gfx::MatrixTranslation(&toOrigin, -t.centre[0], -t.centre[1], -t.centre[2]);
        gfx::MatrixRotationY(&rotation, -t.yaw);
        gfx::MatrixTranslation(&back, t.centre[0], t.centre[1], t.centre[2]);
        gfx::MatrixMultiply(&tmp, &toOrigin, &rotation);
        // The product turns a point about the centre by -yaw and leaves it at world position,
        // which is why the bounds below get the centre added.
        gfx::MatrixMultiply(&t.worldToBox, &tmp, &back);
        for (int i = 0; i < 3; ++i) {
            t.boxMin[i] += t.centre[i];
            t.boxMax[i] += t.centre[i];
        }
        std::memcpy(r + 1364, &t.worldToBox, 64);
    }
    // The record keeps the prepared values, as saved games store it.
    for (int i = 0; i < 3; ++i) {
        // A prepared record must not go through this function again: the yaw would be scaled twice
        // and a box would get its centre added twice.
        WriteFloat(r + 16 + 4 * i, t.boxMin[i]);
        WriteFloat(r + 28 + 4 * i, t.boxMax[i]);
    }
    WriteFloat(r + 40, t.yaw);
    WriteFloat(r + 1428, t.radiusSq);
    return t;
}

bool PointInTrigger(const float* point, uint32_t n)
{
    if (n >= Triggers.size())
        return false;
    const Trigger& t = Triggers[n];
    switch (t.shape) {
    case 0: {
        const gfx::Vector3 p(point[0], point[1], point[2]);
        gfx::Vector3 local;
        gfx::Vec3TransformCoord(&local, &p, &t.worldToBox);
        const float l[3] = { local.x, local.y, local.z };
        // Points exactly on a face are outside, unlike in the other two shapes, and a NaN
        // coordinate fails the test as well.
        for (int i = 0; i < 3; ++i)
            if (!(t.boxMin[i] < l[i] && l[i] < t.boxMax[i]))
                return false;
        return true;
    }
    case 1: {
        const float dx = point[0] - t.centre[0], dz = point[2] - t.centre[2];
        // boxMax[1] is the full height, half on each side of the centre: centre y 100 and height
        // 40 accept y from 80 to 120.
        return std::fabs(point[1] - t.centre[1]) <= t.boxMax[1] * 0.5f && dx * dx + dz * dz <= t.radiusSq;
    }
    case 2: {
        const float dx = point[0] - t.centre[0], dy = point[1] - t.centre[1], dz = point[2] - t.centre[2];
        return dx * dx + dy * dy + dz * dz <= t.radiusSq;
    }
    default:
        return false;
    }
}

bool CheckTriggerConditions(uint32_t n, int32_t* hasConditions)
{
    if (n >= Triggers.size())
        return false;
    const Trigger& t = Triggers[n];
    // This exit leaves *hasConditions untouched, so the caller must set it beforehand.
    if (t.checkConditionsOnEntry == 0 && t.fireByConditions == 0)
        return true;
    if (hasConditions != nullptr)
        *hasConditions = 0;
    for (const TriggerCondition& c : t.conditions) {
        if (c.counter < 0 || c.counter >= kGameFlagCount)
            continue;
        if (c.kind != 0 && hasConditions != nullptr)
            *hasConditions = 1;
        // The ordered kinds compare unsigned: a counter of -1 becomes 4294967295, so it passes
        // every >= test and fails every <= test.
        const uint32_t global = uint32_t(LevelCounters[c.counter]);
        bool holds = true;
        switch (c.kind) {
        case 1:
            holds = LevelCounters[c.counter] == int32_t(c.value);
            break;
        case 2:
            holds = LocalFlags[c.counter] == int32_t(c.value);
            break;
        case 3:
            holds = global >= c.value;
            break;
        case 4:
            holds = global <= c.value;
            break;
        default:
            break;
        }
        if (!holds)
            return false;
    }
    return true;
}

namespace {
// Trigger record fields the activation touches.
constexpr size_t kTriggerActive = 2, kTriggerStep = 52, kTriggerActivationCount = 440;
} // namespace

void ActivateTrigger(int32_t index)
{
    if (index < 0 || size_t(index) >= Triggers.size() || !CheckTriggerConditions(uint32_t(index), nullptr))
        return;
    uint8_t* t = Triggers[size_t(index)].record;
    int32_t count;
    std::memcpy(&count, t + kTriggerActivationCount, sizeof count);
    if (count == 0)
        return;
    // The count is spent even when the trigger is already running; that list then keeps its step.
    if (count > 0) {
        --count;
        std::memcpy(t + kTriggerActivationCount, &count, sizeof count);
    }
    if (t[kTriggerActive] == 0) {
        const int32_t step = 0;
        std::memcpy(t + kTriggerStep, &step, sizeof step);
    }
    t[kTriggerActive] = 1;
}
