// Rain: the box of falling drops around the view, the rain loop whose loudness follows the open sky around the
// listener, and the drawing of the drops with the sky-visibility queries.
#include "core/app_window.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "effects/console_vars.h"
#include "effects/level_wind.h"
#include "effects/render_passes.h"
#include "effects/weather.h"
#include "effects/weather_private.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "persons/hero_frame.h"
#include "platform/audio/audio.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/texture_tables.h"
#include "sound/sound.h"
#include "world/level_description.h"
#include "world/level_map.h"
#include "world/map_visibility.h"
#include "world/scene_tables.h"

#include <algorithm>
#include <cmath>

using namespace gfx;

// Simulates the rain, draws it and sets its loudness, and supplies the small effect and stream
// helpers of the weather namespace. Init makes the drops and device objects, and InitLighting
// loads the sounds and textures and picks the light for flashes. Update then refreshes the
// occlusion map when the eye has moved far enough, advances the volume fade and writes the moved
// drops to the vertex buffer. Draw first reads the pixel queries of an earlier Draw, which set the
// next fade target, then issues new ones and draws lightning, drops and splashes.
RainEffect Def_Rain;
// Positions relative to the eye, not to the world; DrawDrops adds the view position through its
// matrix, so the box of rain travels with the viewer.
std::vector<Vector3> RainDrops;
// A reference to RainMode: a write through either name changes the same variable.
int32_t& WeatherKind = RainMode;
Texture* RainStreakTexture = nullptr;
Texture* SnowFlakeTexture = nullptr;

namespace weather {

float Random01()
{
    return float(GameRand()) * (1.0f / 32767.0f);
}

float RandomHalf()
{
    // Two statements fix the order of the two random calls; inside one expression the compiler
    // could choose it.
    const int a = GameRand();
    const int b = GameRand();
    return float(a - b) / 65534.0f;
}

Vector3 Normalised(const Vector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged instead of being divided by zero.
    return l > 0.0f ? Vector3(v.x / l, v.y / l, v.z / l) : v;
}

// Looking straight up or down leaves no horizontal part, and the result is then the zero vector.
Vector3 HorizontalViewDirection()
{
    return Normalised(Vector3(CameraViewDirection[0], 0.0f, CameraViewDirection[2]));
}

bool LevelWindActive()
{
    const Vector3 w = LevelWindDrift();
    return w.x != 0.0f || w.y != 0.0f || w.z != 0.0f;
}

Vector3 ViewPositionVector()
{
    return Vector3(ViewPosition[0], ViewPosition[1], ViewPosition[2]);
}

Effect* SceneEffect()
{
    return SceneEffectSet.Slot(0);
}

void SetVector(const char* name, const Vector4& v)
{
    if (Effect* fx = SceneEffect())
        fx->SetVector(fx->GetParameterByName(name), v);
}

void SetMatrix(const char* name, const Matrix& m)
{
    if (Effect* fx = SceneEffect())
        fx->SetMatrix(fx->GetParameterByName(name), m);
}

bool SetTechnique(const char* name)
{
    Effect* fx = SceneEffect();
    return fx && fx->SetTechnique(fx->GetTechniqueByName(name));
}

// After true the caller must call EndEffect; after false it must not, since a failed pass has
// already been ended here.
bool BeginEffect()
{
    Effect* fx = SceneEffect();
    Device* d = D3DDevice;
    uint32_t passes = 0;
    if (!fx || !d || !fx->Begin(&passes, 1))
        return false;
    // Beginning the pass binds the effect's own sampler values: the stage textures the draw set stay bound.
    BaseTexture* stages[8] = {};
    // GetTexture adds a reference to each texture it returns, which the loop after BeginPass gives
    // back. The textures are put back whether or not the pass began.
    for (uint32_t s = 0; s < 8; ++s)
        if (d->GetTexture(s, &stages[s]) < 0)
            stages[s] = nullptr;
    const bool begun = fx->BeginPass(0);
    for (uint32_t s = 0; s < 8; ++s) {
        d->SetTexture(s, stages[s]);
        if (stages[s])
            stages[s]->Release();
    }
    if (!begun)
        fx->End();
    return begun;
}

void EndEffect()
{
    if (Effect* fx = SceneEffect()) {
        fx->EndPass();
        fx->End();
    }
}

void Commit()
{
    // Parameters changed inside a running pass reach the device only through this call; before
    // BeginEffect it is not needed.
    if (Effect* fx = SceneEffect())
        fx->CommitChanges();
}

// Cached per device: position from stream 0 and a corner from stream 1. A failed creation leaves
// null and is tried again on the next call.
VertexDeclaration* DropDeclaration()
{
    static VertexDeclaration* decl = nullptr;
    static Device* owner = nullptr;
    Device* d = D3DDevice;
    if (d != owner) {
        decl = nullptr; // made by a device that is gone
        owner = d;
    }
    if (!decl && d) {
        static constexpr VertexElement kElements[] = {
            { 0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0 },
            { 1, 0, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 0 },
            kDeclEnd,
        };
        if (d->CreateVertexDeclaration(kElements, &decl) < 0)
            decl = nullptr;
    }
    return decl;
}

void DrawQuads(uint32_t quads)
{
    Device* d = D3DDevice;
    // The shared index buffer holds kQuadIndexCapacity quads: longer runs go in slices of it.
    for (uint32_t first = 0; first < quads; first += kQuadIndexCapacity) {
        const uint32_t n = std::min(kQuadIndexCapacity, quads - first);
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, int32_t(first * 4), 0, n * 4, 0, n * 2);
    }
}

