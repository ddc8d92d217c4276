// Particle fluids of the physics stand-in: smoothed-particle hydrodynamics (SPH) particles that fall, push
// each other apart, and bounce off the scene's shapes. Units are metres, kilograms and seconds.
// A fluid belongs to its scene: SimulateFluids steps every fluid of a scene, ReleaseSceneFluids frees them.
#pragma once

#include "platform/physics/physics.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace phys {

// Particle buffers shared with the user: positions (3 floats per particle) at a byte stride, and the count.
struct ParticleData {
    uint32_t* numParticlesPtr = nullptr;
    float* bufferPos = nullptr;
    uint32_t bufferPosByteStride = 0;
    float* bufferVel = nullptr; // optional
    uint32_t bufferVelByteStride = 0;
};

enum FluidSimulationMethod : uint32_t {
    kFluidSph = 1u << 0, // particles interact
    kFluidNoParticleInteraction = 1u << 1, // particles only fall and collide
    kFluidMixedMode = 1u << 2, // treated as kFluidSph
};

enum FluidCollisionMethod : uint32_t {
    kFluidCollideStatic = 1u << 0,
    kFluidCollideDynamic = 1u << 1, // 2
};

enum FluidFlag : uint32_t {
    kFluidVisualization = 1u << 0,
    kFluidDisableGravity = 1u << 1,
    kFluidCollisionTwoWay = 1u << 2, // dynamic bodies feel the particles' impacts
    kFluidEnabled = 1u << 3,
};

struct FluidDesc {
    ParticleData initialParticleData; // particles at creation (read once)
    ParticleData particlesWriteData; // where every step writes the positions and the count
    uint32_t maxParticles = 32767;
    uint32_t numReserveParticles = 0;
    float restParticlesPerMeter = 50; // rest spacing is 1 / this
    float restDensity = 1000;
    float kernelRadiusMultiplier = 1.2f; // kernel radius = this x rest spacing
    float motionLimitMultiplier = 3; // largest step of a particle = this x kernel radius
    float collisionDistanceMultiplier = 0.1f; // distance kept from shapes = this x rest spacing
    uint32_t packetSizeMultiplier = 16;
    float stiffness = 20;
    float viscosity = 6;
    float damping = 0;
    float fadeInTime = 0;
    Vec3 externalAcceleration;
    float staticCollisionRestitution = 0.5f;
    float staticCollisionAdhesion = 0.05f;
    float dynamicCollisionRestitution = 0.5f;
    float dynamicCollisionAdhesion = 0.5f;
    float collisionResponseCoefficient = 0.2f;
    uint32_t simulationMethod = kFluidSph;
    uint32_t collisionMethod = kFluidCollideStatic | kFluidCollideDynamic;
    uint16_t collisionGroup = 0;
    uint32_t flags = kFluidVisualization | kFluidEnabled;
    void* userData = nullptr;

    bool isValid() const;
};

class Fluid {
public:
    ~Fluid();
    Fluid(const Fluid&) = delete;
    Fluid& operator=(const Fluid&) = delete;

    Scene& getScene() const { return *m_scene; }
    uint32_t getNbParticles() const { return uint32_t(m_pos.size()); }
    uint32_t getMaxParticles() const { return m_desc.maxParticles; }
    const Vec3& getParticlePosition(uint32_t i) const { return m_pos[i]; }
    // Changes where the steps write the particles (the count pointer may be null).
    void setParticlesWriteData(const ParticleData& data) { m_desc.particlesWriteData = data; }
    const FluidDesc& getDesc() const { return m_desc; }

    // One step of dt seconds (split into sub-steps as stiffness needs).
    void simulate(float dt);

    void* userData = nullptr;

private:
    friend Fluid* CreateFluid(Scene& scene, const FluidDesc& desc);
    Fluid(Scene& scene, const FluidDesc& desc);
    void step(float dt);
    void collide(uint32_t i, const Vec3& from);
    bool cast(const Vec3& from, const Vec3& dir, float length, RaycastHit& out) const;
    void writeBack();

    Scene* m_scene;
    FluidDesc m_desc;
    float m_spacing;
    float m_kernel;
    float m_mass;
    std::vector<Vec3> m_pos;
    std::vector<Vec3> m_vel;
    std::vector<Vec3> m_contact; // normal of the surface a particle rests on, zero when free
    std::vector<float> m_density;
    std::vector<Vec3> m_force;
};

// Null (with a log line) for an invalid descriptor. The fluid starts with the initial particles (at most
// maxParticles of them) and writes them back at once.
Fluid* CreateFluid(Scene& scene, const FluidDesc& desc);
void ReleaseFluid(Fluid& fluid);
// Steps every fluid of the scene by dt (after the scene's own step).
void SimulateFluids(Scene& scene, float dt);
// Releases every fluid of the scene (before the scene goes).
void ReleaseSceneFluids(Scene& scene);
uint32_t GetNbFluids(const Scene& scene);

} // namespace phys
