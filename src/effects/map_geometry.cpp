// The static map geometry pass: the culled map batches into the G-buffer with stencil value 2, their texture
// scroll, and the effect view constants the map and mesh draws share.
#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "effects/gbuffer.h"
#include "effects/map_drawing.h"
#include "effects/render_passes.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh_effects.h"
#include "render/resource_loaders.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "world/level_map.h"

#include <algorithm>
#include <cstring>

using namespace gfx;

namespace {

// These are the parameter columns passed to DeferredEffectSet.Cell together with an effect slot,
// so they must agree with the order of that table.
constexpr int kCellWorldViewIT = 4;
constexpr int kCellEyeVector = 12;
constexpr int kCellZfar = 28;
// Two-stream map geometry: 28-byte vertices and the packed normal, tangent and binormal of each.
constexpr int kMapGeometryDecl = 17;
// Three position floats and two pairs of texture coordinates, 12 + 16 bytes, matching the vertex
// format of the fixed-function path.
constexpr uint32_t kMapVertexStride = 28;
constexpr float kScrollWrap = 1000000.0f;
// The depth bias of overlay (decal) materials pulls them in front of the surface they lie on.
constexpr float kDecalSlopeBias = -1.0f;
constexpr float kDecalDepthBias = -0.00002f;

// The offset wraps back by a whole million once it passes one, keeping it within float precision.
float WrapScroll(float offset)
{
    // Around a million a float resolves steps of only 1/16, too coarse for smooth scrolling.
    // Taking off a whole number keeps the fraction: 1000000.5 becomes 0.5. One million is removed
    // per call, so a single step must stay below that.
    if (offset > kScrollWrap)
        return offset - kScrollWrap;
    if (offset < -kScrollWrap)
        return offset + kScrollWrap;
    return offset;
}

void SetWorldConstants(const Matrix& world)
{
    // Vectors are multiplied from the left, so the world matrix comes first. The product replaces
    // the plain view and projection product that SetEffectViewConstants puts in the same cell.
    const Matrix wvp = world * ViewMatrix * ProjectionMatrix;
    for (int s = 0; s < kEffectSlotCount; ++s) {
        Effect* fx = EffectTable[s];
        if (!fx)
            continue;
        fx->SetMatrix(DeferredEffectSet.Cell(s, kCellWorld), world);
        fx->SetMatrix(DeferredEffectSet.Cell(s, kCellWorldViewProj), wvp);
    }
}

// The legacy renderer draws the map without effects: the material's texture on stage 0 lit by the batch's
// lightmap (second coordinate pair) on stage 1, doubled, and the overlays with the decal depth bias.
void DrawMapGeometryFixed(Device* d, LevelMap* map)
{
    d->SetRenderState(RS_STENCILENABLE, 0);
    d->SetRenderState(RS_LIGHTING, 0);
    // Null shaders hand the drawing to the fixed-function pipeline, which the stage states below
    // then configure.
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(FVF_XYZ | FVF_TEX2);
    d->SetTransform(TS_WORLD, &BaseWorldMatrix.m[0][0]);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(1, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(1, TSS_COLORARG2, TA_CURRENT);
    // Stage 1 changes colour only: its alpha comes through unchanged from stage 0, so the
    // lightmap's alpha has no influence.
    d->SetTextureStageState(1, TSS_ALPHAOP, TOP_SELECTARG2);
    d->SetTextureStageState(1, TSS_ALPHAARG2, TA_CURRENT);
    d->SetTextureStageState(1, TSS_TEXCOORDINDEX, 1);
    d->SetTextureStageState(2, TSS_COLOROP, TOP_DISABLE);
    // Mirrors the device's cull state so that the loop sets it only when a material needs a
    // different one.
    uint32_t cullMode = SceneCullMode;
    d->SetRenderState(RS_CULLMODE, cullMode);
    const float frameFactor = FrameTiming.speedFactor;
    const uint32_t batches = std::min<uint32_t>(map->usedMaterialCount, kMaxDrawnMaterials);
    for (uint32_t i = 0; i < batches; ++i) {
        UsedMaterialBuffers& batch = map->buffers[i];
        const uint16_t objectIndex = map->usedMaterials[i].material;
        // Culled batches have no primitives and are passed over before the scroll step. The index
        // check keeps a bad material number from reading past the list.
        if (batch.primitiveCount == 0 || objectIndex >= map->materials.size())
            continue;
        MapMaterial& object = map->materials[objectIndex];
        // Scrolling comes before the overlay test, so the overlays left to the decal passes
        // advance as well.
        AdvanceMapScroll(object, frameFactor);
        const uint8_t decal = object.Byte(mapmat::kOverlay);
        if (decal != 0 && decal != kMapDecalBiased)
            continue;
        const uint32_t wanted = object.Byte(mapmat::kOneSided) ? SceneCullMode : uint32_t(CULL_NONE);
        if (wanted != cullMode) {
            cullMode = wanted;
            d->SetRenderState(RS_CULLMODE, cullMode);
        }
        const uint16_t lightmap = map->usedMaterials[i].lightmap;
        // A lightmap number outside the list yields null; stage 1 is then disabled and the batch
        // shows its texture unlit.
        Texture* lit = lightmap < map->lightmaps.size() ? map->lightmaps[lightmap] : nullptr;
        SetMapTexture(0, object.Int(mapmat::kTextureIndex));
        d->SetTexture(1, lit);
        // The product is doubled, so a lightmap value of 0.5 leaves the texture as it is, and
        // brighter values can lighten it.
        d->SetTextureStageState(1, TSS_COLOROP, lit ? TOP_MODULATE2X : TOP_DISABLE);
        if (decal != 0) {
            // Render states take integers, so the float's bit pattern is passed rather than its
            // converted value.
            d->SetRenderState(RS_SLOPESCALEDEPTHBIAS, FloatBits(kDecalSlopeBias));
            d->SetRenderState(RS_DEPTHBIAS, FloatBits(kDecalDepthBias));
        }
        d->SetIndices(map->indexBuffers[i]);
        d->SetStreamSource(0, batch.mainVB, 0, kMapVertexStride);
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, batch.vertexCount, 0, batch.primitiveCount);
        if (decal != 0) {
            // The bias is cleared straight after the draw; otherwise the next ordinary batch would
            // be pulled forward too.
            d->SetRenderState(RS_SLOPESCALEDEPTHBIAS, 0);
            d->SetRenderState(RS_DEPTHBIAS, FloatBits(-0.0f));
        }
    }
    // The lightmap is released and stage 0 goes back to texture times diffuse, so later
    // fixed-function draws do not inherit the setup of this pass.
    d->SetTexture(1, nullptr);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
}

} // namespace

