/*
 * Turns a mesh subset, a map material or a decal into a running effect technique. Material
 * features such as blending, relief, cube reflection and burning are folded into a slot number,
 * while vertex layout and lighting mode choose a technique cell. The mesh and static paths share
 * CurrentEffectSlot and CurrentTechniqueCell, so consecutive draws with the same pair skip the
 * begin; the map path keeps such a pair in its caller's variables. The instanced and decal paths
 * begin their technique on each call and record no pair. Parameters go in first, then the
 * technique begins or commits, then any extra textures are bound.
 */
#include "render/mesh_effects.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "effects/console_vars.h"
#include "effects/render_passes.h"
#include "persons/camera.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/effect_textures.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/static_models.h"
#include "render/texture_tables.h"
#include "world/map_material_inputs.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

using namespace gfx;

// ApplyStatic compares an entry before it binds stage 1, 2 or 7, and puts all entries back to -1
// when it begins a technique.
int32_t StageTextureCache[8] = { -1, -1, -1, -1, -1, -1, -1, -1 };
gfx::Texture* BurnMapTexture = nullptr;
gfx::Texture* BurnColorsTexture = nullptr;

namespace {

// Passed to Begin so that the effect does not save device state and restore it at End; state set
// by a technique therefore outlives it.
constexpr uint32_t kFxDoNotSaveState = 1;

// An empty slot (failed compilation) draws nothing; said once per slot.
Effect* SlotEffect(int slot)
{
    static std::bitset<kEffectSlotCount> reported;
    Effect* fx = DeferredEffectSet.Slot(slot);
    if (!fx && slot >= 0 && slot < kEffectSlotCount && !reported[size_t(slot)]) {
        reported[size_t(slot)] = true;
        LOG_ERROR("deferred effect slot %d is empty", slot);
    }
    return fx;
}

// Writes parameters to one effect and tracks whether a commit is needed. With fresh set, values go
// in without a comparison because the technique is begun afterwards; otherwise the pass is already
// open, so a value equal to the current one is skipped and a differing one sets changed.
struct Applier {
    Effect* fx = nullptr;
    int slot = 0;
    bool fresh = true;
    bool changed = false;

