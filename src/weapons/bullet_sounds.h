// The bullet sound banks: eight identical copies, so that up to eight copies of one sound can play at once.
// Filled by the shot set-up at level start; read by the flight sounds of bullets and the impact sounds of shots
// and blows. Main thread.
#pragma once

#include <cstdint>

constexpr int kBulletSoundBanks = 8;
constexpr int kBulletSoundClasses = 64;
constexpr int kBulletHitKinds = 8; // 0 bullet, 1 "zar_rip", 2 "zar_hand", 3 "zar_truba", 4 "zar_bita"
constexpr int kBulletHitVariants = 4;
constexpr int kBulletFlightSlots = 8; // a bullet's kind picks its slot
constexpr int kBulletFlightVariants = 8;

struct BulletSoundBank {
    int32_t flightVoices[kBulletFlightSlots][kBulletFlightVariants] = {};
    int32_t flightCounts[kBulletFlightSlots] = {};
    // 1 while the flight voice is free for a bullet, 0 while a bullet owns it.
    uint8_t flightFree[kBulletFlightSlots][kBulletFlightVariants] = {};
    int32_t hitVoices[kBulletSoundClasses][kBulletHitKinds][kBulletHitVariants] = {};
    int32_t hitCounts[kBulletSoundClasses][kBulletHitKinds] = {}; // -1 or 0: nothing loaded
};
extern BulletSoundBank BulletSoundBanks[kBulletSoundBanks];

// Loads up to count variants of a flight sound into a slot of a bank: the two characters before the "." of
// file become the variant number (00, 01, ...); the first missing variant ends the list. Bad bank, slot or
// count: logged, nothing loaded.
void LoadBulletFlightSounds(const char* file, int bank, int slot, int count);
// Loads the impact sounds of a hit kind into a bank for every defined material with a sound class, from
// folder + material name + "/hit_00.wav" .. "hit_03.wav"; a folder shorter than 10 characters means
// "sounds/predmet/zar_9mm/steps/".
void LoadBulletHitSounds(int bank, int hitKind, const char* folder);
