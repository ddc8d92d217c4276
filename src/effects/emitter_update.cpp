// The per-frame life of the smoke emitters: owner updates, the global update of running emitters, spawning and
// the particle simulation. Main thread.
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "effects/console_vars.h"
#include "effects/level_wind.h"
#include "effects/map_drawing.h"
#include "effects/smoke_emitters.h"
#include "effects/smoke_emitters_private.h"
#include "render/texture_tables.h"
#include "sound/sound.h"

#include <algorithm>
#include <cmath>

// Runs smoke emitters from spawning to the end of their particles. An emitter is advanced either
// by its owner, one cycle step per call, or by the global pass, by the frame's length; both go
// through the on/off cycle, light, texture sequence and burst timer, and a burst fills entries of
// the slot's particle array. The simulation then moves and recolours those entries and sets the
// count to draw. The two halves meet in usedCount, the end of the occupied part of the array, and
// in ticksLeft, where 0 marks a free entry.
gfx::Vector3 ParticleDrift;

namespace {

constexpr float kPi = 3.1415927f;
// An emitter out of view this long (seconds of game time) is neither updated nor simulated.
constexpr float kOutOfViewPause = 5.0f;

// Symmetric jitter in [-0.5, 0.5] from two successive draws.
float Jitter()
{
    // Separate statements fix which draw is subtracted; inside one expression the order would be
    // unspecified and the sign could flip between builds.
    const int r1 = GameRand();
    const int r2 = GameRand();
    return float(r1 - r2) / 65534.0f;
}

// One-sided fraction in [0, 1].
float Fraction()
{
    return float(GameRand()) / 32767.0f;
}

float FrameFactor()
{
    return AnimFrameUnits;
}

// The limit itself still runs: out of view since 100, an emitter is active at 105 and paused just
// after.
bool PausedOutOfView(const SmokeEmitter& e)
{
    return e.outOfView && GameTime - e.outOfViewSince > kOutOfViewPause;
}

// SimulateEmitters does not test finished, so an emitter that has finished stops spawning while
// its existing particles live out their ticks.
bool Running(const SmokeEmitter& e)
{
    return e.active == 1 && e.freeSlot == 0 && e.finished == 0;
}

// The on/off cycle, advanced by `step` (1 per owner call, FrameFactor per frame). False in an off phase: the
// caller does nothing more for this emitter.
bool AdvanceOnOffCycle(SmokeEmitter& e, float step, bool frameCycle)
{
    SoundSample* voice = GetSoundSample(e.soundVoice);
    // The call that switches the phase on still returns false, so spawning starts with the next
    // call. An onTime of 10 with jitter 4 gives a phase of 8 to 12.
    if (!e.onPhase) {
        if (voice)
            voice->playRequested = 0;
        e.phaseTimer -= step;
        if (e.phaseTimer <= 0.0f) {
            e.onPhase = 1;
            e.phaseTimer = float(e.onTime) + Jitter() * e.onTimeJitter;
            // Without this, an emitter long out of view would begin its new on phase already
            // paused.
            if (frameCycle)
                e.outOfView = 0;
        }
        return false;
    }
    if (voice && e.soundOn) {
        voice->playRequested = 1;
        // The sound follows the same sine wobble that EmitParticle adds to the spawn point, but
        // without the emitter's rotation.
        const gfx::Vector3 at(e.position.x + std::sin(e.wobblePhase.x) * e.wobbleAmplitude.x,
            e.position.y + std::sin(e.wobblePhase.y) * e.wobbleAmplitude.y,
            e.position.z + std::sin(e.wobblePhase.z) * e.wobbleAmplitude.z);
        SetSamplePosition(e.soundVoice, at.data());
    }
    // The call that ends the on phase still returns true, so its light and burst are not lost.
    e.phaseTimer -= step;
    if (e.phaseTimer <= 0.0f) {
        e.onPhase = 0;
        e.phaseTimer = float(e.offTime) + Jitter() * e.offTimeJitter;
        // With no off time there is no second on phase: the emitter finishes after the first.
        if (e.offTime == 0 || (frameCycle && e.stopAfterOnPhase))
            e.finished = 1;
    }
    return true;
}

void AddEmitterLight(const SmokeEmitter& e)
{
    if (!e.lightOn)
        return;
    // The radius is drawn again on each call, so the light flickers: radius 100 with jitter 20
    // varies from 90 to 110.
    const float radius = float(e.lightRadius) + Jitter() * float(e.lightRadiusJitter);
    AddDynamicLight(e.position.data(), radius, e.lightColor, 0, 0, 0.0f, 0.0f, nullptr, -1, 0.0f);
}

// Advances the texture sequence; true when a one-shot sequence ended (the emitter is switched off).
bool AdvanceTextureSequence(int slot, SmokeEmitter& e)
{
    if (!e.animateTexture)
        return false;
    const MdlTexture* t = GetMdlTexture(e.texture);
    if (!t || t->frameCount <= 1)
        return false;
    e.textureFrame += e.textureFrameSpeed * FrameFactor();
    if (e.textureFrame < float(t->frameCount))
        return false;
    // The overshoot is dropped: with 4 frames, 3.9 + 0.2 restarts at 0, not at 0.1.
    e.textureFrame = 0.0f;
    if (!e.oneShot)
        return false;
    // Once active is 0 the simulation skips this emitter, so nothing else would count its
    // particles down; they are ended here over the whole capacity.
    e.finished = 1;
    e.active = 0;
    if (SmokeParticle* p = GetSmokeParticles(slot))
        for (uint32_t j = 0; j < Smoke_ParticleCapacity[slot]; ++j)
            p[j].ticksLeft = 0;
    return true;
}

// Counts the burst timer down; a burst spawns burstCount particles unless `spawn` is false.
void AdvanceBursts(int slot, SmokeEmitter& e, bool spawn)
{
    // Both update paths count by frame time here, and at most one burst comes per call, however
    // far the timer has passed zero.
    e.spawnTimer -= FrameFactor();
    if (e.spawnTimer > 0.0f)
        return;
    if (spawn) {
        // A burst cannot place more particles than the array holds (none die during it), so the loop stops there
        // whatever count the file gives.
        const uint32_t n = std::min(e.burstCount, Smoke_ParticleCapacity[slot]);
        for (uint32_t k = 0; k < n; ++k)
            EmitParticle(slot);
    }
    // The timer restarts even when spawning was suppressed. Jitter only lengthens the wait:
    // interval 10 with jitter 5 gives 10 to 15.
    e.spawnTimer = float(e.spawnInterval) + Fraction() * e.spawnIntervalJitter;
}

// Colour byte k (0 blue, 1 green, 2 red, 3 alpha) of an ARGB value.
int ColorByte(uint32_t argb, int k)
{
    return int((argb >> (8 * k)) & 0xFF);
}

} // namespace

