/*
 * Creates, releases and recreates the renderer's device-bound buffers, textures, surfaces and
 * queries around a device reset. InvalidateObjects lets go of them before the reset, and
 * RestoreObjects builds them again afterwards, calling CreateMainObjects for the part that depends
 * on screen size and render settings. The objects live in global pointers and arrays, with many of
 * the names being references into the arrays, so that one loop can release a whole block. Three
 * counters follow the live vertex buffers, textures and surfaces that go through the counting
 * helpers. At the end are two helpers that clear or fill a texture by making it the render target
 * for a moment.
 */
#include "render/device_objects.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "effects/console_vars.h"
#include "effects/light_pass.h"
#include "effects/render_passes.h"
#include "effects/shadow_maps.h"
#include "platform/os/os.h"
#include "render/debug_draw.h"
#include "render/game_font.h"
#include "render/mesh_stream.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "world/map_buffers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using namespace gfx;

float RenderTargetWidth = 0;
float RenderTargetHeight = 0;
float ScreenToTargetU = 1;
float ScreenToTargetV = 1;
uint32_t BloomWidth = 0;
uint32_t BloomHeight = 0;

VertexBuffer* PassQuadBuffer = nullptr;
VertexBuffer* ScreenQuadTL = nullptr;
VertexBuffer* ParticleVertexBuffer = nullptr;
VertexBuffer* QuadCornerStream = nullptr;
VertexBuffer* PositionStream = nullptr;
VertexBuffer* ScratchVertexBuffer = nullptr;
VertexBuffer* InsetCornerStream = nullptr;
VertexBuffer* LegacyLineBuffer = nullptr;
VertexBuffer* BakeQuadBuffers[4] = {};
VertexBuffer* FullScreenQuadBuffer = nullptr;
VertexBuffer* SpriteVertexBuffer = nullptr;

Texture* SceneTextures[kSceneTargetSlots] = {};
Surface* SceneSurfaces[kSceneTargetSlots] = {};
// These names are references to array slots, not pointers of their own: releasing and nulling a
// slot in InvalidateObjects also nulls the name. A new target needs a free slot and not a separate
// global.
Texture*& SceneTargetA = SceneTextures[kSceneTargetA];
Texture*& SceneTargetB = SceneTextures[kSceneTargetB];
Texture*& SceneTargetC = SceneTextures[kSceneTargetC];
Texture*& SceneTargetD = SceneTextures[kSceneTargetD];
Texture*& HdrSceneTarget = SceneTextures[kHdrSceneTarget];
Texture*& HdrQuarterTarget = SceneTextures[kHdrQuarterTarget];
Texture*& GlowQuarterA = SceneTextures[kGlowQuarterA];
Texture*& GlowEighthA = SceneTextures[kGlowEighthA];
Texture*& GlowQuarterB = SceneTextures[kGlowQuarterB];

Texture* ShadowTextures[kShadowSlots] = {};
Surface* ShadowSurfaces[kShadowSlots] = {};
Texture*& ShadowColorTarget = ShadowTextures[0];
Texture*& ShadowDepthTarget = ShadowTextures[1];
Surface*& ShadowColorSurface = ShadowSurfaces[0];
Surface*& ShadowDepthSurface = ShadowSurfaces[1];
CubeTexture* CubeShadowLookup[kShadowSlots] = {};
CubeTexture* CubeShadowFaceData[kShadowSlots] = {};
Texture* FrameTargetBanks[3][8] = {};
Texture*& FrameTarget = FrameTargetBanks[0][0];
Texture*& LegacyWaterTarget = FrameTargetBanks[0][2];
// Points into bank 0 at slot 3, so LegacyGlareTargets[0] to [3] are slots 3 to 6 of that bank and
// are released with it.
Texture** const LegacyGlareTargets = &FrameTargetBanks[0][3];
Texture*& GlowEighth = FrameTargetBanks[1][0];
Texture*& GlowEighthB = FrameTargetBanks[1][1];
Texture*& GlowEighthC = FrameTargetBanks[1][2];

Texture* LuminanceTargets[4] = {};
Surface* LuminanceSurfaces[4] = {};
Texture* LuminanceChain[4] = {};
Surface* LuminanceChainSurfaces[4] = {};

Query* OcclusionQuery = nullptr;
Surface* BackBufferSurface = nullptr;
Surface* DepthStencilSurface = nullptr;

