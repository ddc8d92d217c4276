// The water passes: shader water (waves, fresnel, reflection), textured water and plain water, each over the
// surfaces of its group that the view can see.

#include "effects/water_passes.h"

#include "core/config.h"
#include "core/frame_rules.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/frame_effects.h"
#include "effects/pass_helpers.h"
#include "effects/water_surfaces.h"
#include "effects/weather.h"
#include "effects/weather_private.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "world/culling.h"
#include "world/level_description.h"
#include "world/level_map.h"
#include "world/pvolumes.h"

#include <algorithm>
#include <cstring>

using namespace gfx;

namespace {

enum class WaterGroup { Shader, Textured, Plain };

// The groups do not overlap: the shader flag wins over an own texture, and a surface with neither
// is plain. Each surface is therefore drawn by one group's functions.
bool InWaterGroup(const WaterSurface& s, WaterGroup g)
{
    switch (g) {
    case WaterGroup::Shader:
        return s.shaderWater != 0;
    case WaterGroup::Textured:
        return s.shaderWater == 0 && s.hasOwnTexture != 0;
    case WaterGroup::Plain:
        return s.shaderWater == 0 && s.hasOwnTexture == 0;
    }
    return false;
}

// Despite the function's name, a non-zero result counts as visible here. A surface without a mesh
// is rejected before its box is tested.
bool WaterVisible(const WaterSurface& s)
{
    return s.HasMesh() && ViewCullFrustum.TestBoxOccluded(s.boxMax, s.boxMin) != 0;
}

// No water in mirrored views, in the other map slots or in cube captures.
bool WaterGateOpen()
{
    return D3DDevice && ClipVolumeFirstPlane != 0 && CurrentMapSlot == 0 && CaptureActive == 0
        && EnvCubeBuildActive == 0;
}

// A zero first clip plane selects the saved view matrix. WaterGateOpen turns such views away, so
// draws made behind it use ViewMatrix.
Matrix WaterWorldViewProj()
{
    return BaseWorldMatrix * (ClipVolumeFirstPlane == 0 ? SavedViewMatrix : ViewMatrix) * ProjectionMatrix;
}

// The two frames of a flip-book shown this frame.
struct FlipBookFrames {
    // A negative slot means there is no flip-book, and BindFlipBook then leaves the stages alone.
    int32_t slot = -1;
    FlipBookStep step;
};

// Advances a flip-book by the frame's step.
FlipBookFrames StepWaterFlipBook(int32_t slot, float* frame, float speed)
{
    // A missing texture counts as a book of 0 frames. The frame counter moves only through this
    // call, made while a visible surface is being drawn, so hidden water stands still.
    const MdlTexture* t = GetMdlTexture(slot);
    const int32_t count = t ? t->frameCount : 0;
    return { slot, StepFlipBook(count, frame, speed, FrameUnits) };
}

// Binds the two frames at stages first and first + 1.
void BindFlipBook(const FlipBookFrames& f, uint32_t first)
{
    if (f.slot < 0)
        return;
    // The frames of a book lie in consecutive texture slots: slot 40 with step frames 2 and 3
    // binds slots 42 and 43.
    SetMdlTexture(first, f.slot + f.step.first);
    SetMdlTexture(first + 1, f.slot + f.step.second);
}

// An index out of range or a cube not built yet binds nothing, and the stage keeps what it had.
void BindCube(uint32_t stage, int32_t cubeSlot)
{
    if (cubeSlot >= 0 && cubeSlot < kEnvCubeTextureSlots && EnvCubeTextures[cubeSlot].texture)
        D3DDevice->SetTexture(stage, EnvCubeTextures[cubeSlot].texture);
}

// Without an override the alpha is 128 / 255, about 0.5. The shader water pass forces an override
// of 240, which gives about 0.94.
float WaterAlpha(const WaterSurface& s)
{
    return (s.alphaOverride ? float(s.alphaValue) : 128.0f) / 255.0f;
}

// The bytes are stored blue first and reversed here for the shader: { 255, 128, 0 } becomes (0,
// 0.502, 1.0).
Vector4 WaterColourVector(const WaterSurface& s, float w)
{
    return { float(s.colour[2]) / 255.0f, float(s.colour[1]) / 255.0f, float(s.colour[0]) / 255.0f, w };
}

void WaterVector(Effect* e, const char* name, const Vector4& v)
{
    e->SetVector(e->GetParameterByName(name), v);
}

// Beginning the pass uploads the effect's own samplers, which unbinds their stages: the surface's textures are
// bound by bindStages once the pass has begun.
template <typename BindStages>
void DrawWaterMesh(Effect* e, const WaterSurface& s, uint32_t stride, BindStages bindStages)
{
    Device* d = D3DDevice;
    d->SetIndices(s.indexBuffer);
    d->SetStreamSource(0, s.vertexBuffer, 0, stride);
    uint32_t passes = 0;
    if (!e->Begin(&passes, 1))
        return;
    // Effect parameters must be set before this function or inside bindStages; the commit sends
    // the latter to the device before the draw. If BeginPass fails nothing is drawn, but End still
    // closes the effect.
    if (e->BeginPass(0)) {
        bindStages();
        e->CommitChanges();
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, uint32_t(s.vertexCount), 0, uint32_t(s.triangleCount));
        e->EndPass();
    }
    e->End();
}

