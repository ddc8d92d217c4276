// The environment pass of the shader renderer.
#include "effects/environment.h"

#include "core/LogMgr.h"
#include "core/frame_timing.h"
#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/weather.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "platform/gfx/d3dx_tex.h"
#include "render/map_scene.h"
#include "render/resource_loaders.h"
#include "render/texture_tables.h"
#include "world/culling.h"
#include "world/level_description.h"
#include "world/level_map.h"
#include "world/map_visibility.h"
#include "world/scene_tables.h"

#include <cstring>

using namespace gfx;
using namespace deferred;

// Draws a map as a backdrop that follows the viewer's rotation but not the position.
// RenderEnvironment steps the blend factor, moves the camera to the origin, lets CullMap choose
// the triangles, then draws them per material through the effect slot picked by EnvironmentSlot.
// It works on the globals of the main scene (camera, view matrix, map slot, visible bounds) and
// puts them back before it returns. The order matters: the view must be in place before culling,
// and the index buffers unlocked before drawing.
float EnvLerpFactor = 0.0f;
uint8_t EnvLerpFalling = 0;

namespace {

Texture* SkyFogMask = nullptr;
// Kept apart from the pointer so that a failed load, which leaves the pointer null, is not tried
// again each frame.
bool SkyFogMaskTried = false;

// Reads red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7. The top byte is ignored
// and alpha is 1: 0x00FF8000 gives about (1, 0.5, 0, 1).
Vector4 Colour(uint32_t packed)
{
    return { float((packed >> 16) & 255) / 255.0f, float((packed >> 8) & 255) / 255.0f, float(packed & 255) / 255.0f,
        1.0f };
}

} // namespace

// Moves the factor up or down and turns at the ends, dropping the overshoot: at 0.98 rising with a
// step of 0.05 it stops at 1, and the next call gives 0.95.
void StepEnvLerp(float frameFactor)
{
    const float step = frameFactor * EnvLrpSpd;
    if (EnvLerpFalling) {
        EnvLerpFactor -= step;
        if (EnvLerpFactor < 0.0f) {
            EnvLerpFactor = 0.0f;
            EnvLerpFalling = 0;
        }
    } else {
        EnvLerpFactor += step;
        if (EnvLerpFactor > 1.0f) {
            EnvLerpFactor = 1.0f;
            EnvLerpFalling = 1;
        }
    }
}

int EnvironmentSlot(bool tone, bool fog)
{
    if (tone)
        return fog ? 39 : 38;
    return fog ? 40 : 0;
}

