// The HDR chain of the shader renderer: eye adaptation (the quarter-size scene, its average luminance and the
// adapted luminance that follows it over the frames) and the glow chain (bright pass, blur, eighth-size source,
// Gaussian bloom). Every step is one technique of "pshaders/hdr.psh" over the full-screen quad. Main thread.
#include "effects/hdr_chain.h"

#include "core/app_window.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "effects/console_vars.h"
#include "effects/frame_passes.h"
#include "effects/pass_helpers.h"
#include "effects/post_effect_chain.h"
#include "effects/render_passes.h"
#include "menu/menu_state.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace gfx;

namespace {

// Cells of the HDR set: parameters in the order of the effect table, then the techniques.
enum HdrCell {
    // Each value is an index into the effect table's cells, so renumbering one makes Cell fetch
    // another handle. The techniques used here start one past kFirstTechniqueCell.
    kMiddleGray = 0,
    kSampleOffsets = 1,
    kElapsedTime = 2,
    kBrightThreshold = 3,
    kBrightOffset = 4,
    kSampleWeights = 5,
    kHdrMin = 6,
    kTechDownScale4x4 = kFirstTechniqueCell + 1,
    kTechSampleAvgLum = kFirstTechniqueCell + 2,
    kTechResampleAvgLum = kFirstTechniqueCell + 3,
    kTechResampleAvgLumExp = kFirstTechniqueCell + 4,
    kTechCalculateAdaptedLum = kFirstTechniqueCell + 5,
    kTechCalculateAdaptedLum2 = kFirstTechniqueCell + 6,
    kTechBrightPassFilter = kFirstTechniqueCell + 7,
    kTechGaussBlur5x5 = kFirstTechniqueCell + 8,
    kTechDownScale2x2 = kFirstTechniqueCell + 9,
    kTechBloom = kFirstTechniqueCell + 10,
};

// Which of the two adapted-luminance targets (1 and 2 of LuminanceTargets) holds this frame's value.
int AdaptedCurrent = 1;

Effect* Hdr()
{
    return HdrEffectSet.Slot(0);
}

EffectHandle Cell(int cell)
{
    return HdrEffectSet.Cell(0, cell);
}

void SetPointClamp(Device* d, uint32_t stage)
{
    d->SetSamplerState(stage, SAMP_MAGFILTER, TEXF_POINT);
    d->SetSamplerState(stage, SAMP_MINFILTER, TEXF_POINT);
    d->SetSamplerState(stage, SAMP_MIPFILTER, TEXF_NONE);
    d->SetSamplerState(stage, SAMP_ADDRESSU, TADDRESS_CLAMP);
    d->SetSamplerState(stage, SAMP_ADDRESSV, TADDRESS_CLAMP);
}

void SetOffsets(Effect* fx, const Vector2* offsets, int count)
{
    // All 16 entries are sent every time, with zeros behind the given ones, so a 4-tap pass does
    // not inherit taps from an earlier 16-tap pass.
    Vector4 packed[16] = {};
    for (int i = 0; i < std::min(count, 16); ++i)
        packed[i] = { offsets[i].x, offsets[i].y, 0.0f, 0.0f };
    fx->SetVectorArray(Cell(kSampleOffsets), packed, 16);
}

void SetWeights(Effect* fx, const Vector4* weights, int count)
{
    // Padded like the offsets: an unused tap gets weight 0 and adds nothing to a weighted sum.
    Vector4 packed[16] = {};
    for (int i = 0; i < std::min(count, 16); ++i)
        packed[i] = weights[i];
    fx->SetVectorArray(Cell(kSampleWeights), packed, 16);
}

Vector2 Size(Texture* texture)
{
    TextureRect r;
    GetLevelRect(texture, &r);
    // Right and bottom serve as width and height, which holds because a level's rectangle starts
    // at 0, 0.
    return { float(r.right), float(r.bottom) };
}

TextureRect Inset(Texture* texture)
{
    TextureRect r;
    GetLevelRect(texture, &r);
    // Leaves a border one texel wide: a 256 x 128 texture gives 1, 1, 255, 127.
    return { r.left + 1, r.top + 1, r.right - 1, r.bottom - 1 };
}

// One technique into level 0 of `target` with the textures at stages 0 and 1; `scissor` limits the draw to the
// rectangle. False when the effect, the target or the technique is missing (nothing drawn).
bool RunTechnique(int technique, Texture* target, Texture* stage0, Texture* stage1, const TexCoordRect& coords,
    const TextureRect* scissor = nullptr)
{
    Device* d = D3DDevice;
    Effect* fx = Hdr();
    if (!d || !fx || !target || !Cell(technique))
        return false;
    Surface* surface = nullptr;
    if (Failed(target->GetSurfaceLevel(0, &surface)) || !surface)
        return false;
    // The target stays bound after the call. HdrLuminancePass puts the earlier one back itself;
    // the glow passes leave that to their caller.
    d->SetRenderTarget(0, surface);
    fx->SetTechnique(Cell(technique));
    const bool begun = fx->Begin(nullptr, 1);
    if (begun) {
        fx->BeginPass(0);
        // Bound after BeginPass, so these are the textures in place for the draw whatever the pass
        // itself has set.
        d->SetTexture(0, stage0);
        d->SetTexture(1, stage1);
        if (scissor) {
            const Rect r { scissor->left, scissor->top, scissor->right, scissor->bottom };
            d->SetScissorRect(&r);
            d->SetRenderState(RS_SCISSORTESTENABLE, 1);
        }
        DrawFullScreenQuad(coords.left, coords.top, coords.right, coords.bottom);
        if (scissor)
            d->SetRenderState(RS_SCISSORTESTENABLE, 0);
        fx->EndPass();
        fx->End();
    }
    // GetSurfaceLevel added a reference, which has to be given back whether or not the effect
    // began.
    surface->Release();
    return begun;
}

bool NightVisionOn()
{
    return PostEffectChain.nightVisionOn != 0 || NightVision != 0;
}

} // namespace