void UpdateEmitter(int slot)
{
    SmokeEmitter* e = GetSmokeEmitter(slot);
    if (!e)
        return;
    // Done before the running test, so the box stays current for a stopped emitter too.
    SetWorldEmitterBox(*e);
    if (!Running(*e))
        return;
    if (!e->alwaysOn && !AdvanceOnOffCycle(*e, 1.0f, false))
        return;
    AddEmitterLight(*e);
    AdvanceTextureSequence(slot, *e);
    AdvanceBursts(slot, *e, true);
}

void UpdateAllEmitters()
{
    for (uint32_t i = 0; i < NumSmokes; ++i) {
        SmokeEmitter* e = Smoke_Emitter[i].get();
        if (!e || !Running(*e))
            continue;
        // The cycle comes before the out-of-view test, so phases keep their timing while the
        // emitter is paused.
        if (!e->alwaysOn && !AdvanceOnOffCycle(*e, FrameFactor(), true))
            continue;
        if (PausedOutOfView(*e))
            continue;
        AddEmitterLight(*e);
        if (AdvanceTextureSequence(int(i), *e))
            continue;
        AdvanceBursts(int(i), *e, !e->noAutoSpawn);
    }
}

void UpdateEmitterCycles()
{
    if (CheckSmoke)
        UpdateAllEmitters();
}

