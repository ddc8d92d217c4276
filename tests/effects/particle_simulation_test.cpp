// Particle spawning and simulation against closed forms, at several frame rates driven through the frame timing.
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "effects/map_drawing.h"
#include "emitter_fixture.h"
#include "scoped_frame_clock.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

class ParticleSimulationTest : public EmitterTest {
protected:
    // Loads the emitter, switches it on the way owners do and returns its slot.
    int Start(const EmtBytes& e)
    {
        Write("emitters/sim.emt", e.File());
        const int slot = LoadEmitter("emitters/sim.emt", 0, 0);
        EXPECT_GE(slot, 0);
        if (slot >= 0)
            GetSmokeEmitter(slot)->active = 1;
        return slot;
    }
    // One drawn frame at the forced rate: the frame timing, then the scene draw's emitter calls.
    void Frame(bool update)
    {
        UpdateFrameTiming();
        if (update)
            UpdateEmitterCycles();
        SimulateEmitters();
    }
    void Rate(float fps)
    {
        FrameTiming = FrameTimingState();
        ASSERT_TRUE(ForceFrameRate(fps));
        SmokeTickAccumulator = 0.0f;
    }
    ScopedFrameClock m_clock;
};

uint32_t LiveParticles(int slot)
{
    uint32_t n = 0;
    for (uint32_t j = 0; j < GetSmokeEmitter(slot)->usedCount; ++j)
        n += GetSmokeParticles(slot)[j].ticksLeft > 0 ? 1 : 0;
    return n;
}

} // namespace

// Position after k simulation steps: origin + direction x distance + acceleration x age^2 / 2, where the direction
// is the base velocity plus its unit vector times its length (twice the velocity without jitter), the age grows
// by h = f / 2 a step and the distance by the speed factor times h, the factor falling by deceleration x f.
TEST_F(ParticleSimulationTest, MotionFollowsGravityVelocityAndDrag)
{
    struct Case {
        const char* what;
        float vx, ay, deceleration;
    };
    const Case cases[] = { { "gravity", 0.0f, -0.5f, 0.0f }, { "velocity", 1.5f, 0.0f, 0.0f },
        { "drag", 1.5f, 0.0f, 0.02f }, { "drag to a stop", 1.5f, -0.5f, 0.1f } };
    for (const float fps : { 30.0f, 60.0f, 144.0f })
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << fps << " fps");
            ClearSmokeEmitters();
            Rate(fps);
            EmtBytes bytes = SimpleEmitter(4);
            bytes.V(24, 5, 6, 7).V(36, c.vx, 0, 0).V(48, 0, c.ay, 0).F(588, c.deceleration);
            const int slot = Start(bytes);
            UpdateFrameTiming();
            const float f = AnimFrameUnits, h = f * 0.5f;
            ASSERT_NEAR(f, 30.0f / fps, 1e-4f);
            EmitParticle(slot);
            const int frames = int(fps); // one second
            for (int k = 0; k < frames; ++k)
                SimulateEmitters();
            const SmokeParticle& p = GetSmokeParticles(slot)[0];
            // The position of the last step used the state after frames - 1 steps.
            const int m = frames - 1;
            const float d = c.deceleration * f;
            const int moving = d > 0.0f ? std::min(m, int(std::floor(1.0f / d)) + 1) : m;
            const float distance = h * (float(moving) - d * float(moving) * float(moving - 1) * 0.5f);
            const float age = float(m) * h;
            EXPECT_NEAR(p.position.x, 5.0f + 2.0f * c.vx * distance, 1e-3f * (1.0f + std::abs(p.position.x)));
            EXPECT_NEAR(p.position.y, 6.0f + c.ay * age * age * 0.5f, 1e-3f * (1.0f + std::abs(p.position.y)));
            EXPECT_FLOAT_EQ(p.position.z, 7.0f);
            EXPECT_GT(p.ticksLeft, 0);
        }
}

TEST_F(ParticleSimulationTest, LifetimeIsTheSameInSecondsAtEveryFrameRate)
{
    for (const float fps : { 30.0f, 60.0f, 144.0f })
        for (const uint32_t life : { 15u, 45u }) {
            SCOPED_TRACE(testing::Message() << life << " ticks at " << fps << " fps");
            ClearSmokeEmitters();
            Rate(fps);
            const int slot = Start(SimpleEmitter(4, life).U8(676, 1)); // one-shot: switches off when empty
            UpdateFrameTiming();
            EmitParticle(slot);
            int frames = 0;
            do {
                SimulateEmitters();
                UpdateFrameTiming();
                ++frames;
            } while (GetSmokeEmitter(slot)->drawCount > 0 && frames < 10000);
            // A tick is a thirtieth of a second: the particle is drawn for life / 30 seconds, give or take the
            // last tick (a particle on its last tick no longer keeps the emitter alive).
            EXPECT_NEAR(float(frames), float(life) * fps / 30.0f, fps / 30.0f + 1.0f);
            EXPECT_EQ(GetSmokeEmitter(slot)->usedCount, 0u);
            EXPECT_EQ(GetSmokeEmitter(slot)->active, 0);
        }
}

