/*
 * Interpolates a position, a rotation and two extra values along a chain of keys placed by
 * distance. AddKey appends keys, ComputeTangents derives their tangents from the neighbours, and
 * Evaluate blends between the two keys around a distance. AddKey leaves tangents alone, so
 * ComputeTangents must run after the last key is added. Nothing sorts the keys: they have to
 * arrive in rising distance.
 */
#include "core/spline_path.h"

#include "core/LogMgr.h"

void SplinePath::AddKey(float x, float y, float z, const gfx::Quaternion* rotation, float value1, float value2,
    float tension, float continuity, float bias, float distance)
{
    SplineKey key;
    key.position.set(x, y, z);
    key.tension = tension;
    key.continuity = continuity;
    key.bias = bias;
    // Zero means one unit past the previous key: three keys added with 0 lie at 0, 1 and 2.
    if (distance == 0.0f)
        distance = m_keys.empty() ? 0.0f : m_keys.back().distance + 1.0f;
    key.distance = distance;
    if (rotation)
        key.rotation = *rotation;
    key.value1 = value1;
    key.value2 = value2;
    m_keys.push_back(key);
}

int SplinePath::ComputeTangents()
{
    const size_t n = m_keys.size();
    if (n < 2)
        return static_cast<int>(n);
    // End keys have one neighbour, so tension, continuity and bias do not apply. The first key's
    // inTangent and the last key's outTangent are not set, and Evaluate does not read them.
    m_keys[0].outTangent = m_keys[1].position - m_keys[0].position;
    m_keys[n - 1].inTangent = m_keys[n - 1].position - m_keys[n - 2].position;
    for (size_t i = 1; i + 1 < n; ++i) {
        SplineKey& k = m_keys[i];
        const vector3 dIn = k.position - m_keys[i - 1].position;
        const vector3 dOut = m_keys[i + 1].position - k.position;
        // With all three parameters 0 both tangents are the mean of the two steps: steps 2 and 4
        // give h = 2, o = 1 and tangents of 3. Tension 1 makes both zero; a nonzero continuity
        // makes them differ, which puts a corner at the key.
        const vector3 h = dIn * (1.0f + k.bias);
        const vector3 o = (dOut * (1.0f - k.bias) - h) * 0.5f;
        k.outTangent = (o * (1.0f + k.continuity) + h) * (1.0f - k.tension);
        k.inTangent = (o * (1.0f - k.continuity) + h) * (1.0f - k.tension);
    }
    return static_cast<int>(n);
}

vector3 SplinePath::Evaluate(float distance, gfx::Quaternion* outRotation, float* outValue1, float* outValue2) const
{
    // The output parameters stay untouched on this path.
    if (m_keys.size() < 2)
        return vector3();
    float s = distance;
    if (s > LastDistance())
        s = LastDistance();
    if (s < FirstDistance())
        s = FirstDistance();
    // The first matching segment wins; a distance exactly on an inner key ends the earlier segment
    // with u = 1.
    for (size_t i = 0; i + 1 < m_keys.size(); ++i) {
        const SplineKey& a = m_keys[i];
        const SplineKey& b = m_keys[i + 1];
        if (!(a.distance <= s && s <= b.distance))
            continue;
        // Two keys at one distance would make u 0/0; take the segment's start instead of a NaN position.
        const float span = b.distance - a.distance;
        const float u = span > 0.0f ? (s - a.distance) / span : 0.0f;
        if (outRotation)
            *outRotation = a.rotation + (b.rotation - a.rotation) * u;
        if (outValue1)
            *outValue1 = a.value1 + (b.value1 - a.value1) * u;
        if (outValue2)
            *outValue2 = a.value2 + (b.value2 - a.value2) * u;
        const float u2 = u * u, u3 = u2 * u;
        // Cubic Hermite weights: u = 0 gives a's position, u = 1 gives b's, and u = 0.5 weighs the
        // positions 0.5 each and the tangents 0.125 and -0.125.
        return a.position * (2.0f * u3 - 3.0f * u2 + 1.0f) + b.position * (3.0f * u2 - 2.0f * u3)
            + a.outTangent * (u3 - 2.0f * u2 + u) + b.inTangent * (u3 - u2);
    }
    return vector3(); // a distance that is not a number lies on no segment
}

// The pointer goes into the key vector, so a later AddKey may invalidate it.
const SplineKey* SplinePath::Key(int index) const
{
    if (index < 0 || index >= KeyCount()) {
        LOG_ERROR("SplinePath::Key: no key %d of %d", index, KeyCount());
        return nullptr;
    }
    return &m_keys[static_cast<size_t>(index)];
}
