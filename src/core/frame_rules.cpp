#include "core/frame_rules.h"

#include <cmath>

namespace {

bool FogCloser(bool fogOn, float fogEnd, float zFar)
{
    return fogOn && fogEnd != -1.0f && zFar > fogEnd;
}

} // namespace

float HorizontalExtent(const float boxMin[3], const float boxMax[3])
{
    const float dx = boxMax[0] - boxMin[0];
    const float dz = boxMax[2] - boxMin[2];
    return std::sqrt(dx * dx + dz * dz);
}

float SkyViewFarClip(float extent, bool fogOn, float fogEnd)
{
    float zFar;
    if (extent > 30000.0f)
        zFar = 30000.0f;
    else if (extent < 10000.0f && 2.0f * extent > 10000.0f)
        zFar = 10000.0f;
    else if (extent < 5000.0f)
        zFar = 5000.0f;
    else
        zFar = extent;
    if (FogCloser(fogOn, fogEnd, zFar))
        zFar = fogEnd;
    return zFar;
}

float ApplyViewDistance(float zFar, int32_t viewDistance)
{
    if (viewDistance == 2)
        return zFar * 0.5f;
    if (viewDistance == 1)
        return zFar * (2.0f / 3.0f);
    return zFar;
}

float MainViewFarClip(float extent, int32_t viewDistance, float zClip, bool fogOn, float fogEnd)
{
    float zFar;
    if (extent > 30000.0f)
        zFar = 30000.0f;
    else if (extent < 10000.0f && 2.0f * extent > 10000.0f)
        zFar = 10000.0f;
    else
        zFar = extent;
    zFar = ApplyViewDistance(zFar, viewDistance);
    if (zFar < 5000.0f)
        zFar = 5000.0f;
    if (zClip != 0.0f)
        zFar = zClip;
    if (FogCloser(fogOn, fogEnd, zFar))
        zFar = fogEnd + 1000.0f;
    return zFar;
}

uint32_t SkyColour(float viewDirectionY, int32_t weatherKind)
{
    const int32_t alpha = static_cast<int32_t>(((1.0f - std::fabs(viewDirectionY)) * 0.5f + 0.15f) * 255.0f);
    const uint32_t rgb = weatherKind == 0 ? 0xFFFFFFu : 0xC0C0C0u;
    return (static_cast<uint32_t>(alpha & 0xFF) << 24) | rgb;
}

MouseTurn ComputeMouseTurn(
    int32_t mouseDx, int32_t mouseDy, float sensitivity, bool zoomOn, float zoomValue, float fov, bool turningDisabled)
{
    MouseTurn turn;
    if (turningDisabled)
        return turn;
    const float k = zoomOn && fov != 0.0f ? 1.0f - zoomValue / fov : 1.0f;
    turn.dx = static_cast<float>(mouseDx) * sensitivity * k;
    turn.dy = static_cast<float>(mouseDy) * sensitivity * k;
    return turn;
}

void MovePointer(int32_t position[2], int32_t dx, int32_t dy, float screenWidth, float screenHeight)
{
    const int32_t limits[2] = { static_cast<int32_t>(screenWidth), static_cast<int32_t>(screenHeight) };
    const int32_t deltas[2] = { dx, dy };
    for (int i = 0; i < 2; ++i) {
        // 64-bit sum: a wild delta cannot wrap the position.
        const int64_t moved = static_cast<int64_t>(position[i]) + deltas[i];
        if (moved < 0)
            position[i] = 0;
        else if (moved > limits[i])
            position[i] = limits[i] - 1;
        else
            position[i] = static_cast<int32_t>(moved);
    }
}
