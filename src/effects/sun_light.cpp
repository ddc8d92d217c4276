// The sun of the shader renderer: split ranges, their stencil values, the lighting pass of each range and
// the caster visibility jobs of the ClipThread.
#include "effects/sun_light.h"

#include "core/ClipThread.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/game_main.h"
#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/lights.h"
#include "effects/post_effects.h"
#include "effects/render_passes.h"
#include "effects/screen_quad.h"
#include "effects/shadow_passes.h"
#include "effects/weather.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/static_models.h"
#include "world/culling.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"
#include "world/nak_models.h"
#include "world/nak_motion.h"

#include <algorithm>
#include <cmath>

using namespace gfx;
using namespace deferred;

// Set with the sun's shadow map; until then the one-sided cull mode of the colour shadow maps.
uint8_t ShadowMapDrawMode = 3;

DeferredDirLight Deferred_Dir_Light;

namespace {

constexpr float kDepthBiases[4] = { 0.00015f, 0.0002f, 0.0005f, 0.0005f };

bool Capturing()
{
    return CaptureActive != 0 || EnvCubeBuildActive != 0;
}

// The rain holds a pending whole-level refresh back until it stops.
void ApplyRainStash(DeferredDirLight& sun)
{
    if (Capturing())
        return;
    if (WeatherKind == 1) {
        if (sun.refreshPending) {
            sun.refreshStash = 1;
            sun.refreshPending = 0;
        }
    } else if (sun.refreshStash) {
        sun.refreshPending = 1;
        sun.refreshStash = 0;
    }
}

Vector3 ViewDirection()
{
    // The third column of the view matrix is the camera's forward axis in world space.
    Vector3 d { ViewMatrix._13, ViewMatrix._23, ViewMatrix._33 };
    Vector3 n;
    Vec3Normalize(&n, &d);
    return n;
}

float MapHalfDiagonal()
{
    const LevelMap& map = LevelMaps[0];
    const Vector3 d { map.boxMax[0] - map.boxMin[0], map.boxMax[1] - map.boxMin[1], map.boxMax[2] - map.boxMin[2] };
    return Vec3Length(&d) * 0.5f;
}

} // namespace

int SunRefreshTileCount(float extent)
{
    // Tiles from the minimum until the maximum is covered; a flat or damaged extent still gets one.
    if (!(extent > kSunRefreshTile))
        return 1;
    return int(std::min(std::ceil(extent / kSunRefreshTile), 100.0f)); // damaged bounds draw no endless tiles
}

// The sun keeps its casters by the size classes the camera's passes cull by.
bool SunStaticCasterKept(float o, float l)
{
    return StaticMeshKeptAtDistance(o, l);
}

bool SunNakCasterKept(float c, float w)
{
    return !IsNakCulledByDistance(c, w);
}

bool MapSunUsable()
{
    if (DisableSun || SunBlockedByVolume)
        return false;
    const MapLight* sun = GetWorldLight(SunLightIndex);
    if (!sun || !sun->bytes[worldlight::kEnabled] || sun->bytes[worldlight::kRemoved])
        return false;
    const Vector3 c = LightVec(*sun, worldlight::kCurrentColor);
    return c.x + c.y + c.z != 0.0f;
}

void StartSunVisibilityJobs()
{
    DeferredDirLight& sun = Deferred_Dir_Light;
    SettleSunVisibilityJobs();
    if (!ClipThreadControl.active || RendererMode != 1 || !MapSunUsable())
        return;
    sun.cameraView = ViewMatrix;
    sun.cameraProjection = ProjectionMatrix;
    for (int a = 0; a < 3; ++a) {
        sun.mainMapMin[a] = LevelMaps[0].boxMin[a];
        sun.mainMapMax[a] = LevelMaps[0].boxMax[a];
        sun.environmentMin[a] = LevelMaps[1].boxMin[a];
        sun.environmentMax[a] = LevelMaps[1].boxMax[a];
    }
    ShadowMapDrawMode = (DepthTexDF24 || DepthTexD24X8) ? 2 : 3;
    for (uint8_t& culled : sun.rangeCulled)
        culled = 0;
    ClipThreadControl.command = kClipDirLightShadows;
    sun.jobsStarted = 1;
    KickClipThread();
}