TEST_F(ParticleSimulationTest, BurstsComeEverySpawnIntervalWhateverTheFrameRate)
{
    // Bursts of 2 every 3 frame units (a tenth of a second): 10 bursts in a second at 30 and at 60 fps.
    for (const float fps : { 30.0f, 60.0f })
        for (const bool ownerSpawns : { false, true }) {
            SCOPED_TRACE(testing::Message() << fps << " fps, owner spawns " << ownerSpawns);
            ClearSmokeEmitters();
            Rate(fps);
            const int slot = Start(SimpleEmitter(64).U8(2, 3).U32(264, 2).U8(677, ownerSpawns));
            for (int k = 0; k < int(fps); ++k)
                Frame(true);
            EXPECT_EQ(LiveParticles(slot), ownerSpawns ? 0u : 20u);
            EXPECT_EQ(GetSmokeEmitter(slot)->drawCount, ownerSpawns ? 0u : 20u);
        }
}

TEST_F(ParticleSimulationTest, ColourRampsStepOncePerTick)
{
    struct Case {
        const char* what;
        uint32_t start, end, ticks, pingPong;
        int frames;
        uint16_t blue; // channel value x 256 after the frames
        bool alive;
    };
    const Case cases[] = {
        { "a ramp of 0 ticks lasts one", 0xFF102030, 0xFF405060, 0, 0, 1, 0x6000, true },
        { "the colour stays at the end", 0xFF102030, 0xFF405060, 0, 0, 3, 0x6000, true },
        { "half way", 0xFF808080, 0xFF000000, 4, 0, 2, 0x4000, true },
        { "black at the end: alive one tick before", 0xFF808080, 0x00000000, 4, 0, 3, 0x2000, true },
        { "black at the end: dead", 0xFF808080, 0x00000000, 4, 0, 4, 0x0000, false },
        { "ping-pong turns at black", 0xFF808080, 0x00000000, 4, 1, 4, 0x0000, true },
        { "ping-pong turns on the next tick and comes back", 0xFF808080, 0x00000000, 4, 1, 9, 0x8000, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSmokeEmitters();
        Rate(30.0f);
        const int slot = Start(SimpleEmitter(4).U32(4, c.start).U32(8, c.end).U32(12, c.ticks).U32(16, c.pingPong));
        UpdateFrameTiming();
        EmitParticle(slot);
        for (int k = 0; k < c.frames; ++k)
            SimulateEmitters();
        const SmokeParticle& p = GetSmokeParticles(slot)[0];
        EXPECT_EQ(uint16_t(p.color[0]), c.blue);
        EXPECT_EQ(p.ticksLeft > 0, c.alive);
    }
}

TEST_F(ParticleSimulationTest, AFullEmitterSpawnsNothingAndHugeBurstsStopAtItsSize)
{
    Rate(30.0f);
    const int slot = Start(SimpleEmitter(8).U32(264, 0xFFFFFFFFu));
    UpdateFrameTiming();
    UpdateEmitter(slot);
    EXPECT_EQ(GetSmokeEmitter(slot)->usedCount, 8u);
    EXPECT_EQ(LiveParticles(slot), 8u);
    const SmokeEmitter before = *GetSmokeEmitter(slot);
    const SmokeParticle first = GetSmokeParticles(slot)[0];
    EmitParticle(slot);
    EXPECT_EQ(std::memcmp(&before, GetSmokeEmitter(slot), sizeof before), 0);
    EXPECT_EQ(std::memcmp(&first, &GetSmokeParticles(slot)[0], sizeof first), 0);
    // A dead particle's place is the first one taken again.
    GetSmokeParticles(slot)[3].ticksLeft = 0;
    EmitParticle(slot);
    EXPECT_GT(GetSmokeParticles(slot)[3].ticksLeft, 0);
}

TEST_F(ParticleSimulationTest, WithoutAnOffTimeAnEmitterRunsOneOnPhase)
{
    Rate(30.0f);
    // Not always on, on for 3 owner updates, no off time; a burst of one on every update of the on phase.
    const int slot = Start(SimpleEmitter(16, 5).U8(268, 0).U32(272, 3).U32(276, 0));
    SmokeEmitter& e = *GetSmokeEmitter(slot);
    std::vector<uint32_t> spawned;
    for (int k = 0; k < 6; ++k) {
        UpdateFrameTiming();
        UpdateEmitter(slot);
        spawned.push_back(e.usedCount);
    }
    // The first update ends the (empty) off phase, the next three spawn, then the emitter is finished.
    EXPECT_EQ(spawned, (std::vector<uint32_t> { 0, 1, 2, 3, 3, 3 }));
    EXPECT_EQ(e.finished, 1);
    // Its particles live out.
    for (int k = 0; k < 10; ++k)
        SimulateEmitters();
    EXPECT_EQ(e.usedCount, 0u);
    EXPECT_EQ(e.active, 1);
}

TEST_F(ParticleSimulationTest, OwnerUpdatesMoveTheWorldBoxOfAnyEmitter)
{
    const int slot = Start(SimpleEmitter().V(544, -1, -1, -1).V(556, 1, 1, 1));
    SmokeEmitter& e = *GetSmokeEmitter(slot);
    e.active = 0;
    e.position = gfx::Vector3(10, 20, 30);
    UpdateEmitter(slot);
    EXPECT_EQ(e.boxMin, gfx::Vector3(9, 19, 29));
    EXPECT_EQ(e.boxCenter, gfx::Vector3(10, 20, 30));
    EXPECT_EQ(e.usedCount, 0u) << "an inactive emitter does not spawn";
}
