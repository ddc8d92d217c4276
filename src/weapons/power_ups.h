// The timed effects of the hero's belt items: a power-up is made when an item is used and runs each game step
// until it is used up (its owner, the item belt, deletes it). Game-tick thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace PowerUpKind {
enum : int32_t {
    SmallHealth = 0,
    Health = 1,
    Armor = 2,
    HealthRegenerator = 3,
    MineInstall = 4,
    ToolsFinder = 5,
    NightVision = 6,
};
}

class PowerUp {
public:
    virtual ~PowerUp() = default;
    // One game step of dt seconds; true when the power-up has finished.
    virtual bool update(float dt) = 0;

    float elapsed = 0.0f; // seconds run (the mine installer)
    float duration = 0.0f; // seconds until the mine installer finishes
    std::string name; // item name, set by the owner
    float charge = 0.0f; // remaining charge or time; below 0 the belt deletes the power-up
    int32_t kind = 0;

protected:
    PowerUp() = default;
};

// A one-off heal of the player's maximum hit points times amount.
class CSmallHealth : public PowerUp {
public:
    CSmallHealth(); // "scripts/objects/SpecSubjects/SmallHealth.xml", "HealthIncrease" (0.25)
    bool update(float dt) override;
    float amount = 0.25f;
};

class CHealth : public PowerUp {
public:
    CHealth(); // "scripts/objects/SpecSubjects/Health.xml", "HealthIncrease" (0.5)
    bool update(float dt) override;
    float amount = 0.5f;
};

// A one-off armour of the player's maximum armour times amount.
class CArmor : public PowerUp {
public:
    CArmor(); // "scripts/objects/SpecSubjects/Armor.xml", "ArmorIncrease" (1.0)
    bool update(float dt) override;
    float amount = 1.0f;
};

// Heals amount hit points per second of the simulation clock while its charge lasts.
class CHealthRegenerator : public PowerUp {
public:
    CHealthRegenerator(); // "HealthRegenerator.xml": "HealthIncreaseSpeed" (6.0), "Charge" (20.0)
    bool update(float dt) override;
    float amount = 6.0f;
};

// Places a mine: the mine trap exists from construction, the installer finishes after `duration` seconds.
class CMineInstallPowerUp : public PowerUp {
public:
    // For a saved installer being read back: identity pose, no mine made.
    CMineInstallPowerUp();
    // The mine at pose (4x4, row by row) on the actor of that group (1, 2 or 7) and object id.
    CMineInstallPowerUp(const float pose[16], void* actor, uint32_t actorGroup, int32_t objectId);
    bool update(float dt) override;
    float pose[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
};

// While its charge lasts the belt shows the level's tools.
class CToolsFinder : public PowerUp {
public:
    CToolsFinder(); // "ToolsFinder.xml": "Charge" (30.0)
    bool update(float dt) override;
};

// Keeps the night-vision post effect on while its charge lasts.
class CNightVision : public PowerUp {
public:
    CNightVision(); // "NightVision.xml": "Charge" (no default: 0)
    bool update(float dt) override;
    float initialCharge = 1.0f;
    std::string texts[2];
    float values[4] = {};
};

// The post-effect chain's requests of this frame by effect name; the chain reads and empties them.
extern std::map<std::string, float> PostEffectRequests;
// Sets the request of that name to value (as a float); nothing for an empty name.
void SetPostEffectValue(const std::string& name, int value);
