// The shader renderer's scene pass: turns the G-buffer into the lit frame (ambient, sun, world and frame lights),
// draws the glow sources, composes the frame and runs the translucent and post stages in their order.
#include "effects/scene_pass.h"

#include "core/ClipThread.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/draw_queues.h"
#include "effects/console_vars.h"
#include "effects/deferred_lighting.h"
#include "effects/frame_passes.h"
#include "effects/gbuffer.h"
#include "effects/legacy_passes.h"
#include "effects/lights.h"
#include "effects/mesh_queue.h"
#include "effects/post_effects.h"
#include "effects/render_passes.h"
#include "effects/sun_light.h"
#include "effects/water_passes.h"
#include "effects/weather.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/scene_drawing.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/debug_draw.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/sprites.h"
#include "weapons/scene_drawing.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/level_description.h"
#include "world/level_map.h"
#include "world/nak_models.h"
#include "world/scene_tables.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

using namespace gfx;

// Picks by RendererMode what reaches the screen: one stored target shown over the whole view, or
// the full lighting run of RenderDeferredScene. That run refills the shared screen quad, loads the
// frame's constants into the effect slots, lights the scene, fills the glow target and then takes
// one of two compositions, depending on whether HDR is usable. The G-buffer textures double as
// scratch space: the compositions copy the frame over the normal or colour target, so a step that
// needs the stored surface data has to run earlier. Render states set by one step carry over into
// the next.
gfx::Surface* FrameBackBuffer = nullptr;
uint8_t CameraViewRenderFlag = 0;
gfx::VertexBuffer* PortalVertexBuffer = nullptr;
uint32_t PortalVertexCount = 0;

namespace {

constexpr uint32_t kQuadFvf = 0x40304; // XYZRHW | TEX3 | three-component second set
constexpr uint32_t kScreenQuadStride = 44;
// These cells are looked up through DeferredEffectSet.Cell(slot, cell), so one number reaches the
// matching parameter or technique in whichever effect slot the frame uses.
constexpr int kCellWorldViewProjCell = 0;
constexpr int kCellEyeVector = 12;
constexpr int kCellAmbient = 15;
constexpr int kCellFogEnd = 23;
constexpr int kCellFog1 = 24;
constexpr int kCellExposure = 50;
// Technique cells of the deferred set.
constexpr int kTechHdrScene = 80;
constexpr int kTechAmbientLighting = 88;
constexpr int kTechEbmScene = 98;
constexpr int kTechHdrSceneNotFogEnv = 108;
constexpr int kTechEbmSceneNotFogEnv = 109;

Effect* SlotEffect(int slot)
{
    return DeferredEffectSet.Slot(slot);
}

// A slot without an effect is skipped silently, so callers need not test for it.
void SetVector(int slot, int cell, const Vector4& v)
{
    if (Effect* fx = SlotEffect(slot))
        fx->SetVector(DeferredEffectSet.Cell(slot, cell), v);
}

// One pass of a technique of a slot over the screen quad. The stage textures are bound once the pass has begun
// (beginning a pass binds the effect's own sampler values).
void DrawScreenQuadTechnique(int slot, int cell, std::initializer_list<std::pair<uint32_t, BaseTexture*>> textures)
{
    Effect* fx = SlotEffect(slot);
    Device* d = D3DDevice;
    if (!fx || !d || !PassQuadBuffer)
        return;
    // Parameters must already be stored in the effect when a caller gets here, because BeginPass
    // is what sends them to the device; a SetVector made afterwards would miss this draw.
    fx->SetTechnique(DeferredEffectSet.Cell(slot, cell));
    fx->Begin(nullptr, 1);
    fx->BeginPass(0);
    for (const auto& [stage, texture] : textures)
        d->SetTexture(stage, texture);
    d->SetVertexDeclaration(nullptr);
    d->SetFVF(kQuadFvf);
    d->SetStreamSource(0, PassQuadBuffer, 0, kScreenQuadStride);
    d->DrawPrimitive(PT_TRIANGLEFAN, 0, 2);
    fx->EndPass();
    fx->End();
}

// Copies the current render target (screen size, no filtering) into level 0 of a texture.
void CopyTargetInto(Texture* texture)
{
    Device* d = D3DDevice;
    Surface* current = nullptr;
    Surface* dest = nullptr;
    // GetRenderTarget and GetSurfaceLevel each hand back a reference, which is why both surfaces
    // are released on the way out. Without that the device could not be reset or freed cleanly.
    if (!texture || Failed(d->GetRenderTarget(0, &current)) || !current)
        return;
    if (Succeeded(texture->GetSurfaceLevel(0, &dest)) && dest) {
        // The same rectangle is used on both sides, so pixels are copied one to one. Target and
        // texture must both be at least as large as the screen.
        const Rect rect { 0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight) };
        d->StretchRect(current, &rect, dest, &rect, TEXF_NONE);
        dest->Release();
    }
    current->Release();
}

