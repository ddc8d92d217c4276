// Weapon swing trails: segment bookkeeping, the fading strip and its two drawing passes.
#include "effects/weapon_trails.h"

#include "core/app_window.h"
#include "core/frame_timing.h"
#include "effects/level_reset.h"
#include "persons/camera.h"
#include "persons/persons.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/texture_tables.h"

#include <algorithm>
#include <cmath>

using namespace gfx;

// Collects the blade positions of swinging persons as timed segments and draws them as fading
// strips. AddWeaponTrail hands a position to the owner's active trail, and DrawWeaponTrails has
// each active trail write its vertices into the shared beam buffer and draw them. Just the colour
// pass (shaderPass 0) counts expired segments, so a trail goes inactive there and not in the
// shader pass. The buffer and its declaration belong to one device and are made again when the
// device changes or after a release.
std::vector<std::unique_ptr<WeaponTrail>> WeaponTrails;

namespace {

VertexBuffer* BeamBuffer = nullptr;
VertexDeclaration* BeamDecl = nullptr;
Device* BeamDevice = nullptr; // the device that made the two objects above
int32_t TrailTexture = -2, HeroTrailTexture = -2, TrailNormalTexture = -2; // -2: not asked for yet

// The texture is requested while the slot still holds -2; any other answer is kept, a negative one
// included, so a missing texture is not asked for on every draw.
int32_t TrailTextureSlot(int32_t& slot, const char* name)
{
    if (slot == -2)
        slot = CreateMdlTexture(name, 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, true);
    return slot;
}

} // namespace

bool GetBeamVertexObjects(Device* d, VertexBuffer** buffer, VertexDeclaration** decl)
{
    if (d != BeamDevice) {
        // Objects of a device that is gone are forgotten, not released through it.
        BeamBuffer = nullptr;
        BeamDecl = nullptr;
        BeamDevice = d;
    }
    // Each object is made only while its pointer is null, so one that failed is tried again on the
    // next call without remaking the other.
    if (!BeamDecl) {
        // The offsets mirror TrailVertex: three floats fill bytes 0 to 11 and the colour starts at
        // byte 12. Changing that struct means changing this table.
        static constexpr VertexElement kElements[] = {
            { 0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0 },
            { 0, 12, DECLTYPE_D3DCOLOR, DECLMETHOD_DEFAULT, DECLUSAGE_COLOR, 0 },
            { 1, 0, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 0 },
            kDeclEnd,
        };
        if (d->CreateVertexDeclaration(kElements, &BeamDecl) < 0)
            BeamDecl = nullptr;
    }
    if (!BeamBuffer
        && d->CreateVertexBuffer(kBeamVertexBufferBytes, VertexBufferUsage, 0, POOL_DEFAULT, &BeamBuffer, nullptr) < 0)
        BeamBuffer = nullptr;
    *buffer = BeamBuffer;
    *decl = BeamDecl;
    return BeamDecl && BeamBuffer && QuadCornerStream;
}

void ReleaseBeamVertexObjects()
{
    // The pointers are released only through the device that made them. BeamDevice stays set, and
    // the null pointers alone make the next GetBeamVertexObjects create both again.
    if (BeamDevice != D3DDevice)
        return;
    if (BeamBuffer)
        BeamBuffer->Release();
    if (BeamDecl)
        BeamDecl->Release();
    BeamBuffer = nullptr;
    BeamDecl = nullptr;
}

void WeaponTrail::addSegment(const Vector3& a, const Vector3& b)
{
    // Goes back three quarters of the way from tip to base: with the base at 0 and the tip at 100
    // the near point is 25, so the strip covers the outer part of the blade.
    const Vector3 nearPoint = b - (b - a) * 0.75f;
    TrailSegment* freeSegment = nullptr;
    for (const auto& s : segments) {
        if (!s->used) {
            freeSegment = s.get();
            break;
        }
        // Exact comparison: a blade that has not moved adds nothing, and the segment already there
        // keeps its creation time and goes on fading.
        if (s->nearPoint == nearPoint && s->farPoint == b)
            return;
    }
    if (!freeSegment) {
        segments.push_back(std::make_unique<TrailSegment>());
        freeSegment = segments.back().get();
    }
    *freeSegment = { 1, GameTime, kTrailSegmentLife, nearPoint, b };
}

void WeaponTrail::clear()
{
    segments.clear();
    active = 0;
}

uint32_t WeaponTrail::buildStrip(bool shaderPass, TrailVertex* out, uint32_t capacity, uint32_t* expired) const
{
    uint32_t n = 0, old = 0;
    for (const auto& s : segments) {
        // Age as a share of life: 0.05 s into a life of 0.2 s gives 0.25. The clamps below keep it
        // within 0..1, also when GameTime lies before the creation time.
        float t = s->life > 0.0f ? (GameTime - s->created) / s->life : 1.0f;
        if (t > 1.0f) {
            t = 1.0f;
            if (!shaderPass)
                ++old;
        }
        t = std::max(t, 0.0f);
        // Must not become a break: segments beyond the capacity still have to be counted as
        // expired, or the count could not reach segments.size() and draw would not clear such a
        // long trail.
        if (n + 2 > capacity)
            continue; // left out of the strip, still counted
        // A fresh segment starts at alpha 25 of 255 in the colour pass and 12 in the shader pass.
        // At a quarter of its life these are 19 (19.125 floored) and 9 (9.6 floored).
        const uint32_t alpha = uint32_t(std::floor((1.0f - t) * (shaderPass ? 12.8f : 25.5f)));
        const uint32_t colour = alpha << 24 | 0x00FFFFFFu;
        // Near and far points alternate, so each pair after the first closes a quad of two
        // triangles with the pair before it.
        out[n++] = { { s->nearPoint.x, s->nearPoint.y, s->nearPoint.z }, colour };
        out[n++] = { { s->farPoint.x, s->farPoint.y, s->farPoint.z }, colour };
    }
    if (expired)
        *expired = old;
    return n;
}