void DownScale4x4Offsets(float width, float height, Vector2 out[16])
{
    // Steps of one texel from -1.5 to 1.5, centred on the output pixel. For a width of 1024 the
    // columns lie at -1.5, -0.5, 0.5 and 1.5 divided by 1024, so around a texel corner the 16 taps
    // fall on texel centres.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            out[y * 4 + x] = { (float(x) - 1.5f) / width, (float(y) - 1.5f) / height };
}

void DownScale2x2Offsets(float width, float height, Vector2 out[4])
{
    // The same scheme with four taps, half a texel to either side.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            out[y * 2 + x] = { (float(x) - 0.5f) / width, (float(y) - 0.5f) / height };
}

int GaussBlur5x5Offsets(float width, float height, float multiplier, Vector2 offsets[13], Vector4 weights[13])
{
    int n = 0;
    float total = 0.0f;
    for (int x = -2; x <= 2; ++x)
        for (int y = -2; y <= 2; ++y) {
            // Keeps the diamond where |x| + |y| is at most 2: 1 centre, 4 at distance one and 8 at
            // distance two, 13 of the 25 cells. The output arrays are sized for exactly that.
            if (std::abs(x) + std::abs(y) > 2)
                continue;
            offsets[n] = { float(x) / width, float(y) / height };
            const float w = GaussianWeight(float(x), float(y), 1.0f);
            weights[n] = { w, w, w, w };
            total += w;
            ++n;
        }
    // Dividing by the total makes the weights sum to the multiplier, so a multiplier of 1 keeps
    // the brightness although the kernel is cut off.
    for (int i = 0; i < n; ++i)
        weights[i] = weights[i] * (multiplier / total);
    return n;
}

void BloomOffsets(float size, float deviation, float multiplier, float offsets[15], Vector4 weights[15])
{
    // Unlike the 5x5 kernel, these weights are not normalised, so the brightness of the result
    // depends on both deviation and multiplier. The fourth component stays 1.
    const float w0 = multiplier * GaussianWeight(0.0f, 0.0f, deviation);
    offsets[0] = 0.0f;
    weights[0] = { w0, w0, w0, 1.0f };
    for (int i = 1; i < 8; ++i) {
        const float w = multiplier * GaussianWeight(float(i), 0.0f, deviation);
        offsets[i] = float(i) / size;
        weights[i] = { w, w, w, 1.0f };
        // Mirrors the tap to the other side: i = 3 fills entry 3 with 3 / size and entry 10 with
        // -3 / size. Entries 1..7 and 8..14 together with the centre make 15.
        offsets[i + 7] = -offsets[i];
        weights[i + 7] = weights[i];
    }
}

