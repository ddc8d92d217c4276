// The engine's own collide-and-slide: a body (an ellipsoid with its box's half sizes as radii) swept through
// the collision map's polygons and the Nak models' collision boxes for one step of motion, sliding along what
// it hits. All tests run where the ellipsoid is a unit sphere. One sweep at a time.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstddef>
#include <cstdint>

// What a sweep reads and writes of the moving body (a person's model, or the hero's).
struct SweepBody {
    gfx::Vector3 boxMin, boxMax; // relative to the position
    gfx::Vector3 previousPosition, position, motion, velocity;
    uint8_t collided = 0;
    uint8_t jumpState = 0; // 0 on the ground
    int32_t touchedNak = -1;
    // Optional contact list: room for 15 points and flags, and the count.
    gfx::Vector3* contacts = nullptr;
    uint8_t* contactFlags = nullptr;
    int32_t* contactCount = nullptr;
    uint8_t crushed = 0;
    uint8_t ignorePersons = 0;
    uint8_t ignoreNak = 0;
};

// Sweep flags.
enum SweepFlags : uint8_t {
    kSweepFloorProbe = 1, // only floors count, no recursion
    kSweepSingleStep = 2, // no recursion, floors ignored; reports whether anything was hit
    kSweepSkipLooseNak = 4, // Nak models of model kind 2 and above
    kSweepSkipFixedNak = 8, // Nak models of kind 0 and 1, static meshes and contact volumes
    kSweepSkipMap = 16,
    kSweepSkipPersons = 32,
};

constexpr int kSweepCandidateLimit = 16384;

// Sweeps the body by its motion. person is the body's person index (-1 none). With flag 2: true when anything
// was hit or pushed out; with other flags: true when the body got stuck; with none: false (the outcome is in
// the body). True at once while another sweep runs.
bool SweepBoxAgainstMap(SweepBody* body, uint8_t flags, uint8_t mode, int person);

// One triangle (three corners) or quad (four, corner 3 opposite corner 0) in unit-sphere space against the
// current sweep step; triangleFlags 4096 floor, 1 quad. True when recorded as the nearest contact.
struct CollisionPacket;
bool CheckTriangle(
    CollisionPacket* packet, const gfx::Vector3* corners, uint32_t triangleFlags, bool twoSided, bool deepContacts);

// What the sweep needs of the weapons and the volume effects: setting off a mine record (explosion or jump), and
// the damage of a solid damage volume touched by a person (-1 none).
void ExplodeNakModel(int nak);
void JumpNakMine(int nak);
bool ApplyContactDamageVolume(int volume, int person);
// Byte of a volume record: which bodies a solid volume stops (1 only the main hero, 2 all but him, else all).
constexpr size_t kPVolumeCollisionFilter = 427;