uint32_t SunJobsWaitMs = 30000;

bool AwaitSunVisibilityJobs()
{
    DeferredDirLight& sun = Deferred_Dir_Light;
    if (!sun.jobsStarted)
        return true;
    if (ClipThreadControl.active && !ClipThreadControl.doneEvent.Wait(SunJobsWaitMs)) {
        LOG_ERROR(
            "DeferredDirLight: the sun's visibility jobs did not finish in %u ms: no sun this frame", SunJobsWaitMs);
        return false;
    }
    sun.jobsStarted = 0;
    return true;
}

void SettleSunVisibilityJobs()
{
    DeferredDirLight& sun = Deferred_Dir_Light;
    if (!sun.jobsStarted)
        return;
    sun.jobsStarted = 0;
    if (ClipThreadControl.active)
        ClipThreadControl.doneEvent.Wait(os::kWaitInfinite, "the sun's visibility jobs of an earlier frame");
}

void DeferredDirLight::InitCashe()
{
    refreshPending = 1;
    refreshStash = 0;
    const LevelMap& map = LevelMaps[0];
    staticCache.assign(map.staticMeshes.size(), {});
    for (auto& entry : staticCache)
        entry[1] = 1;
    staticVisible.assign(map.staticMeshes.size(), {});
    mapObjectCaches.clear();
    for (const MapNode& node : map.nodes)
        mapObjectCaches.emplace_back(node.objectCount, uint8_t(1));
    const size_t naks = NakModelCount > 0 ? size_t(NakModelCount) : 0;
    nakCache.assign(naks, {});
    nakVisible.assign(naks, {});
}

void DeferredDirLight::FreeCashe()
{
    staticCache.clear();
    staticCache.shrink_to_fit();
    nakCache.clear();
    mapObjectCaches.clear();
    staticVisible.clear();
    nakVisible.clear();
}

void DeferredDirLight::ResetSplits()
{
    splitCount = 3;
    splitDistances[0] = 10.0f;
    splitDistances[1] = 1500.0f;
    splitDistances[2] = 3500.0f;
    splitDistances[3] = ZFar;
    for (int i = 0; i < 4; ++i) {
        depthBias[i] = kDepthBiases[i];
        slopeBias[i] = 2.5f;
    }
}

void DeferredDirLight::Begin(uint8_t flag, int32_t index)
{
    ResetSplits();
    currentSplit = 0;
    lightFlag = flag;
    lightIndex = index;
}

