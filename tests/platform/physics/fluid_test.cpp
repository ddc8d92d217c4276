// Particle fluids in a real scene.
#include "platform/physics/fluid.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using phys::Vec3;

// Drops what the SDK reports, so the descriptors refused on purpose leave no noise in the test
// output. Continue lets the run go on after an assertion.
class Quiet final : public phys::OutputStream {
public:
    void reportError(phys::ErrorCode, const char*, const char*, int) override { }
    phys::AssertResponse reportAssertViolation(const char*, const char*, int) override
    {
        return phys::AssertResponse::Continue;
    }
    void print(const char*) override { }
};

// Gives each test its own SDK and scene. The fluids write their results into m_count and
// m_positions through pointers in the descriptor, so both members have to stay in place while a
// fluid is stepped.
class FluidTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_sdk = phys::CreatePhysicsSdk(phys::kSdkVersion, &m_stream);
        ASSERT_NE(m_sdk, nullptr);
        phys::SceneDesc desc;
        desc.gravity = Vec3(0, -9.81f, 0);
        m_scene = m_sdk->createScene(desc);
        ASSERT_NE(m_scene, nullptr);
    }
    // Fluids go before the SDK that made their scene. gtest calls this even when an assertion
    // stopped SetUp, hence the null checks.
    void TearDown() override
    {
        if (m_scene)
            phys::ReleaseSceneFluids(*m_scene);
        if (m_sdk)
            m_sdk->release();
    }

    // A floor box whose top is at y = 0; static, or kinematic (a dynamic shape).
    void AddFloor(bool dynamic)
    {
        phys::BoxShapeDesc box;
        // These are half sizes: the centre at -0.5 plus 0.5 puts the top at y = 0.
        box.dimensions = Vec3(5, 0.5f, 5);
        phys::BodyDesc body;
        // Kinematic keeps gravity from pulling the floor down when it has a body. Without a body
        // the actor is static and this flag goes unused.
        body.flags |= phys::kBodyKinematic;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(Vec3(0, -0.5f, 0));
        desc.shapes.push_back(&box);
        if (dynamic) {
            desc.body = &body;
            desc.density = 1;
        }
        ASSERT_NE(m_scene->createActor(desc), nullptr);
    }

    // A 6 x 6 x 6 block of particles 10 cm apart, 0.5 m above the floor; the descriptor of the game's test fluid.
    phys::FluidDesc BlockDesc(uint32_t collisionMethod)
    {
        // Each call starts the block afresh, since an earlier fluid may have written over the
        // count and positions.
        m_count = 0;
        // Three floats per particle with room for 1000, of which the block fills 216.
        m_positions.assign(3 * 1000, 0.0f);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                for (int k = 0; k < 6; ++k) {
                    // x, y and z lie side by side. The last particle is at (0.5, 1.0, 0.5), so the
                    // block is 0.5 m wide.
                    m_positions[3 * m_count + 0] = i * 0.1f;
                    m_positions[3 * m_count + 1] = 0.5f + j * 0.1f;
                    m_positions[3 * m_count + 2] = k * 0.1f;
                    ++m_count;
                }
        phys::FluidDesc d;
        // A pointer, not a number: the count is read from here at creation and written back here.
        d.initialParticleData.numParticlesPtr = &m_count;
        d.initialParticleData.bufferPos = m_positions.data();
        // Three packed floats of 4 bytes.
        d.initialParticleData.bufferPosByteStride = 12;
        // Results go to the same buffers as the starting block, which is how the tests read them.
        // Being a copy, it keeps its own stride when a test later changes the initial data's.
        d.particlesWriteData = d.initialParticleData;
        d.maxParticles = 32767;
        // Ten per metre is a spacing of 0.1 m, the same as the block's. The kernel multiplier
        // counts in spacings, so 2.4 gives 0.24 m.
        d.restParticlesPerMeter = 10;
        d.restDensity = 1000;
        d.kernelRadiusMultiplier = 2.4f;
        d.motionLimitMultiplier = 3;
        d.collisionDistanceMultiplier = 0.12f;
        d.packetSizeMultiplier = 8;
        d.stiffness = 200;
        d.viscosity = 22;
        d.damping = 0.7f;
        d.staticCollisionRestitution = 0.1f;
        d.staticCollisionAdhesion = 0.2f;
        d.dynamicCollisionRestitution = 0.5f;
        d.dynamicCollisionAdhesion = 0.5f;
        d.collisionResponseCoefficient = 0.2f;
        d.simulationMethod = phys::kFluidSph;
        d.collisionMethod = collisionMethod;
        return d;
    }

    void Run(float seconds)
    {
        // Whole frames at 60 a second: 2.0 seconds make 120 steps.
        for (int i = 0; i < int(seconds * 60); ++i) {
            m_scene->simulate(1.0f / 60);
            m_scene->fetchResults(phys::kRigidBodyFinished, true);
            // The fluids step after the rigid bodies' results are in, with the same time step.
            phys::SimulateFluids(*m_scene, 1.0f / 60);
        }
    }

    float LowestWrittenY() const
    {
        // With no particles this start value is returned, which fails the upper bounds the tests
        // check.
        float low = 1e9f;
        for (uint32_t i = 0; i < m_count; ++i)
            low = std::min(low, m_positions[3 * i + 1]);
        return low;
    }

    Quiet m_stream;
    phys::PhysicsSdk* m_sdk = nullptr;
    phys::Scene* m_scene = nullptr;
    uint32_t m_count = 0;
    std::vector<float> m_positions;
};