    void Vector(int cell, const Vector4& v)
    {
        const EffectHandle h = DeferredEffectSet.Cell(slot, cell);
        if (!fresh) {
            Vector4 current;
            // A failed read counts as a difference, so the value is written rather than assumed to
            // be there.
            if (fx->GetVector(h, current) && current == v)
                return;
            changed = true;
        }
        fx->SetVector(h, v);
    }
    void Mat(int cell, const Matrix& m)
    {
        const EffectHandle h = DeferredEffectSet.Cell(slot, cell);
        if (!fresh) {
            Matrix current;
            if (fx->GetMatrix(h, current) && std::memcmp(current.m, m.m, 64) == 0)
                return;
            changed = true;
        }
        fx->SetMatrix(h, m);
    }
};

bool SelfIllum(const Mesh& m, const MeshSubset& s, bool allowSuppress)
{
    return s.selfIllum && !(allowSuppress && m.suppressSelfIllum);
}

// An index outside the cube table leaves the stage as it was, unlike BindMdl, which clears the
// stage when the lookup finds no texture.
void BindCube(uint32_t stage, int32_t index)
{
    if (index >= 0 && index < kEnvCubeTextureSlots)
        D3DDevice->SetTexture(stage, EnvCubeTextures[index].texture);
}

void BindMdl(uint32_t stage, int32_t index)
{
    const MdlTexture* t = GetMdlTexture(index);
    D3DDevice->SetTexture(stage, t ? t->texture : nullptr);
}

// Begins the technique of (slot, cell) unless it is the current pair; returns true for a new begin.
bool Begin(int slot, int cell)
{
    if (CurrentEffectSlot == slot && CurrentTechniqueCell == cell)
        return false;
    // The running technique must be closed before the pair is overwritten, since the old slot
    // number is what finds the effect to end.
    if (CurrentEffectSlot != -1)
        EndEffectPass(CurrentEffectSlot);
    // Should the pass owner leave the pair set, the old technique is ended here.
    if (CurrentEffectSlot != -1) {
        if (Effect* old = DeferredEffectSet.Slot(CurrentEffectSlot)) {
            old->EndPass();
            old->End();
        }
    }
    CurrentEffectSlot = slot;
    CurrentTechniqueCell = cell;
    return true;
}

void StartTechnique(Effect& fx, int slot, int cell)
{
    fx.SetTechnique(DeferredEffectSet.Cell(slot, cell));
    uint32_t passes = 0;
    fx.Begin(&passes, kFxDoNotSaveState);
    fx.BeginPass(0);
}

Matrix ViewProjection()
{
    return ViewMatrix * ProjectionMatrix;
}

float GlowValue(const Mesh& m, const MeshSubset& s)
{
    // The override level maps 0..255 to 0..1 and the material value counts in hundredths: level 51
    // with value 30 gives 0.2 + 0.3 = 0.5.
    return (m.glowOverride ? m.glowLevel / 255.0f : 0.0f) + float(uint32_t(s.materialValue)) * 0.01f;
}

// The base slot is 0 for plain, 3 for self-illuminated, 2 for blended, 6 for relief and 9 for
// relief with self-illumination; blending wins over the others. A cube map adds 16 and burning
// adds 50, so a burning, self-illuminated relief subset with a cube map uses 9 + 16 + 50 = 75.
int32_t ApplyMesh(Mesh* mesh, int32_t subset, bool perPixel)
{
    if (!mesh || subset < 0 || uint32_t(subset) >= mesh->subsetCount)
        return -1;
    Mesh& m = *mesh;
    MeshSubset& s = m.subsets[subset];
    const bool illum = SelfIllum(m, s, true);
    int slot = illum ? 3 : 0;
    const uint32_t reliefStage = perPixel ? 2 : 1;
    bool relief = false, cube = false;
    if (s.blendMode != 0) {
        slot = 2;
    } else if (ParallaxEnabled && s.reliefPresent) {
        slot = illum ? 9 : 6;
        relief = true;
    }
    if (s.hasEnvCubeMap && s.envCubeMap != -1) {
        cube = true;
        slot += 16;
    }
    if (m.burning)
        slot += 50;

    // The cell must match the vertex layout of the mesh's buffer. BuildPalette keeps maxInfluences
    // within 2..4, so palette meshes use cells 123..125 per pixel and 120..122 otherwise.
    int cell = perPixel ? 82 : 83;
    const bool palette = m.usePalette && HwSkinning && m.boneCount >= 2;
    if (m.boneCount == 1 && m.packedStatic)
        cell = perPixel ? 100 : 101;
    else if (palette)
        cell = (perPixel ? 121 : 118) + m.maxInfluences;

    // Looked up before Begin, so an empty slot returns with the running technique untouched.
    Effect* fx = SlotEffect(slot);
    if (!fx)
        return -1;
    Applier a { fx, slot, Begin(slot, cell), false };
    // A later subset under the same technique reuses the matrices already on the effect, so the
    // subsets of a new mesh have to start with subset 0. The upload bypasses the comparison in
    // Applier, hence the explicit changed flag.
    if (palette && (a.fresh || subset == 0)) {
        UploadPalette(m, *fx, DeferredEffectSet.Cell(slot, kCellBoneMat));
        a.changed = true;
    }
    a.Mat(kCellWorldViewProj, m.world * ViewProjection());
    a.Mat(kCellWorld, m.world);
    a.Vector(kCellSpecAlphaBumpParam,
        { perPixel ? 0.99609375f : 0.0f, std::floor(s.specularPower / 32.0f), s.alphaRef / 255.0f, s.heightScale });
    a.Vector(kCellTexDuDv, { s.scrollOffsetU, s.scrollOffsetV, 0.0f, 0.0f });
    // The offset is consumed by the draw: unless it is set again, the next apply of this subset
    // sends zero.
    s.scrollOffsetU = s.scrollOffsetV = 0.0f;
    float glowBase = m.glowBase, glow = GlowValue(m, s);
    if (m.boneCount > 20 && NightVision) {
        glow += 0.4f;
        glowBase = 0.0f;
    }
    a.Vector(kCellGlowParamTwoSided, { glowBase, glow, s.cullMode == 0 ? 256.0f : 0.0f, m.glowFourth });
    a.Vector(kCellBurnClipBackLight, { m.burning ? -1.0f : 0.0f, s.option3 ? 512.0f : 0.0f, 0.0f, 0.0f });
    // A new technique picks the values up at its begin; in an open pass they take effect through
    // CommitChanges, which is skipped when nothing differed.
    if (a.fresh)
        StartTechnique(*fx, slot, cell);
    else if (a.changed)
        fx->CommitChanges();
    // After the begin, which rebinds the effect's samplers.
    if (relief)
        BindMdl(reliefStage, s.reliefTexture);
    if (cube)
        BindCube(7, s.envCubeMap);
    if (m.burning) {
        D3DDevice->SetTexture(3, BurnMapTexture);
        D3DDevice->SetTexture(4, BurnColorsTexture);
    }
    return slot;
}

// Differs from ApplyMesh in that a blended subset gets no cube map, burning is not considered and
// the transform is the shared StaticWorldMatrix. Cells 99 and 84 are not among those ApplyMesh
// picks, so going from one path to the other forces a new begin, which also clears the stage
// cache.
int32_t ApplyStatic(Mesh* mesh, int32_t subset, bool perPixel)
{
    if (!mesh || subset < 0 || uint32_t(subset) >= mesh->subsetCount)
        return -1;
    Mesh& m = *mesh;
    MeshSubset& s = m.subsets[subset];
    int slot = s.selfIllum && !m.suppressSelfIllum ? 3 : 0;
    const uint32_t reliefStage = perPixel ? 2 : 1;
    bool relief = false, cube = false;
    if (s.blendMode != 0) {
        slot = 2;
    } else if (ParallaxEnabled && s.reliefPresent) {
        slot = slot == 3 ? 9 : 6;
        relief = true;
    }
    if (s.blendMode == 0 && s.hasEnvCubeMap && s.envCubeMap != -1) {
        cube = true;
        slot += 16;
    }
    const int cell = perPixel ? 99 : 84;
    Effect* fx = SlotEffect(slot);
    if (!fx)
        return -1;
    Applier a { fx, slot, Begin(slot, cell), false };
    a.Mat(kCellWorldViewProj, StaticWorldMatrix * ViewProjection());
    a.Mat(kCellWorld, StaticWorldMatrix);
    a.Vector(kCellSpecAlphaBumpParam,
        { perPixel ? 0.99609375f : 0.0f, std::floor(s.specularPower / 32.0f), s.alphaRef / 255.0f, s.heightScale });
    a.Vector(kCellTexDuDv, { s.scrollOffsetU, s.scrollOffsetV, 0.0f, 0.0f });
    s.scrollOffsetU = s.scrollOffsetV = 0.0f;
    a.Vector(kCellGlowParamTwoSided, { m.glowBase, GlowValue(m, s), s.cullMode == 0 ? 256.0f : 0.0f, 0.0f });
    a.Vector(kCellBurnClipBackLight, { 0.0f, s.option3 ? 512.0f : 0.0f, 0.0f, 0.0f });
    if (a.fresh) {
        StartTechnique(*fx, slot, cell);
        // The begin rebinds the effect's samplers: the cached stages are unknown again.
        std::fill(std::begin(StageTextureCache), std::end(StageTextureCache), -1);
    } else {
        fx->CommitChanges();
    }
    if (relief && StageTextureCache[reliefStage] != s.reliefTexture) {
        BindMdl(reliefStage, s.reliefTexture);
        StageTextureCache[reliefStage] = s.reliefTexture;
    }
    if (cube && StageTextureCache[7] != s.envCubeMap) {
        BindCube(7, s.envCubeMap);
        StageTextureCache[7] = s.envCubeMap;
    }
    return slot;
}

// Does not go through Begin: the technique is started on each call and CurrentEffectSlot is left
// alone, so the caller has to end the pass through the returned slot. A blended subset gets its
// cube map here only in the per-pixel variant.
int32_t ApplyInstanced(Mesh* mesh, int32_t subset, bool perPixel)
{
    if (!mesh || subset < 0 || uint32_t(subset) >= mesh->subsetCount)
        return -1;
    Mesh& m = *mesh;
    MeshSubset& s = m.subsets[subset];
    int slot = s.selfIllum ? 3 : 0;
    bool relief = false, cube = false;
    if (s.blendMode != 0) {
        slot = 2;
    } else if (ParallaxEnabled && s.reliefPresent) {
        slot = slot == 3 ? 9 : 6;
        relief = true;
    }
    if (s.hasEnvCubeMap && s.envCubeMap != -1 && (perPixel || s.blendMode == 0)) {
        cube = true;
        slot += 16;
    }
    const int cell = perPixel ? 118 : ((m.boneCount == 1 && m.packedStatic) ? 113 : 112);
    Effect* fx = SlotEffect(slot);
    if (!fx)
        return -1;
    // Only view and projection are sent; the mesh's own world matrix is not part of this
    // transform.
    fx->SetMatrix(DeferredEffectSet.Cell(slot, kCellWorldViewProj), ViewProjection());
    Vector4 glow;
    // Read, changed and written back so that only x becomes zero and the other three components
    // keep what an earlier draw left there.
    fx->GetVector(DeferredEffectSet.Cell(slot, kCellGlowParamTwoSided), glow);
    glow.x = 0.0f;
    fx->SetVector(DeferredEffectSet.Cell(slot, kCellGlowParamTwoSided), glow);
    fx->CommitChanges();
    StartTechnique(*fx, slot, cell);
    if (relief)
        BindMdl(perPixel ? 2 : 1, s.reliefTexture);
    if (cube)
        BindCube(7, s.envCubeMap);
    return slot;
}

} // namespace

