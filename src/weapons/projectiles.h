// The slow shots of the weapons module: projectiles (launcher grenades, rockets, the wobbling rocket, bolts and
// thrown grenades and fire bottles that fly as physics bodies), plasma balls and grenade darts. Each is a pool
// of 512 records with a high-water count: a spawn takes the lowest free record and raises the count to cover
// it; a record that dies lowers the count by one only when it was the top one. Velocities are centimetres per
// frame unit (1/30 s), so each frame's step is velocity x the frame factor. Main thread; no locks.
#pragma once

#include "effects/water_hit_quads.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <span>

struct vector3;
namespace phys {
class Actor;
}

constexpr int kProjectilePoolSize = 512;

// Kinds: 0 launcher grenade, 1 rocket, 2 wobbling rocket, 3 bolt, 4 thrown grenade, 5 fire bottle.
struct Projectile {
    uint8_t active = 0;
    uint8_t kind = 0;
    float gravityFactor = 0.0f; // scales the fall
    float damage = 0.0f;
    float extra = 0.0f; // kept from the spawn
    float position[3] = {}; // the ballistic position, without the wobble
    float curveOffset[3] = {}; // the wobble of kind 2
    float lastPoint[3] = {}; // where the previous frame's segment ended: start of this frame's tests
    float velocity[3] = {};
    float direction[3] = {}; // unit
    float yaw = 0.0f; // radians, of the spawn direction
    float pitch = 0.0f; // radians, elevation of the last step
    int32_t bodyModel = -1; // mesh slot of kinds 4 and 5
    int32_t shooter = -1;
    int32_t flightVoice = -1;
    float curveAxis1[3] = {}, curveAxis2[3] = {};
    float curveAmplitude1 = 0.0f, curveAmplitude2 = 0.0f;
    float curvePhase1 = 0.0f, curvePhase2 = 0.0f;
    float curveRate1 = 0.0f, curveRate2 = 0.0f;
    int32_t debrisTool = 0; // world tool whose path names the rigid emitter of the impact
    float fuseStart = 0.0f, fuseTime = 0.0f; // seconds, kinds 4 and 5
    phys::Actor* body = nullptr; // kinds 4 and 5 with physics on
};
extern Projectile Projectiles[kProjectilePoolSize];
extern int32_t ProjectileCount;

// What InitProjectiles loads for the pools; -1 where a file is missing.
constexpr int kGrenadeTrailCount = 10;
struct ProjectileResourceSlots {
    int32_t kindModels[4] = { -1, -1, -1, -1 };
    int32_t grenadeHitEmitter = -1;
    int32_t grenadeTrails[kGrenadeTrailCount] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    int32_t boltTrail = -1;
    int32_t rocketTrail = -1;
    int32_t needleModel = -1; // grenade darts
    int32_t plasmaCore = -1, plasmaShell = -1;
};
extern ProjectileResourceSlots ProjectileResources;

// A walk of the trail emitter along a frame's step: puffs every 5 cm from t while less than `length` was walked; t
// ends where the walk stopped, so that the next walk of the frame goes on from there. Nothing for an empty slot.
void WalkProjectileTrail(int emitter, gfx::Vector3& t, const gfx::Vector3& direction, float length);

// The physics body of a thrown grenade or fire bottle: the mesh's shapes at the pose (centimetres), pushed by
// impulse x 4.7; null when the mesh gives no valid dynamic body or there is no physics scene.
phys::Actor* CreateGrenadeBody(int meshSlot, const gfx::Matrix& pose, const gfx::Vector3& impulse);

// The segment from..end (direction unit) against the water surfaces: on a hit the point, material 7, the unit
// normal and a grey colour are written and 1 returned; else 0 and the outputs are left alone.
int RayHitsWater(const gfx::Vector3& from, const gfx::Vector3& direction, const gfx::Vector3& end,
    gfx::Vector3* hitPoint, int* material, gfx::Vector3* normal, uint32_t* colour);
