// The rain's occlusion map (the static level's depth seen straight down from above the view, which tells the
// rain shaders which places are open to the sky) and the wet-surface pass over the finished G-buffer.
#include "core/app_window.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "effects/gbuffer.h"
#include "effects/screen_quad.h"
#include "effects/shadow_maps.h"
#include "effects/weather.h"
#include "effects/weather_private.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/os/paths.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/texture_tables.h"
#include "world/culling.h"
#include "world/level_map.h"
#include "world/map_visibility.h"
#include "world/scene_tables.h"

#include <algorithm>
#include <cstring>

using namespace gfx;
using namespace weather;

namespace {

// Tells which of two forms the map takes: a real depth texture, or a floating-point colour target
// into which depth is written as a colour. Creation and rendering both branch on it and have to
// agree.
bool DepthTextureKind()
{
    return DepthTexDF24 != 0 || DepthTexD24X8 != 0;
}

uint8_t OneSidedCullMode()
{
    return DepthTextureKind() ? 2 : 3;
}

} // namespace

// Each failed creation leaves a null pointer, which RenderOcclusionMap checks before drawing. The
// map pointers are overwritten without a release, so earlier map textures must be released before
// this is called.
void CreateOcclusionTextures(RainEffect& r)
{
    Device* d = D3DDevice;
    if (!d)
        return;
    const uint32_t n = uint32_t(r.mapSize);
    if (DepthTextureKind()) {
        // DF24 wins when both formats are available, the same preference BindOcclusionMap uses for
        // its filter.
        const Format depth = DepthTexDF24 ? FMT_DF24 : FMT_D24X8;
        if (d->CreateTexture(n, n, 1, USAGE_DEPTHSTENCIL, depth, POOL_DEFAULT, &r.mapDepth, nullptr) < 0)
            r.mapDepth = nullptr;
        // The depth texture needs a colour target of the same size beside it. Colour writes are
        // turned off while the map is drawn, so a small 16-bit format is enough.
        if (d->CreateTexture(n, n, 1, USAGE_RENDERTARGET, FMT_R5G6B5, POOL_DEFAULT, &r.mapColour, nullptr) < 0)
            r.mapColour = nullptr;
        if (r.mapColour && r.mapColour->GetSurfaceLevel(0, &r.mapColourSurface) < 0)
            r.mapColourSurface = nullptr;
    } else if (d->CreateTexture(n, n, 1, USAGE_RENDERTARGET, FMT_R32F, POOL_DEFAULT, &r.mapDepth, nullptr) < 0) {
        // In this form mapDepth is the colour target itself, and the depth test borrows
        // ShadowDepthSurface.
        r.mapDepth = nullptr;
    }
    if (r.mapDepth && r.mapDepth->GetSurfaceLevel(0, &r.mapDepthSurface) < 0)
        r.mapDepthSurface = nullptr;
    // The cube map lives in the managed pool, which survives a device reset, so it is loaded once
    // and kept. The map textures are in the default pool and have to be made again.
    if (!r.wetCube) {
        TextureLoad load;
        load.pool = POOL_MANAGED;
        if (CreateCubeTextureFromFile(
                d, os::ResolvePath("textures/wet_normal/wet_cube.dds").c_str(), load, nullptr, &r.wetCube)
            != GFX_OK)
            r.wetCube = nullptr;
    }
    r.wetNormals
        = CreateMdlTexture("textures/wet_normal/normal_0000.dds", 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, false);
}

void BindOcclusionMap(const RainEffect& r, uint32_t stage)
{
    Device* d = D3DDevice;
    d->SetTexture(stage, r.mapDepth);
    // Linear filtering is used only for D24X8, where hardware that compares depth on lookup blends
    // the comparison results. The other two formats return plain depths, and averaging those
    // across an edge would give a depth that belongs to neither surface.
    const TextureFilter filter = DepthTexD24X8 && !DepthTexDF24 ? TEXF_LINEAR : TEXF_POINT;
    d->SetSamplerState(stage, SAMP_ADDRESSU, TADDRESS_CLAMP);
    d->SetSamplerState(stage, SAMP_ADDRESSV, TADDRESS_CLAMP);
    d->SetSamplerState(stage, SAMP_MINFILTER, filter);
    d->SetSamplerState(stage, SAMP_MAGFILTER, filter);
    d->SetSamplerState(stage, SAMP_MIPFILTER, TEXF_NONE);
    // This value in the LOD bias is a driver switch rather than a bias: it makes the sampler
    // return four neighbouring texels per lookup. It needs EndOcclusionMapRead afterwards, or the
    // next texture on stage 0 would be read the same way.
    if (DepthTexDF24 && stage == 0)
        d->SetSamplerState(0, SAMP_MIPMAPLODBIAS, MakeFourCC('G', 'E', 'T', '4'));
}

