// The frame's billboard sprites and the smoke emitters' particles, drawn in the main pass and the glow pass.
#include "effects/emitter_drawing.h"

#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/math_helpers.h"
#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/frame_passes.h"
#include "effects/scene_effects_tables.h"
#include "effects/sun_light.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/start_up.h"
#include "render/texture_tables.h"
#include "world/culling.h"
#include "world/level_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace gfx;

// Draws the frame's queued billboard sprites and then the smoke particles, as camera-facing or
// stretched quads written into dynamic vertex buffers. DrawEmitters picks either the effect-based
// pass or the fixed-function pass, and one shared loop offers it the emitters that EmitterSelected
// lets through. Both passes set up the device on their first emitter and restore it in their
// destructor, so a pass object must live exactly as long as its drawing. Both fill the same
// ParticleVertexBuffer, one draw per emitter. An emitter marked finished is switched off once it
// yields no sprite.
std::vector<std::unique_ptr<BillboardSprite>> BillboardSprites;

namespace {

// Scene-effect cells of the particle techniques' parameters.
constexpr int kCellWorldViewProj = 0, kCellInvView = 21, kCellModulate = 34, kCellSoftParam = 35, kCellAnimTex = 38;
// The particle declaration (position, colour, corner code, size/angle/blend, cells) and the position-and-colour
// declaration with the shared corner coordinates on stream 1.
constexpr int kParticleDeclSlot = 34, kQuadDeclSlot = 14;
// The scene depth's sampler unit of the scene effect ("DepthMap").
constexpr uint32_t kDepthStage = 2;

// The live particles below the emitter's draw count (bounded by the slot's particle array).
struct EmitterParticles {
    // Stays null when the slot has no particle array; the counts are then zero too, so the loops
    // over it do nothing.
    const SmokeParticle* first = nullptr;
    uint32_t count = 0; // walked
    uint32_t live = 0;
};

// Dead particles stay in the array between live ones, so two counts are needed. With a draw count
// of 50 and 12 dead among them, 50 are walked and 38 are live: the walk is bounded by the first,
// buffer space by the second.
EmitterParticles ParticlesOf(int slot, const SmokeEmitter& e)
{
    EmitterParticles p;
    p.first = GetSmokeParticles(slot);
    if (!p.first)
        return p;
    p.count = std::min(e.drawCount, Smoke_ParticleCapacity[slot]);
    for (uint32_t j = 0; j < p.count; ++j)
        if (p.first[j].ticksLeft != 0)
            ++p.live;
    return p;
}

// A missing buffer or a failed query counts as zero bytes, which the capacity checks treat as
// having no room.
uint32_t BufferBytes(VertexBuffer* buffer)
{
    VertexBufferDesc desc;
    if (!buffer || buffer->GetDesc(&desc) != GFX_OK)
        return 0;
    return desc.size;
}

// The emitter's texture slot of this frame: with an animated sequence the frame's slot (kept inside the sequence).
int32_t EmitterTextureSlot(const SmokeEmitter& e)
{
    int32_t slot = e.texture;
    const MdlTexture* t = GetMdlTexture(slot);
    // The frame number is truncated and held to the last frame: in an 8-frame sequence, 9.6 gives
    // the slot 7 after the first.
    if (e.animateTexture && t && t->frameCount > 1 && e.textureFrame > 0.0f)
        slot += std::min(int32_t(e.textureFrame), t->frameCount - 1);
    return slot;
}

// Without a loaded texture the stage is emptied, otherwise the emitter would be drawn with the
// texture of the one before it.
void BindEmitterTexture(const SmokeEmitter& e)
{
    const int32_t slot = EmitterTextureSlot(e);
    if (GetMdlTexture(slot))
        SetMdlTexture(0, slot);
    else
        D3DDevice->SetTexture(0, nullptr);
}

// Decides whether an emitter is drawn in this pass, and also updates it, so it is not a pure test.
// The output pointer is set only when the answer is true.
bool EmitterSelected(int slot, SmokeEmitter*& out, bool glow)
{
    SmokeEmitter* e = GetSmokeEmitter(slot);
    if (!e || !EmitterInPass(*e, glow))
        return false;
    if (!e->active || e->freeSlot || !GetSmokeParticles(slot) || e->texture == -1)
        return false;
    bool inView = false;
    // The box is tested only for kind 0 emitters not marked as always visible. Others hand inView
    // = false to EmitterVisible, which has the final say.
    if (e->kind == 0 && !e->alwaysVisible) {
        const float mx[3] = { e->boxMax.x, e->boxMax.y, e->boxMax.z };
        const float mn[3] = { e->boxMin.x, e->boxMin.y, e->boxMin.z };
        inView = ViewCullFrustum.TestBoxOccluded(mx, mn) != 0;
    }
    if (!EmitterVisible(*e, inView, GameTime))
        return false;
    // Reset before the check for particles, so an emitter that is visible but empty at the moment
    // is also marked as seen.
    e->outOfView = 0;
    e->spawned = 0;
    if (e->liveWeight == 0 || e->drawCount == 0)
        return false;
    out = e;
    return true;
}

// An emitter that produced no sprite while finished is switched off.
void SettleFinished(SmokeEmitter& e, bool drewSprite)
{
    if (!drewSprite && e.finished) {
        e.active = 0;
        e.finished = 0;
    }
}

// A blend type without an entry leaves the device's current blend factors in place.
void SetEmitterBlend(Device* d, uint8_t blendType)
{
    EmitterBlend blend;
    if (!EmitterBlendFor(blendType, &blend))
        return;
    d->SetRenderState(RS_SRCBLEND, blend.source);
    d->SetRenderState(RS_DESTBLEND, blend.destination);
}

// Chooses between colour write mask 15, with alpha, and 7, colour only. The same answer goes to
// the particle colour calculation, so both must keep using this test.
bool WritesAlpha(const SmokeEmitter& e)
{
    return e.writeAlpha && !e.alphaBlended;
}

// The normalised sun direction of the frame; zero without a sun.
Vector3 SunDirection()
{
    // The zero vector returned without a usable sun makes the sun terms of the shading parameter
    // zero as well.
    if (!MapSunUsable())
        return {};
    const MapLight* light = GetWorldLight(Deferred_Dir_Light.lightIndex);
    if (!light)
        return {};
    Vector3 dir = LightVec(*light, worldlight::kDirection), n;
    Vec3Normalize(&n, &dir);
    return n;
}

// The fixed-function quads are built in world space and seen through the camera.
void SetCameraTransforms(Device* d)
{
    // The vertices already hold world positions, so the world transform must be identity; one left
    // by an earlier draw would move the sprites.
    const Matrix identity = Matrix::Identity();
    d->SetTransform(TS_WORLD, identity.data());
    d->SetTransform(TS_VIEW, ViewMatrix.data());
    d->SetTransform(TS_PROJECTION, ProjectionMatrix.data());
}

// Restores what both paths change to the states the other passes expect.
void RestoreDefaultStates(Device* d)
{
    // The glow variant of the shader pass switches the blend operation to MAX, which would
    // otherwise stay in force for later blended draws.
    d->SetRenderState(RS_BLENDOP, BLENDOP_ADD);
    d->SetRenderState(RS_DEPTHBIAS, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_CULLMODE, CULL_CW);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
}

// ---- shader path ----

class ShaderPass {
public:
    // Only stores its arguments. The device is first touched when an emitter is really drawn, so a
    // frame without visible smoke changes no state.
    ShaderPass(Device* d, bool glow)
        : m_d(d)
        , m_glow(glow)
    { }
    // Closes the effect pass and restores the states. The drawing that follows depends on the
    // object having gone out of scope.
    ~ShaderPass() { Finish(); }

