// Smoke emitters: the 4096-slot table of sprite particle emitters, their record (also the ".emt" file layout) and
// their particles. Free functions over the global table; everything runs on the main thread.
#pragma once

#include "effects/emitter_slots.h"
#include "platform/gfx/math/vector_math.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

// The emitter record. Its 896 bytes are also the ".emt" file's payload and the scene file's emitter record, so the
// layout is fixed; file bytes may be copied over it because it holds no pointer (the particle array of a slot lives
// in `Smoke_Particles`, the 32-bit file field at 328 is kept only as bytes). Colours are ARGB, blue lowest.
struct SmokeEmitter {
    uint8_t active; // 1: bursts, is simulated and drawn
    uint8_t reserved1;
    uint8_t spawnInterval; // frame units between bursts
    uint8_t reserved3;
    uint32_t startColor;
    uint32_t endColor;
    uint32_t colorTicks;
    uint32_t colorPingPong;
    uint8_t blendType; // 0..12
    uint8_t pad21[3];
    gfx::Vector3 position;
    gfx::Vector3 velocity;
    gfx::Vector3 acceleration;
    float size;
    float sizeGrowth; // per frame unit
    float spawnTimer; // frame units to the next burst
    uint8_t colorOverLife;
    char textureName[128];
    uint8_t pad201[3];
    int32_t texture; // MdlTexture slot, -1: neither simulated nor drawn
    uint8_t animateTexture;
    uint8_t pad209[3];
    float textureFrame;
    float textureFrameSpeed;
    uint8_t reserved220[4];
    gfx::Vector3 velocityJitter;
    gfx::Vector3 accelerationJitter;
    gfx::Vector3 volumeSize;
    float angleY;
    uint32_t burstCount;
    uint8_t alwaysOn;
    uint8_t pad269[3];
    uint32_t onTime;
    uint32_t offTime; // 0: finishes after the first on phase
    uint8_t onPhase;
    uint8_t pad281[3];
    float onTimeJitter;
    float offTimeJitter;
    float colorTicksJitter;
    float spawnIntervalJitter;
    float sizeJitter;
    float sizeGrowthJitter;
    uint32_t maxParticles;
    uint8_t reserved312[4];
    uint32_t lifeTicks;
    float lifeTicksJitter;
    int32_t spawned;
    uint32_t particles; // the 32-bit file's pointer field: ignored, see Smoke_Particles
    uint8_t windAffected;
    uint8_t pad333[3];
    gfx::Vector3 wobbleAmplitude;
    gfx::Vector3 wobblePhaseStart;
    gfx::Vector3 wobblePhase;
    gfx::Vector3 wobbleSpeed;
    uint8_t freeSlot; // 1: a loader may take the slot; ignored everywhere else
    uint8_t randomAngle;
    uint8_t pad386[2];
    float spin;
    float phaseTimer;
    float angleX;
    float angleZ;
    uint8_t soundOn;
    uint8_t soundLoop;
    uint8_t reserved406[6];
    char soundName[128];
    int32_t soundVoice; // -1: none
    gfx::Vector3 boxMin; // relative to position in the file, world box at run time
    gfx::Vector3 boxMax;
    float soundMinDistance;
    float soundMaxDistance;
    uint8_t reserved576[8];
    uint8_t drawStyle;
    uint8_t colorScale;
    uint8_t sceneLit;
    uint8_t pad587;
    float deceleration;
    float decelerationJitter;
    float speedJitter;
    uint8_t particleMode; // 0 no drift, 1 drift once stopped, 2 drift from the start
    uint8_t pad601[3];
    float driftAmplitude;
    uint8_t depthSprite;
    uint8_t lightOn;
    uint8_t pad610[2];
    uint32_t lightColor;
    uint32_t lightRadius;
    uint32_t lightRadiusJitter;
    uint8_t writeAlpha;
    uint8_t alphaBlended;
    uint8_t glowOnly;
    uint8_t reserved627[5];
    float fadeDistance;
    uint8_t flipbook;
    uint8_t pad637[3];
    uint32_t flipbookColumns;
    uint32_t flipbookRows;
    uint32_t flipbookFirst;
    uint32_t flipbookLast;
    float flipbookSpeed; // frames per frame unit, times 0.001
    uint8_t tint;
    uint8_t pad661[3];
    uint32_t tintColor1;
    uint32_t tintColor2;
    uint8_t finished; // 1: no more bursts until an owner clears it
    uint8_t kind; // 0 free-standing, non-zero owned
    uint8_t ownerVisible;
    uint8_t alwaysVisible;
    uint8_t oneShot;
    uint8_t noAutoSpawn;
    uint8_t pad678[2];
    float initialSpeed;
    uint8_t stopAfterOnPhase;
    uint8_t outOfView;
    uint8_t pad686[2];
    float outOfViewSince; // GameTime of the first failed view test
    uint32_t usedCount; // one past the last particle that may be alive
    uint32_t drawCount;
    uint32_t liveWeight;
    uint8_t reserved704[128];
    gfx::Vector3 boxCenter;
    gfx::Vector3 boxHalfSize;
    uint8_t glowMode;
    uint8_t pad857[3];
    float radius;
    uint8_t reserved864[4];
    gfx::Vector3 localBoxMin;
    gfx::Vector3 localBoxMax;
    uint8_t temporary; // 1: freed by FreeTemporaryEmitters
    uint8_t pad893[3];
};