void SetSamplerFilter(Device* d, uint32_t stage, uint32_t filter, uint32_t mip)
{
    d->SetSamplerState(stage, SAMP_MAGFILTER, filter);
    d->SetSamplerState(stage, SAMP_MINFILTER, filter);
    d->SetSamplerState(stage, SAMP_MIPFILTER, mip);
}

void SetFogParameters(int slot)
{
    // An end distance of exactly -1 stands for the far plane. The shader gets the end and the
    // reciprocal of the span, so it can multiply instead of divide: a start of 20 and an end of
    // 100 give 1 / 80 = 0.0125. Equal start and end give 0 rather than a division by zero.
    const float fogEnd = FogEnd == -1.0f ? ZFar : FogEnd;
    if (Effect* fx = SlotEffect(slot)) {
        fx->SetFloat(DeferredEffectSet.Cell(slot, kCellFogEnd), fogEnd);
        const float span = fogEnd - FogStart;
        fx->SetFloat(DeferredEffectSet.Cell(slot, kCellFog1), span != 0.0f ? 1.0f / span : 0.0f);
        const uint32_t c = LevelLoader.fogColour;
        fx->SetVector(fx->GetParameterByName("FogColor"),
            { float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f, 1.0f });
    }
}

bool HasEnvironmentMap()
{
    const LevelMap* env = GetLevelMap(kEnvironmentMapSlot);
    return env && env->objectCount != 0;
}

// The translucent work of the frame with HDR on, after the composition.
void DrawTranslucentAfterHdr()
{
    if (!CaptureActive)
        DrawLateWorldPass();
    DrawLightningBolt();
    DrawSkyDisc();
    DrawQueuedMeshes();
    DrawWaterSurfaces();
    UpdateShoots();
    BoneBleeding::Update();
    DrawEffectBatches();
    DrawEmitters(0);
    DrawEnvironmentEffects();
    DrawFogVolumes();
    DrawVolumeLightMeshes(GetLevelMap(kMainMapSlot));
    DrawWeatherParticles();
}

// Without HDR the translucent work comes before the composition, so that it receives fog and glow.
void DrawTranslucentBeforeComposition()
{
    DrawLightningBolt();
    DrawSkyDisc();
    DrawWaterSurfaces();
    UpdateShoots();
    BoneBleeding::Update();
    DrawEffectBatches();
    DrawEmitters(0);
    DrawQueuedMeshes();
    DrawEnvironmentEffects();
    DrawFogVolumes();
    if (!CaptureActive)
        DrawLateWorldPass();
    DrawWeatherParticles();
}

