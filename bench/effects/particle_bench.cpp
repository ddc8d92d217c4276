// 10,000 live particles (ten emitters of 1,000, spawned by the game's own spawn) advanced one frame at a time
// by SimulateEmitters at 60 frames a second, against a plain structure-of-arrays loop doing the same arithmetic
// on copies of the same particles. Counters: the time of a frame of each side (the benchmark's own time is the
// emitters' side) and their ratio; after the run the two sides must hold the same particles, or the benchmark
// fails.
#include "core/frame_units.h"
#include "effects/console_vars.h"
#include "effects/smoke_emitters.h"
#include "effects/smoke_emitters_private.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kEmitters = 10;
constexpr uint32_t kParticlesEach = 1000;
// At 0.5 the tick accumulator reaches 1 on every second frame, so the whole-tick half of Step runs
// on one frame in two.
constexpr float kFrameFactor = 0.5f; // 60 frames a second

// The particles of all emitters, one array per field the simulation touches.
struct ParticleArrays {
    // A particle has the same index j in every array. ticksLeft is also the life flag: 0 marks a
    // dead particle, which Step passes over.
    std::vector<int32_t> ticksLeft, rampTicksLeft, rampTicks, pingPong;
    // Sixteen bits a channel with the visible value in the high byte; the low byte carries the
    // fraction, so a slow ramp can move by less than one visible level a tick.
    std::vector<int16_t> color[4], colorStep[4];
    std::vector<float> ox, oy, oz, dx, dy, dz, ax, ay, az, px, py, pz, mx, my, mz;
    std::vector<float> size, sizeGrowth, spin, angle, age, distance, speedFactor, deceleration;
    std::vector<float> driftX, driftY, driftZ, driftTime;
    std::vector<uint8_t> mode;
    uint32_t liveWeight = 0;
    float ticks = 0.0f;

    // Appends one element to every array, so their lengths stay equal. Particles must be added
    // emitter by emitter in slot order, because SameState finds them again by counting in that
    // order.
    void Add(const SmokeParticle& p)
    {
        ticksLeft.push_back(p.ticksLeft);
        rampTicksLeft.push_back(p.rampTicksLeft);
        rampTicks.push_back(p.rampTicks);
        pingPong.push_back(p.pingPong);
        for (int k = 0; k < 4; ++k) {
            color[k].push_back(p.color[k]);
            colorStep[k].push_back(p.colorStep[k]);
        }
        // The element type of this list is deduced from the first entry, so that one has to spell
        // out std::pair; the other braces convert to it.
        for (auto [to, v] :
            { std::pair { &ox, p.origin.x }, { &oy, p.origin.y }, { &oz, p.origin.z }, { &dx, p.direction.x },
                { &dy, p.direction.y }, { &dz, p.direction.z }, { &ax, p.acceleration.x }, { &ay, p.acceleration.y },
                { &az, p.acceleration.z }, { &px, p.position.x }, { &py, p.position.y }, { &pz, p.position.z },
                { &mx, p.motion.x }, { &my, p.motion.y }, { &mz, p.motion.z }, { &size, p.size },
                { &sizeGrowth, p.sizeGrowth }, { &spin, p.spin }, { &angle, p.angle }, { &age, p.age },
                { &distance, p.distance }, { &speedFactor, p.speedFactor }, { &deceleration, p.deceleration },
                { &driftX, p.drift.x }, { &driftY, p.drift.y }, { &driftZ, p.drift.z }, { &driftTime, p.driftTime } })
            to->push_back(v);
        mode.push_back(p.mode);
    }