constexpr size_t kSmokeEmitterSize = 896;
static_assert(sizeof(SmokeEmitter) == kSmokeEmitterSize);
static_assert(std::is_trivially_copyable_v<SmokeEmitter> && std::is_standard_layout_v<SmokeEmitter>);
static_assert(offsetof(SmokeEmitter, spawnInterval) == 2 && offsetof(SmokeEmitter, startColor) == 4);
static_assert(offsetof(SmokeEmitter, blendType) == 20 && offsetof(SmokeEmitter, position) == 24);
static_assert(offsetof(SmokeEmitter, velocity) == 36 && offsetof(SmokeEmitter, acceleration) == 48);
static_assert(offsetof(SmokeEmitter, size) == 60 && offsetof(SmokeEmitter, spawnTimer) == 68);
static_assert(offsetof(SmokeEmitter, colorOverLife) == 72 && offsetof(SmokeEmitter, textureName) == 73);
static_assert(offsetof(SmokeEmitter, texture) == 204 && offsetof(SmokeEmitter, animateTexture) == 208);
static_assert(offsetof(SmokeEmitter, textureFrame) == 212 && offsetof(SmokeEmitter, textureFrameSpeed) == 216);
static_assert(offsetof(SmokeEmitter, velocityJitter) == 224 && offsetof(SmokeEmitter, accelerationJitter) == 236);
static_assert(offsetof(SmokeEmitter, volumeSize) == 248 && offsetof(SmokeEmitter, angleY) == 260);
static_assert(offsetof(SmokeEmitter, burstCount) == 264 && offsetof(SmokeEmitter, alwaysOn) == 268);
static_assert(offsetof(SmokeEmitter, onTime) == 272 && offsetof(SmokeEmitter, offTime) == 276);
static_assert(offsetof(SmokeEmitter, onPhase) == 280 && offsetof(SmokeEmitter, onTimeJitter) == 284);
static_assert(offsetof(SmokeEmitter, colorTicksJitter) == 292 && offsetof(SmokeEmitter, sizeGrowthJitter) == 304);
static_assert(offsetof(SmokeEmitter, maxParticles) == 308 && offsetof(SmokeEmitter, lifeTicks) == 316);
static_assert(offsetof(SmokeEmitter, lifeTicksJitter) == 320 && offsetof(SmokeEmitter, spawned) == 324);
static_assert(offsetof(SmokeEmitter, particles) == 328 && offsetof(SmokeEmitter, windAffected) == 332);
static_assert(offsetof(SmokeEmitter, wobbleAmplitude) == 336 && offsetof(SmokeEmitter, wobblePhaseStart) == 348);
static_assert(offsetof(SmokeEmitter, wobblePhase) == 360 && offsetof(SmokeEmitter, wobbleSpeed) == 372);
static_assert(offsetof(SmokeEmitter, freeSlot) == 384 && offsetof(SmokeEmitter, randomAngle) == 385);
static_assert(offsetof(SmokeEmitter, spin) == 388 && offsetof(SmokeEmitter, phaseTimer) == 392);
static_assert(offsetof(SmokeEmitter, angleX) == 396 && offsetof(SmokeEmitter, angleZ) == 400);
static_assert(offsetof(SmokeEmitter, soundOn) == 404 && offsetof(SmokeEmitter, soundLoop) == 405);
static_assert(offsetof(SmokeEmitter, soundName) == 412 && offsetof(SmokeEmitter, soundVoice) == 540);
static_assert(offsetof(SmokeEmitter, boxMin) == 544 && offsetof(SmokeEmitter, boxMax) == 556);
static_assert(offsetof(SmokeEmitter, soundMinDistance) == 568 && offsetof(SmokeEmitter, soundMaxDistance) == 572);
static_assert(offsetof(SmokeEmitter, drawStyle) == 584 && offsetof(SmokeEmitter, sceneLit) == 586);
static_assert(offsetof(SmokeEmitter, deceleration) == 588 && offsetof(SmokeEmitter, speedJitter) == 596);
static_assert(offsetof(SmokeEmitter, particleMode) == 600 && offsetof(SmokeEmitter, driftAmplitude) == 604);
static_assert(offsetof(SmokeEmitter, depthSprite) == 608 && offsetof(SmokeEmitter, lightOn) == 609);
static_assert(offsetof(SmokeEmitter, lightColor) == 612 && offsetof(SmokeEmitter, lightRadiusJitter) == 620);
static_assert(offsetof(SmokeEmitter, writeAlpha) == 624 && offsetof(SmokeEmitter, glowOnly) == 626);
static_assert(offsetof(SmokeEmitter, fadeDistance) == 632 && offsetof(SmokeEmitter, flipbook) == 636);
static_assert(offsetof(SmokeEmitter, flipbookColumns) == 640 && offsetof(SmokeEmitter, flipbookLast) == 652);
static_assert(offsetof(SmokeEmitter, flipbookSpeed) == 656 && offsetof(SmokeEmitter, tint) == 660);
static_assert(offsetof(SmokeEmitter, tintColor1) == 664 && offsetof(SmokeEmitter, tintColor2) == 668);
static_assert(offsetof(SmokeEmitter, finished) == 672 && offsetof(SmokeEmitter, kind) == 673);
static_assert(offsetof(SmokeEmitter, ownerVisible) == 674 && offsetof(SmokeEmitter, alwaysVisible) == 675);
static_assert(offsetof(SmokeEmitter, oneShot) == 676 && offsetof(SmokeEmitter, noAutoSpawn) == 677);
static_assert(offsetof(SmokeEmitter, initialSpeed) == 680 && offsetof(SmokeEmitter, stopAfterOnPhase) == 684);
static_assert(offsetof(SmokeEmitter, outOfView) == 685 && offsetof(SmokeEmitter, outOfViewSince) == 688);
static_assert(offsetof(SmokeEmitter, usedCount) == 692 && offsetof(SmokeEmitter, drawCount) == 696);
static_assert(offsetof(SmokeEmitter, liveWeight) == 700 && offsetof(SmokeEmitter, boxCenter) == 832);
static_assert(offsetof(SmokeEmitter, boxHalfSize) == 844 && offsetof(SmokeEmitter, glowMode) == 856);
static_assert(offsetof(SmokeEmitter, radius) == 860 && offsetof(SmokeEmitter, localBoxMin) == 868);
static_assert(offsetof(SmokeEmitter, localBoxMax) == 880 && offsetof(SmokeEmitter, temporary) == 892);