void ComposeWithHdr(Device* d, int f, Surface* savedTarget, Surface* savedDepth)
{
    d->SetRenderState(RS_STENCILENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    // The luminance and glow steps come before the final target is bound again, because the
    // composition below samples their results (LuminanceTargets[0], GlowEighth).
    HdrLuminancePass();
    GlowBrightPass();
    GlowDownsamplePass();
    GlowSourcePass();
    GlowBlurPass();
    d->SetRenderTarget(0, savedTarget);
    d->SetDepthStencilSurface(DepthStencilSurface);
    for (uint32_t s = 0; s <= 4; ++s) {
        SetSamplerFilter(d, s, s < 2 ? TEXF_POINT : TEXF_LINEAR, TEXF_NONE);
        d->SetSamplerState(s, SAMP_ADDRESSU, TADDRESS_CLAMP);
        d->SetSamplerState(s, SAMP_ADDRESSV, TADDRESS_CLAMP);
    }
    SetVector(f, kCellExposure, { HdrCoeff * 0.5f, HdrMax, 0.0f, 0.0f });
    if (FogDef)
        SetFogParameters(f);
    // Stage 3 gets the depth target only with fog on; otherwise it is explicitly emptied, so no
    // earlier texture stays bound there.
    DrawScreenQuadTechnique(f, HasEnvironmentMap() ? kTechHdrSceneNotFogEnv : kTechHdrScene,
        { { 0, HdrSceneTarget }, { 1, LuminanceTargets[0] }, { 2, GlowEighth }, { 4, GlowSourceTarget() },
            { 3, FogDef ? GBufferDepthTarget() : nullptr } });
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    // Unbinding all eight stages matters because the composition's inputs are render targets, and
    // a texture must not be sampled while it is being drawn into. The filters return to linear for
    // the translucent draws that follow.
    for (uint32_t s = 0; s < 8; ++s) {
        SetSamplerFilter(d, s, TEXF_LINEAR, TEXF_LINEAR);
        d->SetTexture(s, nullptr);
    }
    DrawTranslucentAfterHdr();
    // The composed frame, translucent work included, replaces the surface colours in the G-buffer.
    // From here on that texture holds the picture, so a pass that needs the unlit colours cannot
    // be placed after this line.
    CopyTargetInto(GBufferColourTarget());
    RenderPostEffectChain();
    ComposeSunRays();
    // The target is bound again before its reference is dropped, in case the post stages left
    // another one bound. These releases balance the Get calls made in RenderDeferredScene, so this
    // function owns both surfaces once it is called.
    d->SetRenderTarget(0, savedTarget);
    d->SetDepthStencilSurface(DepthStencilSurface);
    if (savedDepth)
        savedDepth->Release();
    if (savedTarget)
        savedTarget->Release();
}

void ComposeWithoutHdr(Device* d, int f)
{
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    DrawTranslucentBeforeComposition();
    // A target cannot be read while it is being written, so the frame is copied out and then drawn
    // back through the composition technique. The copy overwrites the G-buffer normals, which ends
    // their use for this frame.
    CopyTargetInto(GBufferNormalTarget());
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    // Culling is set again because the translucent draws ran in between and the screen quad must
    // not depend on the mode they left.
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    if (FogDef)
        SetFogParameters(f);
    DrawScreenQuadTechnique(f, HasEnvironmentMap() ? kTechEbmSceneNotFogEnv : kTechEbmScene,
        { { 0, GBufferNormalTarget() }, { 1, GlowSourceTarget() }, { 3, FogDef ? GBufferDepthTarget() : nullptr } });
    CopyTargetInto(GBufferColourTarget());
    if (!CaptureActive) {
        DrawVolumeLightMeshes(GetLevelMap(kMainMapSlot));
        DrawScreenFilterPass();
        RenderPostEffectChain();
    }
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetDepthStencilSurface(DepthStencilSurface);
}

// Developers' display of the occluder quads in dark green: "portals" 2 depth-tested, 3 over everything. A quad is
// shown while its first switch-off byte is clear and the camera frustum holds one of its corners.
void DrawPortalDisplay(Device* d)
{
    if (PortalsEnabled != 2 && PortalsEnabled != 3)
        return;
    // Corners are used as world coordinates, hence the identity world matrix. The projection is
    // not set here, so the one already on the device applies.
    const Matrix identity = Matrix::Identity();
    d->SetTransform(TS_WORLD, &identity.m[0][0]);
    d->SetTransform(TS_VIEW, &ViewMatrix.m[0][0]);
    d->SetProgram(nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetTexture(0, nullptr);
    d->SetRenderState(RS_TEXTUREFACTOR, 0x2000);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TFACTOR);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    d->SetRenderState(RS_ZFUNC, PortalsEnabled == 3 ? CMP_ALWAYS : CMP_LESSEQUAL);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    // The mask 7 lets red, green and blue through and keeps the target's alpha unchanged.
    d->SetRenderState(RS_COLORWRITEENABLE, 7);
    d->SetFVF(FVF_XYZ);
    for (const OcclusionPortal& p : OcclusionPortals) {
        if (p.bytes[88] != 0)
            continue;
        float corners[4][3];
        for (int c = 0; c < 4; ++c)
            for (int axis = 0; axis < 3; ++axis)
                corners[c][axis] = p.Corner(c, axis);
        if (ViewCullFrustum.TestPoints(&corners[0][0], 4))
            d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, corners, sizeof corners[0]);
    }
}

} // namespace