void EndOcclusionMapRead()
{
    if (DepthTexDF24 && D3DDevice)
        D3DDevice->SetSamplerState(0, SAMP_MIPMAPLODBIAS, MakeFourCC('G', 'E', 'T', '1'));
}

gfx::Matrix OcclusionMapTexMatrix(const gfx::Matrix& viewProj, int32_t mapSize)
{
    // The extra half texel lines up pixel centres with texel centres under Direct3D 9 rules. For a
    // map of 512, clip x = -1 gives -0.5 + 0.5 + 0.5/512, the centre of the first texel.
    const float o = 0.5f + 0.5f / float(mapSize);
    const Matrix bias(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, o, o, 0.0f, 1.0f);
    return viewProj * bias;
}

gfx::Matrix OcclusionMapViewProjection(const gfx::Vector3& centre, float size, bool fromZoneTop)
{
    // The eye is either at the centre's own height or raised by size above it. With size 1000 and
    // a centre at height 200, the raised eye is at 1200.
    const Vector3 eye(centre.x, fromZoneTop ? centre.y : centre.y + size, centre.z);
    const Vector3 at(eye.x, eye.y - size, eye.z);
    // The view is vertical, so y can't serve as the up vector; z does.
    const Vector3 up(0.0f, 0.0f, 1.0f);
    Matrix view, projection;
    MatrixLookAtLH(&view, &eye, &at, &up);
    // The map covers a square 4 * size wide and reaches 4 * size down from the eye. A raised eye
    // at 1200 with size 1000 therefore sees down to -2800.
    MatrixOrthoOffCenterLH(&projection, -2.0f * size, 2.0f * size, -2.0f * size, 2.0f * size, 0.0f, 4.0f * size);
    return view * projection;
}

void RainEffect::RenderOcclusionMap()
{
    ShadowMapDrawMode = OneSidedCullMode();
    // Both matrices are updated before any early return, since DrawWetSurfaces and DrawSplashes
    // pass mapTexMatrix to their shaders.
    mapViewProj = OcclusionMapViewProjection(mapCentre, size, shelterActive != 0);
    mapTexMatrix = OcclusionMapTexMatrix(mapViewProj, mapSize);
    Device* d = D3DDevice;
    LevelMap* map = GetLevelMap(kMainMapSlot);
    if (!d || !mapDepthSurface || (DepthTextureKind() && !mapColourSurface)
        || (!DepthTextureKind() && !ShadowDepthSurface))
        return;
    d->SetRenderState(RS_STENCILENABLE, 0);
    for (uint32_t s = 0; s < 2; ++s) {
        d->SetSamplerState(s, SAMP_MINFILTER, TEXF_LINEAR);
        d->SetSamplerState(s, SAMP_MAGFILTER, TEXF_LINEAR);
        d->SetSamplerState(s, SAMP_MIPFILTER, TEXF_LINEAR);
    }
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    Surface* savedTarget = nullptr;
    Surface* savedDepth = nullptr;
    // Each of these two calls adds a reference to the surface it returns, which is why both are
    // released after being set back.
    d->GetRenderTarget(0, &savedTarget);
    d->GetDepthStencilSurface(&savedDepth);
    if (DepthTextureKind()) {
        // The bias pushes the stored depths slightly away, so that a surface doesn't count as
        // covered by itself. SetRenderState takes integers, so the floats are passed as their bit
        // patterns.
        d->SetRenderState(RS_SLOPESCALEDEPTHBIAS, FloatBits(2.5f));
        d->SetRenderState(RS_DEPTHBIAS, FloatBits(0.00015f));
        d->SetRenderTarget(0, mapColourSurface);
        d->SetDepthStencilSurface(mapDepthSurface);
        d->SetRenderState(RS_COLORWRITEENABLE, 0);
        d->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0);
    } else {
        d->SetRenderTarget(0, mapDepthSurface);
        d->SetDepthStencilSurface(ShadowDepthSurface);
        d->SetRenderState(RS_COLORWRITEENABLE, 0xF);
        // White clears the floating-point target to 1.0, the farthest depth, so places where
        // nothing is drawn count as open to the sky. The depth texture gets the same value through
        // its z clear.
        d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
    }
    const float savedView[3] = { ViewPosition[0], ViewPosition[1], ViewPosition[2] };
    // From here until UpdateViewClipVolume the culling volume is the map's, not the camera's.
    SetClipVolumeFromMatrix(&mapViewProj.m[0][0]);
    const uint8_t savedKind = ShadowPassKind;
    ShadowPassKind = 1;
    d->SetRenderState(RS_ZENABLE, 1);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    if (map)
        DrawShadowCasters(map, mapViewProj, CULL_NONE);
    ShadowPassKind = savedKind;
    d->SetRenderTarget(0, savedTarget);
    d->SetDepthStencilSurface(savedDepth);
    if (savedTarget)
        savedTarget->Release();
    if (savedDepth)
        savedDepth->Release();
    d->SetRenderState(RS_CULLMODE, CULL_CW);
    d->SetRenderState(RS_COLORWRITEENABLE, 0xF);
    if (DepthTextureKind()) {
        // Left in place, the bias would shift the depth of whatever is drawn next.
        d->SetRenderState(RS_SLOPESCALEDEPTHBIAS, 0);
        d->SetRenderState(RS_DEPTHBIAS, 0);
    }
    // The view position has to be back before the camera's clip volume is rebuilt.
    std::memcpy(ViewPosition, savedView, sizeof savedView);
    UpdateViewClipVolume();
    ShadowMapDrawMode = OneSidedCullMode();
}