Texture* AdaptedLuminanceTarget()
{
    // Changes between targets 1 and 2 with each adaptation step, so a texture kept from an earlier
    // frame may be the previous value.
    return LuminanceTargets[AdaptedCurrent];
}

void MeasureSceneLuminance()
{
    Effect* fx = Hdr();
    Device* d = D3DDevice;
    if (!fx || !d || !HdrQuarterTarget)
        return;
    // The whole chain is checked before anything is drawn, because each level is read as the
    // source of the next.
    for (Texture* t : LuminanceChain)
        if (!t)
            return;
    const Vector2 quarter = Size(HdrQuarterTarget);
    // A third of a source texel, giving a 3 x 3 grid at -1/3, 0 and 1/3 of a texel; for a width of
    // 256 the step is 1/768. The last 7 of the 16 offsets stay zero. The max keeps an empty size
    // from dividing by zero.
    const float tu = 1.0f / (3.0f * std::max(quarter.x, 1.0f)), tv = 1.0f / (3.0f * std::max(quarter.y, 1.0f));
    Vector2 offsets[16] = {};
    int n = 0;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            offsets[n++] = { float(x) * tu, float(y) * tv };
    SetOffsets(fx, offsets, 16);
    // These taps fall between texel centres, so they need linear filtering; the later steps hit
    // centres and use point sampling.
    for (uint32_t s : { 0u, 1u }) {
        d->SetSamplerState(s, SAMP_MAGFILTER, TEXF_LINEAR);
        d->SetSamplerState(s, SAMP_MINFILTER, TEXF_LINEAR);
    }
    // Only the part of the quarter target that the screen covers is measured. The chain's own
    // levels are filled completely and so are read whole.
    const TexCoordRect used { 0.0f, 0.0f, ScreenToTargetU, ScreenToTargetV };
    if (!RunTechnique(kTechSampleAvgLum, LuminanceChain[3], HdrQuarterTarget, nullptr, used))
        return;
    const TexCoordRect whole { 0.0f, 0.0f, 1.0f, 1.0f };
    // Reduces level 3 into 2, then 2 into 1, with the offsets taken from the source's size each
    // time.
    for (int level = 2; level >= 1; --level) {
        const Vector2 size = Size(LuminanceChain[level + 1]);
        DownScale4x4Offsets(size.x, size.y, offsets);
        SetOffsets(fx, offsets, 16);
        SetPointClamp(d, 0);
        if (!RunTechnique(kTechResampleAvgLum, LuminanceChain[level], LuminanceChain[level + 1], nullptr, whole))
            return;
    }
    // Offsets for a 4 x 4 source: LuminanceChain[1] must have that size for the 16 taps to cover
    // each of its texels once.
    DownScale4x4Offsets(4.0f, 4.0f, offsets);
    SetOffsets(fx, offsets, 16);
    fx->SetVector(Cell(kHdrMin), { HdrMin, HdrUp, 0.0f, 0.0f });
    SetPointClamp(d, 0);
    RunTechnique(kTechResampleAvgLumExp, LuminanceChain[0], LuminanceChain[1], nullptr, whole);
}