// Raised when an object is created and lowered by ReleaseInto. Queries and the map index buffers
// are not counted and therefore go through ReleasePlain; mixing the two helpers up would make the
// counts drift.
int32_t VertexBufferObjectCount = 0;
int32_t TextureObjectCount = 0;
int32_t SurfaceObjectCount = 0;

namespace {

constexpr uint32_t kFillTexShader = 72; // "pshaders/fill_tex.psh"

// Answers null when creation fails, and the count then stays as it was. D3DDevice is used
// unchecked, so callers make sure of it first.
VertexBuffer* MakeVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf)
{
    VertexBuffer* vb = nullptr;
    if (D3DDevice->CreateVertexBuffer(bytes, usage, fvf, POOL_DEFAULT, &vb, nullptr) == GFX_OK && vb)
        ++VertexBufferObjectCount;
    return vb;
}

// Makes a texture with a single mip level. A zero width or height gives null without asking the
// device, so a minimised or tiny window ends up with missing targets that users have to test for.
Texture* MakeTarget(uint32_t w, uint32_t h, Format format, uint32_t usage = USAGE_RENDERTARGET)
{
    Texture* t = nullptr;
    if (w > 0 && h > 0 && D3DDevice->CreateTexture(w, h, 1, usage, format, POOL_DEFAULT, &t, nullptr) == GFX_OK && t)
        ++TextureObjectCount;
    return t;
}

// The surface carries a reference of its own besides the texture's. Both have to be released
// before the texture memory goes, which is why surfaces are kept in arrays parallel to the
// textures.
Surface* HoldSurface(Texture* t)
{
    Surface* s = nullptr;
    if (t && t->GetSurfaceLevel(0, &s) == GFX_OK && s)
        ++SurfaceObjectCount;
    return s;
}

// A scene-block target: created, its surface held, and cleared when asked.
void MakeSceneTarget(int slot, uint32_t w, uint32_t h, Format format, bool holdSurface = true)
{
    SceneTextures[slot] = MakeTarget(w, h, format);
    if (holdSurface)
        SceneSurfaces[slot] = HoldSurface(SceneTextures[slot]);
    // A new render target has undefined contents, so it is cleared before anything can read it.
    if (SceneTextures[slot])
        ClearRenderTexture(SceneTextures[slot], 0);
}

// Nulls the pointer as it releases, so a second call does nothing and the counter cannot go down
// twice for one object.
template <class T> void ReleaseInto(T*& p, int32_t& counter)
{
    if (p) {
        p->Release();
        p = nullptr;
        --counter;
    }
}

template <class T> void ReleasePlain(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Repeats the same four 2D corners `groups` times, 32 bytes each, so that every quad in a batch
// finds its own set. The buffer must hold at least groups * 32 bytes.
void WriteCorners(VertexBuffer* vb, uint32_t groups, const float corners[8])
{
    if (!vb)
        return;
    void* data = nullptr;
    if (vb->Lock(0, groups * 32, &data, VertexBufferLockFlags) != GFX_OK || !data)
        return;
    auto* f = static_cast<float*>(data);
    for (uint32_t i = 0; i < groups; ++i, f += 8)
        for (int k = 0; k < 8; ++k)
            f[k] = corners[k];
    vb->Unlock();
}

void WarningBox(const char* text)
{
    LOG_WARNING("%s", text);
    os::MessageBox("Warning", text);
}

} // namespace

