// The volumetric beams of the frame's spot lights.
#include "core/app_window.h"
#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/frame_effects.h"
#include "effects/frame_lights.h"
#include "effects/light_pass.h"
#include "persons/camera.h"
#include "render/console_vars.h"
#include "render/map_scene.h"

#include <algorithm>
#include <cmath>

using namespace gfx;
using namespace deferred;

namespace {

// Draws a glowing volume for each of the frame's spot lights that has its beam flag set, adding it
// to the picture. DrawSpotLightBeams opens the effect pass at the first such light, gives every
// beam its own colour and world matrix, and closes the pass after the last. BeginLightRayPass and
// EndLightRayPass form a pair: the end belongs only after a begin that returned true. The beams
// share one vertex buffer, which LightRayFrame's matrix places and turns for each light.
void SceneVector(Effect* e, const char* name, const Vector4& v)
{
    e->SetVector(e->GetParameterByName(name), v);
}

void SceneMatrix(Effect* e, const char* name, const Matrix& m)
{
    e->SetMatrix(e->GetParameterByName(name), m);
}

} // namespace

namespace deferred {

// Builds a view matrix looking from the light along its direction and inverts it. The result
// carries the local origin to the light's position and local +z to its direction, in line with the
// Spot_Volume_Dir of (0, 0, 1) set for the pass.
Matrix LightRayFrame(const Vector3& position, const Vector3& direction)
{
    Vector3 up { 0.0f, 1.0f, 0.0f };
    // A look-at matrix needs an up vector that is not parallel to the view direction. For a beam
    // pointing almost straight up or down the y axis would fail, so a z axis takes its place.
    if (std::fabs(direction.y) >= 0.999f)
        up = direction.y >= 0.0f ? Vector3 { 0.0f, 0.0f, -1.0f } : Vector3 { 0.0f, 0.0f, 1.0f };
    const Vector3 target = position + direction * 100.0f;
    Matrix look, world;
    MatrixLookAtLH(&look, &position, &target, &up);
    MatrixInverse(&world, nullptr, &look);
    return world;
}

// Returns false with no effect pass left open, though the render states set at the top stay
// changed. Blending is one plus one without depth writes, so the order of the beams does not
// affect the sum.
bool BeginLightRayPass(Device* d, Effect* e, bool fog)
{
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    SetSampler(d, 0, TEXF_LINEAR, TEXF_LINEAR, 0);
    SetSampler(d, 1, TEXF_POINT, TEXF_NONE, 0);
    const EffectHandle t = e->GetTechniqueByName("LightRayVolumeLight");
    if (t == kNullEffectHandle || !e->SetTechnique(t))
        return false;
    if (fog) {
        // A FogEnd of -1 stands for no limit of its own and falls back to ZFar; other values are
        // capped there. With FogStart 10 and FogEnd 110 the second component is 1 / 100 = 0.01,
        // and an empty span gives 0 instead of dividing by zero.
        const float fogEnd = FogEnd == -1.0f ? ZFar : std::min(FogEnd, ZFar);
        const float span = fogEnd - FogStart;
        const Vector4 values { fogEnd, span != 0.0f ? 1.0f / span : 0.0f, ZFar, 0.0f };
        SceneVector(e, "cZExtract", values);
        SceneVector(e, "FogValues", values);
    } else {
        SceneVector(e, "cZExtract", { 0.0f, 0.0f, ZFar, 0.0f });
    }
    SceneVector(e, "VFogValues", { 0.005f, 1.0f, 10.0f, 0.01f });
    SceneMatrix(e, "WorldView", ViewMatrix);
    SceneMatrix(e, "WorldViewProj", ViewMatrix * ProjectionMatrix);
    SceneMatrix(e, "InvView", InverseViewMatrix);
    SceneVector(e, "Spot_Volume_Dir", { 0.0f, 0.0f, 1.0f, 0.0f });
    uint32_t passes = 0;
    if (!e->Begin(&passes, 1))
        return false;
    // Begin has succeeded by now, so a failed BeginPass must still be matched by End.
    if (!e->BeginPass(0)) {
        e->End();
        return false;
    }
    d->SetTexture(1, GBufferDepth());
    d->SetIndices(QuadIndexBuffer);
    d->SetFVF(FVF_XYZ);
    d->SetStreamSource(0, LightPass.sliceBuffer, 0, 12);
    return true;
}

void EndLightRayPass(Device* d, Effect* e)
{
    e->EndPass();
    e->End();
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_CW);
}

} // namespace deferred

void DrawSpotLightBeams()
{
    Device* d = D3DDevice;
    if (!d)
        return;
    const bool fog = FogEnabled || FogDef;
    // Fog selects a different effect, and the same fog value goes on to BeginLightRayPass so that
    // the constants fit the effect chosen.
    Effect* e = SceneEffectSet.Slot(fog ? 1 : 0);
    if (!e)
        return;
    bool begun = false;
    const int32_t count = std::clamp<int32_t>(DynamicLightCount, 0, kMaxDynamicLights);
    for (int32_t k = 0; k < count; ++k) {
        const DynamicLight& l = DynamicLights[k];
        if (!l.beam || l.type != 1)
            continue;
        // Opened only when a beam is found, so a frame without beams changes no device state. If
        // opening fails, no beam is drawn and there is nothing to end.
        if (!begun) {
            if (!BeginLightRayPass(d, e, fog))
                return;
            begun = true;
        }
        SceneVector(e, "VolRayParam", { 15.0f, 60.0f, 200.0f, 5.0f });
        e->SetFloat(e->GetParameterByName("VolRayColorIllum"), 0.2f);
        // The colour is unpacked from bytes with red highest: 0xFF8000 gives 1.0, about 0.502 and
        // 0.
        SceneVector(e, "VolRayStartColor",
            { float((l.colour >> 16) & 255) / 255.0f, float((l.colour >> 8) & 255) / 255.0f,
                float(l.colour & 255) / 255.0f, 5.0f });
        SceneVector(e, "VolRayEndColor", { 0.0f, 0.0f, 0.0f, 5.0f });
        e->SetFloat(e->GetParameterByName("Spot_Dir_Step"), 18.75f);
        SceneMatrix(e, "World", LightRayFrame(l.position, l.direction));
        d->SetTexture(0, BeamGlowTexture);
        // The parameters were changed inside an open pass, so they reach the device only through
        // this call; without it the draw would use the earlier values.
        e->CommitChanges();
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 64, 0, 32);
    }
    if (begun)
        EndLightRayPass(d, e);
}