void UpdateAdaptedLuminance()
{
    Effect* fx = Hdr();
    Device* d = D3DDevice;
    if (!fx || !d || !LuminanceTargets[0] || !LuminanceTargets[1] || !LuminanceTargets[2])
        return;
    const int last = AdaptedCurrent;
    // Swaps 1 and 2 (3 - 1 = 2, 3 - 2 = 1). Last frame's value is an input of this step, and a
    // texture cannot be read while it is the render target.
    AdaptedCurrent = 3 - AdaptedCurrent;
    // Tied to the frame's speed factor, so the adaptation step follows the frame time.
    fx->SetFloat(Cell(kElapsedTime), FrameTiming.speedFactor * 2.0f);
    SetPointClamp(d, 0);
    SetPointClamp(d, 1);
    const TexCoordRect whole { 0.0f, 0.0f, 1.0f, 1.0f };
    if (!RunTechnique(kTechCalculateAdaptedLum, LuminanceTargets[AdaptedCurrent], LuminanceTargets[last],
            LuminanceChain[0], whole))
        return;
    // Night vision fixes the value at 1; otherwise it is half of HdrCoeff, so 0.8 gives 0.4. The
    // result goes to target 0, which GlowBrightPass reads, while the history stays in targets 1
    // and 2.
    fx->SetFloat(Cell(kMiddleGray), NightVisionOn() ? 1.0f : HdrCoeff * 0.5f);
    RunTechnique(kTechCalculateAdaptedLum2, LuminanceTargets[0], LuminanceTargets[AdaptedCurrent], nullptr, whole);
}

void HdrLuminancePass()
{
    Device* d = D3DDevice;
    // When any condition fails, the luminance targets keep their last contents, and adaptation
    // resumes from there.
    if (!d || !HdrMode || !EyeHdr || !HdrEnabled || MenuState != 0 || !Hdr() || !HdrSceneTarget || !HdrQuarterTarget)
        return;
    Surface* kept = nullptr;
    // Adds a reference to the surface, released below once it is bound again.
    d->GetRenderTarget(0, &kept);
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    Vector2 offsets[16];
    DownScale4x4Offsets(std::trunc(ScreenWidth), std::trunc(ScreenHeight), offsets);
    SetOffsets(Hdr(), offsets, 16);
    SetPointClamp(d, 0);
    // Luminance is measured only from a freshly filled quarter target; after a failed draw the
    // adapted value stays as it was.
    if (RunTechnique(kTechDownScale4x4, HdrQuarterTarget, HdrSceneTarget, nullptr,
            { 0.0f, 0.0f, ScreenToTargetU, ScreenToTargetV })) {
        MeasureSceneLuminance();
        UpdateAdaptedLuminance();
    }
    // Sampler states persist on the device, so the point filtering and clamping set for these
    // steps are undone for the passes that follow.
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    for (uint32_t s : { 0u, 1u }) {
        d->SetSamplerState(s, SAMP_MAGFILTER, TEXF_LINEAR);
        d->SetSamplerState(s, SAMP_MINFILTER, TEXF_LINEAR);
    }
    // Unbinds the chain's textures so that a later pass can render into them without their still
    // being bound as inputs.
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    if (kept) {
        d->SetRenderTarget(0, kept);
        kept->Release();
    }
}

void GlowBrightPass()
{
    Device* d = D3DDevice;
    Effect* fx = Hdr();
    if (!d || !fx || !HdrQuarterTarget || !GlowQuarterA || !LuminanceTargets[0])
        return;
    // Drawing only the inset leaves the border texels of GlowQuarterA alone, and the blur that
    // follows reaches up to two texels past its centre and can read them.
    const TextureRect src = Inset(HdrQuarterTarget), dst = Inset(GlowQuarterA);
    TexCoordRect coords;
    MapRectCoords(HdrQuarterTarget, &src, GlowQuarterA, &dst, &coords);
    // Night vision raises the threshold to a fixed 100 in place of HdrGlow.
    fx->SetFloat(Cell(kBrightThreshold), NightVisionOn() ? 100.0f : HdrGlow);
    fx->SetFloat(Cell(kBrightOffset), HdrOffsetDef);
    SetPointClamp(d, 0);
    SetPointClamp(d, 1);
    RunTechnique(kTechBrightPassFilter, GlowQuarterA, HdrQuarterTarget, LuminanceTargets[0], coords, &dst);
}