void DeferredDirLight::VisibilityJob(unsigned range)
{
    if (SunLightIndex == -1 || range >= splitCount || range >= unsigned(kMaxSunRanges))
        return;
    ApplyRainStash(*this);
    const bool refreshing = refreshPending && !Capturing();
    if (refreshing && range != 0)
        return;
    float nearD = splitDistances[range];
    float farD = splitDistances[std::min<unsigned>(range + 1, 3)];
    if (refreshing) {
        // The whole main map in one range.
        nearD = 50.0f;
        farD = MapHalfDiagonal();
        const LevelMap& map = LevelMaps[0];
        SetSunClipBox({ map.boxMin[0], map.boxMin[1], map.boxMin[2] }, { map.boxMax[0], map.boxMax[1], map.boxMax[2] });
    }
    nearDistance = nearD;
    farDistance = farD;
    Matrix lightViewProj;
    const bool built = BuildSplitFrustum(SunLightIndex, lightFlag, &LevelMaps[0], &lightViewProj);
    if (refreshing)
        ClearSunClipBox();
    if (!built)
        return; // no light frustum: the shadow passes find their casters themselves
    CullFrustum frustum;
    frustum.SetFromMatrix(&lightViewProj.m[0][0]);
    const float* n = frustum.planes[5];
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    float point[3] = {};
    if (len > 0.0f)
        for (int a = 0; a < 3; ++a)
            point[a] = -n[a] * n[3] / (len * len);
    const bool raining = WeatherKind == 1;
    // The map-object caches are kept per node and object, while the culling reads hidden flags per object and
    // face group, which only the occlusion-tested shadow draw clears; with every flag still set they would
    // hide the whole map (and be read past their ends). The jobs cull without them, as while it rains.
    CullMapInFrustum(&LevelMaps[0], nullptr, int(range), frustum, point);
    rangeCulled[range] = 1;

    const bool occlusionInfo = !staticCache.empty() && OcclusionQuery && !Capturing();
    LevelMap& map = LevelMaps[0];
    staticVisible.resize(map.staticMeshes.size());
    for (size_t i = 0; i < map.staticMeshes.size(); ++i) {
        StaticMeshInstance& s = map.staticMeshes[i];
        uint8_t& visible = staticVisible[i][range];
        visible = 0;
        const bool cached = i < staticCache.size() && staticCache[i][0] && staticCache[i][1];
        // Instances without usable bounds cannot be tested.
        if (!s.enabled || s.radius < 0.0f || !(raining || !occlusionInfo || !cached))
            continue;
        float boxMin[3], boxMax[3];
        StaticMeshBox(s, boxMin, boxMax);
        if (frustum.TestBox(boxMax, boxMin) != 0)
            visible = SunStaticCasterKept(s.radius, s.viewDistance) ? 1 : 0;
    }

    // Nak models shown by the draw's own tests, by their box and by size against distance. During the first two
    // frames of a level only those whose slot is settled (-1) take part.
    const size_t naks = NakModels && NakModelCount > 0 ? size_t(NakModelCount) : 0;
    nakVisible.resize(naks);
    for (size_t n = 0; n < naks; ++n) {
        NakModel& r = NakModels[n];
        uint8_t& visible = nakVisible[n][range];
        visible = 0;
        if (!r.bytes[nakoff::kVisibleState] || !r.active() || !r.loaded() || !r.drawFlag()
            || r.bytes[nakoff::kExcluded])
            continue;
        const int32_t kind = MeshKindCode(r.meshIndex());
        if ((kind >= 17 && kind <= 19) || kind == 22 || kind == 23 || kind == 25)
            continue;
        if (FramesSinceLevelLoad < 2 && r.get<int32_t>(nakoff::kReservedSlot) != -1)
            continue;
        const Vector3 p = r.position(), h = r.halfExtent();
        const float boxMin[3] = { p.x - h.x, p.y - h.y, p.z - h.z };
        const float boxMax[3] = { p.x + h.x, p.y + h.y, p.z + h.z };
        if (frustum.TestBox(boxMax, boxMin) == 0)
            continue;
        const float diagonalSq = 4.0f * (h.x * h.x + h.y * h.y + h.z * h.z);
        visible = SunNakCasterKept(diagonalSq, r.get<float>(nakoff::kCameraDistance)) ? 1 : 0;
    }
}

void DeferredDirLight::StencilSplit()
{
    Device* d = D3DDevice;
    if (!d)
        return;
    const Vector3 eye { ViewPosition[0], ViewPosition[1], ViewPosition[2] };
    const Vector3 at = eye + ViewDirection() * farDistance;
    const Matrix viewProj = ViewMatrix * ProjectionMatrix;
    Vector4 p;
    Vec3Transform(&p, &at, &viewProj);
    const float w = p.w != 0.0f ? p.w : 1.0f;
    const float z = p.z / w, rhw = 1.0f / w;
    const float x1 = RenderTargetWidth - 0.5f, y1 = RenderTargetHeight - 0.5f;
    const float quad[4][4]
        = { { -0.5f, y1, z, rhw }, { -0.5f, -0.5f, z, rhw }, { x1, -0.5f, z, rhw }, { x1, y1, z, rhw } };
    d->SetRenderState(RS_STENCILREF, uint32_t(currentSplit) + 1);
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof quad[0]);
}

