// Screen-space ambient occlusion of the shader renderer.
#include "effects/ambient_occlusion.h"

#include "effects/deferred_private.h"
#include "effects/post_effects.h"
#include "effects/screen_quad.h"
#include "persons/camera.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "world/map_visibility.h"

using namespace gfx;
using namespace deferred;

namespace {

Effect* Post()
{
    return PostProcessEffectSet.Slot(0);
}

void PostVector(const char* name, const Vector4& v)
{
    if (Effect* e = Post())
        e->SetVector(e->GetParameterByName(name), v);
}

// One pass of a post-process technique over the full-screen quad; the stage textures go on after the pass
// has bound its own samplers.
void PostPass(Device* d, const char* technique, BaseTexture* stage0, BaseTexture* stage1, BaseTexture* stage2,
    BaseTexture* stage3, uint32_t fvf)
{
    Effect* e = Post();
    if (!e)
        return;
    const EffectHandle t = e->GetTechniqueByName(technique);
    uint32_t passes = 0;
    if (t == kNullEffectHandle || !e->SetTechnique(t) || !e->Begin(&passes, 1))
        return;
    if (e->BeginPass(0)) {
        BaseTexture* stages[4] = { stage0, stage1, stage2, stage3 };
        for (uint32_t s = 0; s < 4; ++s)
            if (stages[s])
                d->SetTexture(s, stages[s]);
        d->SetFVF(fvf);
        d->SetStreamSource(0, ScreenQuad, 0, sizeof(ScreenQuadVertex));
        d->DrawPrimitive(PT_TRIANGLEFAN, 0, 2);
        e->EndPass();
    }
    e->End();
}

} // namespace

void RenderAmbientOcclusion()
{
    Device* d = D3DDevice;
    if (!d || AmbientOcclusion == 0 || !ScreenQuad)
        return;
    Texture* aoTarget = AmbientOcclusionTarget();
    Texture* colour = GBufferColour();
    if (!aoTarget || !colour)
        return;
    for (uint32_t s = 0; s < 3; ++s)
        SetSampler(d, s, TEXF_POINT, TEXF_NONE, TADDRESS_CLAMP);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_ZWRITEENABLE, 0);

    Surface* scene = nullptr;
    d->GetRenderTarget(0, &scene);
    Surface* colourSurface = nullptr;
    Surface* aoSurface = nullptr;
    colour->GetSurfaceLevel(0, &colourSurface);
    aoTarget->GetSurfaceLevel(0, &aoSurface);

    Texture* noise = PostEffectNoiseTexture();
    if (noise) {
        SetSampler(d, 3, TEXF_POINT, TEXF_NONE, TADDRESS_WRAP);
        d->SetTexture(3, noise);
    }
    SetAddress(d, 2, TADDRESS_CLAMP);
    PostVector("TexSizeUV", { ScreenWidth * 0.25f, ScreenHeight * 0.25f, 0.5f / ScreenWidth, 0.5f / ScreenHeight });
    PostVector("EyeVector", { ViewPosition[0], ViewPosition[1], ViewPosition[2], 0.0f });
    if (Effect* e = Post()) {
        e->SetFloat(e->GetParameterByName("zfar"), ZFar);
        const Matrix t(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
        Matrix proj = ViewMatrix * ProjectionMatrix * t;
        for (int r = 0; r < 4; ++r)
            proj.m[r][2] = proj.m[r][3]; // the third output component equals w
        e->SetMatrix(e->GetParameterByName("proj"), proj);
        e->CommitChanges();
    }

    // The occlusion term into its target.
    if (aoSurface)
        d->SetRenderTarget(0, aoSurface);
    PostPass(d, AmbientOcclusion == 1 ? "AmbientOcclusion" : "AmbientOcclusion1", nullptr, GBufferNormal(),
        GBufferDepth(), noise, kScreenQuadFvf);

    // The blurs: through the blur scratch target and back, each pass into a target of the term's own format; the
    // single-pass blur (and both without the scratch target) through the scene target, copied back after each pass.
    SetAddress(d, 2, TADDRESS_CLAMP);
    SetAddress(d, 0, TADDRESS_CLAMP);
    const Rect r { 0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight) };
    auto throughScene = [&](const char* technique) {
        if (scene)
            d->SetRenderTarget(0, scene);
        PostPass(d, technique, aoTarget, nullptr, nullptr, nullptr, FVF_XYZRHW | FVF_TEX1);
        if (scene && aoSurface)
            d->StretchRect(scene, &r, aoSurface, &r, TEXF_NONE);
    };
    if (AmbientOcclusion == 1) {
        PostVector("texel_size", { 1.0f / ScreenWidth, 1.0f / ScreenHeight, 0.0f, 0.0f });
        Texture* scratch = SceneTextures[kAoBlurTarget];
        Surface* scratchSurface = SceneSurfaces[kAoBlurTarget];
        if (scratch && scratchSurface && aoSurface) {
            d->SetRenderTarget(0, scratchSurface);
            PostPass(d, "BlurH", aoTarget, nullptr, nullptr, nullptr, FVF_XYZRHW | FVF_TEX1);
            d->SetRenderTarget(0, aoSurface);
            PostPass(d, "BlurV", scratch, nullptr, nullptr, nullptr, FVF_XYZRHW | FVF_TEX1);
        } else {
            throughScene("BlurH");
            throughScene("BlurV");
        }
    } else {
        if (Effect* e = Post())
            e->SetFloat(e->GetParameterByName("BlurSize"), 4.0f);
        throughScene("GaussBlur");
    }
    // The occluded albedo: the blurred term multiplies the G-buffer's colour target where it stands (its alpha,
    // the glow, kept), which gives what composing the two into the scene target and copying that back gave,
    // without the copy.
    SetAddress(d, 0, TADDRESS_CLAMP);
    if (colourSurface) {
        static constexpr RenderStateType kBlendStates[4]
            = { RS_SEPARATEALPHABLENDENABLE, RS_BLENDOP, RS_SRCBLEND, RS_DESTBLEND };
        static constexpr uint32_t kMultiply[4] = { 0, BLENDOP_ADD, BLEND_DESTCOLOR, BLEND_ZERO };
        uint32_t kept[4] = {};
        for (int i = 0; i < 4; ++i) {
            d->GetRenderState(kBlendStates[i], &kept[i]);
            d->SetRenderState(kBlendStates[i], kMultiply[i]);
        }
        d->SetRenderTarget(0, colourSurface);
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        PostPass(d, "AmbientOcclusionFinal", aoTarget, nullptr, nullptr, nullptr, FVF_XYZRHW | FVF_TEX1);
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
        for (int i = 0; i < 4; ++i)
            d->SetRenderState(kBlendStates[i], kept[i]);
    }

    if (scene)
        d->SetRenderTarget(0, scene);
    if (colourSurface)
        colourSurface->Release();
    if (aoSurface)
        aoSurface->Release();
    if (scene)
        scene->Release();
    for (uint32_t s = 0; s < 3; ++s)
        SetAddress(d, s, TADDRESS_WRAP);
}
