// The post-effect chain: the requests and switches of scripts, power-ups, console and level, the timed screen fades,
// the depth-of-field change and the passes that draw them over the finished scene picture one after another.
#include "effects/post_effects.h"

#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_units.h"
#include "effects/console_vars.h"
#include "effects/frame_passes.h"
#include "effects/gbuffer.h"
#include "effects/post_effect_chain.h"
#include "effects/projectors.h"
#include "effects/quality.h"
#include "effects/render_passes.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "weapons/tool_desc.h"
#include "world/level_description.h"

#include <algorithm>
#include <cmath>

using namespace gfx;

uint8_t MotionBlurRequest = 0;
uint8_t ToonShadeType = 0;
uint8_t GreyScreen = 0;
PostEffectChainState PostEffectChain;

namespace {

// Pixel-program slots of the chain's shader passes (render/shader_tables.cpp).
constexpr int kPsGreyScreen = 57;
constexpr int kPsInverse = 58;
constexpr int kPsColorDec = 59;
constexpr int kPsEdgeDetect = 60;
constexpr int kPsRadialBlur = 61;
constexpr int kPsMonochrome = 62;
constexpr int kPsColorFilter = 63;
constexpr int kPsMonochrome2 = 64;
constexpr int kPsSharpen = 65;
constexpr int kPsOverlay = 79;

constexpr uint32_t kPassFvf = FVF_XYZRHW | FVF_TEX1;
constexpr uint32_t kSpriteStride = 24;
constexpr uint32_t kAllChannels = COLORWRITE_RED | COLORWRITE_GREEN | COLORWRITE_BLUE | COLORWRITE_ALPHA;
constexpr int kNightMaskInterfaceSlot = 5;

struct SpriteCorner {
    float x, y, z, rhw, u, v;
};
static_assert(sizeof(SpriteCorner) == kSpriteStride);

Effect* Post()
{
    return PostProcessEffectSet.Slot(0);
}

void PostVector(const char* name, const Vector4& v)
{
    if (Effect* e = Post())
        e->SetVector(e->GetParameterByName(name), v);
}

void PostMatrix(const char* name, const Matrix& m)
{
    if (Effect* e = Post())
        e->SetMatrix(e->GetParameterByName(name), m);
}

void PostFloat(const char* name, float v)
{
    if (Effect* e = Post())
        e->SetFloat(e->GetParameterByName(name), v);
}

void Commit()
{
    if (Effect* e = Post())
        e->CommitChanges();
}

void Constant(Device* d, uint32_t reg, float x, float y, float z, float w)
{
    const float v[4] = { x, y, z, w };
    d->SetPixelShaderConstantF(reg, v, 1);
}

Texture* MdlSlotTexture(int32_t slot)
{
    const MdlTexture* t = slot != -1 ? GetMdlTexture(slot) : nullptr;
    return t ? t->texture : nullptr;
}

// The switch of a request: its value truncated when present, 0 when absent.
uint8_t SwitchRequest(const char* name)
{
    const auto it = PostEffectRequests.find(name);
    return it == PostEffectRequests.end() ? 0 : uint8_t(int32_t(it->second));
}

void ValueRequest(const char* name, float* field)
{
    const auto it = PostEffectRequests.find(name);
    if (it != PostEffectRequests.end())
        *field = it->second;
}

void ValueRequest(const char* name, int32_t* field)
{
    const auto it = PostEffectRequests.find(name);
    if (it != PostEffectRequests.end())
        *field = int32_t(it->second);
}

// A shader pass: the pixel program of the slot over the screen quad.
void ShaderPass(Device* d, int slot, bool* started)
{
    PixelShader* shader = PixelShaders[slot];
    if (!shader)
        return;
    d->SetPixelShader(shader);
    d->SetFVF(kPassFvf);
    PostEffectChain.RunPass(nullptr, kSpriteStride, started);
}

// A technique pass of the post-process effect over the screen quad; nothing when the effect lacks it.
void TechniquePass(Device* d, const char* technique, bool* started)
{
    Effect* e = Post();
    const EffectHandle t = e ? e->GetTechniqueByName(technique) : kNullEffectHandle;
    if (t == kNullEffectHandle || !e->SetTechnique(t)) {
        PostEffectChain.passTextures[0] = PostEffectChain.passTextures[1] = nullptr;
        return;
    }
    d->SetPixelShader(nullptr);
    PostEffectChain.passMode = 1;
    d->SetFVF(kPassFvf);
    PostEffectChain.RunPass(nullptr, kSpriteStride, started);
}

// The hero's close view: the damage splat, or a clip of action slots 14, 22 or 24 with a tool that uses no
// ammunition, draws the focus near.
void ChooseDofTarget()
{
    const MainHeroController& c = MainHero_Controller;
    if (c.splatActive || c.IsPlayingAction14() || c.IsPlayingAction22() || c.IsPlayingAction24()) {
        const Person* hero = GetPerson(MainHeroIndex);
        const ToolDesc* tool = hero && hero->toolState.toolId != 0 ? GetToolDesc(hero->toolState.toolId) : nullptr;
        if (!tool || tool->usesAmmoA == 0)
            SetDofTarget(250.0f, 1000.0f, 4.0f);
        return;
    }
    SetDofTarget(1000.0f, 20000.0f, 2.0f);
}

void FadePass(Device* d, bool* started)
{
    PostEffectChainState& c = PostEffectChain;
    const float r = float((c.fadeColor >> 16) & 0xFF) / 255.0f;
    const float g = float((c.fadeColor >> 8) & 0xFF) / 255.0f;
    const float b = float(c.fadeColor & 0xFF) / 255.0f;
    const float p = c.fadeProgress;
    const char* technique = nullptr;
    switch (c.fadeMode) {
    case kFadeLerp:
        technique = "ColorLerp";
        PostVector("LrpColor", { r, g, b, 1.0f });
        break;
    case kFadeAdd:
        technique = "ColorAdd";
        PostVector("LrpColor", { r * p, g * p, b * p, p });
        break;
    case kFadeMul:
        technique = "ColorMul";
        PostVector("LrpColor", { r + p, g + p, b + p, 1.0f });
        break;
    default:
        break;
    }
    if (technique) {
        PostFloat("LrpFactor", p);
        Commit();
        TechniquePass(d, technique, started);
    }
    AdvanceFade(AnimFrameUnits);
}

// The level's colour-correction lookup, loaded once per level when the level description names one.
void LoadColorCorrection()
{
    PostEffectChainState& c = PostEffectChain;
    const std::string& name = LevelLoader.colorCorrectTexture;
    if (!ColorCorrect || !LevelLoader.colorCorrectOn || name.empty() || name == c.colorCorrectionName)
        return;
    c.colorCorrectionName = name;
    // A lookup must keep its exact values: never block-compressed.
    c.colorCorrectionTexture = CreateMdlTexture(name.c_str(), 0, 0.0f, 1, FMT_A8R8G8B8, false, false, 0, false);
    LevelLoader.colorCorrectSlot = c.colorCorrectionTexture;
    if (c.colorCorrectionTexture == -1)
        LOG_ERROR(
            "Colour correction: the texture \"%s\" cannot be loaded; the level is drawn without it", name.c_str());
}

// A corner of the motion-blur quad: clip-space position, texture coordinate and the camera-relative direction
// through the corner, reaching the depth of a point 250 units ahead.
struct MotionBlurCorner {
    float x, y, z, u, v, dx, dy, dz;
};
static_assert(sizeof(MotionBlurCorner) == 32);
constexpr int kMotionBlurDecl = 21;
constexpr float kMotionBlurRayLength = 250.0f;

// The camera's turn since the last run smears the picture along each pixel's motion on the screen; moving
// the camera without turning it blurs nothing (both matrices are rotation-only), and a view that has not turned
// at all is not drawn over: the pass would give its picture back unchanged.
void MotionBlurPass(Device* d, bool* started)
{
    PostEffectChainState& c = PostEffectChain;
    Effect* e = Post();
    const EffectHandle t = e ? e->GetTechniqueByName("MotionBlur") : kNullEffectHandle;
    const float w = std::max(ScreenWidth, 1.0f), h = std::max(ScreenHeight, 1.0f);
    Matrix rotation = ViewMatrix;
    rotation._41 = rotation._42 = rotation._43 = 0.0f;
    rotation._44 = 1.0f;
    const Matrix viewProj = rotation * ProjectionMatrix;
    const bool turned = !(viewProj == c.previousViewProj);
    // The first run after a level start has no turn to show: it only records the view.
    if (c.previousValid && turned && t != kNullEffectHandle && e->SetTechnique(t) && VertexDecls[kMotionBlurDecl]) {
        // The screen depth of a point straight ahead, then the four screen corners back into the camera's frame.
        const Matrix full = BaseWorldMatrix * viewProj;
        Matrix inverse;
        if (MatrixInverse(&inverse, nullptr, &full)) {
            const Vector3 ahead { CameraViewDirection[0] * kMotionBlurRayLength,
                CameraViewDirection[1] * kMotionBlurRayLength, CameraViewDirection[2] * kMotionBlurRayLength };
            Vector4 p;
            Vec3Transform(&p, &ahead, &full);
            const float depth = p.w != 0.0f ? p.z / p.w : 0.5f;
            // The quad's corners are the screen's: the graphics interface samples at pixel centres, so no
            // half-pixel shift of the corners is needed to meet the picture's texels.
            const float clip[4][2] = { { -1.0f, 1.0f }, { 1.0f, 1.0f }, { 1.0f, -1.0f }, { -1.0f, -1.0f } };
            const float screen[4][2] = { { 0.0f, 0.0f }, { w, 0.0f }, { w, h }, { 0.0f, h } };
            const float uv[4][2] = { { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 1.0f, 1.0f }, { 0.0f, 1.0f } };
            MotionBlurCorner quad[4];
            for (int i = 0; i < 4; ++i) {
                const Vector3 ndc { screen[i][0] / w * 2.0f - 1.0f, 1.0f - screen[i][1] / h * 2.0f, depth };
                Vector4 q;
                Vec3Transform(&q, &ndc, &inverse);
                const float iw = q.w != 0.0f ? 1.0f / q.w : 0.0f;
                quad[i] = { clip[i][0], clip[i][1], 0.5f, uv[i][0], uv[i][1], q.x * iw, q.y * iw, q.z * iw };
            }
            PostMatrix("WorldViewProj", viewProj);
            PostMatrix("WorldViewProjPrev", c.previousViewProj);
            c.motionBlurParam[0] = float(MouseState.x);
            c.motionBlurParam[1] = float(MouseState.y);
            c.motionBlurParam[2] = 0.15f;
            c.motionBlurParam[3] = ZFar * 0.004f;
            PostVector("m_MotionBlurParam",
                { c.motionBlurParam[0], c.motionBlurParam[1], c.motionBlurParam[2], c.motionBlurParam[3] });
            c.passTextures[0] = GBufferDepthTarget();
            Commit();
            d->SetPixelShader(nullptr);
            d->SetVertexDeclaration(VertexDecls[kMotionBlurDecl]);
            c.passMode = 1;
            c.RunPass(quad, sizeof(MotionBlurCorner), started);
        }
    }
    c.previousViewProj = viewProj;
    c.previousValid = 1;
    c.previousEye[0] = CameraPosition[0];
    c.previousEye[1] = CameraPosition[1];
    c.previousEye[2] = CameraPosition[2];
}

void RadialBlurPass(Device* d, bool* started)
{
    const PostEffectChainState& c = PostEffectChain;
    const float rtW = RenderTargetWidth, rtH = RenderTargetHeight;
    if (!PixelShaders[kPsRadialBlur] || rtW <= 0.0f || rtH <= 0.0f)
        return;
    // The vertical centre is taken over the width as well: with square targets both agree.
    const float cx = ScreenWidth / rtW * 0.5f, cy = ScreenHeight / rtW * 0.5f;
    auto s = [&](int k) { return c.radialBlurBase + c.blurWidth * float(k) / 15.0f; };
    Constant(d, 0, cx, cy, s(1), s(2));
    Constant(d, 1, 0.2125f, 0.7154f, 0.0721f, 0.0f);
    Constant(d, 2, -0.5f, 0.0f, 0.75f, 0.0625f);
    Constant(d, 3, cx, cy, s(15), 1.0f);
    for (int r = 4; r <= 9; ++r)
        Constant(d, uint32_t(r), cx, cy, s(2 * r - 5), s(2 * r - 4));
    const float hu = 0.5f / rtW, hv = 0.5f / rtH;
    const SpriteCorner quad[4]
        = { { -0.5f, -0.5f, 0.5f, 1.0f, hu - cx, hv - cy }, { rtW - 0.5f, -0.5f, 0.5f, 1.0f, hu + 1.0f - cx, hv - cy },
              { rtW - 0.5f, rtH - 0.5f, 0.5f, 1.0f, hu + 1.0f - cx, hv + 1.0f - cy },
              { -0.5f, rtH - 0.5f, 0.5f, 1.0f, hu - cx, hv + 1.0f - cy } };
    d->SetPixelShader(PixelShaders[kPsRadialBlur]);
    d->SetFVF(kPassFvf);
    PostEffectChain.RunPass(quad, kSpriteStride, started);
}

} // namespace