Matrix ScreenPassMatrix()
{
    // The factors cancel in x and y: scaling by 2 and an orthographic width of 4 give x * 2 * 2 /
    // 4 = x, so a quad from -1 to 1 fills clip space exactly. Depth 0 lies 5 units from the eye
    // and maps to (5 - 0.2) / 19.8, about 0.24, inside the visible range.
    Matrix scale, view, ortho;
    MatrixScaling(&scale, 2.0f, 2.0f, 1.0f);
    const Vector3 eye { 0.0f, 0.0f, -5.0f }, at { 0.0f, 0.0f, 0.0f }, up { 0.0f, 1.0f, 0.0f };
    MatrixLookAtLH(&view, &eye, &at, &up);
    MatrixOrthoLH(&ortho, 4.0f, 4.0f, 0.2f, 20.0f);
    return scale * view * ortho;
}

Vector4 FrameAmbient(uint32_t packed, bool nightVision)
{
    Vector4 a { float((packed >> 16) & 0xFF) / 255.0f, float((packed >> 8) & 0xFF) / 255.0f,
        float(packed & 0xFF) / 255.0f, 1.0f };
    // The result is not clamped, so components may exceed 1. For 0x204060 the plain colour is
    // about (0.125, 0.251, 0.376, 1); with night vision it becomes about (0.502, 1.004, 1.506, 4).
    if (nightVision)
        a = { a.x * 4.0f, a.y * 4.0f, a.z * 4.0f, 4.0f };
    return a;
}

int SceneEffectSlot(bool fog)
{
    return fog ? 1 : 0;
}

void RefillScreenQuad()
{
    if (!PassQuadBuffer)
        return;
    // The quad's pixels become clip space in the shaders with the target size.
    const float w = RenderTargetWidth > 0.0f ? RenderTargetWidth : 1.0f;
    const float h = RenderTargetHeight > 0.0f ? RenderTargetHeight : 1.0f;
    // Every loaded effect gets the size, not just the scene slot, along with its reciprocals: 1280
    // x 720 gives (1280, 720, 0.00078, 0.00139). The fallback to 1 above keeps the divisions
    // finite while no target size is known.
    for (int slot = 0; slot < kEffectSlotCount; ++slot)
        if (Effect* fx = EffectTable[slot])
            fx->SetVector(fx->GetParameterByName("ScreenSize"), { w, h, 1.0f / w, 1.0f / h });
    FillScreenQuad(); // one buffer for this pass and the lighting passes
}

