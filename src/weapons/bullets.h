// The shots of firearms in flight: a pool of 1024 bullets that persons, scripts and explosions spawn into.
// Each drawn frame every live bullet traces the segment it covers through the physics scene (and the main
// hero's capsule); the first thing hit decides what happens (damage, effects, pass-through, ricochet); the
// bullet is drawn as two crossed additive streaks and moves on. Main thread; no locks.
#pragma once

#include <cstdint>

struct vector3;
struct GameObject;
namespace phys {
class Actor;
struct RaycastHit;
} // namespace phys

struct Bullet {
    uint8_t active = 0;
    uint8_t kind = 0; // flight-sound slot 0..7; kind 1 never ricochets
    float damage = 0.0f;
    float secondDamage = 0.0f;
    float position[3] = {}; // centimetres
    float velocity[3] = {}; // centimetres per frame unit (1/30 s)
    float direction[3] = {}; // unit at spawn; after a ricochet the new direction as computed
    float speed = 0.0f;
    int32_t shooter = -1; // person index
    uint8_t ricochetsLeft = 0;
    int32_t voice = -1; // flight sound
    int32_t tool = -1; // only bullets with a tool are drawn
    float impulse = 0.0f; // push given to bodies hit
    uint8_t drawStreak = 0;
    uint32_t streakColour = 0; // ARGB
    float streakWidth = 0.0f;
    float streakLength = 0.0f;
    uint8_t decalKind = 0; // kind 5: large stains and wounds
};

constexpr int kBulletPoolSize = 1024;
extern Bullet Bullets[kBulletPoolSize];
// One more than the highest slot that may be live; the per-frame loop visits the slots below it.
extern int32_t BulletCount;
// Scales every bullet's step (saved with a game).
extern float BulletTimeScale;

// Steps every live bullet of the frame, draws the streaks and moves the bullets on (called by UpdateShoots).
void UpdateBullets();
// The streak of a bullet that moved `stepLength` this frame: two crossed quads of four vertices each (position
// and ARGB colour) written to out; returns 8.
struct EmitterQuadVertex;
int WriteBulletStreak(const Bullet& bullet, float stepLength, EmitterQuadVertex* out);
// Streak vertices a frame draws at most (510 bullets).
constexpr int kMaxStreakVertices = 4080;
// A ricochet or pass-through traces again within the frame; a bullet is traced at most this often per frame
// (beyond that it waits where it is for the next frame).
constexpr int kMaxBulletStepsPerFrame = 16;

// Kills the bullet in the slot: stops its flight sound, frees the record and lowers BulletCount when it was
// the top slot.
void KillBullet(int slot);
// One traced segment of the bullet; true when it goes on in this frame from its new position.
bool StepBullet(int slot, const float from[3], const float to[3]);

// Flight and impact sounds of the bullet banks (bullet_sounds.h loads them).
void StartBulletSound(int slot);
void UpdateBulletSound(int slot);
void StopBulletSound(int slot);
void PlayBulletHitSound(int slot, int material);

// What the traced segment hit, by the actor group of the shape. Each returns true when the bullet goes on in
// this frame from its new position (pass-through, ricochet) and false when it stops. stepDirection is the
// unit direction of the traced segment; hit is the physics hit (metres).
bool BulletHitLevel(int slot, const float stepDirection[3], float impulse, const phys::RaycastHit& hit);
bool BulletHitBody(int slot, GameObject* object, const float stepDirection[3], const phys::RaycastHit& hit);
bool BulletHitVehicle(int slot, const float stepDirection[3], float impulse, const phys::RaycastHit& hit);
bool BulletHitPerson(int slot, const float stepDirection[3], float impulse, const phys::RaycastHit& hit);
bool BulletHitBodyPart(int slot, const float stepDirection[3], float impulse, const phys::RaycastHit& hit);
bool BulletHitWater(int slot, const float stepDirection[3], const phys::RaycastHit& hit);
// hitPoint in metres; controllerActor is the hero's controller actor (its user entity decides).
bool BulletHitHero(int slot, const float hitPoint[3], float impulse, phys::Actor* controllerActor);
// The handlers StepBullet hands a hit to, by what was hit; the game keeps the functions above, a test may put
// recorders in their place.
struct BulletHitHandlers {
    bool (*level)(int, const float*, float, const phys::RaycastHit&) = BulletHitLevel;
    bool (*body)(int, GameObject*, const float*, const phys::RaycastHit&) = BulletHitBody;
    bool (*vehicle)(int, const float*, float, const phys::RaycastHit&) = BulletHitVehicle;
    bool (*person)(int, const float*, float, const phys::RaycastHit&) = BulletHitPerson;
    bool (*bodyPart)(int, const float*, float, const phys::RaycastHit&) = BulletHitBodyPart;
    bool (*water)(int, const float*, const phys::RaycastHit&) = BulletHitWater;
    bool (*hero)(int, const float*, float, phys::Actor*) = BulletHitHero;
};
extern BulletHitHandlers BulletHandlers;

// Tells the AI about a hit of the main hero's shot: a danger event of radius 400 at the point (centimetres).
void PostHeroHitNoise(const float point[3]);