void ReadPostEffectParams()
{
    PostEffectChainState& c = PostEffectChain;
    c.radialBlurOn = SwitchRequest("RadialBlur");
    MotionBlurRequest = SwitchRequest("MotionBlur");
    c.colorDecOn = SwitchRequest("ColorDec");
    c.sharpenOn = SwitchRequest("Sharpen");
    c.inverseOn = SwitchRequest("InverseFx");
    c.edgeDetectOn = SwitchRequest("EdgeDetect");
    c.monochromeOn = SwitchRequest("Monochrome");
    c.colorFilterOn = SwitchRequest("ColorFilter");
    ToonShadeType = SwitchRequest("ToonShadeType");
    c.nightVisionOn = SwitchRequest("NightVis");
    // Sepia stays out of the request read: the script switches it on for the rest of the level.
    ValueRequest("BlurWidth", &c.blurWidth);
    ValueRequest("MotionBlurfactor", &BlurStrength);
    ValueRequest("ColorDecValue", &c.colorDecValue);
    ValueRequest("RedMask", &c.redMask);
    ValueRequest("GreenMask", &c.greenMask);
    ValueRequest("BlueMask", &c.blueMask);
    ValueRequest("FilterRedMask", &c.filterRedMask);
    ValueRequest("FilterGreenMask", &c.filterGreenMask);
    ValueRequest("FilterBlueMask", &c.filterBlueMask);
    PostEffectRequests.clear();
}