    void DrawEmitter(int slot, SmokeEmitter& e);

private:
    // Sets up the device once and gives the same answer to later calls, so a failure is not
    // retried for each emitter.
    bool Begin();
    bool UseTechnique(int technique);
    // Writes the emitter's quads from the start of the buffer and returns their number; 0 means
    // there is nothing to draw.
    uint32_t FillSprites(SmokeEmitter& e, const EmitterParticles& particles);
    void Finish();

    Device* m_d;
    bool m_glow;
    Effect* m_fx = nullptr;
    // Set at the first attempt, even one that fails. Together with m_failed it tells Finish
    // whether there is any state to restore.
    bool m_begun = false;
    bool m_failed = false;
    bool m_inPass = false;
    // The technique last asked for; it counts as active only while m_inPass is set.
    int m_technique = -1;
    // Far plane distance in x and the sun terms in z and w, fixed for the pass. DrawEmitter fills
    // y in a copy for each emitter.
    Vector4 m_shading;
    uint32_t m_capacity = 0;
    // A member so that its storage can be reused by the next ribbon emitter.
    std::vector<RibbonSprite> m_ribbon;
};

bool ShaderPass::Begin()
{
    if (m_begun)
        return !m_failed;
    m_begun = true;
    m_fx = SceneEffectSet.Slot(0);
    m_capacity = BufferBytes(ParticleVertexBuffer);
    if (!m_fx || !ParticleVertexBuffer || !QuadIndexBuffer) {
        m_failed = true;
        return false;
    }
    // These two matrices are set once, before any technique begins, and serve all emitters of the
    // pass.
    m_fx->SetMatrix(SceneEffectSet.Cell(0, kCellWorldViewProj), ViewMatrix * ProjectionMatrix);
    m_fx->SetMatrix(SceneEffectSet.Cell(0, kCellInvView), InverseViewRotation);
    m_d->SetIndices(QuadIndexBuffer);
    m_d->SetVertexDeclaration(VertexDecls[kParticleDeclSlot]);
    m_d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    m_d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    m_d->SetRenderState(RS_ZWRITEENABLE, 0);
    m_d->SetRenderState(RS_CULLMODE, CULL_NONE);
    m_d->SetRenderState(RS_ALPHABLENDENABLE, m_glow ? 0 : 1);
    m_d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    m_d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    if (m_glow)
        m_d->SetRenderState(RS_BLENDOP, BLENDOP_MAX);
    deferred::SetSampler(m_d, kDepthStage, TEXF_POINT, TEXF_NONE, TADDRESS_CLAMP);
    const Vector3 sun = SunDirection();
    // The last two values are the sun's horizontal direction turned a quarter turn: (-z, x) is
    // perpendicular to (x, z).
    m_shading = { ZFar, 0.0f, -sun.z, sun.x };
    return true;
}

bool ShaderPass::UseTechnique(int technique)
{
    // Neighbouring emitters with the same technique share one open pass. The second condition
    // matters after a failed begin, when the technique is recorded but no pass is open.
    if (technique == m_technique && m_inPass)
        return true;
    if (m_inPass) {
        m_fx->EndPass();
        m_fx->End();
        m_inPass = false;
    }
    m_technique = technique;
    uint32_t passes = 0;
    // The effect is begun without saving device states, so ending it brings nothing back;
    // RestoreDefaultStates does that for the whole pass.
    if (!m_fx->SetTechnique(SceneEffectSet.Cell(0, technique)) || !m_fx->Begin(&passes, 1))
        return false;
    if (!m_fx->BeginPass(0)) {
        m_fx->End();
        return false;
    }
    m_inPass = true;
    // The pass binds the effect's own sampler values: the scene depth goes on after it.
    m_d->SetTexture(kDepthStage, deferred::GBufferDepth());
    return true;
}

uint32_t ShaderPass::FillSprites(SmokeEmitter& e, const EmitterParticles& particles)
{
    const bool ribbon = e.drawStyle == 3;
    const uint32_t perParticle = ribbon ? kRibbonSamplesPerKey : 1;
    // Computed in 64 bits so that a large particle count cannot wrap and slip under the capacity
    // check. An emitter that does not fit is left out entirely, unlike in the fixed-function path,
    // which draws a part of it.
    const uint64_t bytes = uint64_t(particles.live) * perParticle * 4 * sizeof(EmitterCornerVertex);
    if (particles.live == 0 || bytes > m_capacity)
        return 0;
    const bool tinted = !m_glow;
    const bool alphaSix = WritesAlpha(e);
    // Glow sprites of emitters drawn in both passes stand out a little larger and higher.
    const float grow = (m_glow && !e.glowOnly) ? 10.0f : 0.0f;
    const float rise = (m_glow && !e.glowOnly) ? 15.0f : 0.0f;
    // In the glow pass, blend type 2 replaces the colour by its alpha as a grey: 0x80FF4000
    // becomes 0x80808080. Other types and the main pass keep their colour.
    const auto glowColour = [&](uint32_t c) {
        if (!m_glow || e.blendType != 2)
            return c;
        const uint32_t a = c >> 24;
        return (c & 0xFF000000u) | a << 16 | a << 8 | a;
    };
    uint32_t sprites = 0;
    if (ribbon) {
        // The lock below covers live x kRibbonSamplesPerKey sprites, so the sampled list must not
        // be longer than that.
        SampleRibbon(particles.first, particles.count, e.lifeTicks, particles.count, tinted, alphaSix, m_ribbon);
        if (m_ribbon.empty())
            return 0;
    }
    void* data = nullptr;
    // Discarding hands out fresh memory, so the data of the previous emitter's draw can still be
    // read by the GPU while this one is written.
    if (ParticleVertexBuffer->Lock(0, uint32_t(bytes), &data, LOCK_DISCARD) != GFX_OK || !data)
        return 0;
    auto* out = static_cast<EmitterCornerVertex*>(data);
    if (ribbon) {
        for (const RibbonSprite& s : m_ribbon) {
            Vector3 at = s.position;
            at.y += rise;
            WriteCornerVertices(out + 4 * sprites++, at, glowColour(s.color), s.size + grow, s.angle, 0.0f, 0);
        }
    } else {
        for (uint32_t j = 0; j < particles.count; ++j) {
            const SmokeParticle& p = particles.first[j];
            // Dead particles are skipped without advancing the output, so the quads are packed and
            // the draw can use a plain count.
            if (p.ticksLeft == 0)
                continue;
            float blend = 0.0f;
            uint32_t cells = 0;
            if (e.flipbook)
                cells = FlipbookCells(p.frame, e.flipbookColumns, e.flipbookLast, &blend);
            Vector3 at = p.position;
            at.y += rise;
            WriteCornerVertices(out + 4 * sprites++, at, glowColour(ParticleColor(p, tinted, alphaSix)), p.size + grow,
                p.angle, blend, cells);
        }
    }
    ParticleVertexBuffer->Unlock();
    return sprites;
}

void ShaderPass::DrawEmitter(int slot, SmokeEmitter& e)
{
    if (!Begin())
        return;
    const EmitterParticles particles = ParticlesOf(slot, e);
    const uint32_t sprites = FillSprites(e, particles);
    if (sprites > 0 && UseTechnique(ParticleTechnique(m_glow, e.flipbook != 0, e.drawStyle))) {
        // The glow pass uses one common texture for its emitters; the main pass uses the emitter's
        // own.
        if (m_glow)
            m_d->SetTexture(0, BumpFireTexture);
        else
            BindEmitterTexture(e);
        m_d->SetRenderState(RS_COLORWRITEENABLE, (m_glow || WritesAlpha(e)) ? 15 : 7);
        // Guards the division below and is written back to the emitter, which keeps the distance 5
        // from then on. Its reciprocal is 0.2.
        if (e.fadeDistance == 0.0f)
            e.fadeDistance = 5.0f;
        Vector4 shading = m_shading;
        shading.y = 1.0f / e.fadeDistance;
        const bool cellsUsed = e.flipbook && e.flipbookColumns && e.flipbookRows;
        // Size of one flipbook cell in texture coordinates: 4 columns and 2 rows give 0.25 by 0.5.
        // Without a complete grid the whole texture counts as one cell, which also avoids dividing
        // by zero.
        const Vector4 cellSize = cellsUsed
            ? Vector4 { 1.0f / float(e.flipbookColumns), 1.0f / float(e.flipbookRows), 0.0f, 0.0f }
            : Vector4 { 1.0f, 1.0f, 0.0f, 0.0f };
        m_fx->SetVector(SceneEffectSet.Cell(0, kCellModulate), ColorScaleVector(m_glow, e.colorScale));
        m_fx->SetVector(SceneEffectSet.Cell(0, kCellSoftParam), shading);
        m_fx->SetVector(SceneEffectSet.Cell(0, kCellAnimTex), cellSize);
        // Blended by its own alpha, a particle fades near the scene by that alpha alone: with its colour faded
        // too, each of a plume's layers near a wall would darken the wall to black.
        EmitterBlend blend;
        const bool byAlpha = !m_glow && EmitterBlendFor(e.blendType, &blend) && blend.source == BLEND_SRCALPHA;
        m_fx->SetFloat(m_fx->GetParameterByName("SoftFadesColour"), byAlpha ? 0.0f : 1.0f);
        // The pass may have been open since an earlier emitter, and parameters changed inside an
        // open pass reach the device only through this call.
        m_fx->CommitChanges();
        if (!m_glow) {
            SetEmitterBlend(m_d, e.blendType);
            if (e.blendType == 9) {
                m_d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
                m_d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
            }
        }
        m_d->SetStreamSource(0, ParticleVertexBuffer, 0, sizeof(EmitterCornerVertex));
        // A sprite has 4 vertices and 2 triangles, so 10 sprites draw 40 vertices and 20 triangles
        // through the shared quad indices.
        m_d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4 * sprites, 0, 2 * sprites);
    }
    SettleFinished(e, sprites > 0);
}

