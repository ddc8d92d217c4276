/*
 * Works out numbers a frame needs, such as far clip distances, mouse turn, camera limits and water
 * wave phases, without touching the device. Nothing is kept between calls: callers such as
 * RenderFrameLegacy pass current values in and get results back by return or through their own
 * pointers. Both far clip rules start from the map's extent and share one fog test.
 */
#include "core/frame_rules.h"

#include <cmath>

namespace {

bool FogCloser(bool fogOn, float fogEnd, float zFar)
{
    // A fog end of -1 counts as no limit.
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
    // Fog comes last and may go below the 5000 floor: extent 7000 gives 10000, then 3000 if fog
    // ends there.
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
    // Scaled before the floor is applied: extent 12000 at setting 1 gives 8000, while 8000 at
    // setting 2 is raised to 10000 and halved to 5000.
    zFar = ApplyViewDistance(zFar, viewDistance);
    if (zFar < 5000.0f)
        zFar = 5000.0f;
    // A non-zero zClip replaces the result, floor included.
    if (zClip != 0.0f)
        zFar = zClip;
    if (FogCloser(fogOn, fogEnd, zFar))
        zFar = fogEnd + 1000.0f;
    return zFar;
}

uint32_t SkyColour(float viewDirectionY, int32_t weatherKind)
{
    // A level view gives alpha 165, straight up or down 38.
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
    // Zoom slows the turn: 45 at fov 60 leaves a quarter.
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

int32_t LetterboxBarHeight(float width, float height)
{
    const int32_t picture = int32_t(width * 0.5625f);
    // At 1024x768 the picture is 576 high, leaving bars of 96.
    const int32_t bar = (int32_t(height) - picture) / 2;
    return bar > 0 ? bar : 0;
}

void ApplyPitchTurn(float dy, bool invertMouse, float* recoilOffset, float* pitchAccumulator)
{
    if (invertMouse) {
        *pitchAccumulator -= dy;
        return;
    }
    // A downward turn first uses up a negative recoil, and any excess is dropped: offset -2 with
    // dy 5 ends at 0, pitch unchanged.
    if (*recoilOffset != 0.0f && dy > 0.0f) {
        *recoilOffset += dy;
        if (*recoilOffset > 0.0f)
            *recoilOffset = 0.0f;
        return;
    }
    *pitchAccumulator += dy;
}

float WheelCameraDistance(float distance, int32_t wheel, float maxDistance)
{
    distance += float(wheel) * 0.2f;
    if (distance > maxDistance)
        distance = maxDistance;
    // Tested last, so 100 wins over a smaller maxDistance.
    if (distance < 100.0f)
        distance = 100.0f;
    return distance;
}

bool MirrorFacesEye(const float normal[3], float d, const float eye[3])
{
    // An eye exactly on the plane counts as facing.
    return normal[0] * eye[0] + normal[1] * eye[1] + normal[2] * eye[2] + d <= 0.0f;
}

void AdvanceWaterWaves(WaterWaves* waves, float speedFactor)
{
    static constexpr float kSteps[4] = { 0.112234f, 0.0953333f, 0.11234f, 0.093333f };
    for (int i = 0; i < 4; ++i)
        waves->phase[i] += speedFactor * kSteps[i];
    const float* a = waves->phase;
    const float scale[2] = { 0.1f, 0.05f };
    for (int m = 0; m < 2; ++m) {
        // Phases 0 and 1 fill block 0, phases 2 and 3 block 1; their steps differ, so a block's
        // two rows drift apart.
        const float first = a[2 * m], second = a[2 * m + 1];
        waves->block[m][0] = std::cos(first) * scale[m];
        waves->block[m][1] = -std::sin(first) * scale[m];
        waves->block[m][2] = std::sin(second) * scale[m];
        waves->block[m][3] = std::cos(second) * scale[m];
    }
}
