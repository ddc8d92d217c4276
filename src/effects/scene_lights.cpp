// The scene pass's light loops: last frame's occlusion queries of the world lights, the suns, the point and spot
// world lights and the frame lights, each drawn through the light objects of the lighting passes.
#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "effects/console_vars.h"
#include "effects/deferred_lighting.h"
#include "effects/frame_effects.h"
#include "effects/frame_lights.h"
#include "effects/gbuffer.h"
#include "effects/light_pass.h"
#include "effects/lights.h"
#include "effects/render_passes.h"
#include "effects/shadow_passes.h"
#include "effects/sun_light.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "platform/gfx/mesh_shapes.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "world/culling.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <cmath>

using namespace gfx;

namespace {

constexpr uint8_t kExcludedEffect = 8;
// A light with a finished query that counted fewer pixels than this is not lit; exactly 10 is
// enough.
constexpr uint32_t kVisiblePixelsNeeded = 10;
constexpr float kHiShadowWorldDistance = 600.0f;
constexpr float kHiShadowFrameDistance = 750.0f;
constexpr float kCacheIdleSeconds = 30.0f;

// A black light would add nothing to the additive passes, so DrawnAsSun leaves it out.
bool HasColour(const MapLight& l)
{
    const Vector3 c = LightVec(l, worldlight::kCurrentColor);
    return c.x + c.y + c.z != 0.0f;
}

bool DrawnAsSun(const MapLight& l)
{
    return l.bytes[worldlight::kKind] == worldlight::kDirectional && !l.bytes[worldlight::kRemoved]
        && l.bytes[worldlight::kEffect] != kExcludedEffect && l.bytes[worldlight::kEnabled] && HasColour(l);
}

// Run once a light has added the ambient term. The light passes add up in the target, so a second
// light still carrying the colour would brighten the scene by it again; the zero goes into the
// effect as well as into the shared state.
void ZeroAmbient(int slot, SceneAmbient& ambient)
{
    ambient.colour = { 0.0f, 0.0f, 0.0f, 0.0f };
    ambient.pending = false;
    if (Effect* fx = DeferredEffectSet.Slot(slot))
        fx->SetVector(fx->GetParameterByName("Ambient"), ambient.colour);
}

void SetAmbient(int slot, const SceneAmbient& ambient)
{
    if (Effect* fx = DeferredEffectSet.Slot(slot))
        fx->SetVector(fx->GetParameterByName("Ambient"), ambient.colour);
}

void AdditiveBlend(Device* d)
{
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
}

void EndLightEffect(int slot)
{
    if (Effect* fx = DeferredEffectSet.Slot(slot)) {
        fx->EndPass();
        fx->End();
    }
}

// Writing the code GET1 as the mip bias of sampler 0 ends the four-sample fetch used with DF24
// depth textures. The setting belongs to the sampler, so it would otherwise stay on for whatever
// is sampled there next.
void SwitchOffFourSampleFetch(Device* d)
{
    if (DepthTexDF24)
        d->SetSamplerState(0, SAMP_MIPMAPLODBIAS, MakeFourCC('G', 'E', 'T', '1'));
}

void WrapShadowSamplers(Device* d)
{
    for (uint32_t s = 0; s < 2; ++s) {
        d->SetSamplerState(s, SAMP_ADDRESSU, TADDRESS_WRAP);
        d->SetSamplerState(s, SAMP_ADDRESSV, TADDRESS_WRAP);
    }
}

// The shadow views change the clip volume; the camera's comes back with pass kind 2 around the update.
void RestoreCameraClipVolume()
{
    // The pass kind in force is kept and put back, so the caller's kind survives the update.
    const uint8_t kind = ShadowPassKind;
    ShadowPassKind = 2;
    UpdateViewClipVolume();
    ShadowPassKind = kind;
}

// Developers' display of the light being drawn ("light_debug" 1, or above 1 for shadow casters): a spot light's
// pyramid, a point light's sphere (values below 10), over the frame in red, green and blue only; with 3 through
// walls. The states of the light passes are put back afterwards.
void DrawLightVolumeDebug(Device* d)
{
    if (LightDebug == 0 || (LightDebug > 1 && !LightPass.castsShadows))
        return;
    const bool spot = LightPass.kind == 1;
    if (!spot && LightDebug >= 10)
        return;
    const Matrix identity = Matrix::Identity();
    d->SetTransform(TS_VIEW, &ViewMatrix.m[0][0]);
    d->SetProgram(nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetTexture(0, nullptr);
    d->SetRenderState(RS_COLORWRITEENABLE, 7);
    d->SetRenderState(RS_ZFUNC, LightDebug == 3 ? CMP_ALWAYS : CMP_LESSEQUAL);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
    if (spot) {
        // The apex in full red and blue fading to black at the base, under a white factor.
        struct DebugVertex {
            float x, y, z;
            uint32_t colour;
        } vertices[5];
        for (int i = 0; i < 5; ++i)
            vertices[i] = { LightPass.spotVertices[i][0], LightPass.spotVertices[i][1], LightPass.spotVertices[i][2],
                i == 0 ? 0xff0000ffu : 0u };
        d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
        d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
        d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
        d->SetTransform(TS_WORLD, &identity.m[0][0]);
        d->SetFVF(FVF_XYZ | FVF_DIFFUSE);
        // Five vertices and six triangles: four sides of the pyramid and two for its base, which
        // takes 18 indices.
        d->DrawIndexedPrimitiveUP(
            PT_TRIANGLELIST, 0, 5, 6, LightPass.spotIndices, FMT_INDEX16, vertices, sizeof vertices[0]);
    } else {
        // A unit sphere scaled to the light's radius (made for the draw: a developers' display only).
        Ref<ShapeMesh> sphere;
        CreateSphereMesh(d, 1.0f, 16, 8, sphere.put());
        // The shift puts the number into the red byte: a stencil counter of 5 gives 15 << 16, a
        // red of 15 out of 255. The added 10 keeps the first values from being plain black.
        d->SetRenderState(RS_TEXTUREFACTOR, (LightPass.stencilCounter + 10) << 16);
        d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        Matrix scale, move, world;
        MatrixScaling(&scale, LightPass.radius, LightPass.radius, LightPass.radius);
        MatrixTranslation(&move, LightPass.position.x, LightPass.position.y, LightPass.position.z);
        // Vectors are rows here, so the scaling applies first and the move second; the other order
        // would multiply the light's position by its radius too.
        world = scale * move;
        d->SetTransform(TS_WORLD, &world.m[0][0]);
        if (sphere)
            sphere->DrawSubset(0);
        d->SetTransform(TS_WORLD, &identity.m[0][0]);
    }
    // From here the state changes are undone for the next light: all four colour channels, the
    // usual depth test and additive blending.
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    AdditiveBlend(d);
}

} // namespace

void UpdateWorldLightVisibility()
{
    UpdateNakModelLightsVisibility();
}

// Collects the pixel counts of the queries issued earlier and clears the issued flag, so no query
// is read twice. A light without an issued query ends with kQueryReady at 0, and DrawWorldLights
// then does not apply its pixel threshold to it.
void ReadWorldLightQueries()
{
    for (auto& entry : LevelMaps[0].lights) {
        if (!entry)
            continue;
        MapLight& l = *entry;
        LightSet<uint32_t>(l, worldlight::kQueryResult, 1);
        l.bytes[worldlight::kQueryReady] = 0;
        if (!l.bytes[worldlight::kQueryIssued] || !l.query)
            continue;
        l.bytes[worldlight::kQueryIssued] = 0;
        l.bytes[worldlight::kQueryReady] = 1;
        uint32_t pixels = 1;
        Result r;
        // Waits for the answer by polling. The flush flag sends queued commands to the GPU;
        // without it the query might still sit in the command buffer and the loop might not end.
        while ((r = l.query->GetData(&pixels, sizeof pixels, GETDATA_FLUSH)) == GFX_S_FALSE) { }
        // Any other answer than "not yet" ends the wait; the count keeps what was read (1 when nothing was).
        LightSet<uint32_t>(l, worldlight::kQueryResult, r == GFX_OK ? pixels : 1u);
    }
}

// Draws each directional light that passes DrawnAsSun and returns how many there were, 0 without a
// device. With two suns, the first adds the ambient colour and the second is drawn with zero,
// because ZeroAmbient runs after each one.
int DrawSunLights(int f, SceneAmbient& ambient)
{
    Device* d = D3DDevice;
    int drawn = 0;
    const auto& lights = LevelMaps[0].lights;
    for (size_t i = 0; d && i < lights.size(); ++i) {
        if (!lights[i] || !DrawnAsSun(*lights[i]))
            continue;
        const int slot = f + (MenuLoShadows ? kHiShadowSlotOffset : 0);
        ++drawn;
        ++DeferredLightStats.directional;
        SetAmbient(slot, ambient);
        Deferred_Dir_Light.Begin(1, int32_t(i));
        Deferred_Dir_Light.Render(slot);
        d->SetRenderState(RS_STENCILENABLE, 0);
        AdditiveBlend(d);
        ZeroAmbient(slot, ambient);
    }
    return drawn;
}

// Takes each visible world light through set-up, stencil volume, shadow map and lighting draw, in
// that order, since the shared LightPass object holds the state of one light at a time. The first
// light that gets as far as its draw also adds the pending ambient colour. Lights that are culled
// or cover too few pixels leave the ambient pending for the next one.
void DrawWorldLights(int f, SceneAmbient& ambient)
{
    Device* d = D3DDevice;
    if (!d)
        return;
    LightPass.stencilCounter = kFirstLightStencil;
    // Remembers which effect was used last, for the ambient upload after the loop; it stays f when
    // no light gets past the culling.
    int lastSlot = f;
    const auto& lights = LevelMaps[0].lights;
    for (size_t p = 0; p < lights.size(); ++p) {
        if (!lights[p])
            continue;
        MapLight& l = *lights[p];
        // The light's shadow cache: emptied after 30 s idle; idle again unless the light is drawn below.
        PSMLightCashe* cache = GetPSMLightCashe(int32_t(p));
        if (cache) {
            if (cache->idle && GameTime - cache->stamp > kCacheIdleSeconds)
                ResetPSMLightCashe(cache);
            cache->idle = 1;
            cache->stamp = GameTime;
        }
        if (!l.bytes[worldlight::kFrameVisible])
            continue;
        const float distance = LightFloat(l, worldlight::kViewDistance);
        LightPass.SetupWorldLight(uint32_t(p), distance, ambient.pending ? 1 : 0, f);
        if (LightPass.culled)
            continue;
        // The comparison is strict: with MenuLoShadows set, a light at 450 uses the offset slot
        // and one at exactly 600 stays with f.
        const int slot = f + ((distance < kHiShadowWorldDistance && MenuLoShadows) ? kHiShadowSlotOffset : 0);
        LightPass.effectSlot = slot;
        lastSlot = slot;
        if (Effect* fx = DeferredEffectSet.Slot(slot)) {
            fx->SetVector(fx->GetParameterByName("Ambient"), ambient.colour);
            // The shader receives the reciprocal of the far distance in w, so a far distance of 0
            // is replaced by 1 to avoid dividing by zero.
            const float zfar = ZFar != 0.0f ? ZFar : 1.0f;
            fx->SetVector(fx->GetParameterByName("EyeVector"),
                { ViewPosition[0], ViewPosition[1], ViewPosition[2], 1.0f / zfar });
        }
        // The volume is drawn before the pixel count is tested, so a light found hidden by its
        // last query still goes through this step.
        LightPass.StencilVolume(0);
        if (l.bytes[worldlight::kQueryReady] && LightGet<uint32_t>(l, worldlight::kQueryResult) < kVisiblePixelsNeeded)
            continue;
        // Reached only by lights that pass both the culling and the pixel test, so the caches of
        // the others stay marked idle.
        if (cache)
            cache->idle = 0;
        // Shadow maps are drawn here while ShadowsEnabled is 0. Point lights take the omni path
        // and other kinds the spot path, both before BeginStates sets up the lighting draw.
        if (l.bytes[worldlight::kShadows] && ShadowsEnabled == 0) {
            WrapShadowSamplers(d);
            if (l.bytes[worldlight::kKind] == worldlight::kPoint)
                DrawOmniShadowMap(int32_t(p), 1, &LevelMaps[0], &LightPass.shadowMatrix, LightPass.sizeClass);
            else
                DrawSpotShadowMap(int32_t(p), 1, &LevelMaps[0], &LightPass.shadowMatrix, LightPass.sizeClass);
        }
        LightPass.BeginStates();
        LightPass.Draw();
        ambient.colour = { 0.0f, 0.0f, 0.0f, 0.0f };
        ambient.pending = false;
        EndLightEffect(slot);
        SwitchOffFourSampleFetch(d);
        if (LightPass.volumetric) {
            LightPass.StencilVolume(1);
            LightPass.DrawVolumetric();
        }
        AdditiveBlend(d);
        // The colour is zero by now. Uploading it clears the value this effect was given before
        // the draw.
        SetAmbient(slot, ambient);
        DrawLightVolumeDebug(d);
    }
    SetAmbient(lastSlot, ambient);
    RestoreCameraClipVolume();
}

// Draws the dynamic lights of the frame much as DrawWorldLights does, but without occlusion
// queries or shadow cache handling, and with the visibility test made here for each light.
void DrawFrameLights(int f, SceneAmbient& ambient)
{
    Device* d = D3DDevice;
    if (!d)
        return;
    const Vector3 eye { ViewPosition[0], ViewPosition[1], ViewPosition[2] };
    for (int32_t k = 0; k < DynamicLightCount && k < kMaxDynamicLights; ++k) {
        DynamicLight& light = DynamicLights[k];
        // The beam flag follows the sphere test alone: it stays 1 for a visible light that is then
        // skipped for distance or culling.
        light.beam = 0;
        const float centre[3] = { light.position.x, light.position.y, light.position.z };
        if (!IsSphereVisible(centre, light.radius))
            continue;
        light.beam = 1;
        const Vector3 offset = eye - light.position;
        // Measured to the edge of the light's sphere, so it is negative with the eye inside. An
        // eye 900 from the centre of a light of radius 200 gives 700, which is below 750 and picks
        // the offset slot if MenuLoShadows is set.
        const float distance = Vec3Length(&offset) - light.radius;
        if (distance > LightDisableDist)
            continue;
        LightPass.SetupFrameLight(uint32_t(k), distance, ambient.pending ? 1 : 0, f);
        if (LightPass.culled)
            continue;
        const int slot = f + ((distance < kHiShadowFrameDistance && MenuLoShadows) ? kHiShadowSlotOffset : 0);
        LightPass.effectSlot = slot;
        WrapShadowSamplers(d);
        // Types other than 0, 1 and 3 get no shadow map but are still lit.
        if (light.type == 0)
            DrawOmniShadowMap(k, 0, &LevelMaps[0], &LightPass.shadowMatrix, LightPass.sizeClass);
        else if (light.type == 1 || light.type == 3)
            DrawSpotShadowMap(k, 0, &LevelMaps[0], &LightPass.shadowMatrix, LightPass.sizeClass);
        // Restored for each light, before the next IsSphereVisible test. DrawWorldLights reads a
        // stored visibility flag instead and restores once after its loop.
        RestoreCameraClipVolume();
        LightPass.StencilVolume(0);
        LightPass.BeginStates();
        // Uploaded before each draw, so an effect slot used for the first time this frame also
        // gets the current colour, which is zero once a light has added the ambient.
        SetAmbient(slot, ambient);
        LightPass.Draw();
        AdditiveBlend(d);
        SwitchOffFourSampleFetch(d);
        ambient.colour = { 0.0f, 0.0f, 0.0f, 0.0f };
        ambient.pending = false;
        EndLightEffect(slot);
    }
}