    // One frame: the same steps as the emitters' simulation for running particles without flipbook or wind.
    void Step(float f)
    {
        // Age, distance and drift time advance by half the frame factor, while size, angle and
        // speed use all of it. With f = 0.5, h is 0.25.
        const float h = f * 0.5f;
        ticks += f;
        // Decided once before the loop, so that all particles take their tick on the same frame.
        const bool tick = ticks >= 1.0f;
        const size_t n = ticksLeft.size();
        uint32_t weight = 0;
        for (size_t j = 0; j < n; ++j) {
            if (ticksLeft[j] == 0)
                continue;
            // A particle on its last tick is still moved below but adds no weight. 10,000
            // particles with longer lives give 1,280,000.
            if (ticksLeft[j] > 1)
                weight += 128;
            size[j] += sizeGrowth[j] * f;
            // A particle that shrinks away still finishes this frame's movement; the test for
            // ticksLeft above 0 further down keeps its count from going to -1.
            if (size[j] <= 0.0f)
                ticksLeft[j] = 0;
            const float oldX = px[j], oldY = py[j], oldZ = pz[j];
            // The position is worked out afresh from the origin, not added up from frame to frame.
            // It uses age and distance as they stood before this frame's advance, so moving those
            // updates up would shift each particle by a step.
            const float a2 = age[j] * age[j] * 0.5f;
            px[j] = ox[j] + dx[j] * distance[j] + ax[j] * a2;
            py[j] = oy[j] + dy[j] * distance[j] + ay[j] * a2;
            pz[j] = oz[j] + dz[j] * distance[j] + az[j] * a2;
            if (mode[j] == 2) {
                // Drift time runs only in mode 2 and is advanced after use, so the drift offset
                // starts from the value the particle came with and grows without a jump.
                const float t = driftTime[j] * 0.5f;
                px[j] += driftX[j] * t;
                py[j] += driftY[j] * t;
                pz[j] += driftZ[j] * t;
                driftTime[j] += h;
            }
            // Old minus new: the vector points back along the path just travelled.
            mx[j] = oldX - px[j];
            my[j] = oldY - py[j];
            mz[j] = oldZ - pz[j];
            age[j] += h;
            // Distance takes the speed from before the slowdown. A speed of 1 with deceleration
            // 0.002 and f = 0.5 adds 0.25 to the distance and leaves a speed of 0.999.
            distance[j] += speedFactor[j] * h;
            speedFactor[j] -= deceleration[j] * f;
            // Clamping keeps the particle from sliding backwards. A mode 1 particle that stops
            // here switches to mode 2, and since the drift branch has already been passed, its
            // drift begins on the next frame.
            if (speedFactor[j] < 0.0f) {
                speedFactor[j] = 0.0f;
                if (mode[j] == 1)
                    mode[j] = 2;
            }
            angle[j] += spin[j] * f;
            if (!tick)
                continue;
            if (ticksLeft[j] > 0)
                --ticksLeft[j];
            // Only high bytes count here: a channel of 0x00FF is dark, 0x0100 is not. A dark
            // particle dies only if no ramp is left and it does not ping-pong, since either could
            // brighten it again.
            if ((uint16_t(color[0][j]) >> 8) == 0 && (uint16_t(color[1][j]) >> 8) == 0
                && (uint16_t(color[2][j]) >> 8) == 0 && (uint16_t(color[3][j]) >> 8) == 0 && rampTicksLeft[j] == 0
                && pingPong[j] == 0)
                ticksLeft[j] = 0;
            if (rampTicksLeft[j] != 0) {
                --rampTicksLeft[j];
                // The sum is cut to 16 bits, so it wraps instead of leaving the range: 0xFFFF plus
                // 2 gives 1.
                for (int k = 0; k < 4; ++k)
                    color[k][j] = int16_t(uint16_t(uint16_t(color[k][j]) + uint16_t(colorStep[k][j])));
                if (pingPong[j] == 0 && color[0][j] == 0 && color[1][j] == 0 && color[2][j] == 0 && color[3][j] == 0)
                    ticksLeft[j] = 0;
            } else if (pingPong[j] != 0) {
                // The ramp has run out: reload its length and reverse the steps. No colour is
                // added on this tick, so a ramp of n ticks turns round every n + 1 ticks.
                rampTicksLeft[j] = rampTicks[j];
                for (int k = 0; k < 4; ++k)
                    colorStep[k][j] = int16_t(-colorStep[k][j]);
            }
        }
        liveWeight = weight;
        if (tick) {
            // The fraction is carried over, but further whole ticks are dropped: 2.75 becomes 0.75
            // after a single tick of work.
            ticks -= 1.0f;
            if (ticks >= 1.0f)
                ticks -= std::floor(ticks);
        }
    }
};