// The frame of the rain's ripple flip-book shown this frame; 0 past its last frame.
int32_t RainRippleFrame()
{
    const MdlTexture* t = GetMdlTexture(Def_Rain.wetNormals);
    const int32_t count = t ? std::max(1, t->frameCount) : 1;
    // Looks ahead by this frame's step without storing it: wetFrame 3.0 with speed 0.5 and
    // FrameUnits 1 gives 3.5, so frame 3. Other code has to advance wetFrame itself.
    const int32_t frame = int32_t(FrameUnits * Def_Rain.wetFrameSpeed + Def_Rain.wetFrame);
    return frame >= 0 && frame < count ? frame : 0;
}

// Water is tested against depth but does not write it, so it hides no surface drawn later. With
// alphaTestOff false the alpha test stays as the caller had it.
void SetWaterStates(Device* d, bool alphaTestOff)
{
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    if (alphaTestOff)
        d->SetRenderState(RS_ALPHATESTENABLE, 0);
}

// Restores depth writes and blending only. Culling, the depth function, the alpha test and the
// colour mask stay as the pass left them.
void EndWaterStates(Device* d)
{
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
}

void UnsetShaders(Device* d)
{
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
}

VertexDeclaration* WaterGridDecl = nullptr;
VertexDeclaration* WaterQuadDecl = nullptr;

// Creates the declaration on first use and keeps it in the slot. After a failure the slot is null,
// so the next call tries again.
VertexDeclaration* MakeWaterDeclaration(VertexDeclaration** slot, const VertexElement* elements)
{
    if (!*slot && D3DDevice->CreateVertexDeclaration(elements, slot) != GFX_OK)
        *slot = nullptr;
    return *slot;
}

// The 56-byte grid vertex of shader water.
VertexDeclaration* WaterGridDeclaration()
{
    // The offsets must match WaterGridVertex, whose size DrawShaderWaterSurfaces passes as the
    // stream's stride.
    static constexpr VertexElement kElements[] = {
        { 0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0 },
        { 0, 12, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_NORMAL, 0 },
        { 0, 24, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 0 },
        { 0, 32, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_TANGENT, 0 },
        { 0, 44, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_BINORMAL, 0 },
        kDeclEnd,
    };
    return MakeWaterDeclaration(&WaterGridDecl, kElements);
}

