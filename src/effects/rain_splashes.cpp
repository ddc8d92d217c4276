// Splashes of rain drops on the ground around the camera: found by rays straight down, played as the eight
// frames of the splash sheet, drawn as camera-facing sprites that the occlusion map keeps out of shelter.
#include "core/app_window.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "effects/weather.h"
#include "effects/weather_private.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "render/device_objects.h"
#include "render/map_scene.h"
#include "render/texture_tables.h"
#include "world/ground_queries.h"

#include <algorithm>
#include <cmath>

using namespace gfx;
using namespace weather;

namespace {

// Collision groups 0, 1, 2 and 7.
constexpr uint32_t kSplashRayGroups = 135;
constexpr uint32_t kSplashBufferBytes = 65536;

VertexDeclaration* SplashDeclaration()
{
    static VertexDeclaration* decl = nullptr;
    static Device* owner = nullptr;
    Device* d = D3DDevice;
    // The declaration belongs to the device that made it, so a change of device discards the
    // cached pointer. A failed creation leaves null and is tried again on the next call.
    if (d != owner) {
        decl = nullptr;
        owner = d;
    }
    if (!decl && d) {
        // Stream 0 holds a position, a colour and two floats per vertex, 24 bytes in this order,
        // which SplashVertex has to match. Stream 1 adds the corner of the quad, 8 bytes per
        // vertex.
        static constexpr VertexElement kElements[] = {
            { 0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0 },
            { 0, 12, DECLTYPE_D3DCOLOR, DECLMETHOD_DEFAULT, DECLUSAGE_COLOR, 0 },
            { 0, 16, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 1 },
            { 1, 0, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 0 },
            kDeclEnd,
        };
        if (d->CreateVertexDeclaration(kElements, &decl) < 0)
            decl = nullptr;
    }
    return decl;
}

} // namespace

void RainEffect::SpawnSplash()
{
    const float dz = RandomHalf() * 3000.0f;
    const float dx = RandomHalf() * 3000.0f;
    const Vector3 start(CameraPosition[0] + dx, CameraPosition[1] + 100.0f, CameraPosition[2] + dz);
    // The ray runs from 100 above the camera to 900 below it. With the camera at height 50 it
    // covers 150 down to -850, and a miss simply yields no splash.
    const Vector3 end = start - Vector3(0.0f, 1000.0f, 0.0f);
    Vector3 hit;
    uint8_t material = 0;
    if (!RaycastBetween(start, end, &hit, kSplashRayGroups, nullptr, &material, nullptr))
        return;
    RainSplash* slot = nullptr;
    // A finished splash is reused before the list grows, so its length settles at the largest
    // number active at once.
    for (const auto& s : splashes)
        if (!s->active) {
            slot = s.get();
            break;
        }
    if (!slot) {
        splashes.push_back(std::make_unique<RainSplash>());
        slot = splashes.back().get();
    }
    slot->active = 1;
    slot->age = 0.0f;
    slot->position = hit + Vector3(0.0f, 15.0f, 0.0f);
}

uint32_t AgeAndWriteSplashes(RainEffect& r, SplashVertex* out)
{
    uint32_t written = 0;
    for (const auto& s : r.splashes) {
        // Stops while a whole quad still fits. At 96 bytes per splash the test first holds at 682,
        // which fills 65472 of the 65536 bytes.
        if (written * kSplashVertexBytes * 4 >= kSplashBufferBytes - 96)
            break;
        if (!s->active)
            continue;
        s->age += FrameUnits;
        // The last frame is still written once after the splash has been switched off. With 8
        // frames, an age of 7.3 is set to 7, drawn as frame 7, and the slot is then free.
        if (s->age > r.splashFrames - 1.0f) {
            s->age = r.splashFrames - 1.0f;
            s->active = 0;
        }
        const SplashVertex v { s->position.x, s->position.y, s->position.z, 0xFFFFFFFFu, 15.0f, std::floor(s->age) };
        if (out)
            for (int c = 0; c < 4; ++c)
                out[4 * written + c] = v;
        ++written;
    }
    return written;
}

void RainEffect::DrawSplashes()
{
    if (WeatherKind != 1 && activeDrops == 0 && !sheltered)
        return;
    // The number of tries is fixed per call, so the density of new splashes follows the frame
    // rate.
    for (int i = 0; i < 20; ++i)
        SpawnSplash();
    if (splashes.empty())
        return;
    Device* d = D3DDevice;
    VertexDeclaration* decl = SplashDeclaration();
    if (!d || !decl || !ScratchVertexBuffer || !QuadCornerStream || !QuadIndexBuffer) {
        // Ageing goes on without drawing, so that splashes still expire and their slots are
        // reused.
        AgeAndWriteSplashes(*this, nullptr);
        return;
    }
    d->SetRenderState(RS_COLORWRITEENABLE, COLORWRITE_RED | COLORWRITE_GREEN | COLORWRITE_BLUE);
    d->SetVertexDeclaration(decl);
    d->SetStreamSource(0, ScratchVertexBuffer, 0, kSplashVertexBytes);
    d->SetStreamSource(1, QuadCornerStream, 0, 8);
    d->SetIndices(QuadIndexBuffer);
    BindOcclusionMap(*this, 0);
    if (splashTexture != -1)
        SetMdlTexture(1, splashTexture);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    void* data = nullptr;
    uint32_t n = 0;
    if (ScratchVertexBuffer->Lock(0, 0, &data, VertexBufferLockFlags) >= 0 && data) {
        n = AgeAndWriteSplashes(*this, static_cast<SplashVertex*>(data));
        ScratchVertexBuffer->Unlock();
    } else {
        // The count stays 0 after a failed lock, so nothing is drawn from a buffer that wasn't
        // filled.
        AgeAndWriteSplashes(*this, nullptr);
    }
    const Vector3 f = HorizontalViewDirection();
    // A horizontal vector at right angles to the view, since its product with f is zero: f = (0,
    // 0, 1) gives (-1, 0, 0).
    const Vector3 s = Normalised(Vector3(-f.z, 0.0f, f.x));
    SetMatrix("InvView", InverseViewMatrix);
    SetMatrix("WorldViewProj", ViewMatrix * ProjectionMatrix);
    SetVector("Modulate", Vector4(1.0f, 1.0f, 1.0f, shelterActive ? 0.75f : 0.5f));
    // The first value is the share of one frame in the sheet, 0.125 for 8 frames.
    SetVector("soft_param", Vector4(1.0f / splashFrames, 0.0f, s.x, s.z));
    SetMatrix("ShadowTrans", mapTexMatrix);
    if (shelterActive) {
        SetTechnique("BrizgiCylinderZone");
        SetSurfaceFade(*this);
    } else {
        SetTechnique("BrizgiCylinder");
    }
    if (n != 0 && BeginEffect()) {
        DrawQuads(n);
        EndEffect();
    }
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    // Needed even when no splash was drawn, because the map was bound before the count was known.
    EndOcclusionMapRead();
}
