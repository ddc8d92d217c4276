// The volumetric light of the map's spot lights: each spot light lit this frame gets a beam of slices along its
// cone, drawn additively with the beam technique over the light pass's slice stream.
#include "core/app_window.h"
#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/light_pass.h"
#include "effects/projectors.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "world/level_map.h"

#include <algorithm>
#include <cmath>

using namespace gfx;

namespace {

// Slices of one light's volume; the first starts kVolumeStart from the light.
constexpr uint32_t kVolumeSlices = 16;
constexpr float kVolumeStart = 5.0f;
constexpr float kVolumeIllumination = 0.2f;
// The widest half-angle a volume is drawn with (cosine): wider cones would spread their slices without end.
constexpr float kWidestConeCos = 0.17f;

void VolumeVector(Effect* e, const char* name, const Vector4& v)
{
    e->SetVector(e->GetParameterByName(name), v);
}

// Where the spot shines: the stored direction points at the light and is turned by the light's orientation and
// its running rotation, as the light pass turns it.
Vector3 SpotDirection(const MapLight& l)
{
    using namespace worldlight;
    const Vector3 orientation = LightVec(l, kOrientation);
    const Vector3 angles = LightVec(l, kRotationAngles);
    Matrix first, second;
    MatrixRotationYawPitchRoll(&first, orientation.y, orientation.x, orientation.z);
    MatrixRotationYawPitchRoll(&second, angles.y, angles.x, angles.z);
    const Vector3 back = -LightVec(l, kDirection);
    Vector3 turned, direction;
    Vec3TransformNormal(&turned, &back, &first);
    Vec3TransformNormal(&direction, &turned, &second);
    return direction;
}

bool DrawsVolume(const MapLight& l)
{
    using namespace worldlight;
    return l.bytes[kKind] == kSpot && l.bytes[kEnabled] && !l.bytes[kRemoved] && l.bytes[kFrameVisible]
        && LightFloat(l, kAttenEnd) > kVolumeStart;
}

} // namespace

void DrawLightVolumes()
{
    Device* d = D3DDevice;
    if (!d || !LightPass.sliceBuffer || !QuadIndexBuffer)
        return;
    const bool fog = FogEnabled || FogDef;
    Effect* e = SceneEffectSet.Slot(fog ? 1 : 0);
    if (!e)
        return;
    bool begun = false;
    for (const auto& entry : LevelMaps[0].lights) {
        if (!entry || !DrawsVolume(*entry))
            continue;
        const MapLight& l = *entry;
        using namespace worldlight;
        if (!begun) {
            if (!deferred::BeginLightRayPass(d, e, fog))
                return;
            d->SetTexture(0, BeamGlowTexture);
            begun = true;
        }
        // The slices fill the cone from just in front of the light to its reach, growing with the distance.
        const float reach = LightFloat(l, kAttenEnd);
        const float cosine = std::clamp(LightFloat(l, kCosHalfCone), kWidestConeCos, 1.0f);
        const float spread = std::sqrt(1.0f - cosine * cosine) / cosine;
        const Vector3 colour = LightVec(l, kCurrentColor);
        VolumeVector(
            e, "VolRayParam", { float(kVolumeSlices - 1), kVolumeStart * spread, reach * spread, kVolumeStart });
        e->SetFloat(e->GetParameterByName("VolRayColorIllum"), kVolumeIllumination);
        VolumeVector(e, "VolRayStartColor",
            { std::clamp(colour.x, 0.0f, 1.0f), std::clamp(colour.y, 0.0f, 1.0f), std::clamp(colour.z, 0.0f, 1.0f),
                kVolumeStart });
        VolumeVector(e, "VolRayEndColor", { 0.0f, 0.0f, 0.0f, kVolumeStart });
        e->SetFloat(e->GetParameterByName("Spot_Dir_Step"), (reach - kVolumeStart) / float(kVolumeSlices - 1));
        e->SetMatrix(e->GetParameterByName("World"), deferred::LightRayFrame(LightVec(l, kPosition), SpotDirection(l)));
        e->CommitChanges();
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4 * kVolumeSlices, 0, 2 * kVolumeSlices);
    }
    if (begun)
        deferred::EndLightRayPass(d, e);
}
