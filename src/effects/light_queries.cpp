// Light queries on the processor: the world lights of the main map and the committed frame lights at a point.

#include "effects/light_queries.h"

#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"
#include "core/math_helpers.h"
#include "effects/console_vars.h"
#include "effects/frame_effects.h"
#include "effects/frame_lights.h"
#include "effects/map_lights.h"
#include "effects/world_lights.h"
#include "persons/console_vars.h"
#include "platform/physics/physics_types.h"
#include "weapons/hit_tests.h"
#include "world/ground_queries.h"
#include "world/level_map.h"

#include <algorithm>
#include <cmath>

using gfx::Vector3;
using namespace worldlight;

namespace {

// At most this many lights enter a colour (the test follows the increment, so one more than this).
constexpr int kMaxCountedLights = 4;
// Frame lights reach no point farther than 5000 cm from the camera eye.
constexpr float kFrameLightReachSq = 25000000.0f;
// Static shapes only, collision groups 0 and 1 (terrain and static level geometry).
constexpr uint32_t kOcclusionGroups = 3;

float QueryDot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float QueryLengthSq(const Vector3& v)
{
    return QueryDot(v, v);
}

Vector3 QueryUnit(const Vector3& v)
{
    // A zero-length vector has no direction, so the test keeps the division from running on zero
    // and the default vector is returned instead.
    const float len = std::sqrt(QueryLengthSq(v));
    return len > 0.0f ? v * (1.0f / len) : Vector3();
}

// Where the occlusion test of a world light ends: a directional light's point on its sun plane, else its position.
Vector3 OcclusionTestPoint(const MapLight& l, const Vector3& point)
{
    // Point and spot lights are tested up to their own position. A directional light has no useful
    // position, so the segment ends where the point, carried along the light's direction, meets
    // the sun plane.
    if (l.bytes[kKind] != kDirectional)
        return LightVec(l, kPosition);
    const Vector3 normal = LightVec(l, kSunPlane);
    const float distance = LightFloat(l, kSunPlane + 12);
    // The bracket is the point's signed distance from the plane. With normal and direction (0, 1,
    // 0) and a plane distance of -100, a point at height 20 gives -80, and subtracting direction
    // times -80 lifts it to height 100, on the plane.
    return point - LightVec(l, kDirection) * (QueryDot(normal, point) + distance);
}

uint8_t QuerySaturatedAdd(uint32_t a, uint32_t b)
{
    // The sum is formed in 32 bits before the cap: 200 + 100 becomes 255, where a byte sum would
    // wrap to 44.
    return uint8_t(std::min<uint32_t>(255u, a + b));
}

// The light part of the colour at a point (top byte 0) with the ambient colour added byte by byte.
uint32_t LightColorWithAmbient(const Vector3& point, float tolerance, uint8_t mapTestFlag, uint8_t testOcclusion,
    uint8_t skipOccludedSun, uint32_t ambient)
{
    float sum[3] = { 0.0f, 0.0f, 0.0f };
    // World lights and frame lights share this count, so world lights that use up the limit leave
    // no room for frame lights. It is also the divisor of the average at the end.
    int count = 0;
    const Vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    const float eyeDistanceSq = QueryLengthSq(eye - point);

    const int32_t worldLights = WorldLightCount();
    for (int32_t i = 0; i < worldLights && count <= kMaxCountedLights; ++i) {
        MapLight* light = GetWorldLight(i);
        if (!light || light->bytes[kRemoved] || !light->bytes[kEnabled])
            continue;
        MapLight& l = *light;
        // A light without an effect gets its current colour from the base colour again on each
        // query, which also undoes the dimming an occluded sun received earlier. A light with an
        // effect keeps the colour it has and is passed over while its intensity is zero.
        if (l.bytes[kEffect] == kNoEffect)
            SetLightVec(l, kCurrentColor, LightVec(l, kBaseColor));
        else if (LightGet<uint32_t>(l, kEffectIntensity) == 0)
            continue;
        const bool pointOrSpot = l.bytes[kKind] != kDirectional;
        if (!l.bytes[kUseAttenuation]) {
            if (pointOrSpot) {
                const float end = LightFloat(l, kAttenEnd);
                // A reach of zero would light nothing, so the light is marked removed and disabled
                // in its own record, and later queries skip it at the top of the loop.
                if (end == 0.0f) {
                    l.bytes[kRemoved] = 1;
                    l.bytes[kEnabled] = 0;
                    continue;
                }
                // The squared reach is stored so that later queries can compare squared distances
                // without a root. The query that sets the flag still finishes in this branch; the
                // next one takes the falloff path below.
                SetLightFloat(l, kAttenEndSq, end * end);
                l.bytes[kUseAttenuation] = 1;
            }
            if (l.bytes[kShadows] == 2 && testOcclusion
                && IsLightOccluded(point, OcclusionTestPoint(l, point), mapTestFlag)) {
                // An occluded light is dropped, except that the sun may stay at an eighth of its
                // base colour when skipOccludedSun is 0: a base channel of 0.8 becomes 0.1.
                if (i != SunLightIndex || skipOccludedSun)
                    continue;
                SetLightVec(l, kCurrentColor, LightVec(l, kBaseColor) * 0.125f);
            }
            const Vector3 c = LightVec(l, kCurrentColor);
            // Distance 0 lies before start 1, which makes the falloff factor 1 and adds the full
            // colour.
            AccumulateLight(0.0f, 1.0f, 1.0f, c.x, c.y, c.z, &sum[0], &sum[1], &sum[2]);
            ++count;
            continue;
        }
        const Vector3 position = LightVec(l, kPosition);
        const float dSq = QueryLengthSq(point - position);
        // The tolerance is added to a squared distance, so it matters less for larger reaches: 25
        // turns a reach of 100 into about 100.12. Written as a negated test, it also rejects a
        // distance that is not a number.
        if (!(dSq < LightFloat(l, kAttenEndSq) + tolerance))
            continue;
        if (testOcclusion && IsLightOccluded(point, OcclusionTestPoint(l, point), mapTestFlag))
            continue;
        // The stored direction points back at the light, hence the vector from the point to the
        // light. A dot product at or below the cosine of the half cone is outside: with a cosine
        // of 0.5, a value of 0.4 is skipped.
        if (l.bytes[kKind] == kSpot
            && QueryDot(LightVec(l, kDirection), QueryUnit(position - point)) <= LightFloat(l, kCosHalfCone))
            continue;
        const Vector3 c = LightVec(l, kCurrentColor);
        AccumulateLight(std::sqrt(dSq), LightFloat(l, kAttenStart), LightFloat(l, kAttenEnd), c.x, c.y, c.z, &sum[0],
            &sum[1], &sum[2]);
        ++count;
    }

    if (eyeDistanceSq <= kFrameLightReachSq) {
        // The clamp keeps the loop inside the DynamicLights array whatever the counter holds.
        const int32_t frameLights = std::clamp<int32_t>(DynamicLightCount, 0, kMaxDynamicLights);
        for (int32_t i = 0; i < frameLights && count <= kMaxCountedLights; ++i) {
            const DynamicLight& f = DynamicLights[i];
            const float dSq = QueryLengthSq(point - f.position);
            if (dSq > f.radiusSq + tolerance)
                continue;
            // Frame lights store the direction in which they shine, the reverse of world lights,
            // so the vector runs from the light to the point. The cone is kept as an angle and
            // needs its cosine here.
            if (f.type != 0 && QueryDot(f.direction, QueryUnit(point - f.position)) <= std::cos(f.coneAngle))
                continue;
            const float red = float((f.colour >> 16) & 0xff) / 255.0f;
            const float green = float((f.colour >> 8) & 0xff) / 255.0f;
            const float blue = float(f.colour & 0xff) / 255.0f;
            AccumulateLight(std::sqrt(dSq), 0.0f, f.radius, red, green, blue, &sum[0], &sum[1], &sum[2]);
            ++count;
        }
    }

    uint32_t bytes[3] = { 0, 0, 0 };
    // The average of the counted lights is tripled, capped at 1 and scaled to a byte: a sum of 0.5
    // from two lights gives 0.25, then 0.75, then 191. With no light counted the bytes stay 0 and
    // nothing is divided by zero.
    if (count > 0)
        for (int c = 0; c < 3; ++c)
            bytes[c] = uint32_t(std::min(1.0f, sum[c] / float(count) * 3.0f) * 255.0f);
    const uint32_t red = QuerySaturatedAdd(bytes[0], (ambient >> 16) & 0xff);
    const uint32_t green = QuerySaturatedAdd(bytes[1], (ambient >> 8) & 0xff);
    const uint32_t blue = QuerySaturatedAdd(bytes[2], ambient & 0xff);
    return (ambient & 0xff000000u) | (red << 16) | (green << 8) | blue;
}

} // namespace