// One particle of an emitter (in memory only).
struct SmokeParticle {
    int32_t ticksLeft; // 0: dead
    float age; // grows by half a frame unit per simulation step
    int16_t color[4]; // blue, green, red, alpha in 8.8 fixed point
    int16_t colorStep[4]; // per tick, same order
    int32_t rampTicksLeft;
    int32_t rampTicks;
    int32_t pingPong;
    int32_t blendType;
    gfx::Vector3 origin;
    gfx::Vector3 direction;
    gfx::Vector3 acceleration;
    float size;
    float sizeGrowth;
    float spin;
    float angle;
    gfx::Vector3 position;
    gfx::Vector3 motion; // previous position minus current position
    float distance;
    float speedFactor;
    float deceleration;
    uint8_t mode;
    gfx::Vector3 drift;
    float driftTime;
    uint8_t tint;
    uint32_t tintColor1;
    uint32_t tintColor2;
    gfx::Vector3 windVelocity;
    float frame; // flipbook frame
};

constexpr uint32_t kMaxSmokeEmitters = 4096;
// The most particles one emitter may ask for: a record asking for more is refused before anything is allocated.
constexpr uint32_t kMaxEmitterParticles = 65536;

// The slot table. A null slot is empty; loops run over slots 0..NumSmokes-1. The table owns the records and
// their particle arrays: `Smoke_Particles[slot]` holds `Smoke_ParticleCapacity[slot]` particles (the record's
// `maxParticles` when it was loaded), null when the allocation failed.
extern std::unique_ptr<SmokeEmitter> Smoke_Emitter[kMaxSmokeEmitters];
extern std::unique_ptr<SmokeParticle[]> Smoke_Particles[kMaxSmokeEmitters];
extern uint32_t Smoke_ParticleCapacity[kMaxSmokeEmitters];
extern uint32_t NumSmokes;
// Slots the scene loader filled; slots from it to NumSmokes-1 are switched off at level start.
extern uint32_t NumLevelSmokes;
// Simulation ticks: grows by FrameFactor per SimulateEmitters call.
extern float SmokeTickAccumulator;
// The global particle drift (RandomizeParticleDrift).
extern gfx::Vector3 ParticleDrift;