void DeferredDirLight::DrawSplitLighting()
{
    Device* d = D3DDevice;
    if (!d)
        return;
    const MapLight* light = GetWorldLight(lightIndex);
    if (!light)
        return;
    const int slot = effectSlot;
    SetAddress(d, 0, TADDRESS_CLAMP);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_SCISSORTESTENABLE, 0);
    SetMatrix(slot, "ShadowTrans", shadowTransform);
    SetTechnique(slot, MenuSpecular ? "DirLightingSpec" : "DirLighting");
    Vector3 dir = LightVec(*light, worldlight::kDirection), n;
    Vec3Normalize(&n, &dir);
    SetVector(slot, "LightVector", { n.x, n.y, n.z, 0.0f });
    const Vector3 pos = LightVec(*light, worldlight::kPosition);
    SetVector(slot, "LightPosition", { pos.x, pos.y, pos.z, 1.0f });
    const Vector3 view = ViewDirection();
    SetVector(slot, "ViewDir", { view.x, view.y, view.z, 0.01f });
    float mult = DefSunMult * ((NightVision || IsNightVisionActive()) ? 2.0f : 1.0f);
    const Vector3 c = LightVec(*light, worldlight::kCurrentColor) * mult;
    SetVector(slot, "LightColor", { c.x, c.y, c.z, 0.0f });
    cloudU += FrameTiming.speedFactor * 0.0001342f;
    cloudV += FrameTiming.speedFactor * 0.00003212f;
    Matrix look, ortho;
    const Vector3 target = pos - n * 100.0f;
    Vector3 up { 0.0f, 1.0f, 0.0f };
    if (std::fabs(n.y) >= 0.999f)
        up = { 0.0f, 0.0f, 1.0f };
    MatrixLookAtLH(&look, &pos, &target, &up);
    MatrixOrthoOffCenterLH(&ortho, -8000.0f, 8000.0f, -8000.0f, 8000.0f, -8000.0f, 8000.0f);
    float noiseSize = 256.0f;
    SurfaceDesc noiseDesc;
    if (CloudNoiseTexture && Succeeded(CloudNoiseTexture->GetLevelDesc(0, &noiseDesc)) && noiseDesc.width > 0)
        noiseSize = float(noiseDesc.width);
    const float texel = 0.5f / noiseSize;
    const Matrix tex(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, cloudU + 0.5f + texel, cloudV + 0.5f + texel, 0, 1);
    SetMatrix(slot, "ProjTexMat", look * ortho * tex);
    if (BeginPass(slot)) {
        BindLightTextures(d, 0);
        SetAddress(d, 5, TADDRESS_WRAP);
        d->SetTexture(5, CloudNoiseTexture);
        BaseTexture* shadow = (DepthTexDF24 || DepthTexD24X8) ? static_cast<BaseTexture*>(ShadowDepthTarget)
                                                              : static_cast<BaseTexture*>(ShadowColorTarget);
        d->SetTexture(0, shadow);
        if (DepthTexDF24) {
            SetSampler(d, 0, TEXF_POINT, TEXF_NONE, 0);
            d->SetSamplerState(0, SAMP_MIPMAPLODBIAS, kGet4);
        } else {
            SetSampler(d, 0, DepthTexD24X8 ? TEXF_LINEAR : TEXF_POINT, TEXF_NONE, 0);
        }
        DrawScreenQuad(d);
        EndPass(slot);
        if (DepthTexDF24)
            d->SetSamplerState(0, SAMP_MIPMAPLODBIAS, kGet1);
    }
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
}