void SetDofTarget(float nearDistance, float farDistance, float blur)
{
    PostEffectChainState& c = PostEffectChain;
    if (nearDistance == c.dofNear && farDistance == c.dofFar && blur == c.dofBlur)
        return;
    if (farDistance == c.dofToFar && blur == c.dofToBlur && (!c.dofLerping || nearDistance == c.dofToNear))
        return;
    c.dofFromNear = c.dofNear;
    c.dofFromFar = c.dofFar;
    c.dofFromBlur = c.dofBlur;
    c.dofToNear = nearDistance;
    c.dofToFar = farDistance;
    c.dofToBlur = blur;
    c.dofT = 0.0f;
    c.dofRate = 0.075f;
    c.dofLerping = 1;
}

void UpdateDofLerp()
{
    PostEffectChainState& c = PostEffectChain;
    if (!c.dofLerping)
        return;
    c.dofT += c.dofRate * AnimFrameUnits;
    if (c.dofT > 1.0f) {
        c.dofT = 1.0f;
        c.dofLerping = 0;
    }
    c.dofNear = c.dofFromNear + (c.dofToNear - c.dofFromNear) * c.dofT;
    c.dofFar = c.dofFromFar + (c.dofToFar - c.dofFromFar) * c.dofT;
    c.dofBlur = c.dofFromBlur + (c.dofToBlur - c.dofFromBlur) * c.dofT;
}

