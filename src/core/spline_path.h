// A path of keys placed along a distance parameter, interpolated as a Kochanek-Bartels spline (tension,
// continuity, bias per key). Hovering robots fly along one; smoke emitters follow one.
#pragma once

#include "core/math_helpers.h"

#include <vector>

// 76 bytes, 19 floats, in this order.
struct SplineKey {
    vector3 position;
    float tension = 0.0f;
    float continuity = 0.0f;
    float bias = 0.0f;
    float distance = 0.0f; // place on the path's parameter, strictly increasing from key to key
    gfx::Quaternion rotation; // four zeros when the key has none
    float value1 = 0.0f; // two free values carried along and interpolated
    float value2 = 0.0f;
    vector3 outTangent;
    vector3 inTangent;
};
static_assert(sizeof(SplineKey) == 76);

class SplinePath {
public:
    // Appends a key with zero tangents. A distance of 0 means "the last key's distance + 1" (0 for the first key).
    void AddKey(float x, float y, float z, const gfx::Quaternion* rotation, float value1, float value2, float tension,
        float continuity, float bias, float distance);
    // Fills every key's tangents (after the last AddKey); fewer than two keys are left as they are. Returns the
    // key count.
    int ComputeTangents();
    // Position at the distance, clamped to the path's range; the rotation and free values are interpolated
    // linearly into the outputs that are given. (0, 0, 0) and no outputs with fewer than two keys.
    vector3 Evaluate(float distance, gfx::Quaternion* outRotation, float* outValue1, float* outValue2) const;

    // The key at index, or null out of range.
    [[nodiscard]] const SplineKey* Key(int index) const;
    int KeyCount() const { return static_cast<int>(m_keys.size()); }
    // The first and last keys' distances; 0 when empty.
    float FirstDistance() const { return m_keys.empty() ? 0.0f : m_keys.front().distance; }
    float LastDistance() const { return m_keys.empty() ? 0.0f : m_keys.back().distance; }

private:
    std::vector<SplineKey> m_keys;
};
