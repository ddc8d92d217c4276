// Typed explosions created by projectiles, AI and scripts: a growing spherical shell that damages and pushes
// what it passes over. The types come from "scripts/Explosions/settings.xml".
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One explosion type.
struct ExplosionSettings {
    float maxHpDamage = 0; // hit points per second
    float maxImpulse = 0; // impulse per second
    float scaleSpeed = 0; // centimetres per second
    float lifeTime = 0; // seconds
    float frontSize = 0; // centimetres
    std::vector<std::string> sounds;
    std::vector<std::string> physXParticles;
    std::vector<std::string> emitters;
};

// Linear fall-off of `value` at `distance` from the centre of an explosion of maximum radius R, scaled by the
// frame step: value x step at the centre, 0 at R, growing again beyond R. R <= 0 (a type without life time
// or growth speed) has no effect: 0.
float ExplosionFalloff(float value, float distance, float maxRadius, float frameStep);

class CExplosion {
public:
    // Copies the type `typeName` (zero values when there is none) and warns the AI around `position`.
    CExplosion(const gfx::Vector3& position, const std::string& typeName);
    virtual ~CExplosion() = default;
    virtual void update(float frameStep) = 0;
    virtual bool isFinished() const { return lifeLeft <= 0.0f; }
    virtual void processCandidates(std::vector<void*>&) { }

    // The radius reached at the end of the life.
    float maxRadius() const { return lifeTime * scaleSpeed; }

    gfx::Vector3 position; // centimetres
    float maxHpDamage = 0;
    float maxImpulse = 0;
    float scaleSpeed = 0;
    float lifeLeft = 0;
    float frontSize = 0;
    std::vector<std::string> sounds;
    std::vector<std::string> physXParticles;
    std::vector<std::string> emitters;
    float lifeTime = 0;
    uint8_t soundsPlayed = 0;
    uint8_t effectsStarted = 0;

protected:
    // Throws the type's debris and bursts its emitters at the centre.
    void startEffects();
};

class CSphericalExplosion final : public CExplosion {
public:
    CSphericalExplosion(const gfx::Vector3& position, const std::string& typeName);
    void update(float frameStep) override;

private:
    // Pushes the free parts of the person that a ray from the centre reaches and, unless the person is dead,
    // sends one damage event per reached part, the damage shared by the parts' weights.
    void hitPerson(int person, float maxRadius, float frameStep);
    // The main hero inside the shell and reached by a ray gets a damage event.
    void hitHero(float maxRadius, float frameStep);

    uint8_t hitMainHero = 1;
    float radius = 1.0f; // centimetres
    uint8_t hitPersons = 1;
    uint8_t hitNakBodies = 1;
    uint8_t hitDebris = 1;
    uint8_t hitVehicles = 1;
};

class CExplosionManager {
public:
    // The manager; the first call creates it and reads the types.
    static CExplosionManager* get();
    // Deletes every explosion, every type and the manager.
    static void release();
    // Steps every live explosion with the simulation clock's frame step, then removes the finished ones.
    void update(float dt);
    // Takes ownership of `explosion` (null is ignored).
    void add(CExplosion* explosion);
    // The type of that exact name, null when none.
    const ExplosionSettings* findSettings(const std::string& name) const;
    // The live explosions and those added since the last update.
    size_t explosionCount();

private:
    void loadSettings();

    // Moves the explosions added since into the live list.
    void takeAdded();

    std::vector<std::unique_ptr<CExplosion>> m_explosions;
    // Explosions come from the main thread's shot effects while the game tick steps the live list on the worker:
    // they wait here, under their own lock, which is never held while an explosion is stepped.
    std::vector<std::unique_ptr<CExplosion>> m_added;
    std::mutex m_addedLock;
    std::map<std::string, std::unique_ptr<ExplosionSettings>> m_settings;
};

// Script function: creates a spherical explosion of type `typeName` at `position` (centimetres).
void addSphericalExplosion(const gfx::Vector3& position, const std::string& typeName);
