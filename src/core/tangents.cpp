#include "core/tangents.h"

#include <cmath>
#include <utility>

namespace {

struct Corner {
    const vector3* p;
    float a; // the coordinate the vertices are ordered by
    float b; // the other coordinate
};

// The direction along which `a` stays constant inside the triangle, pointing toward growing `b`, with its
// component along the normal removed and normalised; `fallback` when nothing is left.
vector3 ConstantLineDirection(Corner c0, Corner c1, Corner c2, const vector3& normal, const vector3& fallback)
{
    // Largest `a` first; equal values keep their given order.
    if (c0.a < c1.a)
        std::swap(c0, c1);
    if (c2.a > c0.a)
        std::swap(c0, c2);
    if (c1.a < c2.a)
        std::swap(c1, c2);
    const Corner& top = c0;
    const Corner& middle = c1;
    const Corner& bottom = c2;

    const float span = bottom.a - top.a;
    const float f = std::fabs(span) < 1e-9f ? 1.0f : (middle.a - top.a) / span;
    // From the middle vertex to the point of the top-bottom edge with the same `a`.
    vector3 dir = *top.p + (*bottom.p - *top.p) * f - *middle.p;
    if (middle.b > top.b + (bottom.b - top.b) * f)
        dir = -dir;
    dir -= normal * normal.dot(dir);
    dir.normalize();
    if (dir == vector3(0, 0, 0))
        return fallback;
    return dir;
}

uint32_t PackComponent(float c)
{
    const float v = (c + 1.0f) * 127.5f;
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255; // components a hair above 1 must not spill into the next channel
    return static_cast<uint32_t>(v);
}

// (component + 1) * 127.5 per channel, 0x00RRGGBB.
uint32_t PackUnitVector(const vector3& v)
{
    return (PackComponent(v.x) << 16) | (PackComponent(v.y) << 8) | PackComponent(v.z);
}

} // namespace

void ComputeTriangleTangents(const vector3& p0, const vector3& p1, const vector3& p2, const gfx::Vector2& uv0,
    const gfx::Vector2& uv1, const gfx::Vector2& uv2, const vector3& normal, vector3* outTangent, vector3* outBinormal)
{
    if (outTangent)
        *outTangent = ConstantLineDirection(
            { &p0, uv0.y, uv0.x }, { &p1, uv1.y, uv1.x }, { &p2, uv2.y, uv2.x }, normal, vector3(1, 0, 0));
    if (outBinormal)
        *outBinormal = ConstantLineDirection(
            { &p0, uv0.x, uv0.y }, { &p1, uv1.x, uv1.y }, { &p2, uv2.x, uv2.y }, normal, vector3(0, 0, 1));
}

void ComputeMapTriangleTangents(const vector3& p0, const vector3& p1, const vector3& p2, const gfx::Vector2& uv0,
    const gfx::Vector2& uv1, const gfx::Vector2& uv2, const vector3& normal, uint32_t out[3])
{
    vector3 tangent, binormal;
    ComputeTriangleTangents(p0, p1, p2, uv0, uv1, uv2, normal, &tangent, &binormal);
    out[0] = PackUnitVector(normal);
    out[1] = PackUnitVector(tangent);
    out[2] = PackUnitVector(binormal);
}