void RandomizeParticleDrift(float x, float y, float z)
{
    // Named draws keep the order x, y, z. An argument of 4 gives a drift of -2 to 2 on that axis.
    const float jx = Jitter();
    const float jy = Jitter();
    const float jz = Jitter();
    ParticleDrift = gfx::Vector3(jx * x, jy * y, jz * z);
}

// Takes the first free entry below usedCount, else extends the list by one; when the array is full
// the particle is silently dropped.
void EmitParticle(int slot)
{
    SmokeEmitter* e = GetSmokeEmitter(slot);
    SmokeParticle* particles = GetSmokeParticles(slot);
    if (!e || !particles)
        return;
    const uint32_t capacity = std::min(e->maxParticles, Smoke_ParticleCapacity[slot]);
    e->usedCount = std::min(e->usedCount, capacity);
    uint32_t j = 0;
    while (j < e->usedCount && particles[j].ticksLeft != 0)
        ++j;
    if (j == e->usedCount) {
        if (e->usedCount >= capacity)
            return;
        ++e->usedCount;
    }
    SmokeParticle& p = particles[j];
    p.tint = e->tint;
    p.tintColor1 = e->tintColor1;
    p.tintColor2 = e->tintColor2;

    // At least one tick, because 0 would mark the entry as free. A life of 40 with jitter 10 gives
    // 35 to 45.
    p.ticksLeft = std::max(1, int32_t(float(e->lifeTicks) + Jitter() * e->lifeTicksJitter));
    e->spawned = 1;

    p.angle = HalEmitters ? kPi : 0.0f;
    p.spin = 0.0f;
    if (e->randomAngle)
        p.angle = Fraction() * 3.14f;
    // A spinning emitter starts at a random angle in any case; randomAngle also randomises
    // direction and rate, so spin 2 becomes -1 to 1.
    if (e->spin != 0.0f) {
        p.spin = e->spin;
        p.angle = Fraction() * 3.14f;
        if (e->randomAngle)
            p.spin = Jitter() * e->spin;
    }

    p.frame = e->flipbook ? float(e->flipbookFirst) : 0.0f;
    p.age = 0.0f;
    p.driftTime = 0.0f;
    p.blendType = e->blendType;

    p.size = e->size + Fraction() * e->sizeJitter;
    p.sizeGrowth = e->sizeGrowth + Fraction() * e->sizeGrowthJitter;

    // The spawn offset turns with the emitter frame (x, then y, then z) and moves to its position.
    gfx::Vector3 offset;
    offset.x = Jitter() * e->volumeSize.x + std::sin(e->wobblePhase.x) * e->wobbleAmplitude.x;
    offset.y = Jitter() * e->volumeSize.y + std::sin(e->wobblePhase.y) * e->wobbleAmplitude.y;
    offset.z = Jitter() * e->volumeSize.z + std::sin(e->wobblePhase.z) * e->wobbleAmplitude.z;
    gfx::Matrix rx, ry, rz, t, m;
    gfx::MatrixRotationX(&rx, e->angleX);
    gfx::MatrixRotationY(&ry, e->angleY);
    gfx::MatrixRotationZ(&rz, e->angleZ);
    gfx::MatrixTranslation(&t, e->position.x, e->position.y, e->position.z);
    gfx::MatrixMultiply(&m, &rx, &ry);
    gfx::MatrixMultiply(&m, &m, &rz);
    gfx::MatrixMultiply(&m, &m, &t);
    gfx::Vec3TransformCoord(&p.origin, &offset, &m);
    p.position = p.origin;
    // Advances per particle, not per frame, so the particles of one burst spread along the wobble
    // curve.
    e->wobblePhase += e->wobbleSpeed * FrameFactor();

    p.acceleration.x = e->acceleration.x + Jitter() * e->accelerationJitter.x;
    p.acceleration.y = e->acceleration.y + Jitter() * e->accelerationJitter.y;
    p.acceleration.z = e->acceleration.z + Jitter() * e->accelerationJitter.z;

    // Velocity and acceleration are world vectors: the emitter rotation turns only the spawn offset.
    const float speed
        = std::sqrt(e->velocity.x * e->velocity.x + e->velocity.y * e->velocity.y + e->velocity.z * e->velocity.z);
    const gfx::Vector3 unit = speed > 0.0f ? e->velocity / speed : gfx::Vector3();
    p.direction.x = e->velocity.x + Jitter() * e->velocityJitter.x;
    p.direction.y = e->velocity.y + Jitter() * e->velocityJitter.y;
    p.direction.z = e->velocity.z + Jitter() * e->velocityJitter.z;
    // The velocity is counted twice: (0, 3, 0) without jitter gives (0, 6, 0). The simulation
    // advances distance by half a frame unit, so the particle starts at 3 per unit.
    p.direction += unit * (speed + Jitter() * e->speedJitter);

    p.windVelocity = gfx::Vector3();
    p.distance = 0.0f;
    p.speedFactor = 1.0f;
    p.deceleration = e->deceleration + Jitter() * e->decelerationJitter;
    p.mode = e->particleMode;
    const float driftX = Jitter() * e->driftAmplitude;
    const float driftZ = Jitter() * e->driftAmplitude;
    p.drift = gfx::Vector3(driftX, 0.0f, driftZ);

    // A ramp length that jitter makes zero or negative lasts one tick.
    int32_t n = e->colorOverLife ? p.ticksLeft : int32_t(float(e->colorTicks) + Jitter() * e->colorTicksJitter);
    if (n < 1)
        n = 1;
    for (int k = 0; k < 4; ++k) {
        const int from = ColorByte(e->startColor, k), to = ColorByte(e->endColor, k);
        // Channels are 8.8 fixed point kept as a bit pattern: 200 is stored as 51200, negative as
        // int16_t, so readers must cast to uint16_t first.
        p.color[k] = int16_t(uint16_t(from * 256));
        // The division truncates: 0 to 255 over 100 ticks steps by 652 and ends at 65200, high
        // byte 254.
        p.colorStep[k] = int16_t(uint16_t(((to - from) * 256) / n));
    }
    p.rampTicksLeft = p.rampTicks = n;
    p.pingPong = int32_t(e->colorPingPong);
}