void UploadPalette(const Mesh& m, Effect& fx, EffectHandle boneMat)
{
    if (!m.paletteBones || !m.skinning)
        return;
    // Reorders the matrices from bone order to palette order. With palette bones 2 and 5 the array
    // holds skinning[2] and skinning[5], so a vertex index of 1 means bone 5.
    std::vector<Matrix> palette(m.paletteSize);
    for (uint32_t i = 0; i < m.paletteSize; ++i)
        palette[i] = m.skinning[m.paletteBones[i]];
    fx.SetMatrixArray(boneMat, palette.data(), int(palette.size()));
}

int32_t ApplyMeshSubsetEffectPerPixel(Mesh* mesh, int32_t subset)
{
    return ApplyMesh(mesh, subset, true);
}
int32_t ApplyMeshSubsetEffect(Mesh* mesh, int32_t subset)
{
    return ApplyMesh(mesh, subset, false);
}
int32_t ApplyStaticSubsetEffectPerPixel(Mesh* mesh, int32_t subset)
{
    return ApplyStatic(mesh, subset, true);
}
int32_t ApplyStaticSubsetEffect(Mesh* mesh, int32_t subset)
{
    return ApplyStatic(mesh, subset, false);
}
int32_t ApplyInstancedSubsetEffectPerPixel(Mesh* mesh, int32_t subset)
{
    return ApplyInstanced(mesh, subset, true);
}
int32_t ApplyInstancedSubsetEffect(Mesh* mesh, int32_t subset)
{
    return ApplyInstanced(mesh, subset, false);
}