void ShaderPass::Finish()
{
    // When no emitter was drawn or the set-up failed, the device was left untouched and must not
    // be reset here.
    if (!m_begun || m_failed)
        return;
    if (m_inPass) {
        m_fx->EndPass();
        m_fx->End();
        m_inPass = false;
    }
    m_d->SetTexture(kDepthStage, nullptr);
    RestoreDefaultStates(m_d);
}

// ---- fixed-function path ----

// The stage-1 projector of the current emitter is switched off after its draw.
void ClearProjectorStage(Device* d)
{
    // Run after each draw, because the next emitter may have no projector. It also removes the
    // scene depth that a depth sprite puts on the same stage.
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    d->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
    d->SetTextureStageState(1, TSS_TEXCOORDINDEX, 1);
    d->SetTextureStageState(1, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    const Matrix identity = Matrix::Identity();
    d->SetTransform(TransformStateType(TS_TEXTURE0 + 1), identity.data());
    d->SetTexture(1, nullptr);
}

class FixedPass {
public:
    FixedPass(Device* d, bool glow)
        : m_d(d)
        , m_glow(glow)
    { }
    ~FixedPass() { Finish(); }
    void DrawEmitter(int slot, SmokeEmitter& e);

private:
    bool Begin();
    void Finish();

    Device* m_d;
    bool m_glow;
    bool m_begun = false;
    bool m_failed = false;
    // Byte position of the next free space in the particle buffer; it moves in steps of 64, the
    // size of one quad.
    uint32_t m_offset = 0;
    uint32_t m_capacity = 0;
};

bool FixedPass::Begin()
{
    if (m_begun)
        return !m_failed;
    m_begun = true;
    m_capacity = BufferBytes(ParticleVertexBuffer);
    // A quad takes 64 bytes, four vertices of 16, so a smaller buffer could not hold even one.
    if (!ParticleVertexBuffer || !QuadIndexBuffer || !QuadCornerStream || m_capacity < 64) {
        m_failed = true;
        return false;
    }
    // Any program left bound would override the texture stages and transforms set below.
    m_d->SetProgram(nullptr);
    m_d->SetVertexShader(nullptr);
    m_d->SetPixelShader(nullptr);
    m_d->SetRenderState(RS_LIGHTING, 0);
    SetCameraTransforms(m_d);
    m_d->SetIndices(QuadIndexBuffer);
    m_d->SetVertexDeclaration(VertexDecls[kQuadDeclSlot]);
    // The corner texture coordinates are the same for all quads, so they come from a fixed second
    // stream of 8 bytes a vertex, and the dynamic buffer holds only position and colour.
    m_d->SetStreamSource(1, QuadCornerStream, 0, 8);
    m_d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    m_d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    m_d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    m_d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    m_d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    m_d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    m_d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    m_d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    // Stages left enabled by an earlier pass would be combined into the sprites.
    for (uint32_t s = 1; s <= 4; ++s) {
        m_d->SetTextureStageState(s, TSS_COLOROP, TOP_DISABLE);
        m_d->SetTextureStageState(s, TSS_ALPHAOP, TOP_DISABLE);
    }
    m_d->SetRenderState(RS_ZWRITEENABLE, 0);
    m_d->SetRenderState(RS_CULLMODE, CULL_NONE);
    m_d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    return true;
}

void FixedPass::DrawEmitter(int slot, SmokeEmitter& e)
{
    if (!Begin())
        return;
    const EmitterParticles particles = ParticlesOf(slot, e);
    if (m_glow) {
        if (e.glowMode == 4)
            BindEmitterTexture(e);
        else
            m_d->SetTexture(0, BumpFireTexture);
    } else {
        BindEmitterTexture(e);
        // Colour scales 0, 1 and 2 give a factor of 1, 2 or 4; the test below keeps larger values
        // from reading past the table.
        static constexpr uint32_t kScale[3] = { TOP_MODULATE, TOP_MODULATE2X, TOP_MODULATE4X };
        if (e.colorScale < 3)
            m_d->SetTextureStageState(0, TSS_COLOROP, kScale[e.colorScale]);
    }
    // An emitter larger than the whole buffer draws the particles that fit.
    const uint32_t sprites = std::min(particles.live, m_capacity / 64);
    const uint32_t bytes = sprites * 64;
    if (sprites == 0) {
        SettleFinished(e, false);
        return;
    }
    // Appends behind the pass's earlier emitters, promising not to touch their data. When the
    // space runs out it starts again at 0 with a discard. With a capacity of 6400, an offset of
    // 5760 and 20 sprites (1280 bytes), 5760 is above 5120 and the buffer wraps. The subtraction
    // cannot underflow because the sprite count was already cut to the capacity.
    uint32_t flags = LOCK_NOOVERWRITE;
    if (m_offset > m_capacity - bytes) {
        m_offset = 0;
        flags = LOCK_DISCARD;
    }
    m_d->SetRenderState(RS_COLORWRITEENABLE, WritesAlpha(e) ? 15 : 7);
    void* data = nullptr;
    // With nothing drawn, a finished emitter is switched off here as it is in the empty case
    // above.
    if (ParticleVertexBuffer->Lock(m_offset, bytes, &data, flags) != GFX_OK || !data) {
        SettleFinished(e, false);
        return;
    }
    // Emitters that appear in both passes are drawn larger and higher in the glow pass, by other
    // amounts than in the shader path.
    const bool raised = m_glow && !e.glowOnly;
    const float grow = raised ? 20.0f : 0.0f;
    const float rise = raised ? (e.glowMode == 3 ? 5.0f : 75.0f) : 0.0f;
    auto* out = static_cast<EmitterQuadVertex*>(data);
    uint32_t written = 0;
    // Both limits are needed: the first ends the array, the second keeps the writing inside the
    // locked range when only some of the particles fit.
    for (uint32_t j = 0; j < particles.count && written < sprites; ++j) {
        const SmokeParticle& p = particles.first[j];
        if (p.ticksLeft == 0)
            continue;
        uint32_t colour = ParticleColor(p, true, WritesAlpha(e));
        if (m_glow) {
            // Dims each colour channel to 24/256 and keeps the alpha: a full 255 becomes 23.
            uint32_t scaled = colour & 0xFF000000u;
            for (int c = 0; c < 3; ++c)
                scaled |= (((colour >> (8 * c)) & 0xFF) * 24 / 256) << (8 * c);
            colour = scaled;
        }
        Vector3 at = p.position;
        at.y += rise;
        Vector3 corners[4];
        // Style 1 draws the quad out along the particle's motion and takes no angle; other styles
        // face the camera and turn by the particle's angle.
        if (e.drawStyle == 1)
            StretchedCorners(at, p.motion, p.size + grow, ViewSideVector, corners);
        else
            BillboardCorners(InverseViewRotation, at, p.size + grow, p.angle, corners);
        for (int k = 0; k < 4; ++k)
            out[4 * written + k] = { { corners[k].x, corners[k].y, corners[k].z }, colour };
        ++written;
    }
    ParticleVertexBuffer->Unlock();
    if (!m_glow) {
        SetEmitterBlend(m_d, e.blendType);
        // Has to come after the set-up, which disables stage 1, and before the depth sprite
        // branch, which puts its own texture on that stage.
        ApplyProjectorToEmitter(slot);
        Texture* sceneDepth = SceneDepthTexture();
        // Needs the depth texture and both shaders; if one is absent the emitter is drawn by the
        // fixed-function stages without the fade.
        if (e.depthSprite && sceneDepth && DepthSpriteVertexShader && DepthSpritePixelShader) {
            m_d->SetVertexShader(DepthSpriteVertexShader);
            m_d->SetPixelShader(DepthSpritePixelShader);
            m_d->SetTexture(1, sceneDepth);
            Matrix viewProj = ViewMatrix * ProjectionMatrix, t;
            MatrixTranspose(&t, &viewProj);
            m_d->SetVertexShaderConstantF(0, t.data(), 4);
            // The fallback 0.2 corresponds to a fade distance of 5, as in the shader path, but
            // here the emitter itself is not changed.
            const float fade = e.fadeDistance > 0.0f ? 1.0f / e.fadeDistance : 0.2f;
            // The pixel program replaces stage 0: it takes the stage's colour scale along.
            const float scale = e.colorScale == 1 ? 2.0f : (e.colorScale == 2 ? 4.0f : 1.0f);
            const float constants[4] = { ZFar, fade, scale, 0.0f };
            m_d->SetPixelShaderConstantF(0, constants, 1);
        }
    }
    // Texture stage 0 takes its alpha from the texture whatever the blend.
    m_d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    m_d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    m_d->SetStreamSource(0, ParticleVertexBuffer, 0, sizeof(EmitterQuadVertex));
    // The index buffer starts at vertex 0, so the base vertex shifts it to this emitter's part: an
    // offset of 640 bytes is vertex 40.
    m_d->DrawIndexedPrimitive(
        PT_TRIANGLELIST, int32_t(m_offset / sizeof(EmitterQuadVertex)), 0, 4 * written, 0, 2 * written);
    // The depth sprite shaders must not carry over to the next emitter, which may rely on the
    // texture stages.
    m_d->SetVertexShader(nullptr);
    m_d->SetPixelShader(nullptr);
    ClearProjectorStage(m_d);
    m_d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    // Advanced only after a successful lock, and by whole quads, so the offset stays a valid base
    // vertex.
    m_offset += bytes;
    SettleFinished(e, written > 0);
}

void FixedPass::Finish()
{
    if (!m_begun || m_failed)
        return;
    m_d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    m_d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    // The second stream is unbound so that later draws with one stream do not fetch from it.
    m_d->SetStreamSource(1, nullptr, 0, 0);
    RestoreDefaultStates(m_d);
}

// Emitters are drawn in slot order, with no sorting by distance. The slot count is cut to the
// table size before the walk.
template <class Pass> void DrawSelectedEmitters(Pass& pass, bool glow)
{
    const uint32_t count = std::min<uint32_t>(NumSmokes, kMaxSmokeEmitters);
    for (uint32_t slot = 0; slot < count; ++slot) {
        SmokeEmitter* e = nullptr;
        if (EmitterSelected(int(slot), e, glow))
            pass.DrawEmitter(int(slot), *e);
    }
}

// ---- projectors ----

template <class T> T RecordValue(const std::vector<uint8_t>& record, size_t offset)
{
    // Copies the bytes because a field in the record need not be aligned for its type. A field
    // that runs past the end of the record reads as zero.
    T value {};
    if (offset + sizeof(T) <= record.size())
        std::memcpy(&value, record.data() + offset, sizeof(T));
    return value;
}

Vector3 RecordVector(const std::vector<uint8_t>& record, size_t offset)
{
    return { RecordValue<float>(record, offset), RecordValue<float>(record, offset + 4),
        RecordValue<float>(record, offset + 8) };
}

// Turns about z first, then x, then y, with angles in radians. Changing the order of the product
// changes the result.
Matrix AngleSet(const Vector3& angles)
{
    Matrix x, y, z;
    MatrixRotationX(&x, angles.x);
    MatrixRotationY(&y, angles.y);
    MatrixRotationZ(&z, angles.z);
    return z * x * y;
}

} // namespace