void DeferredDirLight::Render(int32_t slot)
{
    Device* d = D3DDevice;
    if (!d)
        return;
    // The jobs kicked for this frame finish before anything here touches the refresh bytes or the ClipThread
    // gets its next command, also while a refresh is pending. Their done signal is taken even when they have
    // already finished: left over, it would answer the frame's wait for the next command.
    if (!AwaitSunVisibilityJobs())
        return;
    ApplyRainStash(*this);
    effectSlot = slot;
    const uint8_t savedCount = splitCount;
    const bool refreshing = refreshPending && !Capturing();
    if (refreshing)
        splitCount = 1;
    currentSplit = 0;
    splitDistances[splitCount] = ZFar;

    // Split stencil: each quad at the depth of a range border raises the scene pixels behind it by one.
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_SCISSORTESTENABLE, 0);
    d->SetRenderState(RS_ZENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_COLORWRITEENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_STENCILENABLE, 1);
    d->SetRenderState(RS_STENCILPASS, STENCILOP_INCR);
    d->SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(FVF_XYZRHW);
    for (uint8_t r = 1; r < splitCount; ++r) {
        currentSplit = r;
        farDistance = splitDistances[r];
        StencilSplit();
    }
    d->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
    d->SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
    d->SetRenderState(RS_COLORWRITEENABLE, kAllChannels);

    // The sound update and its hand-over to the ClipThread come once a frame: a second sun kicking it again could make
    // it answer twice, and the frame takes one answer only.
    if (ClipThreadControl.active && !soundUpdateKicked) {
        soundUpdateKicked = 1;
        KickSoundUpdate();
    }

    const uint8_t count = splitCount;
    for (uint8_t r = 0; r < count; ++r) {
        currentSplit = r;
        effectSlot = (FogDef ? 1 : 0) + ((r == 0 && MenuLoShadows) ? 34 : 0);
        if (DepthTexDF24 || DepthTexD24X8) {
            d->SetRenderState(RS_SLOPESCALEDEPTHBIAS, deferred::FloatBits(slopeBias[r]));
            d->SetRenderState(RS_DEPTHBIAS, deferred::FloatBits(depthBias[r]));
        }
        nearDistance = splitDistances[r];
        farDistance = splitDistances[r + 1];
        d->SetRenderState(RS_STENCILENABLE, 0);
        SetSampler(d, 0, TEXF_POINT, TEXF_NONE, TADDRESS_CLAMP);
        SetSampler(d, 1, TEXF_POINT, TEXF_NONE, TADDRESS_CLAMP);
        if (!refreshing) {
            DrawSunShadowMap(lightIndex, lightFlag, &LevelMaps[0], &shadowTransform);
            rangeCulled[r] = 0; // this frame's lists are used up
        } else {
            nearDistance = 50.0f;
            farDistance = MapHalfDiagonal();
            const LevelMap& map = LevelMaps[0];
            const int tilesX = SunRefreshTileCount(map.boxMax[0] - map.boxMin[0]);
            const int tilesZ = SunRefreshTileCount(map.boxMax[2] - map.boxMin[2]);
            for (int i = 0; i < tilesX; ++i)
                for (int k = 0; k < tilesZ; ++k) {
                    const float x = map.boxMin[0] + kSunRefreshTile * float(i);
                    const float z = map.boxMin[2] + kSunRefreshTile * float(k);
                    SetSunClipBox({ x, map.boxMin[1], z }, { x + kSunRefreshTile, map.boxMax[1], z + kSunRefreshTile });
                    DrawSunShadowMap(lightIndex, lightFlag, &LevelMaps[0], &shadowTransform);
                }
            for (auto& entry : staticCache)
                entry[0] = 1;
            refreshPending = 0;
        }
        d->SetRenderState(RS_STENCILENABLE, 1);
        d->SetRenderState(RS_STENCILREF, uint32_t(r) + 2);
        DrawSplitLighting();
        if (r == 0)
            DrawSunRays(0);
    }
    for (uint8_t& culled : rangeCulled)
        culled = 0;
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    const uint8_t savedKind = ShadowPassKind;
    ShadowPassKind = 2;
    UpdateViewClipVolume();
    ShadowPassKind = savedKind;
    splitCount = savedCount;
}

void DirLightShadowVisibilityJob(int index)
{
    if (index >= 0)
        Deferred_Dir_Light.VisibilityJob(unsigned(index));
}