void AdvanceFade(float frameUnits)
{
    PostEffectChainState& c = PostEffectChain;
    if (c.fadeMode == kFadeNone)
        return;
    if (c.fadeReverse)
        c.fadeProgress = std::max(c.fadeProgress - c.fadeSpeed * frameUnits, 0.0f);
    else
        c.fadeProgress = std::min(c.fadeProgress + c.fadeSpeed * frameUnits, 1.0f);
    if ((c.fadeMode == kFadeMul && c.fadeProgress == 1.0f)
        || ((c.fadeMode == kFadeLerp || c.fadeMode == kFadeAdd) && c.fadeProgress == 0.0f))
        c.fadeMode = kFadeNone;
}

void PostEffectChainState::Init()
{
    // The console variable "dof" is not the chain's own: it carries over.
    *this = PostEffectChainState {};
    Overlay = 0;
    OverlayR = OverlayG = OverlayB = OverlayV = 0.5f;
    NightVision = 0;
    DamageBlur = 0;
    BlurSize = 2.0f;
    EdgeAa = 0;
    EdgeAaWidth = 1.0f;
    SunRays = 0;
    SunRaysForce = 1.0f;
    SunRaysLen = 0.025f;
    // Kept over level changes (a level change releases the other model textures); an already loaded file keeps
    // its slot.
    noiseTexture = CreateMdlTexture("textures/rnd_noise_normal.dds", 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, true);
    nightTexture = CreateMdlTexture("textures/eff/night1.bmp", 0, 0.0f, 0, FMT_DXT5, false, false, 0, true);
}