// The record of a slot; null for an empty slot or a slot outside the table.
[[nodiscard]] SmokeEmitter* GetSmokeEmitter(int slot);
// The particle array of a slot (Smoke_ParticleCapacity[slot] long); null for none or a slot outside the table.
[[nodiscard]] SmokeParticle* GetSmokeParticles(int slot);

// Emitter number `number` (0..127) of person `person`: the emitter it held (when not -1) is freed for reuse and the
// number receives the emitter loaded from `file` into a free slot (or -1). Nothing changes when `file` cannot be
// opened or the number or the person is outside its table.
void SetPersonEmitter(int number, const char* file, int person);
// Frees every emitter loaded as temporary; NumSmokes does not change.
void FreeTemporaryEmitters();
// Empties all 4096 slots (records and particles); NumSmokes and NumLevelSmokes become 0.
void ClearSmokeEmitters();
// Empties the table and fills slots 0..n-1 from the scene's emitter records (SceneSmokeEmitters) with their
// textures, particles, sounds and world boxes; NumSmokes and NumLevelSmokes become n.
void LoadLevelSmokeEmitters();

// The per-frame update of every running emitter (on/off cycles, lights, texture sequences, bursts).
void UpdateAllEmitters();
// Spawns one particle of a slot; nothing when the slot is empty or its particle array is full.
void EmitParticle(int slot);
// Advances every running emitter's particles (while "calcsmoke" is on); declared with the map scene's calls too.
void SimulateEmitters();
