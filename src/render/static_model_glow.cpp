// The glow of static models: the glowing subsets of the main map's static models, drawn into the glow-source target
// that the glow chain blurs, so that self-lit parts of the level bloom as the glowing Nak models and emitters do.
#include "core/app_window.h"
#include "effects/frame_passes.h"
#include "persons/camera.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/mesh_private.h"
#include "render/shader_tables.h"
#include "render/static_models.h"
#include "render/texture_tables.h"
#include "world/level_map.h"

#include <algorithm>
#include <cstring>

using namespace gfx;

namespace {

// How strongly a subset glows: a self-lit material by its mesh's glow base, every material by its glow value
// (the material value in hundredths, or the mesh's glow override), as the G-buffer pass writes it; at most 1.
float SubsetGlow(const Mesh& m, const MeshSubset& s)
{
    float glow = (m.glowOverride ? m.glowLevel / 255.0f : 0.0f) + float(uint32_t(s.materialValue)) * 0.01f;
    if (s.selfIllum && !m.suppressSelfIllum)
        glow += m.glowBase;
    return std::clamp(glow, 0.0f, 1.0f);
}

void DrawRecordGlow(Device* d, StaticMeshInstance& s)
{
    Mesh* base = GetMesh(s.meshIndex);
    if (!base || base->effectMesh)
        return;
    const int32_t lod = std::clamp(s.currentLod, 0, 3);
    Mesh* mesh = s.lodMeshes[lod] >= 0 ? GetMesh(s.lodMeshes[lod]) : base;
    // Skinned static models and meshes without a filled static buffer give no glow.
    if (!mesh || !mesh->positions || mesh->boneCount != 1 || !mesh->bones || !mesh->staticBuffer)
        return;
    Mesh& m = *mesh;
    bool any = false;
    for (uint32_t i = 0; i < m.subsetCount && !any; ++i)
        any = m.subsets[i].blendMode <= 1 && m.subsetIndexBuffers[i] && SubsetGlow(m, m.subsets[i]) > 0.0f;
    if (!any)
        return;
    float placementValues[16];
    s.Placement(placementValues);
    Matrix placement;
    std::memcpy(&placement.m[0][0], placementValues, sizeof placementValues);
    const Matrix world = m.bones[0].inverseBind * mesh_detail::SingleBonePose(m) * placement * BaseWorldMatrix;
    d->SetTransform(TS_WORLD, world.data());
    d->SetVertexDeclaration(VertexDecls[m.packedStatic ? 19 : 15]);
    d->SetStreamSource(0, m.staticBuffer, 0, m.stride);
    for (uint32_t i = 0; i < m.subsetCount; ++i) {
        const MeshSubset& sub = m.subsets[i];
        const float glow = SubsetGlow(m, sub);
        if (sub.blendMode > 1 || !m.subsetIndexBuffers[i] || glow <= 0.0f)
            continue;
        const uint32_t level = uint32_t(glow * 255.0f + 0.5f);
        d->SetRenderState(RS_TEXTUREFACTOR, 0xFF000000u | level << 16 | level << 8 | level);
        const MdlTexture* t = sub.texture == -1 ? nullptr : GetMdlTexture(sub.texture);
        d->SetTexture(0, t ? t->texture : nullptr);
        d->SetTextureStageState(0, TSS_COLOROP, t && t->texture ? TOP_MODULATE : TOP_SELECTARG2);
        d->SetRenderState(RS_CULLMODE, sub.cullMode == 0 ? CULL_NONE : (sub.cullMode == 1 ? CULL_CW : CULL_CCW));
        d->SetIndices(m.subsetIndexBuffers[i]);
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, m.vertexCount, 0, m.subsetTriangleCounts[i]);
    }
}

} // namespace

void DrawStaticModelGlow()
{
    Device* d = D3DDevice;
    if (!d || !DrawStaticModels)
        return;
    LevelMap& map = LevelMaps[0];
    if (map.staticMeshes.empty())
        return;
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetTransform(TS_VIEW, ViewMatrix.data());
    d->SetTransform(TS_PROJECTION, ProjectionMatrix.data());
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG2);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_TFACTOR);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    for (uint32_t i : map.staticMeshOrder) {
        if (i >= map.staticMeshes.size())
            continue;
        StaticMeshInstance& s = map.staticMeshes[i];
        if (!s.NoMesh() && s.enabled && s.visible)
            DrawRecordGlow(d, s);
    }
    d->SetTransform(TS_WORLD, BaseWorldMatrix.data());
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
}