// The render states the passes change: a technique's own states (depth test off, no culling) and those set for
// the screen quad. The chain puts the frame's values back after its last pass; a depth test left off would let
// the next frame's walls be drawn over by whatever lies behind them.
constexpr RenderStateType kChainStates[] = { RS_ZENABLE, RS_ZWRITEENABLE, RS_ZFUNC, RS_CULLMODE, RS_ALPHABLENDENABLE };
static_assert(std::size(kChainStates) == sizeof(PostEffectChainState::savedStates) / sizeof(uint32_t));

void PostEffectChainState::RunPass(const void* vertices, uint32_t stride, bool* started)
{
    Device* d = D3DDevice;
    if (!*started) {
        d->GetRenderTarget(0, &savedTarget);
        d->GetDepthStencilSurface(&savedDepth);
        for (size_t i = 0; i < std::size(kChainStates); ++i)
            d->GetRenderState(kChainStates[i], &savedStates[i]);
        *started = true;
        d->SetRenderState(RS_COLORWRITEENABLE, kAllChannels);
        if (Texture* scene = GBufferColourTarget())
            scene->GetSurfaceLevel(0, &sceneSurface);
        d->SetRenderTarget(0, targetOverride ? targetOverride : savedTarget);
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
        d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
        d->SetRenderState(RS_CULLMODE, CULL_NONE);
        d->SetRenderState(RS_ZWRITEENABLE, 0);
        d->SetTexture(0, GBufferColourTarget());
    }
    Effect* e = passMode == 1 ? Post() : nullptr;
    bool inPass = false;
    if (e) {
        uint32_t passes = 0;
        inPass = e->Begin(&passes, 1) && e->BeginPass(0);
        // Beginning a pass binds the effect's own samplers: the chain's textures go on after it.
        d->SetTexture(0, GBufferColourTarget());
    }
    for (uint32_t s = 0; s < 2; ++s)
        if (passTextures[s])
            d->SetTexture(s + 1, passTextures[s]);
    passTextures[0] = passTextures[1] = nullptr;
    if (!e || inPass) {
        if (vertices) {
            d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, vertices, stride);
        } else if (ScreenQuadTL) {
            d->SetStreamSource(0, ScreenQuadTL, 0, kSpriteStride);
            d->DrawPrimitive(PT_TRIANGLEFAN, 0, 2);
        }
    }
    if (e) {
        if (inPass)
            e->EndPass();
        e->End();
        // The effect's program would stay in place of the pixel programs of the next passes.
        d->SetProgram(nullptr);
    }
    passMode = 0;
    // The picture drawn goes back into the scene target for the next pass. It is copied from the target just
    // drawn into, which is the frame's back buffer in play.
    if (!targetOverride && savedTarget && sceneSurface) {
        const Rect rect { 0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight) };
        d->StretchRect(savedTarget, &rect, sceneSurface, &rect, TEXF_NONE);
    }
}