// Needs InvalidateObjects to have run if the objects already exist: the pointers are overwritten
// here without a release. A failed creation leaves its pointer null and the rest is still made.
void CreateMainObjects()
{
    Device* d = D3DDevice;
    if (!d)
        return;
    // 1. The two banks that hold FrameTarget and the eighth-size glow targets (released before).
    for (int bank = 0; bank < 2; ++bank)
        for (Texture*& t : FrameTargetBanks[bank])
            t = nullptr;

    // 2. Pass quad and the pre-transformed screen quad.
    PassQuadBuffer = MakeVertexBuffer(176, VertexBufferUsage, 0);
    // Four vertices of six floats (x, y, z, rhw, u, v) come to 96 bytes.
    ScreenQuadTL = MakeVertexBuffer(96, USAGE_WRITEONLY, 0);
    if (ScreenQuadTL) {
        void* data = nullptr;
        if (ScreenQuadTL->Lock(0, 0, &data, 0) == GFX_OK && data) {
            const float W = ScreenWidth, H = ScreenHeight;
            // The corners run round the edge, from bottom left over top left and top right to
            // bottom right, which suits a fan and not a strip. The shift of half a pixel puts
            // texel centres on pixel centres: a width of 1280 spans -0.5 to 1279.5.
            const float quad[24] = { -0.5f, H - 0.5f, 0.5f, 0.5f, 0, 1, -0.5f, -0.5f, 0.5f, 0.5f, 0, 0, W - 0.5f, -0.5f,
                0.5f, 0.5f, 1, 0, W - 0.5f, H - 0.5f, 0.5f, 0.5f, 1, 1 };
            std::memcpy(data, quad, sizeof quad);
            ScreenQuadTL->Unlock();
        }
    }

    // 3. The other buffers.
    ParticleVertexBuffer = MakeVertexBuffer(HalEmitters ? 2359296 : 524288, USAGE_WRITEONLY | USAGE_DYNAMIC, 0);
    // Filled exactly by the 16384 corner groups written further down (16384 * 32 = 524288); the
    // two sizes have to change together.
    QuadCornerStream = MakeVertexBuffer(524288, VertexBufferUsage, 0);
    // Room for 16384 positions of 12 bytes.
    PositionStream = MakeVertexBuffer(196608, VertexBufferUsage, FVF_XYZ);
    ScratchVertexBuffer = MakeVertexBuffer(65536, VertexBufferUsage, 0);
    InsetCornerStream = MakeVertexBuffer(8192, VertexBufferUsage, 0);
    SpriteVertexBuffer = MakeVertexBuffer(8192, USAGE_WRITEONLY | USAGE_DYNAMIC, 0);
    LegacyLineBuffer = MakeVertexBuffer(64, VertexBufferUsage, FVF_XYZ | FVF_DIFFUSE);
    // A vertex with position and one texture coordinate pair takes 20 bytes, so the first buffer
    // holds 24 vertices and the others 4 each.
    static const uint32_t kBakeSizes[4] = { 480, 80, 80, 80 };
    for (int i = 0; i < 4; ++i)
        BakeQuadBuffers[i] = MakeVertexBuffer(kBakeSizes[i], USAGE_WRITEONLY, FVF_XYZ | FVF_TEX1);

    if (RenderTargetsEnabled) {
        // 5. Target size.
        RenderTargetWidth = ScreenWidth;
        RenderTargetHeight = ScreenHeight;
        // The size test keeps a zero-sized screen from dividing by zero.
        ScreenToTargetU = RenderTargetWidth > 0 ? ScreenWidth / RenderTargetWidth : 1.0f;
        ScreenToTargetV = RenderTargetHeight > 0 ? ScreenHeight / RenderTargetHeight : 1.0f;
        LegacyHdrTarget = 0;
        const uint32_t tw = uint32_t(RenderTargetWidth), th = uint32_t(RenderTargetHeight);
        // Fixed here for the whole function: setting HdrMode to 0 further down does not undo the
        // HDR targets that were already made.
        const bool hdr = HdrMode != 0 && HdrEnabled != 0;

        // 6. Shader renderer.
        if (RendererMode == 1) {
            // Made outside MakeVertexBuffer, so it is added to the count by hand;
            // InvalidateObjects lowers the count for it like for the others.
            CreateQuadBuffer(d, &FullScreenQuadBuffer, RenderTargetWidth, RenderTargetHeight);
            if (FullScreenQuadBuffer)
                ++VertexBufferObjectCount;
            MakeSceneTarget(kSceneTargetA, tw, th, FMT_A8R8G8B8);
            // This is the target SceneDepthTexture() hands to the depth sprites, which is why they
            // look it up at each use and must not keep the pointer.
            MakeSceneTarget(kSceneTargetB, tw, th, FMT_G16R16F);
            MakeSceneTarget(kSceneTargetC, tw, th, FMT_A8R8G8B8);
            MakeSceneTarget(kSceneTargetD, tw, th, FMT_A8R8G8B8);
            MakeSceneTarget(kAoBlurTarget, tw, th, FMT_A8R8G8B8);

            // The shadow map takes one of three forms. In the first two the depth buffer is itself
            // a texture that can be sampled; in the last the R32F colour target holds the map,
            // depth is a plain surface and ShadowDepthTarget stays null.
            if (DepthTexDF24) {
                ShadowColorTarget = MakeTarget(1, 1, FMT_R5G6B5);
                ShadowColorSurface = HoldSurface(ShadowColorTarget);
                ShadowDepthTarget = MakeTarget(ShadowMapSize, ShadowMapSize, FMT_DF24, USAGE_DEPTHSTENCIL);
                ShadowDepthSurface = HoldSurface(ShadowDepthTarget);
            } else if (DepthTexD24X8) {
                ShadowColorTarget = MakeTarget(ShadowMapSize, ShadowMapSize, FMT_NULL);
                // Where the device refuses the NULL format, a one-pixel colour target takes its
                // place, because a colour target has to be bound beside the depth texture.
                if (!ShadowColorTarget)
                    ShadowColorTarget = MakeTarget(1, 1, FMT_R5G6B5);
                ShadowColorSurface = HoldSurface(ShadowColorTarget);
                ShadowDepthTarget = MakeTarget(ShadowMapSize, ShadowMapSize, FMT_D24X8, USAGE_DEPTHSTENCIL);
                ShadowDepthSurface = HoldSurface(ShadowDepthTarget);
            } else {
                ShadowColorTarget = MakeTarget(ShadowMapSize, ShadowMapSize, FMT_R32F);
                ShadowColorSurface = HoldSurface(ShadowColorTarget);
                if (d->CreateDepthStencilSurface(ShadowMapSize, ShadowMapSize, FMT_D24X8, MULTISAMPLE_NONE, 0, false,
                        &ShadowDepthSurface, nullptr)
                        == GFX_OK
                    && ShadowDepthSurface)
                    ++SurfaceObjectCount;
            }
            SetupDeferredShadowCaster(d);
            LightPass.RestoreDeviceObjects();
            // One pair of lookup cubes per size class, of the edge of that class's point-light faces.
            for (uint32_t k = 0; k < 8; ++k) {
                // The index k is both the size class and the array slot, so the lookup cubes must
                // be found with the same class that gave the face size.
                const uint32_t size = OmniLayout(uint8_t(k)).faceSize;
                if (d->CreateCubeTexture(size, 1, 0, FMT_G16R16, POOL_DEFAULT, &CubeShadowLookup[k], nullptr) == GFX_OK)
                    ++TextureObjectCount;
                if (d->CreateCubeTexture(1, 1, 0, FMT_A16B16G16R16F, POOL_DEFAULT, &CubeShadowFaceData[k], nullptr)
                    == GFX_OK)
                    ++TextureObjectCount;
                BuildCubeShadowLookup(size, CubeShadowLookup[k], CubeShadowFaceData[k]);
            }
            if (hdr) {
                MakeSceneTarget(kHdrSceneTarget, tw, th, FMT_A16B16G16R16F);
                // Rounding down to a multiple of 8 makes the divisions by 4 and 8 exact: a width
                // of 1366 becomes 1360, with a quarter of 340 and an eighth of 170. The targets
                // with the two extra texels are then 342 and 172 wide.
                BloomWidth = tw & ~7u;
                BloomHeight = th & ~7u;
                MakeSceneTarget(kHdrQuarterTarget, BloomWidth / 4, BloomHeight / 4, FMT_A16B16G16R16F);
                MakeSceneTarget(kGlowQuarterA, BloomWidth / 4 + 2, BloomHeight / 4 + 2, FMT_A8R8G8B8);
                MakeSceneTarget(kGlowEighthA, BloomWidth / 8 + 2, BloomHeight / 8 + 2, FMT_A8R8G8B8);
                // This one has no extra texels, unlike GlowEighthB and GlowEighthC. MakeTarget
                // does not clear, so these three are cleared one by one.
                GlowEighth = MakeTarget(BloomWidth / 8, BloomHeight / 8, FMT_A8R8G8B8);
                if (GlowEighth)
                    ClearRenderTexture(GlowEighth, 0);
                GlowEighthB = MakeTarget(BloomWidth / 8 + 2, BloomHeight / 8 + 2, FMT_A8R8G8B8);
                if (GlowEighthB)
                    ClearRenderTexture(GlowEighthB, 0);
                GlowEighthC = MakeTarget(BloomWidth / 8 + 2, BloomHeight / 8 + 2, FMT_A8R8G8B8);
                if (GlowEighthC)
                    ClearRenderTexture(GlowEighthC, 0);
                MakeSceneTarget(kGlowQuarterB, BloomWidth / 4 + 2, BloomHeight / 4 + 2, FMT_A8R8G8B8);
            }
        }

        // 7. Both renderers.
        FrameTarget = MakeTarget(tw, th, FMT_A8R8G8B8);
        // The legacy renderer's water offsets, read by its composite (the renderer can be switched at run time).
        LegacyWaterTarget = MakeTarget(tw, th, FMT_A8R8G8B8);
        // Its glare: the bright eighth and the sixteenth, each with a scratch target of its size for its blurs.
        LegacyGlareTargets[0] = MakeTarget(std::max(1u, tw / 8), std::max(1u, th / 8), FMT_A8R8G8B8);
        // The lower limit of 1 matters for very small windows: a width of 8 divided by 16 is 0,
        // and MakeTarget would answer null.
        LegacyGlareTargets[1] = MakeTarget(std::max(1u, tw / 16), std::max(1u, th / 16), FMT_A8R8G8B8);
        LegacyGlareTargets[2] = MakeTarget(std::max(1u, tw / 8), std::max(1u, th / 8), FMT_A8R8G8B8);
        LegacyGlareTargets[3] = MakeTarget(std::max(1u, tw / 16), std::max(1u, th / 16), FMT_A8R8G8B8);

        // 8.-11. Luminance, HDR only.
        if (hdr) {
            // HDR measures brightness in R32F targets. If the adapter cannot render to that
            // format, HDR is switched off and no luminance target is made.
            if (!Direct3D
                || Direct3D->CheckDeviceFormat(
                       0, DEVTYPE_HAL, AdapterFormat, USAGE_RENDERTARGET, RTYPE_TEXTURE, FMT_R32F)
                    != GFX_OK) {
                HdrMode = 0;
            } else {
                for (int i = 0; i < 3; ++i)
                    LuminanceTargets[i] = MakeTarget(1, 1, FMT_R32F);
                if (!LuminanceTargets[0]) {
                    HdrMode = 0;
                } else {
                    for (int i = 0; i < 3; ++i) {
                        LuminanceSurfaces[i] = HoldSurface(LuminanceTargets[i]);
                        // Each byte of 0x80 is 128 / 255, so the stored luminance starts near 0.5
                        // and not at 0.
                        if (LuminanceTargets[i])
                            ClearRenderTexture(LuminanceTargets[i], 0x80808080);
                    }
                    for (int i = 0; i < 4; ++i) {
                        // The edge grows by four at each step: 1, 4, 16 and 64 texels. Each level
                        // thus averages down to the next smaller one by a factor of 4 per side.
                        const uint32_t edge = 1u << (2 * i);
                        LuminanceChain[i] = MakeTarget(edge, edge, FMT_G16R16F);
                        LuminanceChainSurfaces[i] = HoldSurface(LuminanceChain[i]);
                    }
                }
            }
        }
    }

    // 12.-13. Corner streams.
    static const float kInset[8]
        = { 0.9921875f, 0.0078125f, 0.0078125f, 0.0078125f, 0.9921875f, 0.9921875f, 0.0078125f, 0.9921875f };
    // The corners lie 1/128 inside the texture's edge. 250 groups take 8000 of the buffer's 8192
    // bytes.
    WriteCorners(InsetCornerStream, 250, kInset);
    static const float kCorners[8] = { 0, 0, 0, 1, 1, 0, 1, 1 };
    WriteCorners(QuadCornerStream, 16384, kCorners);

    // 14. Occlusion.
    OcclusionQuery = nullptr;
    // With a null result pointer the call only asks whether the device supports the query and
    // creates nothing.
    if (d->CreateQuery(QUERYTYPE_OCCLUSION, nullptr) == GFXERR_NOTAVAILABLE)
        OcclusionQueries = 0;
    else
        d->CreateQuery(QUERYTYPE_OCCLUSION, &OcclusionQuery);
    if (OcclusionQueries == 0)
        return;
    // The index buffer is not created here, so it has to exist before this runs for occlusion
    // queries to stay on. Once OcclusionQueries is 0, nothing in this function turns it back on.
    if (!OcclusionQuery || !QueryBoxIndexBuffer) {
        OcclusionQueries = 0;
        return;
    }
    void* data = nullptr;
    // Twelve triangles of 16-bit indices over the eight corners of a box: 36 * 2 = 72 bytes. The
    // corners themselves go into QueryBoxVertexBuffer, whose 96 bytes are eight positions.
    if (QueryBoxIndexBuffer->Lock(0, 72, &data, 0) == GFX_OK && data) {
        static const uint16_t kBox[36] = { 0, 2, 3, 3, 1, 0, 4, 5, 7, 7, 6, 4, 0, 1, 5, 5, 4, 0, 1, 3, 7, 7, 5, 1, 3, 2,
            6, 6, 7, 3, 2, 0, 4, 4, 6, 2 };
        std::memcpy(data, kBox, sizeof kBox);
        QueryBoxIndexBuffer->Unlock();
    }
}