// The 68-byte quad vertex of the other surfaces.
VertexDeclaration* WaterQuadDeclaration()
{
    // The offsets must match WaterQuadVertex, whose size the textured and plain passes give as the
    // stride. It differs from the grid vertex by a colour and a second set of texture coordinates.
    static constexpr VertexElement kElements[] = {
        { 0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0 },
        { 0, 12, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_NORMAL, 0 },
        { 0, 24, DECLTYPE_D3DCOLOR, DECLMETHOD_DEFAULT, DECLUSAGE_COLOR, 0 },
        { 0, 28, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 0 },
        { 0, 36, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 1 },
        { 0, 44, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_TANGENT, 0 },
        { 0, 56, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_BINORMAL, 0 },
        kDeclEnd,
    };
    return MakeWaterDeclaration(&WaterQuadDecl, kElements);
}

// False when the effect has no technique of that name or refuses it; callers then skip the draw,
// which would otherwise run with the previous technique.
bool SelectSceneTechnique(Effect* e, const char* name)
{
    const EffectHandle t = e->GetTechniqueByName(name);
    return t != kNullEffectHandle && e->SetTechnique(t);
}

// The quad-vertex stream and the view parameters of a pass over the textured and plain surfaces.
void SetQuadWaterStream(Device* d, Effect* e)
{
    // This matrix and the eye are the same for every surface of a pass, so one call before the
    // draws is enough.
    d->SetVertexDeclaration(WaterQuadDeclaration());
    e->SetMatrix(e->GetParameterByName("WorldViewProj"), WaterWorldViewProj());
    WaterVector(e, "EyeVector", { CameraPosition[0], CameraPosition[1], CameraPosition[2], 1.0f });
}

// The technique and states of a textured water pass, set before its first surface: blended over the colour
// channels of the scene, or written whole without blending; false when the effect lacks the technique.
bool BeginTexturedWater(Device* d, Effect* e, const char* technique, bool blended)
{
    // Checked before any state changes, because DrawWaterGroup returns at once on false and
    // restores nothing.
    if (!SelectSceneTechnique(e, technique))
        return false;
    SetWaterStates(d, blended);
    // Mask 7 leaves out alpha, so blended water keeps the alpha already in the target.
    d->SetRenderState(RS_COLORWRITEENABLE, blended ? 7 : deferred::kAllChannels);
    for (uint32_t st = 0; st < 4; ++st)
        deferred::SetSampler(d, st, TEXF_LINEAR, TEXF_LINEAR, 0);
    deferred::SetAddress(d, 0, TADDRESS_WRAP);
    d->SetRenderState(RS_ALPHABLENDENABLE, blended ? 1 : 0);
    if (blended) {
        d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    }
    SetQuadWaterStream(d, e);
    return true;
}

// A water pass over one group: drawSurface(device, effect, surface) for each visible surface of the group, after
// begin(device, effect) before the first of them (the pass ends there when it gives false), and the states ended
// after the last.
template <typename Begin, typename DrawSurface>
void DrawWaterGroup(Effect* e, WaterGroup group, Begin begin, DrawSurface drawSurface)
{
    Device* d = D3DDevice;
    if (!d || !e)
        return;
    // The pass starts at the first visible surface, so a group with none in view touches no device
    // state and needs no clean-up. A begin that gives false must leave the states as they were,
    // since the function then returns without ending them.
    bool any = false;
    for (WaterSurface& s : WaterSurfaces) {
        if (!InWaterGroup(s, group) || !WaterVisible(s))
            continue;
        if (!any) {
            if (!begin(d, e))
                return;
            any = true;
        }
        drawSurface(d, e, s);
    }
    if (!any)
        return;
    EndWaterStates(d);
    UnsetShaders(d);
}

} // namespace