// Glow kinds 1 and 2 replace the alpha-test slot 2 with 4 and 5, but among the relief slots alpha
// test wins and gives 8. A cube map adds 16: relief without glow or alpha test plus a cube map is
// 6 + 16 = 22.
int32_t ApplyMapMaterial(const MapMaterialEffectInputs& mm, bool perPixel, int32_t& currentSlot, int32_t& currentCell)
{
    int slot = 0;
    if (mm.alphaTest) {
        slot = 2;
        uint32_t bits;
        // Render states take 32-bit integers, so the float's bit pattern is copied instead of its
        // value being converted.
        std::memcpy(&bits, &AlphaSsdBias, 4);
        D3DDevice->SetRenderState(RS_SLOPESCALEDEPTHBIAS, bits);
        std::memcpy(&bits, &AlphaDBias, 4);
        D3DDevice->SetRenderState(RS_DEPTHBIAS, bits);
    }
    if (mm.glowKind == 1)
        slot = 4;
    else if (mm.glowKind == 2)
        slot = 5;
    bool reliefCapable = false;
    int32_t reliefTexture = -1;
    float reliefScale = 0.0f;
    if (ParallaxEnabled) {
        if (mm.secondKind == 4 && mm.secondTexture != -1)
            reliefTexture = mm.secondTexture;
        else if (mm.detailRelief && mm.detailReliefTexture != -1)
            reliefTexture = mm.detailReliefTexture;
        reliefCapable = reliefTexture != -1;
        if (reliefCapable && PixelShaderLevel >= 30) {
            slot = mm.glowKind == 1 ? 7 : (mm.glowKind == 2 ? 9 : 6);
            if (mm.alphaTest)
                slot = 8;
            reliefScale = mm.reliefScale;
        } else {
            reliefTexture = -1;
        }
    }
    const bool cube = mm.secondKind == 1 && CubeReflections;
    if (cube)
        slot += 16;
    const int cell = perPixel ? 81 : 86;
    Effect* fx = SlotEffect(slot);
    if (!fx)
        return -1;
    bool fresh = true;
    if (currentSlot == slot && currentCell == cell) {
        fresh = false;
    } else {
        // The caller's pair is closed and replaced together, so the next material can tell whether
        // its technique is already running. A caller starts with slot -1, which means nothing to
        // end.
        if (currentSlot != -1)
            EndEffectPass(currentSlot);
        currentSlot = slot;
        currentCell = cell;
    }
    Applier a { fx, slot, fresh, false };
    float glow = 0.0f;
    if (!perPixel) {
        if (mm.glowKind == 1)
            glow = mm.glowFactor / 255.0f;
        if (mm.glowOverride)
            glow = mm.glowOverrideValue / 255.0f;
    }
    // A per-pixel material with zero power is treated as 32, because floor(0 / 32) would send 0
    // where floor(32 / 32) sends 1.
    const float power = perPixel && mm.specularPower == 0.0f ? 32.0f : mm.specularPower;
    a.Vector(kCellSpecAlphaBumpParam, { perPixel ? 0.99f : glow, std::floor(power / 32.0f), 0.75f, reliefScale });
    a.Vector(kCellTexDuDv, { mm.du, mm.dv, 0.0f, 0.0f });
    a.Vector(kCellGlowParamTwoSided, {});
    if (reliefCapable) {
        // Colours are kept blue, green, red.
        a.Vector(kCellParallaxHiColor,
            { mm.parallaxHi[2] / 255.0f, mm.parallaxHi[1] / 255.0f, mm.parallaxHi[0] / 255.0f, 0.0f });
        a.Vector(kCellParallaxLoColor,
            { mm.parallaxLo[2] / 255.0f, mm.parallaxLo[1] / 255.0f, mm.parallaxLo[0] / 255.0f, 0.0f });
    }
    a.Vector(kCellBurnClipBackLight, { 0.0f, mm.backLight ? 512.0f : 0.0f, 0.0f, 0.0f });
    if (fresh)
        StartTechnique(*fx, slot, cell);
    else if (a.changed)
        fx->CommitChanges();
    if (reliefTexture != -1)
        BindMdl(1, reliefTexture);
    if (cube)
        BindCube(7, mm.secondTexture);
    return slot;
}

