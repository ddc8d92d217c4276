// The sun (or moon) disc far away along the level's directional light, and the sun rays: rendered from the
// sun's shadow map into scene target 8 while the nearest sun range is lit, blurred and added onto the finished
// frame at the end of the scene pass.
#include "effects/sun_rays.h"

#include "core/app_window.h"
#include "core/config.h"
#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/emitter_drawing.h"
#include "effects/frame_passes.h"
#include "effects/post_effects.h"
#include "effects/scene_effects.h"
#include "effects/screen_quad.h"
#include "effects/shadow_passes.h"
#include "effects/sun_light.h"
#include "effects/weather.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <cmath>

using namespace gfx;

// Zero means DrawSunRays has left rays in the target that ComposeSunRays still has to add. It
// starts at 1, so a frame that draws no rays composes nothing.
uint8_t SunRaysComposed = 1;

namespace {

constexpr int kParticleDeclSlot = 34; // the 36-byte corner vertex
constexpr uint32_t kRaysTarget = 8;

bool RaysEnabled()
{
    return HdrEnabled && MenuHdr && MenuSunrays;
}

Vector3 Normalised(const Vector3& v)
{
    Vector3 n;
    Vec3Normalize(&n, &v);
    return n;
}

// The world matrices use row vectors, so the third column of the view matrix holds the camera's
// forward axis in world space.
Vector3 CameraForward()
{
    return Normalised({ ViewMatrix._13, ViewMatrix._23, ViewMatrix._33 });
}

Vector3 CameraEyePosition()
{
    return { ViewPosition[0], ViewPosition[1], ViewPosition[2] };
}

// Null when no sun is chosen. DrawSkyDisc then draws nothing, while DrawSunRays goes on with a
// default direction and colour.
const MapLight* SunLight()
{
    return SunLightIndex != -1 ? GetWorldLight(SunLightIndex) : nullptr;
}

void SunVector(Effect* e, const char* name, const Vector4& v)
{
    e->SetVector(e->GetParameterByName(name), v);
}

void SunMatrix(Effect* e, const char* name, const Matrix& m)
{
    e->SetMatrix(e->GetParameterByName(name), m);
}

// Opens pass 0 of the named technique. True means the pass is open and EndTechnique must follow;
// on false nothing stays open, because a failed BeginPass ends the effect here. Effect parameters
// are set before this call, as nothing commits later changes.
bool BeginTechnique(Effect* e, const char* name)
{
    const EffectHandle t = e->GetTechniqueByName(name);
    if (t == kNullEffectHandle || !e->SetTechnique(t))
        return false;
    uint32_t passes = 0;
    if (!e->Begin(&passes, 0))
        return false;
    if (!e->BeginPass(0)) {
        e->End();
        return false;
    }
    return true;
}

void EndTechnique(Effect* e)
{
    e->EndPass();
    e->End();
}

Texture* SkyDiscTexture(bool moon)
{
    // -2 marks a texture not asked for yet. Whatever CreateMdlTexture gives is kept, so a failed
    // load that gives -1 is not tried again and yields null from then on.
    static int32_t slots[2] = { -2, -2 };
    int32_t& slot = slots[moon ? 1 : 0];
    if (slot == -2)
        slot = CreateMdlTexture(
            moon ? "textures/moon.bmp" : "textures/sun.bmp", 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, true);
    const MdlTexture* t = slot >= 0 ? GetMdlTexture(slot) : nullptr;
    return t ? t->texture : nullptr;
}

} // namespace

// Maps the cosine between the two directions from -1..1 to 0.2..1. With the sun at a right angle
// to the view the cosine is 0, and the result is 0.5 * 0.8 + 0.2 = 0.6. Only sunDirection is
// normalised here, so viewDirection must already have unit length.
float SunRayStrength(const Vector3& viewDirection, const Vector3& sunDirection)
{
    const Vector3 d = Normalised(sunDirection);
    const float facing = viewDirection.x * d.x + viewDirection.y * d.y + viewDirection.z * d.z;
    return (facing + 1.0f) * 0.5f * 0.8f + 0.2f;
}

