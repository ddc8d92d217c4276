// Rigid debris emitters: named definitions read from "scripts/particles" at level start; a request throws out small
// meshes as physics bodies, a few per frame, that tumble with forces of their own, are drawn at their bodies' poses,
// trail emitter slots and vanish after their life time. update and step run in the game tick, draw in the frame.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cfloat>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace phys {
class Actor;
}

// One definition (a section of a definition file); the defaults are those of a section without the key.
struct RigidEmitterDef {
    std::map<uint8_t, int32_t> meshes; // mesh id -> mesh table index
    std::map<uint8_t, std::vector<int32_t>> emitters; // mesh id -> emitter slots of that mesh's trail
    std::string name;
    int32_t total_num = 0; // times the whole mesh set is thrown per request
    float life_time = 0.0f; // seconds a particle lives
    float emitter_life_time = FLT_MAX; // seconds the trails emit (a definition without the key: for the whole life)
    float velocity_life_time = FLT_MAX; // seconds a trail points against the motion (without the key: always)
    float throw_life_time = 0.0f;
    float gravity_life_time = FLT_MAX;
    gfx::Vector3 position; // offset of the spawn point (cm)
    gfx::Vector3 velocity; // cm/s
    gfx::Vector3 rnd_velocity;
    gfx::Vector3 rnd_avelocity;
    gfx::Vector3 gravity; // m/s^2
    gfx::Vector3 throwForce; // the "throw" key
    gfx::Vector3 min_scale { 1.0f, 1.0f, 1.0f };
    gfx::Vector3 max_scale { 1.0f, 1.0f, 1.0f };
    int32_t rnd_type = 0; // 0 random velocity per axis, 1 random tilt of the direction
    float velocity_len = 1.0f; // cm/s along the requested direction
    uint8_t collision_type = 0; // nonzero: collision group 2, else 18
};

// One particle still to be made.
struct PendingRigidParticle {
    RigidEmitterDef def;
    std::vector<int32_t> trailSlots;
    int32_t mesh = -1;
    gfx::Vector3 position;
    gfx::Vector3 direction;
};

// One request being worked off: at most `budget` particles per update.
struct RigidEmitter {
    std::vector<PendingRigidParticle> pending;
    int32_t budget = 5;
};

// One piece of debris with its body.
struct RigidParticle {
    RigidParticle() = default;
    ~RigidParticle();
    RigidParticle(const RigidParticle&) = delete;
    RigidParticle& operator=(const RigidParticle&) = delete;

    phys::Actor* actor = nullptr; // null when no body could be made
    gfx::Vector3 gravity;
    gfx::Vector3 throwForce;
    gfx::Vector3 scale;
    std::vector<int32_t> trailSlots;
    int32_t mesh = -1;
    float lifeTime = 0.0f;
    float emitterLifeTime = 0.0f;
    float velocityLifeTime = 0.0f;
    float age = 0.0f; // seconds since its body was made
    float throwLifeTime = 0.0f;
    float gravityLifeTime = 0.0f;
};

class RigidEmittersFactory {
public:
    RigidEmittersFactory();
    ~RigidEmittersFactory();
    RigidEmittersFactory(const RigidEmittersFactory&) = delete;
    RigidEmittersFactory& operator=(const RigidEmittersFactory&) = delete;

    // Once per frame: makes pending particles (at most 5 per emitter, no further emitter once more than 10 were
    // made) and deletes the expired ones. dt is not used.
    void update(float dt);
    // Every fixed physics step, before the simulation: ages the particles and applies their own forces.
    void step(float dt);
    // Draws every particle's mesh at its body's pose and makes its trails emit.
    void draw(float dt);
    // Forgets every definition.
    void clearRigidEmittersInfo();
    // Adds the definitions of one file (a name already defined keeps its first definition); false when the file
    // could not be read.
    bool loadRigidEmittersInfo(const char* path);
    // A request of the named definition at the position (cm) toward the direction (only its direction counts);
    // nothing for an unknown name.
    void CreateEmitter(const std::string& definition, const gfx::Vector3& position, const gfx::Vector3& direction);
    // Deletes every particle (a saved game is being loaded).
    void ClearParticles();

    // The definition of that name; null when none.
    [[nodiscard]] const RigidEmitterDef* FindDefinition(const std::string& name) const;
    [[nodiscard]] const std::vector<RigidParticle*>& Particles() const { return m_particles; }
    [[nodiscard]] size_t EmitterCount() const { return m_emitters.size(); }

private:
    RigidParticle* MakeParticle(const PendingRigidParticle& p);

    std::map<std::string, RigidEmitterDef> m_definitions;
    std::vector<RigidParticle*> m_particles;
    std::vector<RigidEmitter> m_emitters;
};