void SimulateEmitters()
{
    if (!CalcSmoke)
        return;
    const float f = FrameFactor(), h = f * 0.5f;
    SmokeTickAccumulator += f;
    const bool tick = SmokeTickAccumulator >= 1.0f;
    const uint32_t weight = HalEmitters ? 128 : 64;
    const gfx::Vector3 windDrift = LevelWindDrift();
    for (uint32_t i = 0; i < NumSmokes; ++i) {
        SmokeEmitter* e = Smoke_Emitter[i].get();
        if (!e)
            continue;
        // Cleared before the skip below, so a skipped emitter reports nothing to draw.
        e->liveWeight = 0;
        e->drawCount = 0;
        SmokeParticle* particles = Smoke_Particles[i].get();
        if (e->active != 1 || e->freeSlot != 0 || e->texture == -1 || !particles || PausedOutOfView(*e))
            continue;
        e->usedCount = std::min(e->usedCount, Smoke_ParticleCapacity[i]);
        const bool spins = e->spin != 0.0f;
        for (uint32_t j = 0; j < e->usedCount; ++j) {
            SmokeParticle& p = particles[j];
            // Only a dead last entry shortens the list, by one per call; holes in the middle stay
            // for EmitParticle to reuse.
            if (p.ticksLeft == 0) {
                if (j == e->usedCount - 1)
                    --e->usedCount;
                continue;
            }
            // A particle on its last tick adds no weight; if no other has more, the whole list is
            // emptied below.
            if (p.ticksLeft > 1)
                e->liveWeight += weight;
            if (e->flipbook) {
                p.frame += e->flipbookSpeed * f * 0.001f;
                if (p.frame > float(e->flipbookLast))
                    p.ticksLeft = 0;
            }
            p.size += p.sizeGrowth * f;
            if (p.size <= 0.0f)
                p.ticksLeft = 0;
            const gfx::Vector3 old = p.position;
            // Computed afresh from the origin, not accumulated, so wind has to move the origin to
            // carry the particle.
            p.position = p.origin + p.direction * p.distance + p.acceleration * (p.age * p.age * 0.5f);
            if (e->windAffected) {
                // Drag of 5% per unit bounds the wind: at f = 1 the velocity settles near 20 times
                // windDrift.
                p.windVelocity -= p.windVelocity * (0.05f * f);
                p.windVelocity += windDrift;
                p.origin += p.windVelocity * f;
            }
            if (p.mode == 2) {
                p.position += p.drift * (p.driftTime * 0.5f);
                p.driftTime += h;
            }
            p.motion = old - p.position;
            p.age += h;
            p.distance += p.speedFactor * h;
            p.speedFactor -= p.deceleration * f;
            // With deceleration 0.25 and f = 1 the factor reaches 0 after four steps and falls
            // below it on the fifth, where a mode 1 particle starts to drift.
            if (p.speedFactor < 0.0f) {
                p.speedFactor = 0.0f;
                if (p.mode == 1)
                    p.mode = 2;
            }
            if (spins)
                p.angle += p.spin * f;
            if (!tick)
                continue;
            // The flipbook or size test may already have set 0; going to -1 would make the
            // particle count as alive.
            if (p.ticksLeft > 0)
                --p.ticksLeft;
            // Compares high bytes only, since truncated steps can leave a remainder: 255 to 0 over
            // 100 ticks ends at 80, not 0.
            if ((uint16_t(p.color[0]) >> 8) == 0 && (uint16_t(p.color[1]) >> 8) == 0 && (uint16_t(p.color[2]) >> 8) == 0
                && (uint16_t(p.color[3]) >> 8) == 0 && p.rampTicksLeft == 0 && p.pingPong == 0)
                p.ticksLeft = 0;
            if (p.rampTicksLeft != 0) {
                --p.rampTicksLeft;
                for (int k = 0; k < 4; ++k)
                    p.color[k] = int16_t(uint16_t(uint16_t(p.color[k]) + uint16_t(p.colorStep[k])));
                // A ping-pong ramp that lands exactly on black turns back like any other instead of dying.
                if (p.pingPong == 0 && p.color[0] == 0 && p.color[1] == 0 && p.color[2] == 0 && p.color[3] == 0)
                    p.ticksLeft = 0;
            } else if (p.pingPong != 0) {
                // The turning tick only reverses the step, so the colour rests for one tick at
                // each end.
                p.rampTicksLeft = p.rampTicks;
                for (int k = 0; k < 4; ++k)
                    p.colorStep[k] = int16_t(-p.colorStep[k]);
            }
            if (p.ticksLeft == 0 && j == e->usedCount - 1)
                --e->usedCount;
        }
        if (e->liveWeight == 0) {
            e->usedCount = 0;
            if (e->oneShot)
                e->active = 0;
        }
        // May include dead entries between live ones.
        e->drawCount = e->usedCount;
    }
    // One tick per frame unit whatever the frame rate: a tick uses up one unit, and at most one tick happens per
    // call (a slow frame does not owe ticks to the next ones).
    if (tick) {
        SmokeTickAccumulator -= 1.0f;
        // A frame of 2.5 units from zero leaves 1.5 after the tick, and this keeps 0.5.
        if (SmokeTickAccumulator >= 1.0f)
            SmokeTickAccumulator -= std::floor(SmokeTickAccumulator);
    }
}