void AdvanceMapScroll(MapMaterial& material, float frameFactor)
{
    const float su = material.Float(kMapScrollSpeedU), sv = material.Float(kMapScrollSpeedV);
    // Materials that do not scroll leave early and their stored offsets stay untouched.
    if (su == 0.0f && sv == 0.0f)
        return;
    // The speed is scaled by the frame factor so that movement follows time rather than frame
    // count: offset 3, speed 0.5 and factor 2 give 4.
    material.SetFloat(kMapScrollOffsetU, WrapScroll(material.Float(kMapScrollOffsetU) + su * frameFactor));
    material.SetFloat(kMapScrollOffsetV, WrapScroll(material.Float(kMapScrollOffsetV) + sv * frameFactor));
}

// Closes the pass before the effect, the order the effect interface requires. CurrentEffectSlot is
// reset even when the slot holds no effect, so no slot is still taken for open.
void EndEffectPass(int slot)
{
    if (Effect* fx = DeferredEffectSet.Slot(slot)) {
        fx->EndPass();
        fx->End();
    }
    CurrentEffectSlot = -1;
}

void SetEffectViewConstants(int)
{
    // Normals need the inverse transpose to stay perpendicular to their surfaces when a matrix
    // scales unevenly.
    Matrix viewIT;
    MatrixInverse(&viewIT, nullptr, &ViewMatrix);
    MatrixTranspose(&viewIT, &viewIT);
    const Matrix viewProj = ViewMatrix * ProjectionMatrix;
    // A far distance of zero is replaced by 1, because its reciprocal goes into the eye vector's
    // fourth component.
    const float zfar = ZFar != 0.0f ? ZFar : 1.0f;
    const Vector4 eye { CameraPosition[0], CameraPosition[1], CameraPosition[2], 1.0f / zfar };
    for (int s = 0; s < kEffectSlotCount; ++s) {
        Effect* fx = EffectTable[s];
        if (!fx)
            continue;
        // This stands for an identity world matrix; passes with a world matrix of their own
        // overwrite it, as SetWorldConstants does.
        fx->SetMatrix(DeferredEffectSet.Cell(s, kCellWorldViewProj), viewProj);
        fx->SetMatrix(DeferredEffectSet.Cell(s, kCellWorldViewIT), viewIT);
        fx->SetVector(DeferredEffectSet.Cell(s, kCellEyeVector), eye);
        fx->SetFloat(DeferredEffectSet.Cell(s, kCellZfar), zfar);
    }
}