// Must run before the device is reset, since a reset fails while default-pool objects or
// references to the back buffer are still held. Released pointers become null, so a second run
// finds nothing more to release among them.
void InvalidateObjects()
{
    LightPass.ReleaseDeviceObjects();
    // 1. Pending light queries are drained before their release.
    for (NakModelLight& light : NakModelLights) {
        if (!light.query)
            continue;
        if (light.queryPending == 1) {
            // A query that never answers must not hang the reset: the wait has a limit.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            // GFX_S_FALSE means the result is not ready yet. Any other answer, an error included,
            // ends the wait.
            while (light.query->GetData(&light.queryResult, 4, GETDATA_FLUSH) == GFX_S_FALSE) {
                if (std::chrono::steady_clock::now() > deadline) {
                    LOG_ERROR("InvalidateObjects: a light's occlusion query did not answer; released unanswered");
                    break;
                }
                std::this_thread::yield();
            }
        }
        ReleasePlain(light.query);
    }
    // 2. Render-target model textures.
    for (const auto& rt : RenderTargetTextures) {
        if (!rt || rt->slot < 0 || rt->slot >= kMdlTextureSlots || !MdlTextures[rt->slot].texture)
            continue;
        ReleaseInto(rt->surface, SurfaceObjectCount);
        ReleaseInto(MdlTextures[rt->slot].texture, TextureObjectCount);
    }
    // 3.
    ReleaseInto(BackBufferSurface, SurfaceObjectCount);
    // RestoreObjects fetched this surface and the back buffer from the device, and each fetch
    // added a reference that has to be given back here.
    ReleaseInto(DepthStencilSurface, SurfaceObjectCount);
    ReleaseInto(MeshStreamBuffer, VertexBufferObjectCount);
    // 4.-5.
    for (DecalKind& kind : DecalKinds)
        ReleaseInto(kind.vertexBuffer, VertexBufferObjectCount);
    Def_Snow.ReleaseDeviceObjects();
    Def_Rain.ReleaseDeviceObjects();
    // 6.
    ReleaseInto(QueryBoxVertexBuffer, VertexBufferObjectCount);
    ReleasePlain(OcclusionQuery);
    // 7.
    for (VertexBuffer** vb :
        { &PassQuadBuffer, &ScreenQuadTL, &ParticleVertexBuffer, &QuadCornerStream, &PositionStream,
            &ScratchVertexBuffer, &InsetCornerStream, &LegacyLineBuffer, &BakeQuadBuffers[0], &BakeQuadBuffers[1],
            &BakeQuadBuffers[2], &BakeQuadBuffers[3], &FullScreenQuadBuffer, &SpriteVertexBuffer })
        ReleaseInto(*vb, VertexBufferObjectCount);
    // 8. The target blocks, walked whole.
    for (int i = 0; i < kSceneTargetSlots; ++i) {
        // The surface reference goes first and then its texture, in step with HoldSurface.
        ReleaseInto(SceneSurfaces[i], SurfaceObjectCount);
        ReleaseInto(SceneTextures[i], TextureObjectCount);
    }
    // One index walks the shadow arrays and the eight columns of FrameTargetBanks, while
    // CreateMainObjects fills cube slots 0 to 7. kShadowSlots therefore has to be exactly 8.
    for (int i = 0; i < kShadowSlots; ++i) {
        ReleaseInto(ShadowSurfaces[i], SurfaceObjectCount);
        ReleaseInto(ShadowTextures[i], TextureObjectCount);
        ReleaseInto(CubeShadowLookup[i], TextureObjectCount);
        ReleaseInto(CubeShadowFaceData[i], TextureObjectCount);
        for (auto& bank : FrameTargetBanks)
            ReleaseInto(bank[i], TextureObjectCount);
    }
    for (int i = 0; i < 4; ++i) {
        ReleaseInto(LuminanceSurfaces[i], SurfaceObjectCount);
        ReleaseInto(LuminanceTargets[i], TextureObjectCount);
        ReleaseInto(LuminanceChainSurfaces[i], SurfaceObjectCount);
        ReleaseInto(LuminanceChain[i], TextureObjectCount);
    }
    // 9. Fonts.
    if (MainFont) {
        MainFont->InvalidateDeviceObjects();
        MainFont->DeleteDeviceObjects();
    }
    for (CGameFont* font : GameFonts) {
        if (font) {
            font->InvalidateDeviceObjects();
            font->DeleteDeviceObjects();
        }
    }
    // 10.-11. Map buffers.
    for (int slot = 0; slot < 2; ++slot) {
        // The struct only carries pointers to the map's arrays, so the buffer entries are nulled
        // in place. The byte sizes are left alone, and RestoreObjects uses them to make the
        // buffers again.
        MapIndexBuffers map;
        if (GetMapIndexBuffers(slot, &map) && map.buffers)
            for (uint32_t i = 0; i < map.count; ++i)
                ReleasePlain(map.buffers[i]);
    }
    ReleaseInto(MapPositionBuffer, VertexBufferObjectCount);
    // 12.
    if (DebugRenderer* debug = GetDebugRenderer())
        debug->release();
}