void BuildPortalQuads()
{
    // The count is cleared before any early return, so a failed or empty rebuild leaves nothing to
    // draw even though an older buffer may still exist.
    PortalVertexCount = 0;
    Device* d = D3DDevice;
    if (!d)
        return;
    // The first walk only counts, at two triangles or six vertices a quad. It uses the same
    // PortalCastsShadow test as the filling loop, and the two must stay alike or the writes would
    // run past the locked range.
    uint32_t wanted = 0;
    for (const OcclusionPortal& p : OcclusionPortals)
        wanted += PortalCastsShadow(p) ? 6 : 0;
    if (wanted == 0)
        return;
    // A buffer of another device (a device made anew) is forgotten, not released through a device that is gone.
    static Device* owner = nullptr;
    if (owner != d)
        PortalVertexBuffer = nullptr;
    owner = d;
    uint32_t capacity = 0;
    if (PortalVertexBuffer) {
        VertexBufferDesc desc;
        PortalVertexBuffer->GetDesc(&desc);
        capacity = desc.size / 12;
    }
    // The buffer grows when needed and never shrinks. Three quads need 18 vertices, 216 bytes; a
    // buffer of 144 bytes holds 12 and is replaced, while a larger one is reused with only its
    // front part rewritten.
    if (capacity < wanted) {
        if (PortalVertexBuffer)
            PortalVertexBuffer->Release();
        PortalVertexBuffer = nullptr;
        if (Failed(d->CreateVertexBuffer(
                wanted * 12, USAGE_WRITEONLY, FVF_XYZ, POOL_MANAGED, &PortalVertexBuffer, nullptr)))
            return;
    }
    void* data = nullptr;
    if (!PortalVertexBuffer || Failed(PortalVertexBuffer->Lock(0, wanted * 12, &data, 0)) || !data)
        return;
    auto* out = static_cast<float*>(data);
    static const int kCorners[6] = { 0, 1, 2, 0, 2, 3 };
    for (const OcclusionPortal& p : OcclusionPortals) {
        if (!PortalCastsShadow(p))
            continue;
        for (int c : kCorners)
            for (int axis = 0; axis < 3; ++axis)
                *out++ = p.Corner(c, axis);
        PortalVertexCount += 6;
    }
    PortalVertexBuffer->Unlock();
}