void RenderEnvironment(LevelMap* map)
{
    Device* d = D3DDevice;
    // Leaves before any global is changed, so there is nothing to restore; the blend factor also
    // stands still on such frames.
    if (!d || !map || map->objects.empty())
        return;
    StepEnvLerp(FrameTiming.speedFactor);
    if (!SkyFogMaskTried) {
        // Once per run, through the resource files (packs or disk); a missing mask leaves stage 2 empty.
        SkyFogMaskTried = true;
        ResD3DXCreateTextureFromFileExA(d, "textures/eff/sky_fog_mask.bmp", kTexDefault, kTexDefault, kTexDefault, 0,
            FMT_DXT3, POOL_MANAGED, kTexDefault, kTexDefault, 0, nullptr, nullptr, &SkyFogMask);
        if (!SkyFogMask)
            LOG_WARNING("RenderEnvironment: textures/eff/sky_fog_mask.bmp cannot be loaded");
    }

    // The view at the origin: the environment turns with the camera but never moves.
    // The camera's own view update, not the frame's: the inverse view matrices stay the camera's for the
    // passes after this one.
    const Matrix savedView = ViewMatrix;
    float savedEye[3], savedAt[3];
    std::memcpy(savedEye, CameraPosition, sizeof savedEye);
    std::memcpy(savedAt, CameraLookAt, sizeof savedAt);
    // Shifting both points by the eye keeps the viewing direction: eye 100 and look-at 110 on an
    // axis become 0 and 10. The look-at point must be shifted before the eye is zeroed.
    for (int a = 0; a < 3; ++a) {
        CameraLookAt[a] -= CameraPosition[a];
        CameraPosition[a] = 0.0f;
    }
    Camera::UpdateView(&ViewMatrix);
    // A bone or script view writes its own eye: take it out of the look-at point once more.
    for (int a = 0; a < 3; ++a) {
        CameraLookAt[a] -= CameraPosition[a];
        CameraPosition[a] = 0.0f;
    }
    // Clears whatever translation the view update left, so that only the rotation remains.
    ViewMatrix._41 = ViewMatrix._42 = ViewMatrix._43 = 0.0f;
    CurrentMapSlot = kEnvironmentMapSlot; // the main map's occluders do not hide the environment
    d->SetTransform(TS_VIEW, &ViewMatrix.m[0][0]);
    UpdateViewClipVolume();

    // CullMap's results are read from these fields afterwards, so counts and flags of an earlier
    // frame must not survive into the draw loop.
    for (uint32_t i = 0; i < map->usedMaterialCount && i < uint32_t(kMaxDrawnMaterials); ++i) {
        map->buffers[i].primitiveCount = 0;
        map->buffers[i].lockFlag = 0;
    }
    // The environment's culling must not disturb the visible bounds held for the main map, so they
    // are saved around it.
    float boxMin[3], boxMax[3];
    std::memcpy(boxMin, VisibleMin, sizeof boxMin);
    std::memcpy(boxMax, VisibleMax, sizeof boxMax);
    CullMap(map);
    std::memcpy(VisibleMin, boxMin, sizeof boxMin);
    std::memcpy(VisibleMax, boxMax, sizeof boxMax);
    for (uint32_t i = 0; i < map->usedMaterialCount && i < uint32_t(kMaxDrawnMaterials); ++i) {
        UsedMaterialBuffers& b = map->buffers[i];
        // Buffers that culling left locked are unlocked here, before the draw loop uses them.
        if (b.lockFlag && map->indexBuffers[i]) {
            map->indexBuffers[i]->Unlock();
            // The test keeps the count from going below zero.
            if (MapVisibleStats.lockedBuffers)
                --MapVisibleStats.lockedBuffers;
        }
        b.lockFlag = 0;
    }

    d->SetTransform(TS_PROJECTION, &ProjectionMatrix.m[0][0]);
    d->SetTransform(TS_WORLD, &BaseWorldMatrix.m[0][0]);
    d->SetRenderState(RS_SCISSORTESTENABLE, 0);
    d->SetRenderState(RS_STENCILENABLE, 1);
    d->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
    // Only pixels whose stencil is 0 pass. Depth is neither tested nor written, so the backdrop
    // cannot hide geometry drawn later.
    d->SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
    d->SetRenderState(RS_STENCILREF, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    // Multiplies the base texture by the lightmap and doubles the result, so a lightmap value of
    // 0.5 leaves the texture's brightness unchanged.
    d->SetTextureStageState(1, TSS_COLOROP, TOP_MODULATE2X);
    d->SetTextureStageState(1, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(1, TSS_COLORARG2, TA_CURRENT);
    d->SetTextureStageState(1, TSS_TEXCOORDINDEX, 1);
    for (uint32_t s : { 0u, 1u, 2u, 4u })
        SetSampler(d, s, TEXF_LINEAR, TEXF_LINEAR, s == 4 ? uint32_t(TADDRESS_WRAP) : 0u);
    // Writes red, green and blue only; the target's alpha keeps its content.
    d->SetRenderState(RS_COLORWRITEENABLE, 0x7);

    // The level's tone texture (its description's SKY_TONE_TEX), loaded on first use; a failed load switches
    // the tone variant off for the rest of the level.
    LevelLoaderState& level = LevelLoader;
    if (level.skyToneTexturePresent && level.skyToneTextureSlot == -1) {
        level.skyToneTextureSlot
            = CreateMdlTexture(level.skyToneTexture.c_str(), 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, false);
        if (level.skyToneTextureSlot == -1)
            level.skyToneTexturePresent = 0;
    }
    const bool tone = level.skyToneTexturePresent && level.skyToneTextureSlot != -1;
    const int slot = EnvironmentSlot(tone, FogDef != 0);

    const Matrix wvp = BaseWorldMatrix * ViewMatrix * ProjectionMatrix;
    SetMatrix(slot, "WorldViewProj", wvp);
    const float* mn = map->boxMin;
    const float* mx = map->boxMax;
    // Gives the inverse scaled size in x and z, then the map's centre in x and z. For x from -100
    // to 300 and size 2 that is 1 / 800 and 100. The map must have some width on both axes and the
    // size must not be 0.
    auto extent = [&](float size) {
        return Vector4 { 1.0f / ((mx[0] - mn[0]) * size), 1.0f / ((mx[2] - mn[2]) * size), (mn[0] + mx[0]) / 2.0f,
            (mn[2] + mx[2]) / 2.0f };
    };
    SetVector(slot, "MaxEnvFogSize", extent(FogMaskSize));
    SetVector(slot, "MaxEnvSize", extent(SkyToneTexSize));
    Matrix rotation;
    // The setting is in degrees: 90 becomes about 1.5708 radians.
    MatrixRotationZ(&rotation, SkyToneTexRot * 0.017453292f);
    SetMatrix(slot, "EnvRotMat", rotation);
    SetVector(slot, "FogColor", Colour(level.fogColour));
    SetFloat(slot, "EnvLrpfactor", EnvLerpFactor);
    // With FogDef on, the plain technique is used even in rain.
    if (WeatherKind == 1 && !FogDef) {
        SetTechnique(slot, "EnvDrawRain");
        Vector4 flash { 0.0f, 0.0f, 0.0f, 0.0f };
        // Without an active lightning light the flash stays black, and it is still sent so that an
        // old flash does not linger in the effect.
        if (const MapLight* l = GetWorldLight(ActiveLightningFlashLight())) {
            const Vector3 c = LightVec(*l, worldlight::kBaseColor) * 16.0f;
            flash = { c.x, c.y, c.z, 0.0f };
        }
        SetVector(slot, "LightColor", flash);
    } else {
        SetTechnique(slot, "EnvDraw");
    }
    // If the pass cannot begin, only the drawing is skipped; the states and the camera below are
    // restored either way.
    if (BeginPass(slot)) {
        if (tone)
            SetMdlTexture(3, level.skyToneTextureSlot);
        d->SetTexture(2, SkyFogMask);
        SetAddress(d, 2, TADDRESS_CLAMP);
        SetAddress(d, 3, TADDRESS_CLAMP);
        d->SetVertexDeclaration(nullptr);
        // Position and two sets of texture coordinates, matching the indices 0 and 1 set for the
        // first two stages.
        d->SetFVF(FVF_XYZ | FVF_TEX2);
        for (uint32_t i = 0; i < map->usedMaterialCount && i < uint32_t(kMaxDrawnMaterials); ++i) {
            const UsedMaterialBuffers& b = map->buffers[i];
            // Skips materials with no triangles left after culling or with a missing buffer.
            if (b.primitiveCount == 0 || !b.mainVB || !map->indexBuffers[i])
                continue;
            const UsedMaterial& used = map->usedMaterials[i];
            if (used.material >= map->materials.size())
                continue;
            const MapMaterial& o = map->materials[used.material];
            d->SetRenderState(RS_CULLMODE, o.Byte(0x100) ? SceneCullMode : uint32_t(CULL_NONE));
            SetMapTexture(0, o.Int(0x330));
            // Stage 4 is bound in both branches; the fallback repeats the texture of stage 0, so
            // no texture of the previous material stays there.
            if (o.Byte(0x1e4) && !o.Byte(0x2f8) && !o.Byte(0x314))
                SetMdlTexture(4, o.Int(0x268));
            else
                SetMapTexture(4, o.Int(0x330));
            // An index outside the lightmap list unbinds the stage instead of keeping the previous
            // material's lightmap.
            d->SetTexture(1, used.lightmap < map->lightmaps.size() ? map->lightmaps[used.lightmap] : nullptr);
            d->SetIndices(map->indexBuffers[i]);
            d->SetStreamSource(0, b.mainVB, 0, sizeof(MapVertex));
            d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, b.vertexCount, 0, b.primitiveCount);
        }
        EndPass(slot);
    }
    d->SetRenderState(RS_COLORWRITEENABLE, kAllChannels);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_STENCILENABLE, 0);

    // The function has no return between the camera's move to the origin and this point, so the
    // saved view, eye and look-at point are always put back. A new early exit in between would
    // have to restore them too.
    ViewMatrix = savedView;
    std::memcpy(CameraPosition, savedEye, sizeof savedEye);
    std::memcpy(CameraLookAt, savedAt, sizeof savedAt);
    CurrentMapSlot = kMainMapSlot;
    // Our clip-volume rebuild reads the device's view (and from it ViewPosition, which the light passes after
    // this one use): the camera's view goes back on the device first.
    d->SetTransform(TS_VIEW, &ViewMatrix.m[0][0]);
    UpdateViewClipVolume();
}