// Brings back the storage after a reset, but writes no map indices or positions: those buffers
// come back empty and their owner has to fill them again.
void RestoreObjects()
{
    Device* d = D3DDevice;
    if (!d)
        return;
    if (MainFont) {
        MainFont->InitDeviceObjects(d);
        MainFont->RestoreDeviceObjects();
    }
    // A light that still has its query keeps it, so nothing is leaked if this runs without a
    // release before it.
    for (NakModelLight& light : NakModelLights)
        if (!light.query)
            d->CreateQuery(QUERYTYPE_OCCLUSION, &light.query);
    for (CGameFont* font : GameFonts) {
        if (font) {
            font->InitDeviceObjects(d);
            font->RestoreDeviceObjects();
        }
    }
    CreateMainObjects();
    Def_Rain.Init(6000, 2000.0f);
    Def_Snow.Init(16380, 2000.0f);
    // Comes after CreateMainObjects, whose clears switch the render target for a moment and put it
    // back, so the device's own surfaces are the ones bound here.
    if (d->GetDepthStencilSurface(&DepthStencilSurface) == GFX_OK)
        ++SurfaceObjectCount;
    if (d->GetRenderTarget(0, &BackBufferSurface) == GFX_OK)
        ++SurfaceObjectCount;
    QueryBoxVertexBuffer = MakeVertexBuffer(96, VertexBufferUsage, FVF_XYZ);
    if (MeshStreamBufferBytes)
        MeshStreamBuffer = MakeVertexBuffer(MeshStreamBufferBytes, VertexBufferUsage, 0);
    for (const auto& rt : RenderTargetTextures) {
        if (!rt || rt->slot < 0 || rt->slot >= kMdlTextureSlots)
            continue;
        Texture*& slot = MdlTextures[rt->slot].texture;
        // Normally null already after InvalidateObjects; the release covers a texture that was put
        // into the slot in between.
        ReleaseInto(slot, TextureObjectCount);
        slot = MakeTarget(uint32_t(rt->width), uint32_t(rt->height), FMT_A8R8G8B8);
        ReleaseInto(rt->surface, SurfaceObjectCount);
        rt->surface = HoldSurface(slot);
    }
    for (int s = 0; s < 2; ++s) {
        MapIndexBuffers map;
        if (!GetMapIndexBuffers(s, &map) || !map.buffers || !map.byteSizes)
            continue;
        for (uint32_t i = 0; i < map.count; ++i) {
            // An entry with no size has nothing to create, and one that still has a buffer must
            // not be overwritten.
            if (map.byteSizes[i] == 0 || map.buffers[i])
                continue;
            // Without an is32Bit table the indices count as 16-bit.
            d->CreateIndexBuffer(map.byteSizes[i], VertexBufferUsage,
                map.is32Bit && map.is32Bit[i] ? FMT_INDEX32 : FMT_INDEX16, POOL_DEFAULT, &map.buffers[i], nullptr);
        }
    }
    if (MapPositionBufferBytes)
        MapPositionBuffer = MakeVertexBuffer(MapPositionBufferBytes, VertexBufferUsage, FVF_XYZ);

    // Sampler defaults.
    for (uint32_t stage = 0; stage < 8; ++stage) {
        // A reset puts sampler states back to the device's defaults, so they are set again here.
        // Stages 0 to 2 use no mip levels, stages 3 to 7 pick the nearest one, and stages 1 to 4
        // clamp at the edges.
        d->SetSamplerState(stage, SAMP_MAGFILTER, TEXF_LINEAR);
        d->SetSamplerState(stage, SAMP_MINFILTER, TEXF_LINEAR);
        d->SetSamplerState(stage, SAMP_MIPFILTER, stage <= 2 ? TEXF_NONE : TEXF_POINT);
        if (stage >= 1 && stage <= 4) {
            d->SetSamplerState(stage, SAMP_ADDRESSU, TADDRESS_CLAMP);
            d->SetSamplerState(stage, SAMP_ADDRESSV, TADDRESS_CLAMP);
        }
    }
    d->SetSamplerState(0, SAMP_MAXANISOTROPY, MaxAnisotropy);
    ReInitBaseDecalsType();
}

