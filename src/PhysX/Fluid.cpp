/*
 * Fills a ball of lattice points, hands it to the physics SDK as the starting particles of an SPH
 * fluid, and keeps one such fluid at a time for a script. The same buffer is the SDK's input and
 * the place it writes simulated positions back to, so a Fluid has to stay where it is and outlive
 * its SDK fluid. createTestFluid swaps the old fluid for a new one in the physics manager's list,
 * which owns it, while TestFluid merely points at that entry.
 */
#include "PhysX/Fluid.h"

#include "PhysX/Physics.h"
#include "core/LogMgr.h"

#include <algorithm>
#include <cmath>
#include <memory>

Fluid* TestFluid = nullptr;

Fluid::Fluid(uint32_t maxParticles_, phys::Scene* scene, const phys::Vec3& position, float spacing, int sideNum)
    : maxParticles(maxParticles_)
{
    // Computed in 64 bits because a 32-bit product overflows from a side of 1291 upwards. Passing
    // this test also keeps the loops below, which write at most sideNum^3 points, inside
    // positions.
    const int64_t cube = int64_t(sideNum) * sideNum * sideNum;
    if (sideNum < 0 || int64_t(maxParticles) < cube) {
        LogWrite(4, "Fluid::Fluid() - maxParticles < sideNum*sideNum*sideNum", __FILE__, __LINE__);
        return;
    }
    positions.assign(size_t(maxParticles) * 3, 0.0f);
    count = 0;
    const float d = float(sideNum) * spacing * 0.5f;
    for (int i = 0; i < sideNum; ++i)
        for (int j = 0; j < sideNum; ++j)
            for (int k = 0; k < sideNum; ++k) {
                const phys::Vec3 p(spacing * float(i), spacing * float(j), spacing * float(k));
                // d is both the centre coordinate and the radius: side 10 and spacing 0.1 give
                // 0.5, so the corner (0, 0, 0), about 0.87 from the centre, is left out.
                if ((p - phys::Vec3(d, d, d)).magnitude() < d) {
                    positions[size_t(count) * 3 + 0] = position.x + p.x;
                    positions[size_t(count) * 3 + 1] = position.y + p.y;
                    positions[size_t(count) * 3 + 2] = position.z + p.z;
                    ++count;
                }
            }
    // The SDK keeps the addresses of count and of the vector's storage, so positions must not be
    // resized while the fluid lives.
    particleData.numParticlesPtr = &count;
    particleData.bufferPos = positions.data();
    particleData.bufferPosByteStride = 12;

    phys::FluidDesc desc;
    desc.initialParticleData = particleData;
    desc.particlesWriteData = particleData;
    desc.maxParticles = 32767;
    desc.numReserveParticles = 0;
    desc.restParticlesPerMeter = 10;
    desc.restDensity = 1000;
    desc.kernelRadiusMultiplier = 2.4f;
    desc.motionLimitMultiplier = 3;
    desc.collisionDistanceMultiplier = 0.12f;
    desc.packetSizeMultiplier = 8;
    desc.stiffness = 200;
    desc.viscosity = 22;
    desc.damping = 0.7f;
    desc.fadeInTime = 0;
    desc.externalAcceleration = phys::Vec3(0, 0, 0);
    desc.staticCollisionRestitution = 0.1f;
    desc.staticCollisionAdhesion = 0.2f;
    desc.dynamicCollisionRestitution = 0.5f;
    desc.dynamicCollisionAdhesion = 0.5f;
    desc.collisionResponseCoefficient = 0.2f;
    desc.simulationMethod = phys::kFluidSph;
    desc.collisionMethod = phys::kFluidCollideDynamic;
    desc.collisionGroup = 0;
    // The SDK writes the simulated particles back into this fluid's buffer: it must not write more than
    // the buffer holds (the fluid has no emitters, so the count never grows).
    fluid = scene ? phys::CreateFluid(*scene, desc) : nullptr;
    if (!fluid) {
        LogWrite(4, "Fluid::Fluid() - scene->createFluid(fluidDesc) failed", __FILE__, __LINE__);
        positions = {};
        particleData = phys::ParticleData {};
    }
}

void createTestFluid(const gfx::Vector3& position)
{
    Physics* physics = Physics::current();
    if (!physics) {
        TestFluid = nullptr;
        return;
    }
    // The previous test fluid goes first: each one holds its particles in the scene for good.
    auto& fluids = physics->m_testFluids;
    const auto previous
        = std::find_if(fluids.begin(), fluids.end(), [](const auto& f) { return f.get() == TestFluid; });
    if (previous != fluids.end()) {
        // Releasing comes before the erase, which frees the buffer the SDK writes to. The pointer
        // is null when the scene refused that fluid.
        if ((*previous)->fluid)
            phys::ReleaseFluid(*(*previous)->fluid);
        fluids.erase(previous);
    }
    TestFluid = nullptr;
    auto fluid = std::make_unique<Fluid>(
        10000u, physics->m_scene, phys::Vec3(position.x * 0.01f, position.y * 0.01f, position.z * 0.01f), 0.1f, 10);
    TestFluid = fluid.get();
    physics->m_testFluids.push_back(std::move(fluid));
}