void DrawSkyDisc()
{
    Device* d = D3DDevice;
    const MapLight* sun = SunLight();
    if (!d || WeatherKind == 1 || !sun)
        return;
    Effect* e = SceneEffectSet.Slot(0);
    if (!e)
        return;
    const bool moon = Moon != 0;
    const float half = moon ? 1500.0f : 500.0f;
    // The disc is tested against depth but does not write it: nearer geometry hides it and it
    // hides nothing drawn later. Blending one to one makes black texels of the picture add
    // nothing.
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    // The centre is placed relative to the eye, so the disc keeps its direction however far the
    // camera moves.
    const Vector3 centre = CameraEyePosition() + Normalised(LightVec(*sun, worldlight::kDirection)) * 10000.0f;
    EmitterCornerVertex v[4] = {};
    // All four vertices share the same centre, and only this corner code tells them apart. Their
    // order suits a strip: triangles 0-1-2 and 1-2-3 share the diagonal.
    static constexpr uint32_t kCorners[4] = { 0x00000000u, 0x0000FF00u, 0x00FF0000u, 0x00FFFF00u };
    for (int i = 0; i < 4; ++i) {
        v[i].position[0] = centre.x;
        v[i].position[1] = centre.y;
        v[i].position[2] = centre.z;
        v[i].color = 0xFFFFFFFFu;
        v[i].corner = kCorners[i];
        v[i].size = half;
    }
    const Vector3 view = CameraForward();
    // The view is flattened to the ground plane and turned by a right angle there. A view along +z
    // gives (sx, sy) = (-1, 0), one along +x gives (0, 1).
    const Vector3 f = Normalised({ view.x, 0.0f, view.z });
    const float sx = -f.z, sy = f.x;
    SunMatrix(e, "InvView", InverseViewMatrix);
    SunMatrix(e, "WorldViewProj", ViewMatrix * ProjectionMatrix);
    SunVector(e, "Modulate", { 0.5f, 0.5f, 0.5f, 1.0f });
    SunVector(e, "soft_param", { ZFar, 0.0f, sx, sy });
    SunVector(e, "AnimTex", { 1.0f, 1.0f, sx, sy });
    if (BeginTechnique(e, "SunBillboard")) {
        d->SetTexture(0, SkyDiscTexture(moon));
        d->SetVertexDeclaration(VertexDecls[kParticleDeclSlot]);
        d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(EmitterCornerVertex));
        EndTechnique(e);
    }
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
}

