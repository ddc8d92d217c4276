// The fire sources' lights, their harm to the persons near them and their glow sprites (legacy renderer).
#include "effects/fire_source_update.h"

#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "core/GameMgr.h"
#include "core/app_window.h"
#include "core/frame_timing.h"
#include "effects/fire_sources.h"
#include "effects/frame_lights.h"
#include "effects/weather_private.h"
#include "persons/camera.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/person_movement.h"
#include "persons/person_sounds.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "render/device_objects.h"
#include "render/texture_tables.h"
#include "world/ground_queries.h"

#include <algorithm>
#include <cmath>

using namespace gfx;

int32_t WeaponFireSource = -1;

namespace {

// The sprites stand this far above their points; the flame's centre is there too.
constexpr float kFlameLift = 50.0f;
constexpr int kSpritesPerRecord = 8;
constexpr uint32_t kLineOfSightGroups = 7;
// Each sprite is four position-only corners of 12 bytes in the shared position stream.
constexpr uint32_t kSpriteBytes = 4 * 12;
constexpr uint32_t kPositionStreamBytes = 196608;
constexpr uint32_t kMaxFireSprites = kPositionStreamBytes / kSpriteBytes;
constexpr float kLightRadiusBase = 200.0f;
constexpr float kLightRadiusPerSize = 50.0f;

int32_t FireTexture = -1;
Device* FireTextureDevice = nullptr;

vector3 FlameCentre(const FireSource& f)
{
    return vector3(f.position.x, f.position.y + kFlameLift, f.position.z);
}

// The first of the box's bottom, middle and top points on its axis that a clear line from the flame reaches.
bool FlameSees(const vector3& flame, const vector3& centre, float halfHeight)
{
    for (const float dy : { -halfHeight, 0.0f, halfHeight })
        if (!IsLineBlocked(flame, vector3(centre.x, centre.y + dy, centre.z), kLineOfSightGroups))
            return true;
    return false;
}

void PostFireDamage(int index, const vector3& flame, const vector3& centre, float amount)
{
    CEntity* victim
        = game.m_pEM ? (index == MainHeroIndex ? game.m_pEM->GetPlayer() : game.m_pEM->GetEntity(index)) : nullptr;
    if (!victim || !GetEventQueue())
        return;
    auto* event = new CDamageEvent;
    event->target = victim;
    event->data.amount = amount;
    event->data.amount2 = 0.0f;
    event->data.damageKind = 5;
    event->data.hitPoint = centre;
    const vector3 away = centre - flame;
    const float length = std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z);
    event->data.direction = length > 0.0f ? away * (1.0f / length) : vector3(0.0f, 1.0f, 0.0f);
    event->data.extra[0] = flame.x;
    event->data.extra[1] = flame.y;
    event->data.extra[2] = flame.z;
    GetEventQueue()->Push(event);
}

void BurnPersons(const FireSource& f, bool heldByHero)
{
    const vector3 flame = FlameCentre(f);
    const float reach = FireSourceReach(f.size);
    const float amount = kFireDamagePerSecond * FrameTiming.frameTime;
    for (int i = 0; i < PersonCount; ++i) {
        Person* p = GetPerson(i);
        if (!p || !p->inUse || !p->enabled || p->excluded || p->isDead || p->health <= 0.0f)
            continue;
        const bool hero = i == MainHeroIndex;
        // The hero's own flame does not burn the hero.
        if (hero && heldByHero)
            continue;
        const vector3 at = hero ? HeroPosition : p->position;
        const vector3 half = (p->boxMax - p->boxMin) * 0.5f;
        const vector3 centre = at + (p->boxMax + p->boxMin) * 0.5f;
        if (std::fabs(flame.x - centre.x) > half.x + reach || std::fabs(flame.y - centre.y) > half.y + reach
            || std::fabs(flame.z - centre.z) > half.z + reach)
            continue;
        if (!FlameSees(flame, centre, half.y))
            continue;
        PostFireDamage(i, flame, centre, amount);
        PlayPersonSound(&p->voiceSets[kVoicePain], i, true, false);
        if (hero)
            continue;
        TurnPersonTo(p->position, flame, &p->facingDirection, i);
        if (heldByHero) {
            p->attitudeToHero = std::max(p->attitudeToHero - 1, -3);
            SharePersonGroupValue(i);
        }
    }
}