void PostEffectChainState::Render()
{
    Device* d = D3DDevice;
    if (!d || !GBufferColourTarget())
        return;
    ReadPostEffectParams();
    LoadColorCorrection();
    for (uint32_t s = 0; s < 3; ++s) {
        d->SetSamplerState(s, SAMP_MAGFILTER, TEXF_POINT);
        d->SetSamplerState(s, SAMP_MINFILTER, TEXF_POINT);
        d->SetSamplerState(s, SAMP_MIPFILTER, TEXF_NONE);
        d->SetSamplerState(s, SAMP_ADDRESSU, TADDRESS_CLAMP);
        d->SetSamplerState(s, SAMP_ADDRESSV, TADDRESS_CLAMP);
    }
    sceneSurface = nullptr;
    passMode = 0;
    d->SetVertexShader(nullptr);
    d->SetVertexDeclaration(nullptr);
    bool started = false;

    if (inverseOn)
        ShaderPass(d, kPsInverse, &started);
    if (PixelShaderLevel >= 20) {
        const float rtW = std::max(RenderTargetWidth, 1.0f), rtH = std::max(RenderTargetHeight, 1.0f);
        const float dx = 1.0f / rtW, dy = 1.0f / rtH;
        if (colorDecOn) {
            // A value of 0 from a script would divide by zero: one level at least.
            const float v = float(std::max(colorDecValue, 1));
            Constant(d, 0, 256.0f / v, v / 256.0f, 1.0f, 0.0f);
            ShaderPass(d, kPsColorDec, &started);
        }
        if (monochromeOn) {
            Constant(d, 1, redMask, greenMask, blueMask, 1.0f);
            ShaderPass(d, kPsMonochrome, &started);
        }
        if (monochrome2On) {
            Constant(d, 2, monochrome2Value, monochrome2Value, monochrome2Value, 1.0f);
            ShaderPass(d, kPsMonochrome2, &started);
        }
        if (sharpenOn) {
            Constant(d, 1, -dx, 0.0f, 0.0f, 0.0f);
            Constant(d, 2, dx, dy, 0.0f, 0.0f);
            Constant(d, 3, dx, -dy, 0.0f, 0.0f);
            ShaderPass(d, kPsSharpen, &started);
        }
        if (colorFilterOn) {
            Constant(d, 0, filterRedMask, filterGreenMask, filterBlueMask, 1.0f);
            ShaderPass(d, kPsColorFilter, &started);
        }
        if (edgeDetectOn) {
            Constant(d, 0, 0.0f, dy, 0.0f, 0.0f);
            Constant(d, 1, dx, 0.0f, 0.0f, 0.0f);
            Constant(d, 2, 0.0f, -dy, 0.0f, 0.0f);
            Constant(d, 3, -dx, 0.0f, 0.0f, 0.0f);
            ShaderPass(d, kPsEdgeDetect, &started);
        }
        if (Dof && HdrEnabled && HdrMode) {
            UpdateDofLerp();
            ChooseDofTarget();
            passTextures[0] = GBufferDepthTarget();
            const float zfar = ZFar != 0.0f ? ZFar : 1.0f;
            PostVector("DOF_PARAM", { dofNear / zfar, dofFar != 0.0f ? zfar / dofFar : 0.0f, dofFocus, dofBlur });
            Commit();
            TechniquePass(d, "DOF", &started);
        }
        if (nightVisionOn || NightVision) {
            passTextures[0] = MdlSlotTexture(nightTexture);
            passTextures[1] = MdlSlotTexture(InterfaceTextures[kNightMaskInterfaceSlot]);
            TechniquePass(d, "NightVis", &started);
        }
        if (Overlay) {
            Constant(d, 0, OverlayR, OverlayG, OverlayB, OverlayV);
            ShaderPass(d, kPsOverlay, &started);
        }
        if (ColorCorrect && colorCorrectionTexture != -1) {
            passTextures[0] = MdlSlotTexture(colorCorrectionTexture);
            TechniquePass(d, "ColorCorrection", &started);
        }
        if (EdgeAa) {
            passTextures[0] = GBufferNormalTarget();
            passTextures[1] = GBufferDepthTarget();
            PostFloat("BlurSize", EdgeAaWidth);
            PostVector("TexSizeUV", { 1.0f / std::max(ScreenWidth, 1.0f), 1.0f / std::max(ScreenHeight, 1.0f), 0, 0 });
            Commit();
            TechniquePass(d, "AntiAliasing", &started);
        }
        if (DamageBlur) {
            PostFloat("BlurSize", BlurSize);
            // The blur steps by the texel size in TexSizeUV's second half, which other passes leave as they need.
            PostVector(
                "TexSizeUV", { 1.0f / std::max(ScreenWidth, 1.0f), 1.0f / std::max(ScreenHeight, 1.0f), dx, dy });
            Commit();
            TechniquePass(d, "GaussBlur", &started);
        }
        if (sepiaOn) {
            PostFloat("Desaturation", sepiaDesaturation);
            PostFloat("Toning", sepiaToning);
            PostVector(
                "LightColorS", { sepiaLightColor[0], sepiaLightColor[1], sepiaLightColor[2], sepiaLightColor[3] });
            PostVector("DarkColor", { sepiaDarkColor[0], sepiaDarkColor[1], sepiaDarkColor[2], sepiaDarkColor[3] });
            PostFloat("Alpha", sepiaAlpha);
            Commit();
            TechniquePass(d, "Sepia", &started);
        }
        // Camera motion blur with the shader renderer, unless the quality settings leave it out.
        if (RendererMode != 0)
            motionBlurOn = 1;
        if (!MenuMBlur)
            motionBlurOn = 0;
        if (motionBlurOn && HdrEnabled && HdrMode)
            MotionBlurPass(d, &started);
        if (radialBlurOn)
            RadialBlurPass(d, &started);
        if (fadeMode != kFadeNone)
            FadePass(d, &started);
    }

    if (sceneSurface) {
        sceneSurface->Release();
        sceneSurface = nullptr;
    }
    if (started) {
        if (RendererMode != 0)
            d->SetRenderTarget(0, savedTarget);
        if (savedTarget)
            savedTarget->Release();
        if (savedDepth)
            savedDepth->Release();
        savedTarget = savedDepth = nullptr;
        for (size_t i = 0; i < std::size(kChainStates); ++i)
            d->SetRenderState(kChainStates[i], savedStates[i]);
    }
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_COLORWRITEENABLE, kAllChannels);
    d->SetPixelShader(nullptr);
}

