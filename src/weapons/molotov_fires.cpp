// The molotov fire pool: each record owns a flame and a smoke emitter loaded at level load; a fire starts them,
// sets the persons around on fire and throws debris, then shrinks its emitters linearly until it goes out.
#include "weapons/molotov_fires.h"

#include "core/GameMgr.h"
#include "core/frame_timing.h"
#include "effects/RigidEmittersFactory.h"
#include "effects/fire_sources.h"
#include "effects/smoke_emitters.h"
#include "weapons/level_reset.h"
#include "weapons/weapon_pools.h"

MolotovFire MolotovFires[kMolotovFirePoolSize];

namespace {

// Switches an emitter on for continuous burning at the point: free-standing, bursting every frame.
void StartBurning(int slot, const float position[3])
{
    SmokeEmitter* e = GetSmokeEmitter(slot);
    if (!e)
        return;
    e->kind = 0;
    e->finished = 0;
    e->position = gfx::Vector3(position[0], position[1], position[2]);
    e->active = 1;
    e->alwaysVisible = 1;
    e->alwaysOn = 1;
    e->textureFrame = -1.0f;
    e->spawnTimer = 0.0f;
    UpdateEmitter(slot);
}

} // namespace

void InitMolotovFires()
{
    for (MolotovFire& f : MolotovFires) {
        f.active = 0;
        f.smokeEmitter = LoadEmitter("emitters/molotov_smoke.emt", 1, 0);
        if (const SmokeEmitter* e = GetSmokeEmitter(f.smokeEmitter))
            f.smokeSize = e->size;
        f.fireEmitter = LoadEmitter("emitters/molotov.emt", 1, 0);
        if (const SmokeEmitter* e = GetSmokeEmitter(f.fireEmitter)) {
            f.fireSize = e->size;
            f.fireLightRadius = e->lightRadius;
            f.fireLightJitter = e->lightRadiusJitter;
        }
    }
}

void AddMolotovFire(const float position[3], float radius)
{
    MolotovFire* fire = nullptr;
    for (MolotovFire& f : MolotovFires)
        if (!f.active && f.fireEmitter != -1) {
            fire = &f;
            break;
        }
    if (!fire)
        return;
    fire->startTime = GameTime;
    fire->duration = kMolotovFireDuration;
    fire->active = 1;
    StartBurning(fire->fireEmitter, position);
    if (fire->smokeEmitter != -1)
        StartBurning(fire->smokeEmitter, position);
    IgniteNearbyPersons(position, radius);
    if (game.m_pRigidEmitters)
        game.m_pRigidEmitters->CreateEmitter(
            "molotov_explosion", gfx::Vector3(position[0], position[1], position[2]), gfx::Vector3(0.0f, 1.0f, 0.0f));
}

void UpdateMolotovFires()
{
    for (MolotovFire& f : MolotovFires) {
        if (f.active != 1 || f.fireEmitter == -1)
            continue;
        SmokeEmitter* fire = GetSmokeEmitter(f.fireEmitter);
        SmokeEmitter* smoke = GetSmokeEmitter(f.smokeEmitter);
        const float elapsed = GameTime - f.startTime;
        if (elapsed >= f.duration) {
            // The emitters stop bursting; their particles live out.
            f.active = 0;
            if (fire)
                fire->finished = 1;
            if (smoke)
                smoke->finished = 1;
            continue;
        }
        const float t = 1.0f - elapsed / f.duration;
        if (fire) {
            fire->size = f.fireSize * t;
            fire->lightRadius = uint32_t(float(f.fireLightRadius) * t);
            fire->lightRadiusJitter = uint32_t(float(f.fireLightJitter) * t);
        }
        if (smoke)
            smoke->size = f.smokeSize * t;
    }
}

void ClearMolotovFires()
{
    for (MolotovFire& f : MolotovFires) {
        f.active = 0;
        // Gone at once, particles and all.
        if (SmokeEmitter* e = GetSmokeEmitter(f.fireEmitter))
            e->active = 0;
        if (SmokeEmitter* e = GetSmokeEmitter(f.smokeEmitter))
            e->active = 0;
    }
}
