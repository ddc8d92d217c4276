/*
 * Makes gas and radiation zones for scripts and runs their timers. Both script functions go
 * through CreateZone, which builds the zone, ties a named emitter to it if one can be made, and
 * only then activates it. After that, update counts the time down, isFinished reports the end, and
 * the destructor unbinds the emitters whose names the zone holds.
 */
#include "LUA/damage_zones.h"

#include "LUA/bind/bind.h"
#include "LUA/script_api.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "effects/ParticleEmittersFactory.h"

#include <cmath>
#include <string>

DamageZone::DamageZone(Kind kind_, const vector3& position_, float radius_, float time, float damage_)
    : kind(kind_)
    , position(position_)
    , radius(radius_)
    , radiusSq(radius_ * radius_)
    , damage(damage_)
    , remaining(time)
{ }

DamageZone::~DamageZone()
{
    // The emitter factory may be absent when a zone is deleted; there is then nothing to unbind
    // from.
    if (ParticleEmittersFactory* emitters = game.m_pParticleEmitters)
        for (const std::string& name : emitterNames)
            emitters->Unbind(name);
}

bool DamageZone::isFinished()
{
    // A zone made with a time of 0 or less is finished at the first check, whether active or not.
    return remaining <= 0.0f;
}

void DamageZone::update(float dt)
{
    if (active)
        remaining -= dt;
}

PoisonGasZone::PoisonGasZone(const vector3& position_, float radius_, float time, float damage_)
    : DamageZone(kPoisonGas, position_, radius_, time, damage_)
{ }

RadiationZone::RadiationZone(const vector3& position_, float radius_, float time, float damage_)
    : DamageZone(kRadiation, position_, radius_, time, damage_)
{ }

namespace {

// Makes the zone, shows it with a named emitter of the description sized to it (when the description gives
// one) and sets it going. The EntityMgr owns the zone; without one (no level) nothing is made.
template <class Zone>
bool CreateZone(const char* function, const vector3& position, float radius, float time, float damage,
    const std::string& name, const std::string& description)
{
    EntityMgr* mgr = game.m_pEntityMgr;
    if (!mgr) {
        LOG_WARNING("%s: no level is running; no zone made", function);
        return false;
    }
    DamageZone* zone = new Zone(position, radius, time, damage);
    // The running number makes the name distinct, so two zones given the same name do not share an
    // emitter: "gas" becomes "gas7", then "gas8".
    const std::string emitter = name + std::to_string(mgr->runningNumber);
    ParticleEmittersFactory* emitters = game.m_pParticleEmitters;
    if (emitters && emitters->CreateEmitter(emitter, description)) {
        // Recorded straight away, because the destructor unbinds only the names in this list.
        zone->emitterNames.push_back(emitter);
        emitters->SetGlobalPos(emitter, position);
        emitters->Activate(emitter, true);
        gfx::Vector3 box;
        // Read first so that the height, box.y, keeps the description's value while x and z are
        // replaced.
        emitters->GetVolumeSize(emitter, box);
        // This is the side of the square that just fits in the zone's circle: a radius of 100
        // gives sides of about 141.4, whose diagonal is the diameter, 200.
        box.x = box.z = radius * std::sqrt(2.0f);
        emitters->SetVolumeSize(emitter, box);
        // The emitter's life time is 30 times the script's figure, so a time of 10 sets 300.
        emitters->SetLifeTime(emitter, time * 30.0f);
    } else {
        LOG_WARNING("%s: emitter \"%s\" could not be made from \"%s\"; the zone has none", function, emitter.c_str(),
            description.c_str());
    }
    // A zone whose emitter failed is activated too and runs its time unseen.
    zone->active = 1;
    ++mgr->runningNumber;
    return true;
}

bool createPoisonGasZone(const vector3& position, float radius, float time, float damage, const std::string& name,
    const std::string& description)
{
    return CreateZone<PoisonGasZone>("createPoisonGasZone", position, radius, time, damage, name, description);
}
bool createRadiationZone(const vector3& position, float radius, float time, float damage, const std::string& name,
    const std::string& description)
{
    return CreateZone<RadiationZone>("createRadiationZone", position, radius, time, damage, name, description);
}

} // namespace

void RegisterDamageZoneFunctions(luab::Module& m)
{
    m.def("createPoisonGasZone", createPoisonGasZone).def("createRadiationZone", createRadiationZone);
}