int32_t ApplyMapMaterialEffect(int32_t material, const LevelMap* map, int32_t& currentSlot, int32_t& currentCell)
{
    MapMaterialEffectInputs inputs;
    if (!GetMapMaterialEffectInputs(map, material, &inputs))
        return -1;
    return ApplyMapMaterial(inputs, false, currentSlot, currentCell);
}

int32_t ApplyMapMaterialEffectPerPixel(
    int32_t material, const LevelMap* map, int32_t& currentSlot, int32_t& currentCell)
{
    MapMaterialEffectInputs inputs;
    if (!GetMapMaterialEffectInputs(map, material, &inputs))
        return -1;
    return ApplyMapMaterial(inputs, true, currentSlot, currentCell);
}

// Relief scale only chooses between slot 2 and slot 8; the scale sent to the effect is the fixed
// -0.025. A relief decal with a cube map uses 8 + 16 = 24. The technique is begun on each call,
// and the caller ends it through the returned slot.
int32_t ApplyDecalEffect(bool perPixel, float reliefScale, bool cube, float specularPower, bool singleTarget)
{
    const int slot = (reliefScale == 0.0f ? 2 : 8) + (cube ? 16 : 0);
    const int cell = singleTarget ? (perPixel ? 143 : 144) : (perPixel ? 139 : 140);
    Effect* fx = SlotEffect(slot);
    if (!fx)
        return -1;
    auto set = [&](int c, const Vector4& v) { fx->SetVector(DeferredEffectSet.Cell(slot, c), v); };
    fx->SetMatrix(DeferredEffectSet.Cell(slot, kCellWorldViewProj), ViewProjection());
    set(kCellSpecAlphaBumpParam,
        { perPixel ? 0.99f : 0.0f, std::floor(specularPower / 32.0f), 1.0f / 255.0f, -0.025f });
    set(kCellTexDuDv, {});
    set(kCellGlowParamTwoSided, {});
    set(kCellBurnClipBackLight, {});
    fx->CommitChanges();
    StartTechnique(*fx, slot, cell);
    return slot;
}