void DrawShaderWaterSurfaces()
{
    const auto begin = [](Device* d, Effect*) {
        SetWaterStates(d, true);
        deferred::SetAddress(d, 0, TADDRESS_WRAP);
        d->SetVertexDeclaration(WaterGridDeclaration());
        // This global stays at identity after the pass, and WaterWorldViewProj reads it for the
        // water drawn later.
        BaseWorldMatrix = Matrix::Identity();
        return true;
    };
    DrawWaterGroup(WaterEffectSet.Slot(0), WaterGroup::Shader, begin, [](Device* d, Effect* e, WaterSurface& s) {
        // Indexed by the surface's blend mode: 0 takes the inverse destination colour, 1 the
        // source alpha and 2 the full source. From 3 up the surface is drawn without blending.
        static const uint32_t kSourceFactors[3] = { BLEND_INVDESTCOLOR, BLEND_SRCALPHA, BLEND_ONE };
        if (s.blendMode < 3) {
            d->SetRenderState(RS_ALPHABLENDENABLE, 1);
            d->SetRenderState(RS_SRCBLEND, kSourceFactors[s.blendMode]);
            d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        } else {
            d->SetRenderState(RS_ALPHABLENDENABLE, 0);
        }
        // Overwrites the surface's own alpha settings on each draw, so a value set elsewhere for
        // shader water has no effect here.
        s.alphaOverride = 1;
        s.alphaValue = 240;
        // The pass is opened before the parameters are set, so they reach the device only through
        // the CommitChanges ahead of the draw.
        BeginWaterEffectPass();
        e->SetFloat(e->GetParameterByName("Alpha"), WaterAlpha(s));
        e->SetFloat(e->GetParameterByName("BumpScale"), 0.2f);
        WaterVector(e, "textureScale", { 2.0f, 2.0f, 0.0f, 0.0f });
        WaterVector(e, "bumpSpeed", { -0.0095f, 0.00615f, 0.0f, 0.0f });
        e->SetFloat(e->GetParameterByName("time"), GameTime);
        e->SetFloat(e->GetParameterByName("waveFreq"), 0.108f);
        e->SetFloat(e->GetParameterByName("waveAmp"), 1.5f);
        e->SetFloat(e->GetParameterByName("fresnelPower"), 4.0f);
        e->SetFloat(e->GetParameterByName("fresnelBias"), 0.3f);
        e->SetFloat(e->GetParameterByName("hdrMultiplier"), 10.0f);
        WaterVector(e, "deepColor", { 0.0f, 0.0f, 0.0f, 0.0f });
        WaterVector(e, "shallowColor", WaterColourVector(s, 1.0f));
        WaterVector(e, "reflectionColor", { 1.0f, 1.0f, 1.0f, 1.0f });
        e->SetFloat(e->GetParameterByName("reflectionAmount"), 1.0f);
        e->SetFloat(e->GetParameterByName("waterAmount"), 1.0f);
        if (WaterWaveTexture >= 0)
            SetMdlTexture(0, WaterWaveTexture);
        BindCube(1, s.cubeSlot);
        e->CommitChanges();
        d->SetIndices(s.indexBuffer);
        d->SetStreamSource(0, s.vertexBuffer, 0, sizeof(WaterGridVertex));
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, uint32_t(s.vertexCount), 0, uint32_t(s.triangleCount));
        EndWaterEffectPass();
    });
}

// Draws surfaces with their own texture, blended by alpha. Stages 0 and 1 take the two flip-book
// frames, 2 the surface's texture and 3 its reflection cube.
void DrawTexturedWaterSurfaces()
{
    const auto begin = [](Device* d, Effect* e) { return BeginTexturedWater(d, e, "Water", true); };
    DrawWaterGroup(SceneEffectSet.Slot(0), WaterGroup::Textured, begin, [](Device*, Effect* e, WaterSurface& s) {
        const FlipBookFrames frames = StepWaterFlipBook(s.flipBookB, &s.frameB, s.frameSpeedB);
        WaterVector(e, "WaterValues", { 0.0f, frames.step.blend, 0.0f, 0.0f });
        WaterVector(e, "ScrollUV", { s.scrollUV[0], s.scrollUV[1], 0.0f, 0.0f });
        WaterVector(e, "WaterColor", WaterColourVector(s, WaterAlpha(s)));
        // Moved after the upload, so this frame shows the old offset. The EBM passes only read the
        // scroll, which keeps it from moving twice when both kinds of pass run.
        s.scrollUV[0] += s.scrollSpeed[0] * FrameUnits;
        s.scrollUV[1] += s.scrollSpeed[1] * FrameUnits;
        DrawWaterMesh(e, s, sizeof(WaterQuadVertex), [&] {
            BindFlipBook(frames, 0);
            if (s.ownTexture >= 0)
                SetMdlTexture(2, s.ownTexture);
            BindCube(3, s.cubeSlot);
        });
    });
}

