// The test fluid: a ball of SPH particles made by a script at a point. It lives in the physics manager's
// scene and goes with it.
#pragma once

#include "platform/gfx/math/vector_math.h"
#include "platform/physics/fluid.h"

#include <cstdint>
#include <vector>

class Fluid {
public:
    // A ball of particles on a sideNum^3 lattice of `spacing` metres whose centre lies sideNum x spacing / 2
    // above `position` on every axis. Logs and makes no fluid when maxParticles is below sideNum^3 or the
    // scene refuses it.
    Fluid(uint32_t maxParticles, phys::Scene* scene, const phys::Vec3& position, float spacing, int sideNum);
    Fluid(const Fluid&) = delete;
    Fluid& operator=(const Fluid&) = delete;

    uint32_t maxParticles = 0;
    phys::ParticleData particleData;
    std::vector<float> positions; // 3 per particle, metres
    uint32_t count = 0;
    phys::Fluid* fluid = nullptr; // null when creation failed
};

// The last test fluid made (owned by the physics manager), null before the first or when it failed.
extern Fluid* TestFluid;
// Script function: a test fluid of 10 x 10 x 10 lattice points 0.1 m apart at position (centimetres); the
// previous test fluid is released first.
void createTestFluid(const gfx::Vector3& position);