// Ten emitters of smoke with gravity, drag, drift, spin and a colour ramp over the particles' long lives.
bool SetUpEmitters()
{
    // The benchmark library may call the function several times to find its iteration count, so
    // each setup starts from cleared emitters.
    ClearSmokeEmitters();
    HalEmitters = 1;
    for (int i = 0; i < kEmitters; ++i) {
        Smoke_Emitter[i] = std::make_unique<SmokeEmitter>();
        SmokeEmitter& e = *Smoke_Emitter[i];
        e.active = 1;
        e.texture = 0; // any loaded texture: the simulation does not read it
        e.maxParticles = kParticlesEach;
        e.position = gfx::Vector3(float(i) * 100.0f, 0, 0);
        e.velocity = gfx::Vector3(0, 1.5f, 0);
        e.velocityJitter = gfx::Vector3(1, 0.5f, 1);
        e.acceleration = gfx::Vector3(0, -0.05f, 0);
        e.accelerationJitter = gfx::Vector3(0.01f, 0.01f, 0.01f);
        e.volumeSize = gfx::Vector3(20, 5, 20);
        e.size = 4.0f;
        e.sizeJitter = 2.0f;
        e.sizeGrowth = 0.01f;
        e.spin = 0.05f;
        e.randomAngle = 1;
        e.deceleration = 0.002f;
        e.decelerationJitter = 0.001f;
        // Mode 1 turns into mode 2 once drag has stopped the particle, which brings the drift
        // branch into the run.
        e.particleMode = 1;
        e.driftAmplitude = 0.3f;
        e.lifeTicks = 1000000;
        e.startColor = 0xFF908070u;
        e.endColor = 0x10202020u;
        e.colorTicks = 1000000;
        NumSmokes = uint32_t(i) + 1;
        if (!AllocateParticles(i, 0.0f))
            return false;
        for (uint32_t j = 0; j < kParticlesEach; ++j)
            EmitParticle(i);
        // A short emitter is refused because the copying and the final comparison both read all
        // 1,000 slots.
        if (e.usedCount != kParticlesEach)
            return false;
    }
    return true;
}

// The tolerance grows with the value: 0.0001 near zero, about 0.09 at 900. A NaN on either side
// compares as different.
bool Near(float a, float b)
{
    return std::abs(a - b) <= 1e-4f * (1.0f + std::abs(a));
}

// The emitters' particles against the arrays: positions, motion, sizes, angles, colours and lives.
bool SameState(const ParticleArrays& s)
{
    size_t j = 0;
    for (int i = 0; i < kEmitters; ++i)
        for (uint32_t k = 0; k < kParticlesEach; ++k, ++j) {
            const SmokeParticle& p = Smoke_Particles[i][k];
            if (!Near(p.position.x, s.px[j]) || !Near(p.position.y, s.py[j]) || !Near(p.position.z, s.pz[j])
                || !Near(p.motion.y, s.my[j]) || !Near(p.size, s.size[j]) || !Near(p.angle, s.angle[j])
                || p.ticksLeft != s.ticksLeft[j] || p.mode != s.mode[j])
                return false;
            // Colours are integers on both sides, so they must match exactly, without a tolerance.
            for (int c = 0; c < 4; ++c)
                if (p.color[c] != s.color[c][j])
                    return false;
        }
    return true;
}

void BM_ParticleUpdate(benchmark::State& state)
{
    const float savedUnits = AnimFrameUnits;
    AnimFrameUnits = kFrameFactor;
    if (!SetUpEmitters()) {
        state.SkipWithError("the emitters could not be set up");
        return;
    }
    ParticleArrays arrays;
    for (int i = 0; i < kEmitters; ++i)
        for (uint32_t k = 0; k < kParticlesEach; ++k)
            arrays.Add(Smoke_Particles[i][k]);
    // The arrays start with ticks at 0; the emitters' accumulator must too, or the two sides would
    // take their whole ticks on different frames and end apart.
    SmokeTickAccumulator = 0.0f;

    using Clock = std::chrono::steady_clock;
    double emitterSeconds = 0.0, arraySeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        SimulateEmitters();
        const auto t1 = Clock::now();
        arrays.Step(kFrameFactor);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(Smoke_Particles[0].get());
        benchmark::DoNotOptimize(arrays.px.data());
        const double e = std::chrono::duration<double>(t1 - t0).count();
        emitterSeconds += e;
        arraySeconds += std::chrono::duration<double>(t2 - t1).count();
        // Only the emitters' time is reported to the library; the arrays' time goes into the
        // counters alone.
        state.SetIterationTime(e);
    }
    const double frames = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["emitters_us"] = emitterSeconds / frames * 1e6;
    state.counters["arrays_us"] = arraySeconds / frames * 1e6;
    state.counters["ratio"] = arraySeconds > 0.0 ? emitterSeconds / arraySeconds : 0.0;
    state.counters["particles"] = double(arrays.ticksLeft.size());
    // Compared before the emitters are cleared, as it reads their particles.
    if (!SameState(arrays))
        state.SkipWithError("the emitters and the arrays do not end in the same state");
    ClearSmokeEmitters();
    AnimFrameUnits = savedUnits;
}
BENCHMARK(BM_ParticleUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