void RainEffect::DrawWetSurfaces()
{
    if (!sheltered && WeatherKind != 1 && activeDrops == 0)
        return;
    Device* d = D3DDevice;
    Effect* fx = SceneEffect();
    Texture* colour = GBufferColourTarget();
    if (!d || !fx || !colour || !ScreenQuad)
        return;
    if (wetNormals != -1) {
        wetFrame += wetFrameSpeed * FrameUnits;
        int frame = int(wetFrame);
        // The animation restarts at 0 and drops the fraction: with 8 frames, 8.2 becomes 0. The
        // lower limit of 1 covers a texture with a frame count of 0.
        if (frame >= std::max(1, MdlTextures[wetNormals].frameCount)) {
            wetFrame = 0.0f;
            frame = 0;
        }
        // The frames of the animation occupy consecutive texture slots, starting at wetNormals.
        SetMdlTexture(3, wetNormals + frame);
        for (uint32_t s : { 3u, 5u }) {
            d->SetSamplerState(s, SAMP_MINFILTER, TEXF_LINEAR);
            d->SetSamplerState(s, SAMP_MAGFILTER, TEXF_LINEAR);
        }
        for (uint32_t s : { 1u, 4u }) {
            d->SetSamplerState(s, SAMP_MINFILTER, TEXF_POINT);
            d->SetSamplerState(s, SAMP_MAGFILTER, TEXF_POINT);
        }
    }
    Surface* savedTarget = nullptr;
    Surface* savedDepth = nullptr;
    d->GetRenderTarget(0, &savedTarget);
    d->GetDepthStencilSurface(&savedDepth);
    Surface* target = nullptr;
    if (colour->GetSurfaceLevel(0, &target) >= 0 && target) {
        d->SetRenderTarget(0, target);
        // The device holds its own reference to a bound target, so this one can be given up at
        // once.
        target->Release();
    }
    d->SetRenderState(RS_STENCILENABLE, 1);
    d->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
    // Only pixels whose stencil value isn't 0 are touched; the value itself is kept.
    d->SetRenderState(RS_STENCILFUNC, CMP_NOTEQUAL);
    d->SetRenderState(RS_STENCILREF, 0);
    if (shelterActive) {
        SetTechnique("ZoneWetSurface");
        SetSurfaceFade(*this);
    } else {
        SetTechnique("WetSurface");
    }
    SetMatrix("ShadowTrans", mapTexMatrix);
    SetVector("EyeVector", Vector4(ViewPosition[0], ViewPosition[1], ViewPosition[2], 1.0f));
    Commit();
    for (uint32_t s : { 0u, 2u }) {
        d->SetSamplerState(s, SAMP_ADDRESSU, TADDRESS_CLAMP);
        d->SetSamplerState(s, SAMP_ADDRESSV, TADDRESS_CLAMP);
    }
    for (uint32_t s : { 3u, 5u }) {
        d->SetSamplerState(s, SAMP_ADDRESSU, TADDRESS_WRAP);
        d->SetSamplerState(s, SAMP_ADDRESSV, TADDRESS_WRAP);
    }
    d->SetTexture(1, GBufferDepthTarget());
    d->SetTexture(4, GBufferNormalTarget());
    d->SetTexture(7, wetCube);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    // The shader's output is multiplied with the picture already there: white leaves a pixel
    // unchanged and darker values dim it.
    d->SetRenderState(RS_SRCBLEND, BLEND_DESTCOLOR);
    d->SetRenderState(RS_DESTBLEND, BLEND_ZERO);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    if (BeginEffect()) {
        BindOcclusionMap(*this, 0);
        d->SetVertexDeclaration(nullptr);
        d->SetFVF(kScreenQuadFvf);
        d->SetStreamSource(0, ScreenQuad, 0, sizeof(ScreenQuadVertex));
        d->DrawPrimitive(PT_TRIANGLEFAN, 0, 2);
        // Has to follow the draw, as it ends the special sampling mode that BindOcclusionMap may
        // have set on stage 0.
        EndOcclusionMapRead();
        EndEffect();
    }
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_CULLMODE, CULL_CW);
    d->SetRenderState(RS_STENCILENABLE, 0);
    d->SetRenderTarget(0, savedTarget);
    d->SetDepthStencilSurface(savedDepth);
    if (savedTarget)
        savedTarget->Release();
    if (savedDepth)
        savedDepth->Release();
}