// Puts the first active projector whose volume reaches the emitter's box onto texture stage 1 and
// stops there, as there is just one stage for it. Without a match the stage is left as it was.
void ApplyProjectorToEmitter(int slot)
{
    Device* d = D3DDevice;
    const SmokeEmitter* e = GetSmokeEmitter(slot);
    if (!d || !e)
        return;
    const float mn[3] = { e->boxMin.x, e->boxMin.y, e->boxMin.z };
    const float mx[3] = { e->boxMax.x, e->boxMax.y, e->boxMax.z };
    for (const SceneProjector& projector : SceneProjectors) {
        const std::vector<uint8_t>& r = projector.record;
        // A record that is too short is skipped before its first bytes are read; all three of
        // those must be non-zero.
        if (r.size() < size_t(kProjectorRecordSize) || !r[0] || !r[1] || !r[2])
            continue;
        // The five clip planes: unit normal at byte 16 of each 48-byte plane record, w at 28, n . q at 32.
        ClipPlane planes[5];
        for (int i = 0; i < 5; ++i) {
            // Plane 2, for example, starts at byte 420, with its normal at 436, w at 448 and the
            // dot product at 452.
            const size_t base = 324 + 48 * size_t(i);
            const Vector3 n = RecordVector(r, base + 16);
            planes[i].normal[0] = n.x;
            planes[i].normal[1] = n.y;
            planes[i].normal[2] = n.z;
            planes[i].d = RecordValue<float>(r, base + 28);
            planes[i].dot = RecordValue<float>(r, base + 32);
        }
        if (IsBoxOutsidePlanes(mn, mx, planes, 5))
            continue;
        const int32_t texture = RecordValue<int32_t>(r, 200);
        if (texture != -1 && GetMdlTexture(texture))
            SetMdlTexture(1, texture);
        d->SetSamplerState(1, SAMP_ADDRESSU, TADDRESS_CLAMP);
        d->SetSamplerState(1, SAMP_ADDRESSV, TADDRESS_CLAMP);
        // The stage takes the camera-space position of the vertex as its coordinate, so the matrix
        // built below has to start by going back to world space.
        d->SetTextureStageState(1, TSS_TEXCOORDINDEX, TCI_CAMERASPACEPOSITION);
        d->SetTextureStageState(1, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT3 | TTFF_PROJECTED);

        const Vector3 position = RecordVector(r, 4);
        // The record keeps these angles in degrees; the factor is pi / 180.
        const float pitch = RecordValue<float>(r, 16) * 0.017453292f;
        const float yaw = RecordValue<float>(r, 20) * 0.017453292f;
        const float roll = RecordValue<float>(r, 24) * 0.017453292f;
        Matrix rz, rx, ry;
        MatrixRotationZ(&rz, roll);
        MatrixRotationX(&rx, pitch);
        MatrixRotationY(&ry, yaw);
        const Matrix turn = rz * rx * ry;
        // With all angles zero the projector points straight down, and the rotation turns it from
        // there.
        const Vector3 down { 0.0f, -1.0f, 0.0f };
        Vector3 axis;
        Vec3TransformNormal(&axis, &down, &turn);
        const Vector3 target = position + axis;
        Vector3 up { 0.0f, 1.0f, 0.0f };
        // A vertical view direction is parallel to the usual up vector and would leave the look-at
        // matrix undefined, so z is used instead. With zero angles the target is one unit below
        // the position and up becomes +z.
        if (position.x == target.x && position.z == target.z)
            up = position.y > target.y ? Vector3 { 0.0f, 0.0f, 1.0f } : Vector3 { 0.0f, 0.0f, -1.0f };
        Matrix view, projection;
        MatrixLookAtRoll(&view, &position, &target, &up);
        MatrixPerspectiveFovOffCenter(&projection, RecordValue<float>(r, 28) * 0.017453292f, 1.0f, 1.0f, 500.0f, 0.0f,
            0.0f, float(RecordValue<uint32_t>(r, 248)), float(RecordValue<uint32_t>(r, 252)));
        // Projection to texture: u = 0.5 x + 0.5 w, v = -0.5 y + 0.5 w, q = w.
        Matrix bias;
        // The projected stage divides by the third coordinate, so w is moved there. A point with x
        // = -w then gets u = 0 and one with x = w gets u = 1, while y = w lands at v = 0, the top
        // of the texture.
        bias._11 = 0.5f;
        bias._41 = 0.5f;
        bias._22 = -0.5f;
        bias._42 = 0.5f;
        bias._43 = 1.0f;
        // Read from left to right: camera to world, world to projector, two further turns from the
        // record, projection, and the move to texture space.
        const Matrix transform = InverseViewMatrix * view * AngleSet(RecordVector(r, 36))
            * AngleSet(RecordVector(r, 60)) * projection * bias;
        d->SetTransform(TransformStateType(TS_TEXTURE0 + 1), transform.data());
        // Values 4 and 5 both subtract. A value not listed leaves the stage's colour operation
        // alone, which within FixedPass means disabled and so no projection.
        switch (r[244]) {
        case 0:
            d->SetTextureStageState(1, TSS_COLOROP, TOP_BLENDTEXTUREALPHA);
            d->SetTextureStageState(1, TSS_ALPHAARG1, TA_TEXTURE);
            break;
        case 1:
            d->SetTextureStageState(1, TSS_COLOROP, TOP_ADD);
            break;
        case 2:
            d->SetTextureStageState(1, TSS_COLOROP, TOP_MODULATE);
            break;
        case 3:
            d->SetTextureStageState(1, TSS_COLOROP, TOP_MODULATE2X);
            break;
        case 4:
        case 5:
            d->SetTextureStageState(1, TSS_COLOROP, TOP_SUBTRACT);
            break;
        default:
            break;
        }
        return;
    }
}