TEST_F(FluidTest, ParticlesFallAndStayOnTheShapesTheyCollideWith)
{
    AddFloor(true); // the game's fluid collides with dynamic shapes only
    phys::Fluid* fluid = phys::CreateFluid(*m_scene, BlockDesc(phys::kFluidCollideDynamic));
    ASSERT_NE(fluid, nullptr);
    EXPECT_EQ(fluid->getNbParticles(), 216u);
    Run(2.0f);
    EXPECT_EQ(m_count, 216u); // no emitter: the count never grows, and nothing was lost
    EXPECT_GT(LowestWrittenY(), -0.01f);
    EXPECT_LT(LowestWrittenY(), 0.2f); // it did fall
    // Pressure spreads the particles out: they do not pile into one point.
    float minX = 1e9f, maxX = -1e9f;
    // The block began 0.5 m wide along x, so a width above 0.4 shows that it has not collapsed.
    for (uint32_t i = 0; i < m_count; ++i) {
        minX = std::min(minX, m_positions[3 * i]);
        maxX = std::max(maxX, m_positions[3 * i]);
    }
    EXPECT_GT(maxX - minX, 0.4f);
}

TEST_F(FluidTest, ACollisionMethodLeavesOtherShapesAlone)
{
    AddFloor(false); // static floor, fluid colliding with dynamic shapes only
    ASSERT_NE(phys::CreateFluid(*m_scene, BlockDesc(phys::kFluidCollideDynamic)), nullptr);
    Run(1.0f);
    // The floor reaches from 0 down to -1, so -0.5 is its middle, deeper than a particle resting
    // on top could be.
    EXPECT_LT(LowestWrittenY(), -0.5f); // fell through
}

TEST_F(FluidTest, InvalidDescriptorsAreRefusedAndFluidsGoWithTheirScene)
{
    struct Case {
        const char* what;
        void (*spoil)(phys::FluidDesc&);
    };
    const Case cases[] = {
        { "no particles allowed", [](phys::FluidDesc& d) { d.maxParticles = 0; } },
        { "more particles than the SDK allows", [](phys::FluidDesc& d) { d.maxParticles = 40000; } },
        { "kernel smaller than the spacing", [](phys::FluidDesc& d) { d.kernelRadiusMultiplier = 0.5f; } },
        { "packet size not a power of two", [](phys::FluidDesc& d) { d.packetSizeMultiplier = 6; } },
        { "restitution above 1", [](phys::FluidDesc& d) { d.staticCollisionRestitution = 1.5f; } },
        { "position stride too small", [](phys::FluidDesc& d) { d.initialParticleData.bufferPosByteStride = 8; } },
    };
    for (const Case& c : cases) {
        // A fresh valid descriptor with one field spoiled, so a refusal can come from that field
        // alone.
        phys::FluidDesc d = BlockDesc(phys::kFluidCollideStatic);
        c.spoil(d);
        EXPECT_EQ(phys::CreateFluid(*m_scene, d), nullptr) << c.what;
    }
    // A refused descriptor must leave nothing registered in the scene.
    EXPECT_EQ(phys::GetNbFluids(*m_scene), 0u);
    ASSERT_NE(phys::CreateFluid(*m_scene, BlockDesc(phys::kFluidCollideStatic)), nullptr);
    // Both fluids share the fixture's buffers, which does not matter here as neither is stepped.
    ASSERT_NE(phys::CreateFluid(*m_scene, BlockDesc(phys::kFluidCollideStatic)), nullptr);
    EXPECT_EQ(phys::GetNbFluids(*m_scene), 2u);
    // TearDown makes this call again, then on a scene with no fluids left.
    phys::ReleaseSceneFluids(*m_scene);
    EXPECT_EQ(phys::GetNbFluids(*m_scene), 0u);
}

} // namespace