namespace {

// Runs `work` with level 0 of `texture` as the only target, then puts the targets back.
template <class Work> void WithTextureAsTarget(Texture* texture, Work work)
{
    Device* d = D3DDevice;
    Surface* oldTarget = nullptr;
    Surface* oldDepth = nullptr;
    // Both getters add a reference, which is released below once the old surfaces are bound again.
    d->GetRenderTarget(0, &oldTarget);
    d->GetDepthStencilSurface(&oldDepth);
    Surface* level0 = nullptr;
    if (texture->GetSurfaceLevel(0, &level0) == GFX_OK && level0) {
        d->SetRenderTarget(0, level0);
        // Depth is unbound because a depth buffer smaller than the new target would not be a valid
        // pair with it.
        d->SetDepthStencilSurface(nullptr);
        work(d);
        level0->Release();
    } else {
        WarningBox("Нет lpDDSPrimary");
    }
    if (oldTarget) {
        // Binding a target also resets the viewport to its full size, so a caller with a smaller
        // viewport has to set it again.
        d->SetRenderTarget(0, oldTarget);
        oldTarget->Release();
    }
    d->SetDepthStencilSurface(oldDepth);
    if (oldDepth)
        oldDepth->Release();
}

} // namespace

// Clears colour only and works outside a draw pass, as during creation. A null texture raises a
// message box, which is why the creation code tests its targets before calling.
void ClearRenderTexture(Texture* texture, uint32_t colour)
{
    if (!texture) {
        WarningBox("Нет surface");
        return;
    }
    if (!D3DDevice)
        return;
    WithTextureAsTarget(texture, [&](Device* d) { d->Clear(0, nullptr, CLEAR_TARGET, colour, 1.0f, 0); });
}

// Draws a quad instead of clearing, so the colour goes in as four floats and is not cut to 8 bits
// per channel as the packed colour of ClearRenderTexture is.
void FillRenderTexture(Texture* texture, float r, float g, float b, float a)
{
    if (!texture) {
        WarningBox("Нет surface"); // this build's game variant always reports it
        return;
    }
    if (!D3DDevice)
        return;
    WithTextureAsTarget(texture, [&](Device* d) {
        d->SetRenderState(RS_ZWRITEENABLE, 0);
        d->SetRenderState(RS_CULLMODE, CULL_NONE);
        // The quad has to cover each pixel whatever depth state the caller left behind.
        d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
        d->SetPixelShader(PixelShaders[kFillTexShader]);
        d->SetVertexShader(nullptr);
        const float colour[4] = { r, g, b, a };
        d->SetPixelShaderConstantF(0, colour, 1);
        DrawFullScreenQuad(0, 0, 1, 1);
        d->SetPixelShader(nullptr);
        // The depth states are set to fixed values and not to the caller's earlier ones, so code
        // that needs others must set them after this call.
        d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        d->SetRenderState(RS_ZWRITEENABLE, 1);
    });
}