void RenderMapGeometry(LevelMap* map)
{
    Device* d = D3DDevice;
    if (!d || !map)
        return;
    // Clears all eight stages first, so no texture from an earlier pass stays bound where a
    // material sets none.
    for (uint32_t t = 0; t < 8; ++t)
        d->SetTexture(t, nullptr);
    if (RendererMode == 0) {
        DrawMapGeometryFixed(d, map);
        return;
    }
    d->SetRenderState(RS_STENCILENABLE, 1);
    d->SetRenderState(RS_STENCILPASS, STENCILOP_REPLACE);
    // The comparison passes for each pixel, so wherever the depth test also passes, the reference
    // value is written and marks the pixel as geometry.
    d->SetRenderState(RS_STENCILFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_STENCILREF, kStencilGeometry);
    SetDefaultSamplerStates();
    for (uint32_t s = 1; s <= 5; ++s) {
        d->SetSamplerState(s, SAMP_MAGFILTER, TEXF_LINEAR);
        d->SetSamplerState(s, SAMP_MINFILTER, TEXF_LINEAR);
        d->SetSamplerState(s, SAMP_MIPFILTER, TEXF_LINEAR);
    }
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    d->SetVertexDeclaration(VertexDecls[kMapGeometryDecl]);
    uint32_t cullMode = SceneCullMode;
    d->SetRenderState(RS_CULLMODE, cullMode);
    // All batches share the base world matrix, so it is set once before the loop and not per draw.
    SetWorldConstants(BaseWorldMatrix);

    // The slot and cell are handed to each apply call so that the state of one batch is known to
    // the next. The slot left at the end is the one closed after the loop; -1 means nothing was
    // begun.
    int32_t currentSlot = -1, currentCell = -1, usedSlot = -1;
    const float frameFactor = FrameTiming.speedFactor;
    const uint32_t batches = std::min<uint32_t>(map->usedMaterialCount, kMaxDrawnMaterials);
    for (uint32_t i = 0; i < batches; ++i) {
        UsedMaterialBuffers& batch = map->buffers[i];
        if (batch.primitiveCount == 0)
            continue;
        const uint16_t objectIndex = map->usedMaterials[i].material;
        if (objectIndex >= map->materials.size())
            continue;
        MapMaterial& object = map->materials[objectIndex];
        AdvanceMapScroll(object, frameFactor);
        const uint8_t decal = object.Byte(mapmat::kOverlay);
        // Only 0 (no overlay) and 255 (biased overlay) go on to be drawn here.
        if (decal != 0 && decal != kMapDecalBiased)
            continue;

        // Materials not marked one-sided are drawn without culling, so both faces are visible.
        const uint32_t wanted = object.Byte(mapmat::kOneSided) ? SceneCullMode : uint32_t(CULL_NONE);
        if (wanted != cullMode) {
            cullMode = wanted;
            d->SetRenderState(RS_CULLMODE, cullMode);
        }
        d->SetIndices(map->indexBuffers[i]);
        d->SetStreamSource(0, batch.mainVB, 0, kMapVertexStride);
        // The map loader keeps the packed frame (12 bytes a vertex) in the deferred main map.
        d->SetStreamSource(1, batch.tangentVB, 0, kMapTangentStride);
        if (decal != 0) {
            d->SetRenderState(RS_SLOPESCALEDEPTHBIAS, FloatBits(kDecalSlopeBias));
            d->SetRenderState(RS_DEPTHBIAS, FloatBits(kDecalDepthBias));
        }
        // Textures go to their stages once the effect is begun: beginning binds the effect's own sampler values.
        const int32_t normalMap = object.Int(mapmat::kNormalIndex);
        // The per-pixel path needs the material's flag, a normal map index other than -1 and a
        // pixel shader level of at least 20. If one is lacking, the plain material effect is used
        // and stage 2 gets no normal map.
        if (object.Byte(mapmat::kNormalMap) && normalMap != -1 && PixelShaderLevel >= 20) {
            usedSlot = ApplyMapMaterialEffectPerPixel(objectIndex, map, currentSlot, currentCell);
            SetMdlTexture(2, normalMap);
        } else {
            usedSlot = ApplyMapMaterialEffect(objectIndex, map, currentSlot, currentCell);
        }
        SetMapTexture(0, object.Int(mapmat::kTextureIndex));
        // A material without an effect is not drawn: the fixed-function path cannot fill the G-buffer.
        if (usedSlot != -1)
            d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, batch.vertexCount, 0, batch.primitiveCount);
        if (decal != 0) {
            d->SetRenderState(RS_SLOPESCALEDEPTHBIAS, 0);
            d->SetRenderState(RS_DEPTHBIAS, FloatBits(-0.0f));
        }
    }
    // The pass of the last batch is still open here and must be ended before other drawing; if no
    // effect was begun there is nothing to close.
    if (currentSlot != -1)
        EndEffectPass(currentSlot);
}