bool BindQuadStreams(VertexBuffer* positions, uint32_t stride)
{
    Device* d = D3DDevice;
    VertexDeclaration* decl = DropDeclaration();
    // Everything is checked before the first device call, so false means that no binding was
    // changed.
    if (!d || !decl || !positions || !QuadCornerStream || !QuadIndexBuffer)
        return false;
    d->SetVertexDeclaration(decl);
    d->SetStreamSource(0, positions, 0, stride);
    d->SetStreamSource(1, QuadCornerStream, 0, 8);
    d->SetIndices(QuadIndexBuffer);
    return true;
}

void SetSurfaceFade(const RainEffect& r)
{
    float f = 0.0f;
    // shelterValue is the length of the fade: 0.5 s after shelterTime with a value of 2 gives
    // 0.25. A length of zero leaves the fade at 0 and avoids the division.
    if (r.shelterValue != 0.0f)
        f = (GameTime - r.shelterTime) / r.shelterValue;
    f = std::clamp(f, 0.0f, 1.0f);
    SetMatrix("ZoneMat", r.shelterMatrix);
    SetVector("smax", Vector4(r.shelterMax[0], r.shelterMax[1], r.shelterMax[2], 0.0f));
    SetVector("smin", Vector4(r.shelterMin[0], r.shelterMin[1], r.shelterMin[2], f));
}

} // namespace weather

using namespace weather;

// The device pointers are overwritten without a release, so ReleaseDeviceObjects has to come
// before a second Init.
void RainEffect::Init(int count, float boxHalf)
{
    fallDir = fallFrom = fallTo = Vector3(0.0f, -1.0f, 0.0f);
    fallBlend = 1.0f;
    // The largest float puts the centre so far away that the first Update that gets to the
    // distance test renders the occlusion map.
    mapCentre = Vector3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    sheltered = 0;
    shelterActive = 0;
    halfSize = boxHalf;
    size = 2.0f * boxHalf;
    count = std::clamp(count, 0, int(kMaxRainDrops));
    RainDrops.assign(size_t(count), Vector3());
    for (Vector3& p : RainDrops) {
        p.x = Random01() * size - halfSize;
        p.z = Random01() * size - halfSize;
        p.y = Random01() * size - halfSize;
    }
    dropCount = uint32_t(count);
    // No drop falls yet; Update turns them all on once WeatherKind is 1.
    activeDrops = 0;
    mapSize = 512;
    Device* d = D3DDevice;
    if (!d)
        return;
    // 48 bytes per drop: four corners of three floats each.
    if (d->CreateVertexBuffer(uint32_t(count) * 48, VertexBufferUsage, FVF_XYZ, POOL_DEFAULT, &dropBuffer, nullptr) < 0)
        dropBuffer = nullptr;
    CreateOcclusionTextures(*this);
    wetFrameSpeed = 1.0f;
    wetFrame = 0.0f;
    if (d->CreateQuery(QUERYTYPE_OCCLUSION, &nearQuery) < 0)
        nearQuery = nullptr;
    if (d->CreateQuery(QUERYTYPE_OCCLUSION, &farQuery) < 0)
        farQuery = nullptr;
}

void RainEffect::ReleaseDeviceObjects()
{
    auto release = [](auto*& p) {
        if (p)
            p->Release();
        p = nullptr;
    };
    release(dropBuffer);
    release(mapDepthSurface);
    release(mapDepth);
    release(mapColourSurface);
    release(mapColour);
    release(nearQuery);
    release(farQuery);
    // The queries are gone, so ReadRainVisibility must not wait for results from them.
    queriesIssued = 0;
}

