// Fire sources (the level's small flames: map flames, torches, burning Nak models) and burning persons with their
// pool of flame and smoke emitter pairs. Everything runs in the game tick or the load thread; no locks.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One fire source. The record is also the map file's fire-source record (568 bytes, little-endian), so its layout is
// fixed; it holds no pointer.
struct FireSource {
    struct SubPoint {
        gfx::Vector3 position;
        float scale;
    };
    gfx::Vector3 position;
    uint8_t kind; // 0 free; 1..100 plain flame; above 100 sub-points set up at creation; 200 and above a torch sound
    uint8_t reserved13[3];
    SubPoint subPoints[32]; // the drawing uses the first 8
    float size;
    uint8_t reserved532[9];
    uint8_t visible; // drawn only while set
    uint8_t reserved542[6];
    uint32_t color;
    uint8_t updateThisFrame; // set by the frame for every record in use
    uint8_t reserved553[3];
    int32_t soundVoice; // -1 none
    uint8_t active; // 1 after creation or loading; owners clear it when the flame goes out
    uint8_t reserved561[3];
    float baseSize;
};
constexpr size_t kFireSourceRecordSize = 568;
constexpr int kFireSourceCount = 1024;
static_assert(sizeof(FireSource) == kFireSourceRecordSize);
static_assert(std::is_trivially_copyable_v<FireSource> && std::is_standard_layout_v<FireSource>);
static_assert(offsetof(FireSource, kind) == 12 && offsetof(FireSource, subPoints) == 16);
static_assert(offsetof(FireSource, size) == 528 && offsetof(FireSource, visible) == 541);
static_assert(offsetof(FireSource, color) == 548 && offsetof(FireSource, updateThisFrame) == 552);
static_assert(offsetof(FireSource, soundVoice) == 556 && offsetof(FireSource, active) == 560);
static_assert(offsetof(FireSource, baseSize) == 564);

extern FireSource FireSources[kFireSourceCount];

// The record of a slot; null outside the table.
[[nodiscard]] FireSource* GetFireSource(int index);
// Takes the first free record: slot 0..1023, or -1 when the table is full. A kind of 200 or more starts the looping
// torch sound at the position.
int AddFireSource(const float* position, float size, uint32_t color, uint8_t kind);
// The map file's fire-source section: marks all 1024 records free, then lays `count` records of `recordSize` bytes
// (each at most 568) over the table from record 0; each becomes active and gets its torch sound when `withSound`.
// False (nothing laid) when count is above the table size or recordSize above 568.
bool LoadMapFireSources(const uint8_t* records, uint32_t count, uint32_t recordSize, bool withSound);

// The burning persons' pool: 128 pairs of flame and smoke emitter slots and the person holding each pair.
constexpr int kPersonFirePairs = 128;
extern int32_t PersonFireSmoke[kPersonFirePairs];
extern int32_t PersonFireFlame[kPersonFirePairs];
extern int32_t PersonFireOwner[kPersonFirePairs];
// Seconds a person burns before dying.
constexpr float kPersonBurnSeconds = 2.0f;

// Loads the 128 pairs (level set-up); a pair whose flame did not load is never handed out.
void InitPersonFireEmitters();
// Hands a free pair to the person: the flame slot, or -1 (smoke then unchanged) when none is free.
int AcquirePersonFirePair(int person, int32_t* smoke);
// Sets a person that is not burning on fire with six flame and smoke pairs.
void IgnitePerson(int person);
// Sets on fire every person but the main hero whose box, grown by radius, holds the point and that a clear line
// reaches from it; the number of persons set on fire.
int IgniteNearbyPersons(const float* point, float radius);
// Ends a burn that has lasted its duration: the person burns out (health 0) and gives back its pairs.
void UpdatePersonBurning(int person);
// Level start: every burning person's emitters are let go and the whole pool is switched off and freed.
void ExtinguishAllPersons();