void RenderPostEffectChain()
{
    PostEffectChain.Render();
}

// The grey-scale screen of the shader renderer, drawn over the scene picture before the post effects.
void DrawScreenFilterPass()
{
    Device* d = D3DDevice;
    Texture* scene = GBufferColourTarget();
    if (!GreyScreen || MenuState != 0 || !d || !scene || !PixelShaders[kPsGreyScreen] || !ScreenQuadTL)
        return;
    Surface* current = nullptr;
    Surface* sceneLevel = nullptr;
    if (d->GetRenderTarget(0, &current) != GFX_OK || !current)
        return;
    scene->GetSurfaceLevel(0, &sceneLevel);
    d->SetRenderState(RS_COLORWRITEENABLE, kAllChannels);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetTexture(0, scene);
    d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    d->SetSamplerState(0, SAMP_MIPFILTER, TEXF_NONE);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(PixelShaders[kPsGreyScreen]);
    Constant(d, 0, 1.0f, 0.0f, 0.0f, 0.0f); // fully grey
    d->SetFVF(kPassFvf);
    d->SetStreamSource(0, ScreenQuadTL, 0, kSpriteStride);
    d->DrawPrimitive(PT_TRIANGLEFAN, 0, 2);
    if (sceneLevel) {
        const Rect rect { 0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight) };
        d->StretchRect(current, &rect, sceneLevel, &rect, TEXF_NONE);
        sceneLevel->Release();
    }
    current->Release();
    d->SetPixelShader(nullptr);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
}

bool IsNightVisionActive()
{
    return PostEffectChain.nightVisionOn != 0;
}

gfx::Texture* PostEffectNoiseTexture()
{
    return MdlSlotTexture(PostEffectChain.noiseTexture);
}

// Script requests.

void startLerpWithColor(uint32_t colour, uint8_t reverse, float speed)
{
    PostEffectChainState& c = PostEffectChain;
    c.fadeMode = kFadeLerp;
    c.fadeColor = colour;
    c.fadeReverse = reverse != 0 ? 1 : 0;
    c.fadeProgress = c.fadeReverse ? 1.0f : 0.0f;
    c.fadeSpeed = speed;
}

void resetLerpWithColor()
{
    PostEffectChain.fadeMode = kFadeNone;
}

uint8_t checkLerpWithColorEnd()
{
    const PostEffectChainState& c = PostEffectChain;
    return c.fadeMode == kFadeNone || (c.fadeReverse && c.fadeProgress <= 0.0f)
        || (!c.fadeReverse && c.fadeProgress >= 1.0f);
}

namespace {

void StartFade(uint8_t mode, uint32_t colour, float progress, uint8_t reverse, float speed)
{
    PostEffectChainState& c = PostEffectChain;
    c.fadeMode = mode;
    c.fadeColor = colour;
    c.fadeProgress = progress;
    c.fadeReverse = reverse;
    c.fadeSpeed = speed;
}

void Request(const char* name, float value)
{
    PostEffectRequests[name] = value;
}

} // namespace

void startFromWhite2Normal(float speed)
{
    StartFade(kFadeAdd, 0xFFFFFFFFu, 1.0f, 1, speed);
}
void startFromNormal2White(float speed)
{
    StartFade(kFadeAdd, 0xFFFFFFFFu, 0.0f, 0, speed);
}
void startFromBlack2Normal(float speed)
{
    StartFade(kFadeMul, 0, 0.0f, 0, speed);
}
void startFromNormal2Black(float speed)
{
    StartFade(kFadeMul, 0, 1.0f, 1, speed);
}

void enableMotionBlurFx(bool on, uint32_t factor)
{
    const uint32_t f = std::min<uint32_t>(factor, 255);
    MotionBlurRequest = on ? 1 : 0;
    BlurStrength = int32_t(f);
    Request("MotionBlur", on ? 1.0f : 0.0f);
    Request("MotionBlurfactor", float(f));
}