void RenderDeferredScene()
{
    Device* d = D3DDevice;
    if (MenuState != 0 || !d)
        return;
    // The quad and the ScreenSize vectors come first, since the full-screen draws further down
    // depend on both.
    RefillScreenQuad();
    UpdateWeatherEffects();
    RenderAmbientOcclusion();

    const int f = SceneEffectSlot(FogDef != 0);
    for (uint32_t s = 1; s <= 2; ++s) {
        d->SetSamplerState(s, SAMP_MAGFILTER, TEXF_POINT);
        d->SetSamplerState(s, SAMP_MINFILTER, TEXF_POINT);
    }

    // HDR needs both switches and an existing target texture. The decision is taken once and
    // reused for the composition, so saving the surfaces here and releasing them in ComposeWithHdr
    // always go together.
    const bool hdr = HdrMode != 0 && HdrEnabled != 0 && HdrSceneTarget;
    Surface* savedTarget = nullptr;
    Surface* savedDepth = nullptr;
    if (hdr) {
        d->GetRenderTarget(0, &savedTarget);
        d->GetDepthStencilSurface(&savedDepth);
        if (SceneSurfaces[kHdrSceneTarget])
            d->SetRenderTarget(0, SceneSurfaces[kHdrSceneTarget]);
    }
    // Only colour is cleared. The stencil values already in the buffer are tested by the ambient
    // pass below, so clearing them here would break its mask.
    d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    if (HasEnvironmentMap())
        RenderEnvironment(GetLevelMap(kEnvironmentMapSlot));

    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    const Matrix screen = ScreenPassMatrix();
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    for (uint32_t s = 0; s <= 2; ++s)
        SetSamplerFilter(d, s, TEXF_POINT, TEXF_NONE);
    d->SetRenderState(RS_ZWRITEENABLE, 0);

    SceneAmbient ambient;
    // The pending flag follows the ambient term through the sun and light passes. If it is still
    // set after them, ambient has not been laid down yet and the separate pass below has to do it.
    ambient.colour = FrameAmbient(uint32_t(AmbientColor), NightVision != 0 || IsNightVisionActive());
    ambient.pending = true;
    DeferredLightStats = DeferredLightCounts();
    const float zfar = ZFar != 0.0f ? ZFar : 1.0f;
    // Both the normal slot and its counterpart at kHiShadowSlotOffset get the same ambient, eye
    // and matrix values, so a light may be drawn with either. The eye vector's fourth component is
    // 1 / far distance, with 1 used in place of a zero far distance.
    for (int slot : { f, f + kHiShadowSlotOffset }) {
        if (Effect* fx = SlotEffect(slot)) {
            fx->SetVector(DeferredEffectSet.Cell(slot, kCellAmbient), ambient.colour);
            fx->SetVector(DeferredEffectSet.Cell(slot, kCellEyeVector),
                { CameraPosition[0], CameraPosition[1], CameraPosition[2], 1.0f / zfar });
            fx->SetMatrix(DeferredEffectSet.Cell(slot, kCellWorldViewProjCell), screen);
        }
    }

    // With the ClipThread active this pass does not start the visibility update itself; the query
    // results are read in both cases, before the lights are drawn.
    if (!ClipThreadControl.active)
        UpdateWorldLightVisibility();
    ReadWorldLightQueries();
    BuildPortalQuads();

    int sunsDrawn = 0;
    // Cleared before the sun is drawn, so a hand-over left from an earlier frame cannot be
    // mistaken for one made in this frame.
    Deferred_Dir_Light.soundUpdateKicked = 0;
    if (!DisableSun && !SunBlockedByVolume)
        sunsDrawn = DrawSunLights(f, ambient);
    // This also covers the sun being disabled or blocked by a volume, as sunsDrawn then stays 0.
    // The sound update is started only if AwaitSunVisibilityJobs reports true, and the flag
    // records it for TakeSoundUpdateHandOver.
    if (ClipThreadControl.active && sunsDrawn == 0) {
        // Jobs started for a map sun that was not drawn after all finish before the next command.
        if (AwaitSunVisibilityJobs()) {
            KickSoundUpdate();
            Deferred_Dir_Light.soundUpdateKicked = 1;
        }
    }

    d->SetRenderState(RS_SCISSORTESTENABLE, ScissorEnabled ? 1 : 0);
    DrawWorldLights(f, ambient);
    DrawFrameLights(f, ambient);

    if (ambient.pending) {
        // The stencil test limits the quad to pixels marked kStencilGeometry, so the others keep
        // the clear colour or the environment. Blending is off because this pass replaces the
        // pixel instead of adding to it, and the scissor is off so that no light's rectangle cuts
        // the ambient short.
        d->SetRenderState(RS_STENCILENABLE, 1);
        d->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
        d->SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
        d->SetRenderState(RS_STENCILREF, kStencilGeometry);
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
        d->SetRenderState(RS_SCISSORTESTENABLE, 0);
        SetVector(f, kCellAmbient, ambient.colour);
        DrawScreenQuadTechnique(
            f, kTechAmbientLighting, { { 2, GBufferColourTarget() }, { 1, GBufferNormalTarget() } });
        d->SetRenderState(RS_STENCILENABLE, 0);
        ambient.pending = false;
    }

    d->SetRenderState(RS_STENCILENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_SCISSORTESTENABLE, 0);
    for (uint32_t s = 0; s <= 4; ++s) {
        if (s <= 3)
            SetSamplerFilter(d, s, TEXF_LINEAR, TEXF_LINEAR);
        d->SetSamplerState(s, SAMP_ADDRESSU, TADDRESS_WRAP);
        d->SetSamplerState(s, SAMP_ADDRESSV, TADDRESS_WRAP);
    }
    for (uint32_t s = 0; s < 8; ++s)
        d->SetTexture(s, nullptr);
    // Glow is drawn before either composition because both sample GlowSourceTarget.
    RenderGlowSources();

    if (hdr)
        ComposeWithHdr(d, f, savedTarget, savedDepth);
    else
        ComposeWithoutHdr(d, f);

    DrawPortalDisplay(d);

    // This copy must follow the composition, which without HDR uses the same texture for the whole
    // frame. A 1280 x 720 frame is scaled down to 640 x 360 here, and CopyCameraViewToRect later
    // reads exactly that quarter.
    if (CameraViewRenderFlag && GBufferNormalTarget()) {
        Surface* current = nullptr;
        Surface* dest = nullptr;
        if (Succeeded(d->GetRenderTarget(0, &current)) && current) {
            if (Succeeded(GBufferNormalTarget()->GetSurfaceLevel(0, &dest)) && dest) {
                const Rect quarter { 0, 0, int32_t(ScreenWidth / 2), int32_t(ScreenHeight / 2) };
                d->StretchRect(current, nullptr, dest, &quarter, TEXF_LINEAR);
                dest->Release();
            }
            current->Release();
        }
    }
    d->SetRenderState(RS_ZWRITEENABLE, 1);
}