void GlowDownsamplePass()
{
    Device* d = D3DDevice;
    Effect* fx = Hdr();
    if (!d || !fx || !GlowQuarterA || !GlowQuarterB)
        return;
    const TextureRect dst = Inset(GlowQuarterB);
    TexCoordRect coords;
    MapRectCoords(GlowQuarterA, nullptr, GlowQuarterB, &dst, &coords);
    const Vector2 size = Size(GlowQuarterA);
    Vector2 offsets[13];
    Vector4 weights[13];
    // With multiplier 1 the 13 taps average the bright pass without changing its strength. It
    // reads what GlowBrightPass left in GlowQuarterA, so that pass has to run first.
    const int n = GaussBlur5x5Offsets(size.x, size.y, 1.0f, offsets, weights);
    SetOffsets(fx, offsets, n);
    SetWeights(fx, weights, n);
    SetPointClamp(d, 0);
    RunTechnique(kTechGaussBlur5x5, GlowQuarterB, GlowQuarterA, nullptr, coords, &dst);
}

void GlowSourcePass()
{
    Device* d = D3DDevice;
    Effect* fx = Hdr();
    if (!d || !fx || !GlowQuarterB || !GlowEighthA)
        return;
    const TextureRect src = Inset(GlowQuarterB), dst = Inset(GlowEighthA);
    TexCoordRect coords;
    MapRectCoords(GlowQuarterB, &src, GlowEighthA, &dst, &coords);
    const Vector2 size = Size(GlowQuarterA);
    Vector2 offsets[4];
    DownScale2x2Offsets(size.x, size.y, offsets);
    SetOffsets(fx, offsets, 4);
    SetPointClamp(d, 0);
    // Reads the blurred image, so GlowDownsamplePass must already have filled GlowQuarterB.
    RunTechnique(kTechDownScale2x2, GlowEighthA, GlowQuarterB, nullptr, coords, &dst);
}

void GlowBlurPass()
{
    Device* d = D3DDevice;
    Effect* fx = Hdr();
    if (!d || !fx || !GlowEighthA || !GlowEighth || !GlowEighthB || !GlowEighthC)
        return;
    const TextureRect src = Inset(GlowEighthA), dst = Inset(GlowEighthC);
    TexCoordRect coords;
    MapRectCoords(GlowEighthA, &src, GlowEighthC, &dst, &coords);
    Vector2 offsets[16];
    Vector4 weights[16];
    const Vector2 sourceSize = Size(GlowEighthA);
    const int n = GaussBlur5x5Offsets(sourceSize.x, sourceSize.y, 1.0f, offsets, weights);
    SetOffsets(fx, offsets, n);
    SetWeights(fx, weights, n);
    SetPointClamp(d, 0);
    // GlowEighthA is smoothed into GlowEighthC first; each return here keeps a later step from
    // spreading contents left by an earlier frame.
    if (!RunTechnique(kTechGaussBlur5x5, GlowEighthC, GlowEighthA, nullptr, coords, &dst))
        return;
    float taps[15];
    // Horizontal, then vertical.
    BloomOffsets(Size(GlowEighthC).x, 3.0f, 2.0f, taps, weights);
    for (int i = 0; i < 15; ++i)
        offsets[i] = { taps[i], 0.0f };
    SetOffsets(fx, offsets, 15);
    SetWeights(fx, weights, 15);
    // Reuses the coordinates and scissor worked out for the first draw, which relies on
    // GlowEighthA, GlowEighthB and GlowEighthC having one size.
    if (!RunTechnique(kTechBloom, GlowEighthB, GlowEighthC, nullptr, coords, &dst))
        return;
    BloomOffsets(Size(GlowEighthB).y, 3.0f, 2.0f, taps, weights);
    for (int i = 0; i < 15; ++i)
        offsets[i] = { 0.0f, taps[i] };
    SetOffsets(fx, offsets, 15);
    SetWeights(fx, weights, 15);
    // Maps the inset of GlowEighthB, the part the horizontal step drew, onto the whole of
    // GlowEighth. This last draw needs no scissor, and the finished bloom has no undrawn border.
    const TextureRect blurred = Inset(GlowEighthB);
    MapRectCoords(GlowEighthB, &blurred, GlowEighth, nullptr, &coords);
    RunTechnique(kTechBloom, GlowEighth, GlowEighthB, nullptr, coords);
}