void RainEffect::InitLighting()
{
    sheltered = 0;
    shelterActive = 0;
    const float* at = ViewPosition;
    rainVoice = LoadSample("sounds/AMBIENT/ambients/rain.wav", 0.0f, 0.0f, 0, 0, at, 0, 1, 0, 0, 0);
    // -10000 stands for silence here and also tells StopRainSound that there is nothing to stop.
    fadeFrom = fadeTo = -10000.0f;
    fadeProgress = 0.0f;
    // Per frame unit: a fade left undisturbed takes 20 units.
    fadeSpeed = 0.05f;
    rainVolume = -10000;
    queriesIssued = 0;
    // Makes the next query results the reference for an open sky instead of a measurement.
    calibrated = 0;
    nearReference = nearCount = farCount = 0;
    static const char* const kThunder[4]
        = { "sounds/thunder/01.wav", "sounds/thunder/02.wav", "sounds/thunder/03.wav", "sounds/thunder/04.wav" };
    for (int i = 0; i < 4; ++i)
        thunder[i] = LoadSample(kThunder[i], 0.0f, 0.0f, 0, 0, at, 0, 1, 0, 0, 0);
    thunderCount = 4;
    currentThunder = -1;
    static const char* const kBolts[3] = { "textures/lightning/lightning_01.dds", "textures/lightning/lightning_02.dds",
        "textures/lightning/lightning_03.dds" };
    for (int i = 0; i < 3; ++i)
        bolts[i] = CreateMdlTexture(kBolts[i], 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, false);
    boltCount = 3;
    splashTexture = CreateMdlTexture("textures/water/brizg/brizg.dds", 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, false);
    splashFrames = 8.0f;
    splashes.clear();
    flashColour = 0x0093D0F2u;
    flashActive = 0;
    flashStart = 0.0f;
    flashInterval = 10.0f;
    savedFog = LevelLoader.fogColour;
    // The sun serves as the flash light where the level has one; otherwise a directional light is
    // added to the main map, switched off.
    if (SunLightIndex != -1 && GetWorldLight(SunLightIndex)) {
        flashLight = SunLightIndex;
        return;
    }
    auto light = std::make_unique<MapLight>();
    if (D3DDevice)
        D3DDevice->CreateQuery(QUERYTYPE_OCCLUSION, &light->query);
    light->bytes[worldlight::kShadows] = 1;
    light->bytes[worldlight::kKind] = worldlight::kDirectional;
    SetLightVec(*light, worldlight::kPosition, ViewPositionVector());
    SetLightVec(*light, worldlight::kDirection, Vector3(0.0f, 1.0f, 0.0f));
    light->bytes[worldlight::kEnabled] = 0;
    auto& lights = LevelMaps[kMainMapSlot].lights;
    lights.push_back(std::move(light));
    // Taken after the push, this is the index of the new last light.
    flashLight = int32_t(lights.size()) - 1;
}

namespace {

// Leaves fadeFrom at -10000, so repeated calls in dry frames do not touch the voice again.
void StopRainSound(RainEffect& r)
{
    if (SoundEnabled && r.rainVoice != -1 && r.fadeFrom != -10000.0f) {
        if (SoundSample* s = GetSoundSample(r.rainVoice))
            s->buffer->SetVolume(-10000);
        StopSample(r.rainVoice);
    }
    r.fadeFrom = -10000.0f;
}

} // namespace