// Reading clears the flag, so a second call in the same frame returns false.
bool TakeSoundUpdateHandOver()
{
    const bool kicked = Deferred_Dir_Light.soundUpdateKicked != 0;
    Deferred_Dir_Light.soundUpdateKicked = 0;
    return kicked;
}

void RenderGlowSources()
{
    Device* d = D3DDevice;
    Surface* glow = SceneSurfaces[kGlowSourceSlot];
    if (!d || !glow)
        return;
    Surface* savedTarget = nullptr;
    Surface* savedDepth = nullptr;
    d->GetRenderTarget(0, &savedTarget);
    d->GetDepthStencilSurface(&savedDepth);
    d->SetRenderTarget(0, glow);
    d->SetDepthStencilSurface(DepthStencilSurface);
    // Only colour is cleared; the depth buffer is kept and tested with writes off, so glowing
    // parts hidden behind nearer surfaces stay dark in the glow target.
    d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    SetSamplerFilter(d, 0, TEXF_LINEAR, TEXF_LINEAR);
    DrawEmitters(1);
    // RendererMode is global, so its value is kept and put back right after these two draws.
    // Leaving it at 0 would make the next RenderWorld take the legacy branch.
    const uint8_t mode = RendererMode;
    RendererMode = 0;
    DrawNakModels(1); // the Nak models of the late pass
    DrawTintedDrawableObjects();
    RendererMode = mode;
    DrawStaticModelGlow();
    DrawWaterSurfacesEBM();
    DrawWeaponTrails(1);
    if (savedTarget) {
        d->SetRenderTarget(0, savedTarget);
        savedTarget->Release();
    }
    // The caller's depth surface goes back, or the main one if there was none. The local
    // references can then be dropped, since the device holds its own on whatever is bound.
    d->SetDepthStencilSurface(savedDepth ? savedDepth : DepthStencilSurface);
    if (savedDepth)
        savedDepth->Release();
}

void CopyCameraViewToRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Device* d = D3DDevice;
    // An empty or reversed rectangle is refused, as is a missing device or texture, and the target
    // stays unchanged. Otherwise the quarter-size picture is stretched to the rectangle with
    // linear filtering.
    if (!d || !GBufferNormalTarget() || right <= left || bottom <= top)
        return;
    Surface* source = nullptr;
    Surface* current = nullptr;
    if (Succeeded(GBufferNormalTarget()->GetSurfaceLevel(0, &source)) && source) {
        if (Succeeded(d->GetRenderTarget(0, &current)) && current) {
            const Rect from { 0, 0, int32_t(ScreenWidth / 2), int32_t(ScreenHeight / 2) };
            const Rect to { left, top, right, bottom };
            d->StretchRect(source, &from, current, &to, TEXF_LINEAR);
            current->Release();
        }
        source->Release();
    }
}