void AccumulateLight(float distance, float start, float end, float red, float green, float blue, float* sumRed,
    float* sumGreen, float* sumBlue)
{
    if (distance > end)
        return;
    float f = 1.0f;
    // Before start the light has full strength. With start 100 and end 300, a distance of 150
    // gives 1 - 50 / 200 = 0.75. A zero span yields 0 rather than a division by zero.
    if (!(start > distance)) {
        const float span = end - start;
        f = span == 0.0f ? 0.0f : 1.0f - (distance - start) / span;
    }
    *sumRed += f * red;
    *sumGreen += f * green;
    *sumBlue += f * blue;
}

bool IsLightOccluded(const Vector3& point, const Vector3& lightPoint, uint8_t mapTestFlag)
{
    // With a physics scene its answer is final and mapTestFlag has no effect; the flag matters
    // only to the map polygon test below.
    if (Physics* physics = Physics::current(); physics && physics->m_scene)
        return RayCastAnyBetween(point, lightPoint, phys::kStaticShapes, kOcclusionGroups);
    if (IsSegmentBlockedByMap(point, lightPoint, mapTestFlag != 0))
        return true;
    return SegmentHitsLevel(vector3(point), vector3(lightPoint)) != -1;
}

uint32_t GetLightColorAt(
    const Vector3& point, float rangeTolerance, uint8_t mapTestFlag, uint8_t testOcclusion, uint8_t skipOccludedSun)
{
    return LightColorWithAmbient(
        point, rangeTolerance, mapTestFlag, testOcclusion, skipOccludedSun, uint32_t(AmbientColor));
}

