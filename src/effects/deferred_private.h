// Shared helpers of the deferred lighting passes (effects folder only).
#pragma once

#include "core/app_window.h"
#include "core/config.h"
#include "effects/gbuffer.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"
#include "render/device_objects.h"
#include "render/effect_table.h"

// Defined by the scene set-up.
extern gfx::VolumeTexture* MaterialsVolumeTexture;
// "textures/lmaps/light01.dds", the flashlight's projected texture (scene set-up).
extern gfx::Texture* FlashlightTexture;
// "textures/eff/bwnoise.bmp", the sun's cloud shadows (scene set-up).
extern gfx::Texture* CloudNoiseTexture;
// "textures/glow1.dds", the spot-light beams (scene set-up).
extern gfx::Texture* BeamGlowTexture;

namespace deferred {

// The G-buffer roles (effects/gbuffer.h): colour (albedo, glow in alpha), target 1 (normal, specular in alpha)
// and target 2 (view depth over zfar).
inline gfx::Texture* GBufferColour()
{
    return GBufferColourTarget();
}
inline gfx::Texture* GBufferNormal()
{
    return GBufferNormalTarget();
}
inline gfx::Texture* GBufferDepth()
{
    return GBufferDepthTarget();
}

// The ambient-occlusion term; later in the frame the glow-source target.
inline gfx::Texture* AmbientOcclusionTarget()
{
    return GlowSourceTarget();
}

using gfx::FloatBits;

constexpr uint32_t kAllChannels = 0xF;
constexpr uint32_t kGet4 = gfx::MakeFourCC('G', 'E', 'T', '4');
constexpr uint32_t kGet1 = gfx::MakeFourCC('G', 'E', 'T', '1');

// The light-ray slices of the spot beams and the projectors' shafts: the frame of a ray from a position along a
// direction (a z up vector when it points straight up or down), and the additive pass around their draws.
// BeginLightRayPass answers false, having begun nothing, when the effect lacks the technique or will not begin.
gfx::Matrix LightRayFrame(const gfx::Vector3& position, const gfx::Vector3& direction);
bool BeginLightRayPass(gfx::Device* d, gfx::Effect* e, bool fog);
void EndLightRayPass(gfx::Device* d, gfx::Effect* e);

inline void SetSampler(gfx::Device* d, uint32_t stage, uint32_t filter, uint32_t mip, uint32_t address)
{
    d->SetSamplerState(stage, gfx::SAMP_MAGFILTER, filter);
    d->SetSamplerState(stage, gfx::SAMP_MINFILTER, filter);
    d->SetSamplerState(stage, gfx::SAMP_MIPFILTER, mip);
    if (address) {
        d->SetSamplerState(stage, gfx::SAMP_ADDRESSU, address);
        d->SetSamplerState(stage, gfx::SAMP_ADDRESSV, address);
    }
}
inline void SetAddress(gfx::Device* d, uint32_t stage, uint32_t address)
{
    d->SetSamplerState(stage, gfx::SAMP_ADDRESSU, address);
    d->SetSamplerState(stage, gfx::SAMP_ADDRESSV, address);
}

// Effect parameters of a deferred slot by name; nothing for an empty slot or an unknown name.
inline gfx::Effect* Slot(int slot)
{
    return DeferredEffectSet.Slot(slot);
}
inline void SetVector(int slot, const char* name, const gfx::Vector4& v)
{
    if (gfx::Effect* e = Slot(slot))
        e->SetVector(e->GetParameterByName(name), v);
}
inline void SetMatrix(int slot, const char* name, const gfx::Matrix& m)
{
    if (gfx::Effect* e = Slot(slot))
        e->SetMatrix(e->GetParameterByName(name), m);
}
inline void SetFloat(int slot, const char* name, float f)
{
    if (gfx::Effect* e = Slot(slot))
        e->SetFloat(e->GetParameterByName(name), f);
}
// Selects the technique; false (with nothing begun) when the slot or the technique is missing.
inline bool SetTechnique(int slot, const char* name)
{
    gfx::Effect* e = Slot(slot);
    if (!e)
        return false;
    const gfx::EffectHandle t = e->GetTechniqueByName(name);
    return t != gfx::kNullEffectHandle && e->SetTechnique(t);
}
// Begins the current technique without state saving and opens pass 0.
inline bool BeginPass(int slot)
{
    gfx::Effect* e = Slot(slot);
    uint32_t passes = 0;
    if (!e || !e->Begin(&passes, 1))
        return false;
    if (!e->BeginPass(0)) {
        e->End();
        return false;
    }
    return true;
}
inline void EndPass(int slot)
{
    if (gfx::Effect* e = Slot(slot)) {
        if (e->InPass())
            e->EndPass();
        e->End();
    }
}

// The G-buffer, the material volume and the shadow lookup cubes of a size class at their stages.
inline void BindLightTextures(gfx::Device* d, uint8_t sizeClass)
{
    const int k = sizeClass < kShadowSlots ? sizeClass : kShadowSlots - 1;
    d->SetTexture(1, GBufferNormal());
    d->SetTexture(2, GBufferColour());
    d->SetTexture(3, MaterialsVolumeTexture);
    d->SetTexture(4, GBufferDepth());
    d->SetTexture(6, CubeShadowFaceData[k]);
    d->SetTexture(7, CubeShadowLookup[k]);
}

} // namespace deferred
