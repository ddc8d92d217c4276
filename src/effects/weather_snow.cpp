// Snow: flakes in world space inside a box that follows the camera, each with its own slowly turning fall
// direction, pushed by the level wind near the camera, drawn additively and lit by the sun, the flashlight's beam
// and the nearest spot lights.
#include "core/app_window.h"
#include "core/frame_units.h"
#include "effects/console_vars.h"
#include "effects/frame_effects.h"
#include "effects/frame_lights.h"
#include "effects/frame_passes.h"
#include "effects/level_wind.h"
#include "effects/weather.h"
#include "effects/weather_private.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "render/device_objects.h"
#include "render/map_scene.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <algorithm>
#include <cmath>

using namespace gfx;
using namespace weather;

// Moves a pool of snowflakes around the camera and draws them as one batch of quads. Init sizes
// the box and creates the vertex buffer, and Reseed scatters the flakes around the current camera.
// Draw puts the whole pool in play when WeatherKind is 2 and no flake is active; Update then moves
// the active flakes, brings back those that leave the box and writes their positions to the buffer
// that Draw reads. Both share activeFlakes, which Update lowers flake by flake while WeatherKind
// is 0, so the snow thins out instead of stopping at once.
SnowEffect Def_Snow;

namespace {

Vector3 CameraEyeVector()
{
    return Vector3(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
}

// The box is size wide in x and z but half that in height, matching the floor that Update tests.
// With halfSize 300, a random value of 0.25 gives x = 0.25 * 600 - 300 = -150 and y = 0.25 * 600 *
// 0.5 - 150 = -75, both relative to e.
void PlaceFlake(SnowFlake& f, const SnowEffect& s, const Vector3& e)
{
    const float x = Random01() * s.size - s.halfSize;
    const float z = Random01() * s.size - s.halfSize;
    const float y = Random01() * s.size * 0.5f - s.halfSize * 0.5f;
    f.position = e + Vector3(x, y, z);
    const float dx = RandomHalf() * 2.0f;
    const float dz = RandomHalf() * 2.0f;
    f.dir = Normalised(Vector3(dx, -1.0f, dz));
}

float Length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

void SnowEffect::Init(int flakeCount, float boxHalf)
{
    halfSize = boxHalf;
    size = 2.0f * boxHalf;
    flakes.resize(kMaxSnowFlakes);
    count = uint32_t(std::clamp(flakeCount, 0, int(std::min(kMaxSnowFlakes, kMaxRainDrops))));
    const Vector3 e = CameraEyeVector();
    for (uint32_t i = 0; i < count; ++i) {
        PlaceFlake(flakes[i], *this, e);
        flakes[i].speed = 4.0f;
    }
    activeFlakes = 0;
    // Each flake takes 48 bytes: four corners of three floats. The pointer is overwritten here, so
    // an earlier buffer has to go through ReleaseDeviceObjects first. If creation fails, the
    // pointer is null and Update still moves the flakes but writes no vertices.
    if (D3DDevice
        && D3DDevice->CreateVertexBuffer(count * 48, VertexBufferUsage, FVF_XYZ, POOL_DEFAULT, &flakeBuffer, nullptr)
            < 0)
        flakeBuffer = nullptr;
}

// A default-pool buffer has to be released before the device can be reset. The flakes and their
// count stay as they are.
void SnowEffect::ReleaseDeviceObjects()
{
    if (flakeBuffer)
        flakeBuffer->Release();
    flakeBuffer = nullptr;
}

void SnowEffect::Reseed()
{
    const Vector3 e = CameraEyeVector();
    for (uint32_t i = 0; i < count && i < flakes.size(); ++i) {
        SnowFlake& f = flakes[i];
        PlaceFlake(f, *this, e);
        // Both ends of the blend start equal and the blend starts full, so the first Update keeps
        // this direction and then picks a new target.
        f.dirFrom = f.dirTo = f.dir;
        f.dirBlend = 1.0f;
    }
    activeFlakes = 0;
}

void SnowEffect::Update()
{
    if (WeatherKind != 2 && activeFlakes == 0)
        return;
    const Vector3 e = CameraEyeVector();
    const Vector3 wind = LevelWindDrift();
    float* out = nullptr;
    void* data = nullptr;
    if (flakeBuffer && flakeBuffer->Lock(0, 0, &data, VertexBufferLockFlags) >= 0)
        out = static_cast<float*>(data);
    for (uint32_t i = 0; i < activeFlakes && i < flakes.size(); ++i) {
        SnowFlake& f = flakes[i];
        // The direction slides from dirFrom to dirTo by 0.075 per frame unit, so at one unit a
        // frame a turn takes 14 steps (14 * 0.075 = 1.05). The old target then becomes the new
        // start, which avoids a jump.
        f.dir = f.dirFrom + (f.dirTo - f.dirFrom) * f.dirBlend;
        f.dirBlend += 0.075f * FrameUnits;
        if (f.dirBlend > 1.0f) {
            f.dirFrom = f.dirTo;
            f.dirBlend = 0.0f;
            const float x = RandomHalf() * 2.0f;
            const float z = RandomHalf() * 2.0f;
            // The target is not normalised: y stays at -1, so a sideways lean does not slow the
            // fall.
            f.dirTo = Vector3(x, -1.0f, z);
        }
        // Wind fades with distance from the camera and is gone at one full box width. With size
        // 600, a flake 150 away has k = 0.25 and gets 0.5 * 0.75 = 0.375 of the wind per frame
        // unit.
        const float k = std::min(Length(e - f.position) / size, 1.0f);
        f.position += f.dir * (f.speed * FrameUnits);
        f.position += wind * (FrameUnits * 0.5f * (1.0f - k));
        const float dx = f.position.x - e.x;
        const float dz = f.position.z - e.z;
        // 1 means past the low side and 2 past the high side. The wrap moves the flake one box
        // width: with halfSize 300, dx = -310 becomes 290. Only one axis is wrapped per update,
        // and the floor test comes before both.
        const int sideX = dx < -halfSize ? 1 : dx > halfSize ? 2 : 0;
        const int sideZ = dz < -halfSize ? 1 : dz > halfSize ? 2 : 0;
        bool left = true;
        // A flake that falls through the floor gets a new random column and restarts within 50
        // units below the top, so the flakes do not return in level sheets.
        if (f.position.y - e.y < -0.5f * halfSize) {
            f.position.x = Random01() * size + e.x - halfSize;
            f.position.z = Random01() * size + e.z - halfSize;
            f.position.y = halfSize * 0.5f + e.y - Random01() * 50.0f;
        } else if (sideX != 0) {
            f.position.x += sideX == 1 ? size : -size;
        } else if (sideZ != 0) {
            f.position.z += sideZ == 1 ? size : -size;
        } else {
            left = false;
        }
        // The flake that left has already been put back in the box; lowering the count retires the
        // one with the highest index, which also shortens this loop.
        if (left && WeatherKind == 0)
            --activeFlakes;
        // All four corners get the same point, 12 floats per flake, so flake 2 starts at float 24.
        // Draw passes the quad's extent separately through RainParam and RainDir.
        if (out)
            for (int c = 0; c < 4; ++c) {
                out[12 * i + 3 * c] = f.position.x;
                out[12 * i + 3 * c + 1] = f.position.y;
                out[12 * i + 3 * c + 2] = f.position.z;
            }
    }
    if (out)
        flakeBuffer->Unlock();
}

// Fills eight slots of four vectors: the sun first, then one flashlight beam, then the nearest
// visible spots. The w of a slot's second vector is 1 for the sun and 2 for the others, and unused
// slots stay zero. Returns the number of slots filled.
int BuildSnowLights(Vector4 out[32])
{
    std::fill(out, out + 32, Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    int slot = 0;
    if (SunLightIndex != -1)
        if (const MapLight* sun = GetWorldLight(SunLightIndex)) {
            const Vector3 c = LightVec(*sun, worldlight::kBaseColor);
            out[1] = Vector4(c.x, c.y, c.z, 1.0f);
            slot = 1;
        }
    for (int32_t i = 0; i < DynamicLightCount && i < int32_t(kMaxDynamicLights); ++i) {
        const DynamicLight& l = DynamicLights[i];
        if (l.type != 3 || !l.beam)
            continue;
        Vector4* v = out + 4 * slot;
        const float r = float((l.colour >> 16) & 255) / 255.0f * 2.0f;
        const float g = float((l.colour >> 8) & 255) / 255.0f * 2.0f;
        const float b = float(l.colour & 255) / 255.0f * 2.0f;
        const float span = l.radius - l.attenuationStart;
        const float cosCone = std::cos(l.coneAngle);
        v[0] = Vector4(l.position.x, l.position.y, l.position.z, 2.0f);
        v[1] = Vector4(r, g, b, 2.0f);
        // The divisions are done once here, with 0 stored where the span or the cone would divide
        // by zero. A cosCone of 0.8 gives 1 / 0.2 = 5.
        v[2] = Vector4(r, span != 0.0f ? 1.0f / span : 0.0f, l.attenuationStart, cosCone);
        v[3]
            = Vector4(-l.direction.x, -l.direction.y, -l.direction.z, cosCone != 1.0f ? 1.0f / (1.0f - cosCone) : 0.0f);
        ++slot;
        break;
    }
    int32_t candidates[256];
    int n = 0;
    for (int32_t i = 0; i < WorldLightCount() && n < 256; ++i) {
        // kFrameVisible and kViewDistance come from UpdateNakModelLightsVisibility, so that has to
        // run before this for the choice to fit the current view.
        const MapLight* l = GetWorldLight(i);
        if (l && l->bytes[worldlight::kEnabled] && LightGet<uint8_t>(*l, worldlight::kFrameVisible)
            && l->bytes[worldlight::kKind] == worldlight::kSpot)
            candidates[n++] = i;
    }
    // kViewDistance is the distance to the eye minus the light's radius. A light 500 away with
    // radius 600 scores -100 and goes ahead of one 50 away with radius 40, which scores 10. Ties
    // keep list order.
    std::stable_sort(candidates, candidates + n, [](int32_t a, int32_t b) {
        return LightFloat(*GetWorldLight(a), worldlight::kViewDistance)
            < LightFloat(*GetWorldLight(b), worldlight::kViewDistance);
    });
    for (int c = 0; c < n && slot < 8; ++c, ++slot) {
        const MapLight& l = *GetWorldLight(candidates[c]);
        Vector4* v = out + 4 * slot;
        const Vector3 p = LightVec(l, worldlight::kPosition);
        const Vector3 col = LightVec(l, worldlight::kBaseColor) * 2.0f;
        const float start = LightFloat(l, worldlight::kAttenStart);
        const float span = LightFloat(l, worldlight::kAttenEnd) - start;
        const float cosCone = LightFloat(l, worldlight::kCosHalfCone);
        const Vector3 dir = LightVec(l, worldlight::kDirection);
        v[0] = Vector4(p.x, p.y, p.z, 2.0f);
        v[1] = Vector4(col.x, col.y, col.z, 2.0f);
        v[2] = Vector4(col.x, span != 0.0f ? 1.0f / span : 0.0f, start, cosCone);
        v[3] = Vector4(dir.x, dir.y, dir.z, cosCone != 1.0f ? 1.0f / (1.0f - cosCone) : 0.0f);
    }
    return slot;
}

void SnowEffect::Draw()
{
    if (WeatherKind != 2 && activeFlakes == 0)
        return;
    // This comes before the device checks, so the flakes go into play even on a frame that cannot
    // be drawn.
    if (activeFlakes == 0 && WeatherKind == 2)
        activeFlakes = count;
    Device* d = D3DDevice;
    Effect* fx = SceneEffect();
    if (!d || !fx || !BindQuadStreams(flakeBuffer, 12))
        return;
    SetMatrix("WorldViewProj", ViewMatrix * ProjectionMatrix);
    // The snow has no occlusion map of its own: this matrix and the map bound below both belong to
    // Def_Rain and must be used together.
    SetMatrix("ShadowTrans", Def_Rain.mapTexMatrix);
    SetVector("EyeVector", Vector4(ViewPosition[0], ViewPosition[1], ViewPosition[2], 1.0f));
    SetMatrix("InvView", InverseViewMatrix);
    const uint32_t a = uint32_t(AmbientColor);
    SetVector("Ambient",
        Vector4(float((a >> 16) & 255) / 255.0f, float((a >> 8) & 255) / 255.0f, float(a & 255) / 255.0f, 1.0f));
    Vector4 lights[32];
    BuildSnowLights(lights);
    fx->SetVectorArray(fx->GetParameterByName("Lights"), lights, 32);
    BindOcclusionMap(Def_Rain, 0);
    d->SetTexture(1, SnowFlakeTexture);
    d->SetRenderState(RS_COLORWRITEENABLE, COLORWRITE_RED | COLORWRITE_GREEN | COLORWRITE_BLUE);
    // With ONE/ONE blending the result does not depend on draw order, so the flakes need no
    // sorting, and they must not write depth or they would hide each other.
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    SetTechnique("Snow");
    const Vector3 f = HorizontalViewDirection();
    // The first two components are the horizontal view direction turned by a right angle, so the
    // quads spread across the view: f = (0, 0, 1) gives (-15, 0). RainDir is the vertical extent,
    // the same for every flake whatever way it drifts.
    SetVector("RainParam", Vector4(-f.z * 15.0f, f.x * 15.0f, 15.0f, 0.0f));
    SetVector("RainDir", Vector4(0.0f, -15.0f, 0.0f, 0.0f));
    if (BeginEffect()) {
        DrawQuads(std::min(activeFlakes, count));
        EndEffect();
    }
    EndOcclusionMapRead();
    // These are fixed values, not the ones found on entry, so a caller that needs other states has
    // to set them again.
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_CULLMODE, CULL_CW);
    d->SetRenderState(RS_COLORWRITEENABLE, 0xF);
}

// The frame's weather work: the rain (with its occlusion map and wet surfaces) and the snow before the lighting.
void UpdateWeatherEffects()
{
    Def_Rain.Update();
    Def_Rain.DrawWetSurfaces();
    Def_Snow.Update();
}

void DrawLightningBolt()
{
    Def_Rain.DrawLightningBolt();
}

void DrawWeatherParticles()
{
    Def_Rain.Draw();
    Def_Snow.Draw();
}