float GetLightLevelAt(const Vector3& point, float rangeTolerance)
{
    // The light part alone: the ambient colour is weighed by its multiplier below.
    const uint32_t c = LightColorWithAmbient(point, rangeTolerance, 1, 1, 1, 0);
    const uint32_t ambient = uint32_t(AmbientColor);
    // The multiplier is a percentage. At 50, an ambient channel of 102 counts as 0.2, and a light
    // channel of 51 adds another 0.2, giving 0.4.
    const float k = MhAmbientMul * 0.01f;
    float v[3];
    for (int i = 0; i < 3; ++i) {
        const int shift = 16 - 8 * i;
        v[i] = std::min(1.0f, k * float((ambient >> shift) & 0xff) / 255.0f + float((c >> shift) & 0xff) / 255.0f);
    }
    // The three weights add up to 1 and each channel is capped at 1, so the level does not pass 1.
    return 0.299f * v[0] + 0.587f * v[1] + 0.114f * v[2];
}

bool FindDominantLight(const Vector3* vertices, Vector3* outPosition, int32_t* outIndex, const int32_t* excluded,
    uint32_t excludedCount, const Vector3* normals, float* outWeight, uint32_t vertexCount)
{
    struct Candidate {
        int32_t index;
        float distanceSq;
    };
    // Eight slots are enough because each stored candidate also raises accepted, and the loop
    // stops once that reaches eight.
    Candidate candidates[8];
    int candidateCount = 0;
    int accepted = 0;
    const auto isExcluded = [&](int32_t i) {
        return excluded && std::find(excluded, excluded + excludedCount, i) != excluded + excludedCount;
    };
    const auto facingScore = [&](const Vector3& direction) {
        // One vertex facing the light outweighs up to a hundred that do not. For four corners, one
        // facing gives 10 - 0.3 = 9.7, while none gives -0.4, and a negative score rejects the
        // light.
        float score = 0.0f;
        for (uint32_t v = 0; v < vertexCount; ++v)
            score += QueryDot(direction, normals[v]) > 0.0f ? 10.0f : -0.1f;
        return score;
    };
    const bool scored = vertexCount > 0 && normals;

    const int32_t worldLights = WorldLightCount();
    for (int32_t i = 0; i < worldLights && accepted <= 7; ++i) {
        const MapLight* light = GetWorldLight(i);
        if (!light || light->bytes[kRemoved] || isExcluded(i) || !light->bytes[kSpecular])
            continue;
        const MapLight& l = *light;
        const uint8_t kind = l.bytes[kKind];
        const Vector3 position = LightVec(l, kPosition);
        if (!l.bytes[kUseAttenuation]) {
            if (kind == kDirectional && scored && facingScore(LightVec(l, kDirection)) < 0.0f)
                continue;
            // A light without attenuation whose shadow value is 2 wins at once, ahead of nearer
            // candidates found earlier. Others without attenuation use up one of the eight places
            // but are not stored as candidates.
            if (l.bytes[kShadows] == 2) {
                *outPosition = position;
                *outIndex = i;
                *outWeight = 1.0f;
                return true;
            }
            ++accepted;
            continue;
        }
        if (!vertices)
            continue;
        // Only the first vertex decides whether the light is in reach and how near it is; the
        // other vertices count in the facing score alone.
        const float dSq = QueryLengthSq(vertices[0] - position);
        if (!(dSq < LightFloat(l, kAttenEndSq)))
            continue;
        float score = 0.0f;
        if (kind == kSpot) {
            if (QueryDot(LightVec(l, kDirection), QueryUnit(position - vertices[0])) <= LightFloat(l, kCosHalfCone))
                continue;
        } else if (kind == kPoint && scored) {
            for (uint32_t v = 0; v < vertexCount; ++v)
                score += QueryDot(normals[v], QueryUnit(position - vertices[v])) > 0.0f ? 10.0f : -0.1f;
        } else if (kind == kDirectional && scored) {
            score = facingScore(LightVec(l, kDirection));
        }
        if (score < 0.0f)
            continue;
        candidates[candidateCount++] = { i, dSq };
        ++accepted;
    }

    int best = -1;
    // The nearest candidate wins, and on equal distances the later one, because the comparison
    // includes equality.
    for (int c = 0; c < candidateCount; ++c)
        if (best < 0 || candidates[c].distanceSq <= candidates[best].distanceSq)
            best = c;
    // On failure only the index is written; the caller's position and weight keep their old
    // values.
    if (best < 0) {
        *outIndex = -1;
        return false;
    }
    const MapLight& winner = *GetWorldLight(candidates[best].index);
    *outPosition = LightVec(winner, kPosition);
    *outIndex = candidates[best].index;
    const float end = LightFloat(winner, kAttenEnd);
    *outWeight = end > 0.0f ? 1.0f - std::sqrt(candidates[best].distanceSq) / end : 0.0f;
    return true;
}

int32_t PickMapLight(LevelMap*, const MapObject& object, const MapPolygon& polygon, const int32_t* chosen, int count)
{
    const uint32_t corners = polygon.CornerCount();
    // A polygon whose corners run past the end of the vertex list gets no light instead of a read
    // out of bounds.
    if (size_t(polygon.firstVertex) + corners > object.vertices.size())
        return -1;
    // Room for four corners, so CornerCount must not exceed four.
    Vector3 vertices[4], normals[4];
    for (uint32_t c = 0; c < corners; ++c) {
        const MapVertex& v = object.vertices[polygon.firstVertex + c];
        vertices[c] = Vector3(v.position[0], v.position[1], v.position[2]);
        normals[c] = Vector3(polygon.cornerNormals[c][0], polygon.cornerNormals[c][1], polygon.cornerNormals[c][2]);
    }
    Vector3 position;
    int32_t index = -1;
    float weight = 0.0f;
    // A negative count is treated as an empty list of chosen lights. Position and weight are
    // needed only to satisfy the call, and the index is -1 when no light qualifies.
    FindDominantLight(vertices, &position, &index, chosen, uint32_t(std::max(count, 0)), normals, &weight, corners);
    return index;
}