// Queues one sprite for the next DrawBillboardSprites, in the first item whose flag is clear. A
// null position is ignored.
void AddBillboardSprite(const float* position, uint32_t color, float size, int32_t texture)
{
    if (!position)
        return;
    BillboardSprite* item = nullptr;
    for (const std::unique_ptr<BillboardSprite>& s : BillboardSprites)
        if (s && !s->used) {
            item = s.get();
            break;
        }
    if (!item) {
        // The items live for the whole run and are reused frame after frame.
        item = BillboardSprites.emplace_back(std::make_unique<BillboardSprite>()).get();
    }
    item->used = 1;
    std::memcpy(item->position, position, sizeof item->position);
    item->color = color;
    item->size = size;
    item->texture = texture;
}

// Draws the queued sprites and empties the queue, so a second call in the same frame draws only
// what was added in between.
void DrawBillboardSprites()
{
    Device* d = D3DDevice;
    std::vector<const BillboardSprite*> used;
    for (const std::unique_ptr<BillboardSprite>& s : BillboardSprites)
        if (s && s->used) {
            used.push_back(s.get());
            // Cleared before the device and buffers are checked, so sprites that cannot be drawn
            // are dropped and do not pile up for later frames.
            s->used = 0; // a sprite lives one frame
        }
    if (used.empty() || !d || !SpriteVertexBuffer || !QuadIndexBuffer || !QuadCornerStream)
        return;
    d->SetProgram(nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetRenderState(RS_LIGHTING, 0);
    SetCameraTransforms(d);
    // One texture serves the whole list, taken from the first used sprite; the texture of the
    // others is not looked at.
    if (used.front()->texture != -1 && GetMdlTexture(used.front()->texture))
        SetMdlTexture(0, used.front()->texture);
    else
        d->SetTexture(0, nullptr);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE4X);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetVertexDeclaration(VertexDecls[kQuadDeclSlot]);
    d->SetIndices(QuadIndexBuffer);
    d->SetStreamSource(1, QuadCornerStream, 0, 8);
    d->SetStreamSource(0, SpriteVertexBuffer, 0, sizeof(EmitterQuadVertex));
    // The buffer holds 128 sprites: a longer list is drawn in several batches.
    for (size_t first = 0; first < used.size(); first += kSpritesPerDraw) {
        // With 300 sprites the batches are 128, 128 and 44. Each one rewrites the buffer from its
        // start.
        const uint32_t n = uint32_t(std::min<size_t>(kSpritesPerDraw, used.size() - first));
        void* data = nullptr;
        // Leaves the loop instead of returning, so that the states changed above are still
        // restored.
        if (SpriteVertexBuffer->Lock(0, n * 64, &data, LOCK_DISCARD) != GFX_OK || !data)
            break;
        auto* out = static_cast<EmitterQuadVertex*>(data);
        for (uint32_t i = 0; i < n; ++i) {
            const BillboardSprite& s = *used[first + i];
            Vector3 corners[4];
            BillboardCorners(
                InverseViewRotation, { s.position[0], s.position[1], s.position[2] }, s.size, 0.0f, corners);
            for (int k = 0; k < 4; ++k)
                out[4 * i + k] = { { corners[k].x, corners[k].y, corners[k].z }, s.color };
        }
        SpriteVertexBuffer->Unlock();
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4 * n, 0, 2 * n);
    }
    d->SetStreamSource(1, nullptr, 0, 0);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_CULLMODE, CULL_CW);
}

void DrawEmittersShader(uint8_t glow)
{
    if (!D3DDevice)
        return;
    // The destructor restores the device when the function returns, after the last emitter.
    ShaderPass pass(D3DDevice, glow != 0);
    DrawSelectedEmitters(pass, glow != 0);
}

void DrawEmitters(int glow)
{
    // Comes before the smoke switch is tested, so billboards are drawn even when smoke is turned
    // off.
    DrawBillboardSprites();
    if (!DrawSmoke || !D3DDevice)
        return;
    // The shader pass fades each sprite against the G-buffer's depth, which only the shader renderer draws: the
    // legacy renderer takes the fixed-function pass, or its sprites would fade against a stale depth.
    if (HalEmitters && RendererMode != 0) {
        DrawEmittersShader(uint8_t(glow != 0));
        return;
    }
    FixedPass pass(D3DDevice, glow != 0);
    DrawSelectedEmitters(pass, glow != 0);
}
