// Timed gas and radiation clouds that scripts place around a point. A zone is updated and, once its time has
// run out, deleted by the game manager's EntityMgr; deleting it removes the named particle emitters that show it.
#pragma once

#include "core/EntityMgr.h"
#include "core/math_helpers.h"

#include <cstdint>
#include <string>
#include <vector>

class DamageZone : public SelfRemovableEntity, public UpdatableEntity {
public:
    enum Kind : int32_t { kPoisonGas = 0, kRadiation = 2 };

    ~DamageZone() override;
    DamageZone(const DamageZone&) = delete;
    DamageZone& operator=(const DamageZone&) = delete;

    // True once the remaining time is 0 or less.
    bool isFinished() override;
    // Counts the remaining time down while the zone is active.
    void update(float dt) override;

    int32_t kind = kPoisonGas;
    uint8_t active = 0; // set by the script function once the zone is set up
    vector3 position; // centimetres
    float radius = 0.0f;
    float radiusSq = 0.0f;
    float damage = 0.0f; // as the script gave it; the zone applies no damage
    float remaining = 0.0f; // seconds
    std::vector<std::string> emitterNames; // the named emitters that belong to the zone

protected:
    DamageZone(Kind kind, const vector3& position, float radius, float time, float damage);
};

class PoisonGasZone : public DamageZone {
public:
    PoisonGasZone(const vector3& position, float radius, float time, float damage);
};

class RadiationZone : public DamageZone {
public:
    RadiationZone(const vector3& position, float radius, float time, float damage);
};