int32_t GlowTexture(Device* d)
{
    if (d != FireTextureDevice || FireTexture < 0) {
        FireTextureDevice = d;
        FireTexture = CreateMdlTexture("textures/eff/shader_02.bmp", 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, true);
    }
    return FireTexture;
}

bool Drawn(const FireSource& f)
{
    return f.active != 0 && f.visible != 0;
}

// The 8 sprites of a record into out (kSpriteBytes each).
void WriteSprites(const FireSource& f, float* out)
{
    for (int k = 0; k < kSpritesPerRecord; ++k) {
        const FireSource::SubPoint& s = f.subPoints[k];
        const Vector3 at(s.position.x, s.position.y + kFlameLift, s.position.z);
        // The corner order of the shared corner stream: (-1,-1), (-1,1), (1,-1), (1,1).
        const float half = 2.0f * f.size * s.scale + 10.0f;
        const Vector3 side(InverseViewRotation._11, InverseViewRotation._12, InverseViewRotation._13);
        const Vector3 up(InverseViewRotation._21, InverseViewRotation._22, InverseViewRotation._23);
        static constexpr float kCorner[4][2] = { { -1, -1 }, { -1, 1 }, { 1, -1 }, { 1, 1 } };
        for (int c = 0; c < 4; ++c) {
            const Vector3 v = at + side * (kCorner[c][0] * half) + up * (kCorner[c][1] * half);
            *out++ = v.x;
            *out++ = v.y;
            *out++ = v.z;
        }
    }
}

// Draws the sprites of the records first..last (inclusive) that are drawn; a single record with only.
void DrawRecords(int first, int last)
{
    Device* d = D3DDevice;
    if (!d || !PositionStream)
        return;
    uint32_t sprites = 0;
    void* data = nullptr;
    for (int i = first; i <= last; ++i) {
        const FireSource& f = FireSources[i];
        if (f.kind == 0)
            break;
        if (!Drawn(f))
            continue;
        // The shared stream holds the sprites of 512 records; the rest wait for the next frame's room.
        if (sprites + kSpritesPerRecord > kMaxFireSprites)
            break;
        if (!data) {
            d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
            d->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
            d->SetSamplerState(0, SAMP_MIPFILTER, TEXF_POINT);
            d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
            d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
            d->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
            d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
            d->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
            SetMdlTexture(0, GlowTexture(d));
            d->SetVertexShader(nullptr);
            d->SetPixelShader(nullptr);
            d->SetRenderState(RS_ZWRITEENABLE, 0);
            d->SetRenderState(RS_CULLMODE, CULL_NONE);
            if (PositionStream->Lock(0, 0, &data, VertexBufferLockFlags) < 0 || !data)
                return;
        }
        WriteSprites(f, static_cast<float*>(data) + size_t(sprites) * (kSpriteBytes / 4));
        sprites += kSpritesPerRecord;
    }
    if (!data)
        return;
    PositionStream->Unlock();
    const Matrix identity = Matrix::Identity();
    d->SetTransform(TS_WORLD, identity.data());
    if (weather::BindQuadStreams(PositionStream, 12))
        weather::DrawQuads(sprites);
    d->SetStreamSource(1, nullptr, 0, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_CULLMODE, CULL_CW);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
}

} // namespace

float FireSourceReach(float size)
{
    return 2.0f * size + 10.0f;
}

void UpdateFireSources()
{
    for (int i = 0; i < kFireSourceCount; ++i) {
        FireSource& f = FireSources[i];
        if (f.kind == 0)
            break;
        if (!f.updateThisFrame)
            continue;
        f.updateThisFrame = 0;
        if (!f.active)
            continue;
        const float radius = kLightRadiusBase + kLightRadiusPerSize * std::max(f.size, 0.0f);
        // The top byte of the colour may carry the fire's kind: the light takes only the three channels.
        AddDynamicLight(FlameCentre(f), radius, 0xFF000000u | (f.color & 0x00FFFFFFu), 0, 0.0f, nullptr, -1, 0.0f);
        BurnPersons(f, i == WeaponFireSource);
    }
}

void DrawFireSources()
{
    DrawRecords(0, kFireSourceCount - 1);
}

void DrawFireSource(int index)
{
    if (index < 0 || index >= kFireSourceCount)
        return;
    // A record behind a free one is never drawn, alone or with the others.
    for (int i = 0; i < index; ++i)
        if (FireSources[i].kind == 0)
            return;
    DrawRecords(index, index);
}
