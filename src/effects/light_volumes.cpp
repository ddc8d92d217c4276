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

// The volume's frame: from the light along its direction, with a z up vector when it points straight up or down.
Matrix VolumeWorld(const Vector3& position, const Vector3& direction)
{
    Vector3 up { 0.0f, 1.0f, 0.0f };
    if (std::fabs(direction.y) >= 0.999f)
        up = direction.y >= 0.0f ? Vector3 { 0.0f, 0.0f, -1.0f } : Vector3 { 0.0f, 0.0f, 1.0f };
    const Vector3 target = position + direction * 100.0f;
    Matrix look, world;
    MatrixLookAtLH(&look, &position, &target, &up);
    MatrixInverse(&world, nullptr, &look);
    return world;
}

bool DrawsVolume(const MapLight& l)
{
    using namespace worldlight;
    return l.bytes[kKind] == kSpot && l.bytes[kEnabled] && !l.bytes[kRemoved] && l.bytes[kFrameVisible]
        && LightFloat(l, kAttenEnd) > kVolumeStart;
}

// States, technique and the per-frame parameters, set once before the first volume of the call.
bool BeginVolumes(Device* d, Effect* e, bool fog)
{
    const EffectHandle t = e->GetTechniqueByName("LightRayVolumeLight");
    if (t == kNullEffectHandle || !e->SetTechnique(t))
        return false;
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    deferred::SetSampler(d, 0, TEXF_LINEAR, TEXF_LINEAR, 0);
    deferred::SetSampler(d, 1, TEXF_POINT, TEXF_NONE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    Vector4 z { 0.0f, 0.0f, ZFar, 0.0f };
    if (fog) {
        z.x = FogEnd == -1.0f ? ZFar : std::min(FogEnd, ZFar);
        const float span = z.x - FogStart;
        z.y = span != 0.0f ? 1.0f / span : 0.0f;
        VolumeVector(e, "FogValues", z);
    }
    VolumeVector(e, "cZExtract", z);
    VolumeVector(e, "VFogValues", { 0.005f, 1.0f, 10.0f, 0.01f });
    e->SetMatrix(e->GetParameterByName("WorldView"), ViewMatrix);
    e->SetMatrix(e->GetParameterByName("WorldViewProj"), ViewMatrix * ProjectionMatrix);
    e->SetMatrix(e->GetParameterByName("InvView"), InverseViewMatrix);
    VolumeVector(e, "Spot_Volume_Dir", { 0.0f, 0.0f, 1.0f, 0.0f });
    uint32_t passes = 0;
    if (!e->Begin(&passes, 1))
        return false;
    if (!e->BeginPass(0)) {
        e->End();
        return false;
    }
    d->SetTexture(0, BeamGlowTexture);
    d->SetTexture(1, deferred::GBufferDepth());
    d->SetIndices(QuadIndexBuffer);
    d->SetFVF(FVF_XYZ);
    d->SetStreamSource(0, LightPass.sliceBuffer, 0, 12);
    return true;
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
            if (!BeginVolumes(d, e, fog))
                return;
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
        e->SetMatrix(e->GetParameterByName("World"), VolumeWorld(LightVec(l, kPosition), SpotDirection(l)));
        e->CommitChanges();
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4 * kVolumeSlices, 0, 2 * kVolumeSlices);
    }
    if (!begun)
        return;
    e->EndPass();
    e->End();
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_CW);
}