namespace {

// Draws `shown` texel for pixel over the whole target in one pre-transformed quad, with the stage set-up of the
// screen passes; `legacy` lets the legacy composite move the picture by its water offsets and add its glare.
void ShowTargetOnScreen(Device* d, Texture* shown, bool legacy)
{
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    d->SetSamplerState(0, SAMP_MIPFILTER, TEXF_NONE);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    d->SetTexture(0, shown);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    constexpr int kCompositeProgram = 66; // "ebm_scr.psh"
    // With pixel programs the composite moves the picture by the frame's water offsets and adds its glare.
    const bool program = legacy && ::PixelShaderVersion >= 20 && PixelShaders[kCompositeProgram];
    const bool water = program && LegacyWaterOffsetsReady && LegacyWaterTarget;
    const bool glare = program && LegacyGlareReady;
    // Both flags are used up on every call, even when the composite cannot run or a debug view is
    // shown, so offsets and glare from one frame are never applied to a later one.
    LegacyWaterOffsetsReady = LegacyGlareReady = false;
    // If neither input is ready, the pixel shader stays null and the fixed texture stages set
    // below show the picture unchanged.
    if (water || glare) {
        d->SetTexture(1, water ? LegacyWaterTarget : nullptr);
        d->SetTexture(2, glare ? LegacyGlareTargets[0] : nullptr);
        d->SetTexture(3, glare ? LegacyGlareTargets[1] : nullptr);
        for (uint32_t s = 1; s < 4; ++s) {
            const uint32_t filter = s == 1 ? TEXF_POINT : TEXF_LINEAR;
            d->SetSamplerState(s, SAMP_MAGFILTER, filter);
            d->SetSamplerState(s, SAMP_MINFILTER, filter);
            d->SetSamplerState(s, SAMP_MIPFILTER, TEXF_NONE);
            d->SetSamplerState(s, SAMP_ADDRESSU, TADDRESS_CLAMP);
            d->SetSamplerState(s, SAMP_ADDRESSV, TADDRESS_CLAMP);
        }
        // The offsets' 2 x 2 matrix (identity, or none without water) and the glare's weight.
        const float m = water ? 1.0f : 0.0f;
        const float constants[8] = { m, 0.0f, 0.0f, m, glare ? kLegacyGlareWeight : 0.0f, 0.0f, 0.0f, 0.0f };
        d->SetPixelShaderConstantF(0, constants, 2);
        d->SetPixelShader(PixelShaders[kCompositeProgram]);
    }
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    // Pixel centres lie on whole numbers for pre-transformed vertices, so the half-pixel shift
    // lines texels up with pixels. At a width of 1280 the quad runs from -0.5 to 1279.5; without
    // the shift, linear filtering would blur the picture.
    const float w = RenderTargetWidth, h = RenderTargetHeight;
    const SpriteVertex quad[4]
        = { { -0.5f, -0.5f, 0.5f, 1.0f, 0.0f, 0.0f }, { w - 0.5f, -0.5f, 0.5f, 1.0f, 1.0f, 0.0f },
              { w - 0.5f, h - 0.5f, 0.5f, 1.0f, 1.0f, 1.0f }, { -0.5f, h - 0.5f, 0.5f, 1.0f, 0.0f, 1.0f } };
    d->SetFVF(kSpriteFvf);
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(SpriteVertex));
    d->SetTexture(0, nullptr);
    if (water || glare) {
        d->SetPixelShader(nullptr);
        for (uint32_t s = 1; s < 4; ++s)
            d->SetTexture(s, nullptr);
    }
    // Stage 0 goes back to texture times diffuse, and depth writing and testing are turned on
    // again, for the draws that follow.
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
}

// The legacy renderer's picture: the scene colour texture its frame drew into.
void ComposeLegacyScene(Device* d)
{
    if (FrameTarget)
        ShowTargetOnScreen(d, FrameTarget, true);
}

// The developers' views of the renderer's intermediate targets ("deffered" 2 to 5): the G-buffer's colour (2),
// normal (3) and depth (5) targets or the scene colour texture (4) as they were left, then the translucent
// effects over them.
void ShowDebugView(Device* d)
{
    // The index is RendererMode - 2, so the order of this array is fixed: mode 2 shows entry 0 and
    // mode 5 entry 3. Modes outside 2 to 5 would index past the array; RenderWorld checks the
    // range before calling.
    Texture* const shown[4] = { GBufferColourTarget(), GBufferNormalTarget(), FrameTarget, GBufferDepthTarget() };
    if (Texture* t = shown[RendererMode - 2])
        ShowTargetOnScreen(d, t, false);
    DrawWeaponTrails(0);
    UpdateShoots();
    BoneBleeding::Update();
    DrawEmitters(0);
    DrawTintedDrawableObjects();
}

} // namespace

// Mode 0 shows the legacy picture, 1 runs the deferred scene, 2 to 5 show a stored target, and
// other values draw nothing.
void RenderWorld()
{
    Device* d = D3DDevice;
    if (RendererMode == 0) {
        if (d)
            ComposeLegacyScene(d);
        return;
    }
    if (RendererMode >= 2 && RendererMode <= 5) {
        if (d)
            ShowDebugView(d);
        return;
    }
    if (RendererMode != 1)
        return;
    // The scene pass returns early while a menu state is set, but the trails and the debug flush
    // still run. The trails are drawn after the composition, so fog and tone mapping do not touch
    // them.
    RenderDeferredScene();
    DrawWeaponTrails(0);
    FlushDebugDraw();
}