// Plain water picks its effect, fog values and states again for each surface instead of going
// through DrawWaterGroup. A surface whose effect or technique is missing is skipped, and the
// states are ended after the loop in any case.
void DrawSoftWaterSurfaces()
{
    Device* d = D3DDevice;
    if (!d)
        return;
    for (WaterSurface& s : WaterSurfaces) {
        if (!InWaterGroup(s, WaterGroup::Plain) || !WaterVisible(s))
            continue;
        // A local copy, so the clamp to ZFar below does not change the global FogEnd.
        float fogEnd = FogEnd;
        const bool fog = FogDef != 0;
        // Slot 1 holds the fog variant of the scene effect, and the parameters below must go to
        // the same variant that draws.
        Effect* e = SceneEffectSet.Slot(fog ? 1 : 0);
        if (!e)
            continue;
        Vector4 zExtract { 0.0f, 0.0f, ZFar, 0.0f };
        if (fog) {
            // An end of -1 stands for the far plane. With FogStart 200 and an end of 1200 the
            // second value becomes 1 / 1000 = 0.001; a zero span gives 0.
            if (fogEnd == -1.0f || fogEnd > ZFar)
                fogEnd = ZFar;
            const float span = fogEnd - FogStart;
            const uint32_t c = LevelLoader.fogColour;
            WaterVector(e, "FogValues", { fogEnd, span != 0.0f ? 1.0f / span : 0.0f, ZFar, 0.0f });
            WaterVector(e, "VFogColor",
                { float((c >> 16) & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float(c & 255) / 255.0f, 1.0f });
            zExtract = { fogEnd, span != 0.0f ? 1.0f / span : 0.0f, ZFar, 0.0f };
        }
        WaterVector(e, "cZExtract", zExtract);
        // The vector is reused: only x changes, so VFogValues carries the same y, z and w as
        // cZExtract.
        zExtract.x = 0.02f;
        WaterVector(e, "VFogValues", zExtract);
        SetWaterStates(d, true);
        d->SetRenderState(RS_COLORWRITEENABLE, deferred::kAllChannels);
        // The stages follow the bindings made in the draw below: 0 the rain's occlusion map, 1 and
        // 2 the flip-book, 3 the luminance target, 4 the cube, 5 the depth and 6 the ripples.
        deferred::SetSampler(d, 0, TEXF_POINT, TEXF_NONE, TADDRESS_WRAP);
        for (uint32_t st : { 1u, 2u, 4u })
            deferred::SetSampler(d, st, TEXF_LINEAR, TEXF_LINEAR, TADDRESS_WRAP);
        deferred::SetSampler(d, 3, TEXF_POINT, TEXF_NONE, TADDRESS_WRAP);
        deferred::SetAddress(d, 5, TADDRESS_WRAP);
        deferred::SetSampler(d, 6, TEXF_LINEAR, TEXF_LINEAR, TADDRESS_WRAP);
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        const bool rain = WeatherKind == 1;
        if (!SelectSceneTechnique(e, rain ? "WaterSoftRain" : "WaterSoft"))
            continue;
        // In the rain technique this parameter carries the rain map's matrix. DrawSunRays writes
        // the sun's shadow matrix under the same name, so it has to be set again before the draw.
        if (rain)
            e->SetMatrix(e->GetParameterByName("ShadowTrans"), Def_Rain.mapTexMatrix);
        SetQuadWaterStream(d, e);
        // This pass steps book A, while the EBM passes step book B with its own counter, so
        // neither disturbs the other's frame for plain water.
        const FlipBookFrames frames = StepWaterFlipBook(s.flipBookA, &s.frameA, s.frameSpeedA);
        // The alpha is passed twice, in z here and in w of WaterColor.
        WaterVector(e, "WaterValues", { 0.0f, frames.step.blend, WaterAlpha(s), 0.0f });
        WaterVector(e, "ScrollUV", { s.scrollUV[0], s.scrollUV[1], 0.0f, 0.0f });
        s.scrollUV[0] += s.scrollSpeed[0] * FrameUnits;
        s.scrollUV[1] += s.scrollSpeed[1] * FrameUnits;
        WaterVector(e, "WaterColor", WaterColourVector(s, WaterAlpha(s)));
        DrawWaterMesh(e, s, sizeof(WaterQuadVertex), [&] {
            if (rain) {
                // The rain's occlusion map with the filtering its depth format needs, and the ripples.
                BindOcclusionMap(Def_Rain, 0);
                if (Def_Rain.wetNormals >= 0)
                    SetMdlTexture(6, Def_Rain.wetNormals + RainRippleFrame());
            }
            BindFlipBook(frames, 1);
            d->SetTexture(3, LuminanceTargets[0]);
            BindCube(4, s.cubeSlot);
            d->SetTexture(5, deferred::GBufferDepth());
        });
        // Ends the special reading of the occlusion map before another surface or pass uses the
        // stage.
        if (rain)
            EndOcclusionMapRead();
    }
    EndWaterStates(d);
    // Stage 0 was set to point filtering for the occlusion map and returns to linear.
    deferred::SetSampler(d, 0, TEXF_LINEAR, TEXF_LINEAR, 0);
}

void DrawTexturedWaterSurfacesEBM()
{
    // Writes the surfaces whole, without blending and with alpha included. Neither a water colour
    // nor a cube is set.
    const auto begin = [](Device* d, Effect* e) { return BeginTexturedWater(d, e, "WaterEBM", false); };
    DrawWaterGroup(SceneEffectSet.Slot(0), WaterGroup::Textured, begin, [](Device*, Effect* e, WaterSurface& s) {
        const FlipBookFrames frames = StepWaterFlipBook(s.flipBookB, &s.frameB, s.frameSpeedB);
        WaterVector(e, "WaterValues", { 0.2f, frames.step.blend, 0.0f, 0.0f });
        WaterVector(e, "ScrollUV", { s.scrollUV[0], s.scrollUV[1], 0.0f, 0.0f });
        DrawWaterMesh(e, s, sizeof(WaterQuadVertex), [&] {
            BindFlipBook(frames, 0);
            if (s.ownTexture >= 0)
                SetMdlTexture(2, s.ownTexture);
        });
    });
}

// The plain surfaces' counterpart to the textured EBM pass: an unblended write of the flip-book
// frames that also reads scene depth at stage 2. If the technique is missing nothing is drawn, but
// the sampler and states are still put back.
void DrawSoftWaterSurfacesEBM()
{
    Device* d = D3DDevice;
    Effect* e = SceneEffectSet.Slot(0);
    if (!d || !e)
        return;
    d->SetRenderState(RS_COLORWRITEENABLE, deferred::kAllChannels);
    deferred::SetSampler(d, 0, TEXF_LINEAR, TEXF_LINEAR, TADDRESS_WRAP);
    deferred::SetSampler(d, 1, TEXF_LINEAR, TEXF_LINEAR, TADDRESS_WRAP);
    deferred::SetSampler(d, 2, TEXF_POINT, TEXF_NONE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    if (SelectSceneTechnique(e, "WaterSoftEBM")) {
        // These values do not depend on the surface and are set once before the loop.
        e->SetMatrix(e->GetParameterByName("WorldViewProj"), WaterWorldViewProj());
        WaterVector(e, "cZExtract", { 0.0f, 0.0f, ZFar, 0.0f });
        WaterVector(e, "VFogValues", { 0.005f, 0.0f, ZFar, 0.0f });
        for (WaterSurface& s : WaterSurfaces) {
            if (!InWaterGroup(s, WaterGroup::Plain) || !WaterVisible(s))
                continue;
            // Passing false leaves the alpha test alone, unlike in the blended passes.
            SetWaterStates(d, false);
            d->SetVertexDeclaration(WaterQuadDeclaration());
            const FlipBookFrames frames = StepWaterFlipBook(s.flipBookB, &s.frameB, s.frameSpeedB);
            WaterVector(e, "WaterValues", { 0.15f, frames.step.blend, 0.0f, 0.0f });
            WaterVector(e, "ScrollUV", { s.scrollUV[0], s.scrollUV[1], 0.0f, 0.0f });
            DrawWaterMesh(e, s, sizeof(WaterQuadVertex), [&] {
                BindFlipBook(frames, 0);
                d->SetTexture(2, deferred::GBufferDepth());
            });
        }
    }
    deferred::SetSampler(d, 2, TEXF_LINEAR, TEXF_LINEAR, 0);
    EndWaterStates(d);
}

// The legacy renderer's plain water: the wave frames, faint, under the frame's turning wave matrices, written as
// they are (its composite reads them as screen offsets). With pixel programs the two frames blend by the step.
void DrawLegacyPlainWaterSurfaces()
{
    Device* d = D3DDevice;
    if (!d)
        return;
    constexpr int kWaterBlendProgram = 76; // "water_ebm.psh"
    // Below version 20, or with the program not loaded, this is null and the fixed-function stages
    // set below do the work.
    PixelShader* blend = ::PixelShaderVersion > 19 ? PixelShaders[kWaterBlendProgram] : nullptr;
    bool any = false;
    for (WaterSurface& s : WaterSurfaces) {
        if (!InWaterGroup(s, WaterGroup::Plain) || !WaterVisible(s))
            continue;
        if (!any) {
            d->SetRenderState(RS_COLORWRITEENABLE, deferred::kAllChannels);
            deferred::SetSampler(d, 0, TEXF_LINEAR, TEXF_LINEAR, TADDRESS_WRAP);
            deferred::SetSampler(d, 1, TEXF_LINEAR, TEXF_LINEAR, TADDRESS_WRAP);
            // Used only without a pixel program: each channel of the wave frame is multiplied by
            // 16 / 255, about 0.06. Stage 1 is off in that case, so only the first of the two
            // frames shows.
            d->SetRenderState(RS_TEXTUREFACTOR, 0x10101010u);
            d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
            d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
            d->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
            d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
            d->SetVertexShader(nullptr);
            d->SetPixelShader(blend);
            d->SetTransform(TS_WORLD, BaseWorldMatrix.data());
            d->SetTransform(TS_VIEW, ViewMatrix.data());
            d->SetTransform(TS_PROJECTION, ProjectionMatrix.data());
            SetWaterStates(d, false);
            d->SetRenderState(RS_ALPHABLENDENABLE, 0);
            d->SetVertexDeclaration(WaterQuadDeclaration());
            // The frame's two turning wave matrices move the surface's coordinates for the two stages.
            for (uint32_t stage = 0; stage < 2; ++stage) {
                // Each block is a 2x2 matrix that goes into the upper left of an identity matrix.
                // It turns and scales the coordinates but does not shift them.
                const float* b = LegacyWaterWaves.block[stage];
                Matrix waves = Matrix::Identity();
                waves._11 = b[0];
                waves._12 = b[1];
                waves._21 = b[2];
                waves._22 = b[3];
                d->SetTransform(TransformStateType(TS_TEXTURE0 + stage), waves.data());
                // Both stages read the quad's first coordinate set, so the two wave layers differ
                // only by their matrices.
                d->SetTextureStageState(stage, TSS_TEXCOORDINDEX, 0);
                d->SetTextureStageState(stage, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
            }
            any = true;
        }
        const FlipBookFrames frames = StepWaterFlipBook(s.flipBookB, &s.frameB, s.frameSpeedB);
        const MdlTexture* book = GetMdlTexture(s.flipBookB);
        if (blend) {
            // A book with a single frame has nothing to blend towards, so the weight is forced to
            // 0.
            const float b = book && book->frameCount > 1 ? frames.step.blend : 0.0f;
            const float c0[4] = { b, b, b, 0.05f };
            d->SetPixelShaderConstantF(0, c0, 1);
        }
        BindFlipBook(frames, 0);
        d->SetIndices(s.indexBuffer);
        d->SetStreamSource(0, s.vertexBuffer, 0, sizeof(WaterQuadVertex));
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, uint32_t(s.vertexCount), 0, uint32_t(s.triangleCount));
    }
    if (!any)
        return;
    // The texture stages are put back by hand. Otherwise later fixed-function draws would still be
    // darkened by the constant and have their coordinates turned.
    UnsetShaders(d);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    for (uint32_t stage = 0; stage < 2; ++stage) {
        d->SetTextureStageState(stage, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
        d->SetTextureStageState(stage, TSS_TEXCOORDINDEX, stage);
    }
    EndWaterStates(d);
}

void DrawWaterSurfaces()
{
    if (!WaterGateOpen() || WaterSurfaces.empty())
        return;
    // The shader water group sets no colour mask of its own and relies on this one to keep the
    // target's alpha. The plain pass switches to all channels itself, and the mask is opened again
    // at the end for what follows.
    D3DDevice->SetRenderState(RS_COLORWRITEENABLE, 7);
    DrawShaderWaterSurfaces();
    DrawTexturedWaterSurfaces();
    DrawSoftWaterSurfaces();
    D3DDevice->SetRenderState(RS_COLORWRITEENABLE, deferred::kAllChannels);
}

void DrawWaterSurfacesEBM()
{
    if (!WaterGateOpen() || WaterSurfaces.empty())
        return;
    DrawTexturedWaterSurfacesEBM();
    // Renderer mode 0 takes the legacy path, which can do without pixel programs; the other modes
    // use the scene effect.
    if (RendererMode == 0)
        DrawLegacyPlainWaterSurfaces();
    else
        DrawSoftWaterSurfacesEBM();
}

void BuildWaterReflectionCubes()
{
    for (WaterSurface& s : WaterSurfaces) {
        if (s.cubePending == 0)
            continue;
        // Cleared before the volume is checked, so a surface with a bad volume index is dropped
        // instead of being tried again each frame.
        s.cubePending = 0;
        if (s.volumeIndex < 0 || size_t(s.volumeIndex) >= PVolumes.size())
            continue;
        // The cube is taken from the volume's centre plus an offset of three floats kept at byte
        // 512 of its record. A centre of (100, 0, 50) and an offset of (0, 20, 0) give (100, 20,
        // 50).
        const PVolume& v = PVolumes[size_t(s.volumeIndex)];
        float offset[3];
        std::memcpy(offset, v.record + 512, sizeof offset);
        // The result is stored unchecked; BindCube ignores an index outside the cube table.
        s.cubeSlot = BuildCubeTex(Vector3(v.centre[0] + offset[0], v.centre[1] + offset[1], v.centre[2] + offset[2]));
    }
}

// The environment cubes asked for are the water surfaces' reflection cubes, built at the end of a frame in game.
void UpdateEnvCubeRequests()
{
    BuildWaterReflectionCubes();
}

// Nulling the pointers lets MakeWaterDeclaration create the declarations again if water is drawn
// later, and makes a second call harmless.
void ReleaseWaterPassObjects()
{
    for (VertexDeclaration** decl : { &WaterGridDecl, &WaterQuadDecl })
        if (*decl) {
            (*decl)->Release();
            *decl = nullptr;
        }
}