void RainEffect::Update()
{
    // Snow, wind alone and a sheltered view go on from here because the occlusion map still has to
    // follow the eye; they return after it, before any drop moves.
    if (!sheltered && WeatherKind == 0 && activeDrops == 0 && !LevelWindActive()) {
        StopRainSound(*this);
        return;
    }
    const Vector3 eye = ViewPositionVector();
    const Vector3 away = eye - mapCentre;
    if (std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z) > halfSize) {
        // Snaps the centre to a grid of 1/128 of the box size: a size of 2000 gives a step of 15,
        // and an eye at 1234 gives 1230. The minimum of 1 prevents a division by zero for boxes
        // smaller than 128.
        const int g = std::max(1, int(size * 0.0078125f));
        mapCentre = Vector3(float(g * (int(eye.x) / g)), float(g * (int(eye.y) / g)), float(g * (int(eye.z) / g)));
        if (shelterActive)
            mapCentre.y = shelterTop;
        RenderOcclusionMap();
    }
    // Drops still in the air after the rain has ended keep the update going. A sheltered view
    // returns too, but without stopping the sound.
    if ((WeatherKind != 1 && activeDrops == 0) || sheltered) {
        if (!sheltered)
            StopRainSound(*this);
        return;
    }
    if (SoundEnabled && rainVoice != -1) {
        fadeProgress = std::min(fadeProgress + fadeSpeed * FrameUnits, 1.0f);
        // Linear between the two ends: from -2000 to 0 at a progress of 0.25 gives -1500.
        rainVolume = int((fadeTo - fadeFrom) * fadeProgress + fadeFrom);
        if (SoundSample* s = GetSoundSample(rainVoice))
            s->buffer->SetVolume(rainVolume);
        PlayVoice(rainVoice, 1, 0, 0.0f);
    }
    if (activeDrops == 0 && WeatherKind == 1)
        activeDrops = dropCount;
    fallBlend = std::min(fallBlend + 0.005f * FrameUnits, 1.0f);
    // Normalising the blend keeps the fall speed from dipping while the direction turns, which
    // takes 200 frame units.
    fallDir = Normalised(fallFrom + (fallTo - fallFrom) * fallBlend);
    // Once a turn is complete, each update has about a 1 in 100 chance of starting another. It
    // starts from the current direction, so the rain does not jump, and x and z stay within a
    // quarter of the downward part.
    if (fallBlend >= 1.0f && Random01() < 0.01f) {
        fallFrom = fallDir;
        const float x = RandomHalf() * 0.5f;
        const float z = RandomHalf() * 0.5f;
        fallTo = Normalised(Vector3(x, -1.0f, z));
        fallBlend = 0.0f;
    }
    float* out = nullptr;
    void* data = nullptr;
    // Without a locked buffer the drops still move; only the copy for drawing is left out.
    if (dropBuffer && dropBuffer->Lock(0, 0, &data, VertexBufferLockFlags) >= 0)
        out = static_cast<float*>(data);
    // activeDrops is read again on each round because the body may lower it. When the rain is
    // over, each landing drop takes one off the end of the list: with 100 active, a landing at
    // index 10 leaves 99, and index 99 is no longer moved or drawn.
    for (uint32_t i = 0; i < activeDrops && i < RainDrops.size(); ++i) {
        Vector3& p = RainDrops[i];
        const float speed = Random01() * 50.0f + 150.0f;
        p += fallDir * (speed * FrameUnits);
        if (p.y < -halfSize) {
            if (WeatherKind == 0)
                --activeDrops;
            p.x = Random01() * size - halfSize;
            p.z = Random01() * size - halfSize;
            // Drops restart up to 200 above the top of the box, so those that land together do not
            // come back as one layer.
            p.y = Random01() * 200.0f + halfSize;
        }
        if (out)
            for (int c = 0; c < 4; ++c) {
                // All four corners get the same point; the corner stream tells them apart. Corner
                // 1 of drop 2 starts at float 27 (24 + 3).
                out[12 * i + 3 * c] = p.x;
                out[12 * i + 3 * c + 1] = p.y;
                out[12 * i + 3 * c + 2] = p.z;
            }
    }
    if (out)
        dropBuffer->Unlock();
}

void RainEffect::ReadRainVisibility()
{
    if (!queriesIssued)
        return;
    uint32_t counts[2] = { 0, 0 };
    Query* queries[2] = { nearQuery, farQuery };
    for (int q = 0; q < 2; ++q) {
        if (!queries[q])
            continue;
        Result r = GFX_S_FALSE;
        // Waits for the result, but not without limit. The flush flag sends queued commands to the
        // device, without which the query might not finish. A timeout, an error or a missing query
        // counts as zero pixels.
        for (int polls = 0; polls < kMaxQueryPolls; ++polls) {
            r = queries[q]->GetData(&counts[q], 4, GETDATA_FLUSH);
            if (r != GFX_S_FALSE)
                break;
        }
        if (r != GFX_OK)
            counts[q] = 0;
    }
    queriesIssued = 0;
    ApplyRainVisibility(counts[0], counts[1]);
}

