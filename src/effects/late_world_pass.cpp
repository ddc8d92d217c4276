// The late world pass: the main map's blended materials (glass, additive and subtractive overlays), which the
// geometry pass leaves out of the G-buffer, drawn over the composed frame with their blend and without depth
// writes. Main thread, inside the scene pass's translucent stage.
#include "core/app_window.h"
#include "effects/frame_passes.h"
#include "effects/map_drawing.h"
#include "effects/render_passes.h"
#include "persons/camera.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/texture_tables.h"
#include "world/level_map.h"
#include "world/scene_tables.h"

#include <algorithm>

using namespace gfx;

namespace {

// Draws the map batches whose material blends with what is already on screen, using the
// fixed-function pipeline. DrawLateWorldPass walks the used materials, filters them by overlay
// byte through LateKind, and sets the blend for each through SetBlend. The shared device state is
// set once, when the first matching batch turns up, and part of it is put back after the last.
// Depth is tested but not written, so nearer solid geometry still hides these surfaces while they
// leave the depth buffer as it was.
constexpr uint32_t kMapVertexStride = 28;
// The blend kinds of a map material (its overlay byte) that this pass draws.
constexpr uint8_t kBlendAdd = 1, kBlendSubtract = 2, kBlendAlpha = 4;

bool LateKind(uint8_t kind)
{
    return kind == kBlendAdd || kind == kBlendSubtract || kind == kBlendAlpha;
}

// Expects a kind that LateKind has accepted, so the default branch is reached only by kBlendAlpha.
// With 0.8 on screen and a source of 0.25, add gives 1.0 (1.05 clamped) and subtract gives 0.8 x
// (1 - 0.25) = 0.6.
void SetBlend(Device* d, uint8_t kind)
{
    switch (kind) {
    case kBlendAdd:
        d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
        d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
        break;
    case kBlendSubtract:
        d->SetRenderState(RS_SRCBLEND, BLEND_ZERO);
        d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCCOLOR);
        break;
    default:
        d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        break;
    }
}

} // namespace

void DrawLateWorldPass()
{
    Device* d = D3DDevice;
    LevelMap* map = GetLevelMap(kMainMapSlot);
    if (!d || !map)
        return;
    // An effect pass that is still open has to be ended before the shaders are unbound below. Both
    // markers then go to -1, so that no effect slot or technique counts as current any more.
    if (CurrentEffectSlot != -1)
        EndEffectPass(CurrentEffectSlot);
    CurrentEffectSlot = CurrentTechniqueCell = -1;
    bool begun = false;
    const uint32_t batches = std::min<uint32_t>(map->usedMaterialCount, kMaxDrawnMaterials);
    for (uint32_t i = 0; i < batches; ++i) {
        const UsedMaterialBuffers& batch = map->buffers[i];
        // The buffers, index buffers and used materials share the index i, while the material
        // number found there indexes map->materials and is checked against its size before use.
        const uint16_t object = map->usedMaterials[i].material;
        if (batch.primitiveCount == 0 || !batch.mainVB || !map->indexBuffers[i] || object >= map->materials.size())
            continue;
        const MapMaterial& material = map->materials[object];
        const uint8_t kind = material.Byte(mapmat::kOverlay);
        if (!LateKind(kind))
            continue;
        // Set up on the first batch that will be drawn: a map with no late materials leaves the
        // loop with begun still false, and neither this block nor the restore at the end touches
        // the device.
        if (!begun) {
            begun = true;
            d->SetVertexShader(nullptr);
            d->SetPixelShader(nullptr);
            d->SetVertexDeclaration(nullptr);
            // Position (12 bytes) and two texture coordinate pairs (2 x 8) make up the 28 bytes of
            // kMapVertexStride; the two must change together.
            d->SetFVF(FVF_XYZ | FVF_TEX2);
            d->SetTransform(TS_WORLD, &BaseWorldMatrix.m[0][0]);
            d->SetTransform(TS_VIEW, &ViewMatrix.m[0][0]);
            d->SetTransform(TS_PROJECTION, &ProjectionMatrix.m[0][0]);
            d->SetRenderState(RS_LIGHTING, 0);
            d->SetRenderState(RS_STENCILENABLE, 0);
            d->SetRenderState(RS_ZENABLE, 1);
            d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
            d->SetRenderState(RS_ZWRITEENABLE, 0);
            d->SetRenderState(RS_ALPHATESTENABLE, 0);
            d->SetRenderState(RS_ALPHABLENDENABLE, 1);
            // Red, green and blue only (1 + 2 + 4): the target's alpha keeps its value.
            d->SetRenderState(RS_COLORWRITEENABLE, 7);
            d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
            d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
            d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
            d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
            d->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
            d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
            d->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
            d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
            d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
        }
        SetBlend(d, kind);
        d->SetRenderState(RS_CULLMODE, material.Byte(mapmat::kOneSided) ? SceneCullMode : uint32_t(CULL_NONE));
        SetMapTexture(0, material.Int(mapmat::kTextureIndex));
        d->SetIndices(map->indexBuffers[i]);
        d->SetStreamSource(0, batch.mainVB, 0, kMapVertexStride);
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, batch.vertexCount, 0, batch.primitiveCount);
    }
    if (!begun)
        return;
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d->SetRenderState(RS_DESTBLEND, BLEND_ZERO);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetTexture(0, nullptr);
}