// Adds one cascade's share of the rays. It reads the shadow map and Deferred_Dir_Light as they
// stand, so it must run while both still hold this cascade. The cascade number itself only chooses
// between replacing and adding.
void DrawSunRays(int cascade)
{
    Device* d = D3DDevice;
    if (!d || !SunRays || WeatherKind == 1 || !RaysEnabled())
        return;
    Effect* e = SceneEffectSet.Slot(0);
    if (!e)
        return;
    SunRaysComposed = 0;
    Surface* saved = nullptr;
    d->GetRenderTarget(0, &saved);
    if (SceneSurfaces[kRaysTarget])
        d->SetRenderTarget(0, SceneSurfaces[kRaysTarget]);
    // The first cascade overwrites the target, which therefore needs no clear, and the later ones
    // add to it. Without a draw for cascade 0 the others would pile onto the previous contents.
    if (cascade == 0) {
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    } else {
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
        d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    }
    d->SetRenderState(RS_STENCILENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);

    const MapLight* sun = SunLight();
    Vector3 direction { 0.0f, 1.0f, 0.0f };
    Vector4 colour { 0.75f, 0.75f, 0.75f, 0.0f };
    if (sun) {
        direction = LightVec(*sun, worldlight::kDirection);
        const Vector3 c = LightVec(*sun, worldlight::kBaseColor);
        colour = { c.x, c.y, c.z, 0.0f };
    }
    const float k = SunRayStrength(CameraForward(), direction);
    const DeferredDirLight& light = Deferred_Dir_Light;
    const float farClip = ZFar;
    SunMatrix(e, "ShadowTrans", light.shadowTransform);
    // The first value is the light's far distance as a share of the view's: 500 of 2000 gives
    // 0.25. The second grows as the view turns to the sun: with SunRaysForce 1 and k 0.6 it is
    // 0.96.
    SunVector(e, "FarNearDist",
        { farClip != 0.0f ? light.farDistance / farClip : 0.0f, SunRaysForce * k * 1.6f, SunRaysForce * 0.0125f,
            farClip });
    const Vector3 eye = CameraEyePosition();
    SunVector(e, "EyeVector", { eye.x, eye.y, eye.z, 1.0f });
    SunVector(e, "SunColor", colour);
    if (BeginTechnique(e, "SunRays2")) {
        // With either depth texture format the shadow depth is sampled directly; otherwise the
        // depth comes from the colour target.
        BaseTexture* shadow = (DepthTexDF24 || DepthTexD24X8) ? static_cast<BaseTexture*>(ShadowDepthTarget)
                                                              : static_cast<BaseTexture*>(ShadowColorTarget);
        d->SetTexture(0, shadow);
        deferred::SetAddress(d, 0, TADDRESS_CLAMP);
        // This format is read through the four-sample fetch, which is switched by a special value
        // in the LOD bias. The switch stays with the sampler until kGet1 turns it off after the
        // draw.
        if (DepthTexDF24) {
            deferred::SetSampler(d, 0, TEXF_POINT, TEXF_NONE, 0);
            d->SetSamplerState(0, SAMP_MIPMAPLODBIAS, deferred::kGet4);
        }
        d->SetTexture(1, RandomVectorTexture);
        deferred::SetSampler(d, 1, TEXF_LINEAR, TEXF_NONE, TADDRESS_WRAP);
        DrawScreenQuad(d);
        if (DepthTexDF24)
            d->SetSamplerState(0, SAMP_MIPMAPLODBIAS, deferred::kGet1);
        EndTechnique(e);
    }
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_STENCILENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    // GetRenderTarget took a reference on the saved surface, so it is released once it is bound
    // again.
    if (saved) {
        d->SetRenderTarget(0, saved);
        saved->Release();
    }
}

// Works in two steps: the rays are blurred from their own target into target 0, then target 0 is
// added to the frame. The old contents of target 0 are lost, so nothing may need them by now.
void ComposeSunRays()
{
    if (SunRaysComposed)
        return;
    Device* d = D3DDevice;
    if (d && RaysEnabled()) {
        Effect* post = PostProcessEffectSet.Slot(0);
        Effect* scene = SceneEffectSet.Slot(0);
        // Blur of the rays into target 0.
        Surface* saved = nullptr;
        d->GetRenderTarget(0, &saved);
        d->SetRenderState(RS_ZWRITEENABLE, 0);
        d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
        deferred::SetAddress(d, 0, TADDRESS_CLAMP);
        if (SceneSurfaces[0])
            d->SetRenderTarget(0, SceneSurfaces[0]);
        if (post) {
            post->SetFloat(post->GetParameterByName("BlurSize"), 2.0f);
            // The size of one pixel in texture coordinates: a width of 1280 gives 0.00078125. A
            // zero screen size gives 0 instead of a division by zero.
            const float w = ScreenWidth > 0.0f ? 1.0f / ScreenWidth : 0.0f;
            const float h = ScreenHeight > 0.0f ? 1.0f / ScreenHeight : 0.0f;
            SunVector(post, "texel_size", { w, h, 0.0f, 0.0f });
            if (BeginTechnique(post, "Blur")) {
                d->SetTexture(0, SceneTextures[kRaysTarget]);
                DrawScreenQuad(d);
                EndTechnique(post);
            }
        }
        // The frame must be bound again before the add, since target 0 cannot be sampled while it
        // is still the render target.
        if (saved) {
            d->SetRenderTarget(0, saved);
            saved->Release();
        }
        // Added onto the frame.
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
        d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
        if (scene && BeginTechnique(scene, "SunRays2Add")) {
            d->SetTexture(0, SceneTextures[0]);
            DrawScreenQuad(d);
            EndTechnique(scene);
        }
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
        d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    }
    // Set even when the settings or a missing device prevented the draw, so that old rays are not
    // added in a later frame.
    SunRaysComposed = 1;
}