int RayHitsWater(std::span<const WaterHitQuad> quads, const gfx::Vector3& from, const gfx::Vector3& direction,
    const gfx::Vector3& end, gfx::Vector3* hitPoint, int* material, gfx::Vector3* normal, uint32_t* colour);

// ---- plasma balls ----
struct PlasmaSpark {
    uint8_t active = 0;
    float endPoint[3] = {};
    float timer = 0.0f; // frame units left while it strikes
    float delay = 0.0f; // frame units left before it looks for a surface
};
struct PlasmaBall {
    uint8_t active = 0;
    uint32_t colour = 0; // ARGB
    uint8_t kind = 0;
    float gravityFactor = 0.0f;
    float power = 0.0f; // the explosion's damage; its radius is 4 x power
    float position[3] = {};
    float lastPoint[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    float partAngles[4][3] = {}; // radians, the four model parts
    float partSpin[4][3] = {}; // per drawn frame
    float speed = 0.0f;
    int32_t shooter = -1;
    int32_t tool = 0;
    int32_t flightVoice = -1;
    PlasmaSpark sparks[4];
};
extern PlasmaBall PlasmaBalls[kProjectilePoolSize];
extern int32_t PlasmaBallCount;
constexpr int kPlasmaBoomTables = 4, kPlasmaBoomTableSize = 64, kPlasmaBoomLoaded = 8;
extern int32_t PlasmaBoomTables[kPlasmaBoomTables][kPlasmaBoomTableSize];
extern int32_t PlasmaTrailEmitter;
// The plasma explosion at the point: its sound and one free emitter of each boom table, tinted.
void PlayPlasmaBoom(const gfx::Vector3& position, uint32_t colour);

// ---- grenade darts ----
struct GrenadeDart {
    uint8_t active = 0;
    uint8_t type = 0; // impact type of the spawner
    uint8_t stuck = 0; // 1: stuck in the level
    float stuckStart = 0.0f; // GameTime
    float stuckLife = 0.0f; // seconds
    float gravityScale = 0.0f;
    float damage = 0.0f;
    float position[3] = {};
    float lastPoint[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    float yaw = 0.0f; // the shooter's, radians
    float tilt = 0.0f; // radians above the horizontal of the last step
    int32_t shooter = -1;
    int32_t voice = -1;
};
extern GrenadeDart GrenadeDarts[kProjectilePoolSize];
extern int32_t GrenadeDartCount;

// ---- shared by the three pools ----
// The hit reactions of a person that a projectile or plasma ball hits directly (not the main hero's damage):
// its ragdoll's hit impulse, the damage hook with `damage`, the level counter, the pain or death voice, the
// attitude drop for a hit by the main hero, and by chance a hit animation.
void ReactToProjectileHit(
    int person, const gfx::Vector3& direction, const gfx::Vector3& point, float strength, float damage, int shooter);
// A random number in [-0.5, 0.5] (two draws) and one in [0, 1].
[[nodiscard]] float ShotSymmetricRandom();
[[nodiscard]] float ShotRandom01();
// True when the point lies outside the main level map's box on any axis (false without a level).
[[nodiscard]] bool OutsideMainMapBox(const float point[3]);
// Draws the mesh at the position turned by the row-vector rotation matrix (nothing for -1 or a free slot).
void DrawShotModel(int meshSlot, const float position[3], const gfx::Matrix& rotation, uint32_t tint);

// The float triples of the pool records as vectors and back, and a unit copy (zero stays zero).
inline gfx::Vector3 ShotVec(const float v[3])
{
    return gfx::Vector3(v[0], v[1], v[2]);
}
inline void PutShotVec(float out[3], const gfx::Vector3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
inline gfx::Vector3 ShotUnit(const gfx::Vector3& v)
{
    gfx::Vector3 u;
    gfx::Vec3Normalize(&u, &v);
    return u;
}
