// Which world lights the view sees this frame: run by the ClipThread's tick command, or by the scene pass
// on one processor.
#include "core/math_helpers.h"
#include "effects/console_vars.h"
#include "effects/lights.h"
#include "effects/render_passes.h"
#include "effects/shadow_passes.h"
#include "effects/world_lights.h"
#include "world/culling.h"
#include "world/map_visibility.h"

#include <algorithm>
#include <cmath>

using namespace gfx;
using namespace worldlight;

std::vector<NakModelLight> NakModelLights;

namespace {

bool HasColour(const MapLight& l)
{
    const Vector3 c = LightVec(l, kCurrentColor);
    return c.x + c.y + c.z != 0.0f;
}

// The apex and the four far corners of a spot light's cone, for the point-set test.
void SpotCone(const MapLight& l, float points[5][3])
{
    const Vector3 position = LightVec(l, kPosition);
    const Vector3 orientation = LightVec(l, kOrientation);
    const Vector3 angles = LightVec(l, kRotationAngles);
    Matrix first, second;
    MatrixRotationYawPitchRoll(&first, orientation.y, orientation.x, orientation.z);
    MatrixRotationYawPitchRoll(&second, angles.y, angles.x, angles.z);
    const Vector3 back = -LightVec(l, kDirection);
    Vector3 turned, direction;
    Vec3TransformNormal(&turned, &back, &first);
    Vec3TransformNormal(&direction, &turned, &second);
    Vector3 up { 0.0f, 1.0f, 0.0f };
    if (std::fabs(direction.y) >= 0.999f)
        up = direction.y < 0.0f ? Vector3 { 0.0f, 0.0f, 1.0f } : Vector3 { 0.0f, 0.0f, -1.0f };
    const Vector3 target = position + direction * 100.0f;
    Matrix view, inverse;
    MatrixLookAtLH(&view, &position, &target, &up);
    MatrixInverse(&inverse, nullptr, &view);
    const float cone = 2.0f * std::acos(std::clamp(LightFloat(l, kCosHalfCone), -1.0f, 1.0f));
    const float L = LightFloat(l, kShadowFar);
    const float h = std::tan(cone * 0.5f) * L;
    const Vector3 corners[4] = { { -h, h, L }, { h, h, L }, { h, -h, L }, { -h, -h, L } };
    points[0][0] = position.x;
    points[0][1] = position.y;
    points[0][2] = position.z;
    for (int i = 0; i < 4; ++i) {
        Vector3 w;
        Vec3TransformCoord(&w, &corners[i], &inverse);
        points[i + 1][0] = w.x;
        points[i + 1][1] = w.y;
        points[i + 1][2] = w.z;
    }
}

// A shadowed point light is seen when one of its six cube faces is; each face records its own result. A face is
// the pyramid from the light to the far square at the radius: its apex goes with the four far corners, so that a
// face whose far square lies behind the camera but which reaches into the view still counts as seen.
bool AnyCubeFaceVisible(MapLight& l)
{
    const Vector3 p = LightVec(l, kPosition);
    const float r = LightFloat(l, kAttenEnd);
    Matrix move;
    MatrixTranslation(&move, -p.x, -p.y, -p.z);
    bool any = false;
    for (int k = 0; k < 6; ++k) {
        Matrix face, view, inverse;
        CubeFaceViewMatrix(&face, k);
        view = move * face;
        MatrixInverse(&inverse, nullptr, &view);
        const Vector3 corners[4] = { { -r, r, r }, { r, r, r }, { r, -r, r }, { -r, -r, r } };
        float points[5][3] = { { p.x, p.y, p.z } };
        for (int i = 0; i < 4; ++i) {
            Vector3 w;
            Vec3TransformCoord(&w, &corners[i], &inverse);
            // The view's inverse already carries the light's position.
            points[i + 1][0] = w.x;
            points[i + 1][1] = w.y;
            points[i + 1][2] = w.z;
        }
        const bool seen = IsPointSetVisible(&points[0][0], 5, 12) != 0;
        l.bytes[kFaceVisible + size_t(k)] = seen ? 1 : 0;
        any = any || seen;
    }
    return any;
}

} // namespace

void UpdateNakModelLightsVisibility()
{
    auto& lights = LevelMaps[0].lights;
    const Vector3 eye { ViewPosition[0], ViewPosition[1], ViewPosition[2] };
    for (auto& entry : lights) {
        if (!entry)
            continue;
        MapLight& l = *entry;
        l.bytes[kFrameVisible] = 0;
        const uint8_t kind = l.bytes[kKind];
        if (kind == kDirectional || l.bytes[kRemoved] || l.bytes[kEffect] == 8 || !l.bytes[kEnabled] || !HasColour(l))
            continue;
        const Vector3 p = LightVec(l, kPosition);
        const float centre[3] = { p.x, p.y, p.z };
        const float radius = LightFloat(l, kAttenEnd);
        if (!IsSphereVisibleEx(centre, radius))
            continue;
        if (kind == kSpot) {
            float points[5][3];
            SpotCone(l, points);
            if (!IsPointSetVisible(&points[0][0], 5, 12))
                continue;
        }
        const Vector3 offset = eye - p;
        const float distance = Vec3Length(&offset) - radius;
        SetLightFloat(l, kViewDistance, distance);
        if (distance > LightDisableDist)
            continue;
        if (kind == kPoint && l.bytes[kShadows] && !AnyCubeFaceVisible(l))
            continue;
        l.bytes[kFrameVisible] = 1;
    }
    UpdatePSMLightCashes(0);
}
