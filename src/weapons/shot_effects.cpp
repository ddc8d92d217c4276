// One-burst emitter starts of the hit effects and the AI's notice of the player's shots.
#include "weapons/shot_effects.h"

#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "core/GameMgr.h"
#include "effects/light_queries.h"
#include "effects/smoke_emitters.h"
#include "persons/person.h"
#include "weapons/bullets.h"
#include "weapons/tool_desc.h"

#include <cfloat>

// Fires loaded particle emitters for a single burst and reports the player's shots to the AI. A
// start function sets tint and velocity first, because the shared burst step updates the emitter
// at once and then marks it finished. The slots below stay -1 until the level set-up loads them,
// and a slot without an emitter is skipped.
int32_t DebrisEmitter = -1;
int32_t BloodEmitters[3] = { -1, -1, -1 };
int32_t WaterBubbleEmitter = -1;
int32_t BurnEmitter = -1;

namespace {

// Spends one burst of the emitter at the point with the velocity already set: it runs once and stops.
void Burst(int emitter, SmokeEmitter& e, const float point[3])
{
    e.finished = 0;
    e.position = gfx::Vector3(point[0], point[1], point[2]);
    e.active = e.alwaysVisible = e.alwaysOn = 1;
    // Position, flags and timer must be in place before the update, which is the only one made
    // while finished is 0.
    e.spawnTimer = 0.0f;
    UpdateEmitter(emitter);
    e.finished = 1;
}

} // namespace

void StartEmitterAt(int emitter, const float point[3], const float dir[3])
{
    SmokeEmitter* e = GetSmokeEmitter(emitter);
    if (!e)
        return;
    // The slot is reused between hits, so a tint left by an earlier StartHitEmitter has to be
    // cleared.
    e->tint = 0;
    e->velocity = gfx::Vector3(dir[0], dir[1], dir[2]) * e->initialSpeed;
    Burst(emitter, *e, point);
}

void StartEmitterBurst(int emitter, const float point[3])
{
    SmokeEmitter* e = GetSmokeEmitter(emitter);
    if (!e)
        return;
    e->tint = 0;
    Burst(emitter, *e, point);
}

void StartHitEmitter(
    int emitter, uint32_t tint1, const float point[3], const float normal[3], bool againstBullet, const Bullet* bullet)
{
    SmokeEmitter* e = GetSmokeEmitter(emitter);
    if (!e)
        return;
    if (e->sceneLit) {
        e->tint = 1;
        e->tintColor1 = tint1;
        // The OR fills the top byte whatever the light query returns: 0x00203040 becomes
        // 0xFF203040.
        e->tintColor2 = GetLightColorAt(gfx::Vector3(point[0], point[1], point[2]), 25.0f, 0, 1, 0) | 0xFF000000u;
    } else {
        e->tint = 0;
    }
    // Without a bullet there is nothing to fly against: the particles take the normal.
    if (againstBullet && bullet)
        e->velocity
            = gfx::Vector3(-bullet->direction[0], -bullet->direction[1], -bullet->direction[2]) * e->initialSpeed;
    else
        e->velocity = gfx::Vector3(normal[0], normal[1], normal[2]) * e->initialSpeed;
    Burst(emitter, *e, point);
}

void PostShotNoise(int shooter, int32_t tool)
{
    if (tool == -1 || !game.m_pEM)
        return;
    CEntity* player = game.m_pEM->GetPlayer();
    const Person* person = player ? player->GetPerson() : nullptr;
    // Shots by anyone but the player's own person post nothing.
    if (!person || player->GetPersonSlot() != shooter)
        return;
    const ToolDesc* desc = GetToolDesc(tool);
    const float radius = desc ? float(ToolNoiseRadius(*desc)) * 100.0f : 0.0f;
    // Covers both a tool without a description and one with no noise radius. A radius of 15 would
    // go out as 1500, centred on the person and not on the point hit.
    if (radius < FLT_EPSILON)
        return;
    auto* event = new CDangerousEvent;
    event->sender = player;
    event->data.position = person->position;
    event->data.radius = radius;
    GetEventQueue()->Push(event);
}