void WeaponTrail::draw(int shaderPass)
{
    Device* d = D3DDevice;
    TrailVertex* locked = nullptr;
    static TrailVertex scratch[kMaxTrailSegmentsDrawn * 2];
    VertexBuffer* buffer = nullptr;
    VertexDeclaration* decl = nullptr;
    const bool gpu = d && !segments.empty() && GetBeamVertexObjects(d, &buffer, &decl);
    void* data = nullptr;
    if (gpu && buffer->Lock(0, 0, &data, VertexBufferLockFlags) >= 0 && data)
        locked = static_cast<TrailVertex*>(data);
    uint32_t expired = 0;
    // Runs even without a device or a locked buffer, writing to scratch instead, because the
    // expired count from here is what ends the trail. The vertices are copied out, so clear may
    // free the segments before the draw.
    const uint32_t count = buildStrip(shaderPass != 0, locked ? locked : scratch, kMaxTrailSegmentsDrawn * 2, &expired);
    if (expired == segments.size())
        clear(); // still drawn in this call
    if (!locked)
        return;
    const int32_t texture = shaderPass ? TrailTextureSlot(TrailNormalTexture, "textures/eff/trail_norm.bmp")
        : owner == MainHeroIndex       ? TrailTextureSlot(HeroTrailTexture, "textures/eff/mh_trail.dds")
                                       : TrailTextureSlot(TrailTexture, "textures/eff/trail.dds");
    if (texture >= 0)
        SetMdlTexture(0, texture);
    buffer->Unlock();
    if (count == 0)
        return;
    d->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    d->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetVertexDeclaration(decl);
    d->SetStreamSource(0, buffer, 0, sizeof(TrailVertex));
    d->SetStreamSource(1, QuadCornerStream, 0, 8);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    Effect* fx = nullptr;
    if (!shaderPass) {
        const Matrix identity = Matrix::Identity();
        // The segments are stored in world space, so the world transform has to be identity.
        d->SetTransform(TS_WORLD, &identity._11);
        d->SetTransform(TS_VIEW, &ViewMatrix._11);
        d->SetTransform(TS_PROJECTION, &ProjectionMatrix._11);
        d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
        d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
        d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
        d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
        d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
        for (uint32_t stage = 1; stage <= 4; ++stage)
            d->SetTextureStageState(stage, TSS_COLOROP, TOP_DISABLE);
        for (uint32_t stage = 1; stage <= 2; ++stage)
            d->SetTextureStageState(stage, TSS_ALPHAOP, TOP_DISABLE);
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    } else {
        // Relies on DrawWeaponTrails having chosen the technique and set its matrix on this same
        // effect.
        fx = SceneEffectSet.Slot(0);
        uint32_t passes = 0;
        if (fx && (!fx->Begin(&passes, 0) || !fx->BeginPass(0)))
            fx = nullptr;
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    }
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    // A strip of n vertices has n - 2 triangles: three segments give 6 vertices and 4 triangles. A
    // lone segment gives none and is skipped, and zero has already returned, so the subtraction
    // cannot wrap.
    if (count != 2 && (!shaderPass || fx))
        d->DrawPrimitive(PT_TRIANGLESTRIP, 0, count - 2);
    if (fx) {
        fx->EndPass();
        fx->End();
    }
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_CULLMODE, CULL_CW);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
}

void AddWeaponTrail(int32_t owner, const Vector3* nearPoint, const Vector3* farPoint)
{
    if (!nearPoint || !farPoint)
        return;
    // Only an active trail matches, so a person whose last trail has expired gets a new one.
    for (const auto& t : WeaponTrails) {
        if (t->active && t->owner == owner) {
            t->addSegment(*nearPoint, *farPoint);
            return;
        }
    }
    auto trail = std::make_unique<WeaponTrail>();
    trail->active = 1;
    trail->owner = owner;
    trail->addSegment(*nearPoint, *farPoint);
    WeaponTrails.push_back(std::move(trail));
}

void DrawWeaponTrails(int shaderPass)
{
    if (shaderPass) {
        if (TrailTextureSlot(TrailNormalTexture, "textures/eff/trail_norm.bmp") < 0)
            return;
        Effect* fx = SceneEffectSet.Slot(0);
        if (!fx)
            return;
        const EffectHandle technique = fx->GetTechniqueByName("Trail");
        if (technique == kNullEffectHandle || !fx->SetTechnique(technique))
            return;
        // No world matrix is needed for world-space points. One setting serves all trails drawn
        // below.
        fx->SetMatrix(fx->GetParameterByName("WorldViewProj"), ViewMatrix * ProjectionMatrix);
    }
    // draw may make a trail inactive but does not remove it from the list, which keeps this loop
    // valid.
    for (const auto& t : WeaponTrails)
        if (t->active)
            t->draw(shaderPass);
}

// Level start: every trail is freed.
void ReleaseTrailEffects()
{
    WeaponTrails.clear();
}