void RainEffect::ApplyRainVisibility(uint32_t nearPixels, uint32_t farPixels)
{
    // The first result comes from the unshaded technique that Draw uses until calibrated is set,
    // so later counts are measured against an unobstructed one.
    if (!calibrated) {
        nearReference = nearPixels;
        farReference = farPixels;
        calibrated = 1;
        return;
    }
    nearCount = nearPixels;
    farCount = farPixels;
    // A reference of no near pixels at all says nothing about the sky: the rain is heard fully.
    float ratio = nearReference != 0 ? float(nearCount) / float(nearReference) : 1.0f;
    // Open sky farther off keeps the rain audible under cover. With a reference of 1000, a near
    // count of 300 and some far pixels, the ratio rises from 0.3 to 0.4.
    if (farCount != 0)
        ratio = std::max(ratio, nearCount != 0 ? 0.4f : 0.3f);
    // Half of the reference is already full loudness. The 0.4 above becomes 0.8 and a target of
    // -1000; only a ratio of zero reaches -5000, which is then lowered to silence.
    const float v = std::min(ratio * 2.0f, 1.0f);
    float target = (1.0f - v) * -5000.0f;
    if (target == -5000.0f)
        target = -10000.0f;
    fadeTo = target;
    // Starting at the present volume avoids a jump. As each new result restarts the fade, the
    // volume covers a share of the remaining gap each time and so approaches the target ever more
    // slowly.
    fadeFrom = float(rainVolume);
    fadeProgress = 0.0f;
}

// Needs a device, which Draw checks first. False means the quad streams are missing, and then
// neither queries nor drops may be drawn.
bool RainEffect::BindDropStates()
{
    Device* d = D3DDevice;
    SetMatrix("ShadowTrans", mapTexMatrix);
    SetVector("EyeVector", Vector4(ViewPosition[0], ViewPosition[1], ViewPosition[2], 1.0f));
    BindOcclusionMap(*this, 0);
    d->SetTexture(1, RainStreakTexture);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    return BindQuadStreams(dropBuffer, 12);
}

void RainEffect::DrawDrops()
{
    if (activeDrops == 0)
        return;
    Matrix translation;
    MatrixTranslation(&translation, ViewPosition[0], ViewPosition[1], ViewPosition[2]);
    SetMatrix("WorldViewProj", translation * ViewMatrix * ProjectionMatrix);
    SetTechnique("Rain");
    const Vector3 f = HorizontalViewDirection();
    // The first two values are the horizontal view direction turned by 90 degrees, at length 10:
    // looking along +z gives (-10, 0).
    SetVector("RainParam", Vector4(-f.z * 10.0f, f.x * 10.0f, 150.0f, 0.0f));
    SetVector("RainDir", Vector4(fallDir.x * 150.0f, fallDir.y * 150.0f, fallDir.z * 150.0f, 0.0f));
    if (BeginEffect()) {
        DrawQuads(std::min(activeDrops, uint32_t(RainDrops.size())));
        EndEffect();
    }
}

void RainEffect::Draw()
{
    if (sheltered) {
        ReadRainVisibility();
        DrawSplashes();
        return;
    }
    if (WeatherKind == 0 && activeDrops == 0 && !LevelWindActive())
        return;
    // Must come before new queries are issued, because the same two query objects are used again.
    ReadRainVisibility();
    Device* d = D3DDevice;
    Effect* fx = SceneEffect();
    if (!d || !fx)
        return;
    const bool streams = BindDropStates();
    if (streams && nearQuery && farQuery) {
        SetMatrix("WorldViewProj", mapViewProj);
        SetTechnique(calibrated ? "RainQuery" : "RainQueryNoShade");
        SetVector("RainParam", Vector4(250.0f, 0.0f, 0.0f, 0.0f));
        // With the depth test always passing and colour writes off, the quads leave no picture,
        // and depth already in the target does not affect the counts.
        d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
        queriesIssued = 1;
        d->SetRenderState(RS_COLORWRITEENABLE, 0);
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
        if (BeginEffect()) {
            nearQuery->Issue(ISSUE_BEGIN);
            d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 0, 2);
            nearQuery->Issue(ISSUE_END);
            SetVector("RainParam", Vector4(800.0f, 0.0f, 0.0f, 0.0f));
            // The pass is already running, so the larger size for the far query has to be
            // committed before its draw.
            Commit();
            farQuery->Issue(ISSUE_BEGIN);
            d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 0, 2);
            farQuery->Issue(ISSUE_END);
            EndEffect();
        }
        d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        d->SetRenderState(RS_COLORWRITEENABLE, COLORWRITE_RED | COLORWRITE_GREEN | COLORWRITE_BLUE);
    }
    // Also true while the last drops fall after the rain has ended.
    if (WeatherKind == 1 || activeDrops != 0) {
        UpdateLightning();
        // The queries above switched blending off, and the drops need it.
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        if (streams)
            DrawDrops();
        DrawSplashes();
        d->SetRenderState(RS_ZWRITEENABLE, 1);
        d->SetRenderState(RS_CULLMODE, CULL_CW);
        d->SetRenderState(RS_COLORWRITEENABLE, 0xF);
    }
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
}