void enableInverseFx(bool on)
{
    PostEffectChain.inverseOn = on ? 1 : 0;
    Request("InverseFx", on ? 1.0f : 0.0f);
}

void enableColorDecrementFx(bool on, uint32_t value)
{
    const uint32_t v = std::min<uint32_t>(value, 255);
    PostEffectChain.colorDecOn = on ? 1 : 0;
    PostEffectChain.colorDecValue = int32_t(v);
    Request("ColorDec", on ? 1.0f : 0.0f);
    Request("ColorDecValue", float(v));
}

void enableRadialBlurFx(bool on, float width)
{
    PostEffectChain.radialBlurOn = on ? 1 : 0;
    PostEffectChain.blurWidth = width;
    Request("RadialBlur", on ? 1.0f : 0.0f);
    Request("BlurWidth", width);
}

void enableEdgeDetectFx(bool on)
{
    PostEffectChain.edgeDetectOn = on ? 1 : 0;
    Request("EdgeDetect", on ? 1.0f : 0.0f);
}

void enableMonochromeFx(bool on, float r, float g, float b)
{
    PostEffectChainState& c = PostEffectChain;
    c.redMask = r;
    c.greenMask = g;
    c.blueMask = b;
    c.monochromeOn = on ? 1 : 0;
    Request("Monochrome", on ? 1.0f : 0.0f);
    Request("RedMask", r);
    Request("GreenMask", g);
    Request("BlueMask", b);
}

void enableColorFilterFx(bool on, float r, float g, float b)
{
    PostEffectChainState& c = PostEffectChain;
    c.filterRedMask = r;
    c.filterGreenMask = g;
    c.filterBlueMask = b;
    c.colorFilterOn = on ? 1 : 0;
    Request("ColorFilter", on ? 1.0f : 0.0f);
    Request("FilterRedMask", r);
    Request("FilterGreenMask", g);
    Request("FilterBlueMask", b);
}

void enableMonochrome2Fx(bool on, float value)
{
    PostEffectChain.monochrome2On = on ? 1 : 0;
    PostEffectChain.monochrome2Value = value;
    Request("Monochrome2", on ? 1.0f : 0.0f);
    Request("Monochrome2Value", value);
}

void enableSepiaFx(const float numbers[3], const uint8_t channels[8])
{
    if (!numbers || !channels)
        return;
    PostEffectChainState& c = PostEffectChain;
    c.sepiaDesaturation = numbers[0];
    c.sepiaToning = numbers[1];
    c.sepiaAlpha = numbers[2];
    // Channels come as a, r, g, b of each colour; the effect takes r, g, b, a.
    for (int k = 0; k < 2; ++k) {
        float* out = k == 0 ? c.sepiaLightColor : c.sepiaDarkColor;
        const uint8_t* in = channels + 4 * k;
        out[0] = float(in[1]) / 255.0f;
        out[1] = float(in[2]) / 255.0f;
        out[2] = float(in[3]) / 255.0f;
        out[3] = float(in[0]) / 255.0f;
    }
    c.sepiaOn = 1;
}

// ---- graphics-quality presets ----

uint8_t LightBeamsAllowed = 0;

void ApplyGraphicsQuality(int quality)
{
    // The twelve option bytes per preset, in the order of the graphics menu's switches.
    static constexpr uint8_t kPresets[5][12] = {
        { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },
        { 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },
        { 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0 },
        { 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0 },
        { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    };
    uint8_t* const options[12] = { &MenuSsao, &MenuParallax, &MenuSunrays, &MenuBump, &MenuMBlur, &MenuVolRays,
        &MenuLoShadows, &MenuHdr, &MenuSpecular, &MenuLightsNearClip, &MenuGrass, &MenuDof };
    // Another value keeps the options as the configuration left them; they are applied all the same.
    if (quality >= 0 && quality < 5)
        for (int i = 0; i < 12; ++i)
            *options[i] = kPresets[quality][i];
    AmbientOcclusion = MenuSsao;
    ParallaxEnabled = MenuParallax;
    BumpEnabled = LevelBumpEnabled = MenuBump;
    LightBeamsAllowed = MenuVolRays;
    // HDR on keeps the configured HDR quality (mode 2).
    if (!MenuHdr)
        HdrMode = 0;
    else if (HdrMode == 0)
        HdrMode = 1;
    Dof = MenuDof;
}
