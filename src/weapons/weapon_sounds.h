// The weapons' sound banks (flight loops and explosions of projectiles, plasma balls and grenade darts) and the
// boom effects that play an explosion with one burst of each boom emitter. Filled at level load by the pools'
// set-ups (load thread, nothing plays then); played and stopped on the main thread.
#pragma once

#include <cstdint>

struct vector3;

constexpr int kSoundBankGroups = 8;
constexpr int kSoundBanksPerGroup = 8;
constexpr int kSoundBankEntries = 8;

// One bank: voice entries (-1 none) and how many of them were loaded.
struct WeaponSoundBank {
    int32_t voices[kSoundBankEntries] = { -1, -1, -1, -1, -1, -1, -1, -1 };
    uint32_t count = 0;
};

// One group of the projectile banks: the variant banks (numbered files) and the copy banks (one file each).
struct WeaponSoundGroup {
    WeaponSoundBank variant[kSoundBanksPerGroup];
    WeaponSoundBank copy[kSoundBanksPerGroup];
};
extern WeaponSoundGroup WeaponSoundBanks[kSoundBankGroups];
// Variant banks of the plasma balls and the grenade darts, by group and bank.
extern WeaponSoundBank PlasmaSoundBanks[kSoundBankGroups][kSoundBanksPerGroup];
extern WeaponSoundBank GrenadeSoundBanks[kSoundBankGroups][kSoundBanksPerGroup];

// Copy banks of the explosion sounds.
enum WeaponCopyBank : int { kBankExplosion1 = 0, kBankExplosion2 = 1, kBankPlasmaExplosion = 2, kBankWaterSplash = 3 };

// The four boom emitter tables: entries 0..7 copies of "boom_0N", 8..15 copies of "bow_boom_0N"; -1 none.
constexpr int kBoomEffectTables = 4;
constexpr int kBoomEffectSlots = 64;
extern int32_t BoomEmitterTables[kBoomEffectTables][kBoomEffectSlots];

// Loads up to count numbered variants of file ("..00.wav", "..01.wav", ...) into a variant bank; the first
// missing variant ends the bank. A group, bank or count out of range, or a name without a two-digit number
// before its ".", is logged and loads nothing. Nothing while sound is off.
void LoadVariantBank(const char* file, int group, int bank, int count);
// Loads count separate voices of one file into a copy bank (same refusals).
void LoadCopyBank(const char* file, int group, int bank, int count);
void LoadPlasmaVariantBank(const char* file, int group, int bank, int count);
void LoadGrenadeVariantBank(const char* file, int group, int bank, int count);
// Empties the four boom emitter tables and loads their sixteen entries each.
void LoadBoomEffectEmitters();

// Takes a free voice of a random variant of variant bank 0 and starts it looping at the position (centimetres);
// the voice, or -1 when sound is off or every group's voice of that variant is busy.
[[nodiscard]] int32_t StartFlightSound(const float position[3]);
// The same on the plasma banks (the voice keeps its distance mode).
[[nodiscard]] int32_t StartPlasmaFlightSound(const float position[3]);
// Moves a flight voice (of any of the banks) with its shot; nothing for -1.
void UpdateFlightSound(int32_t voice, const float position[3], const float velocity[3]);
// Stops a bank voice and gives it back to its bank; -1 does nothing.
void StopBankVoice(int32_t voice);
// Plays a free copy of copy bank `bank` at the position; nothing when no copy is free, the bank is out of range
// or sound is off.
void PlayBankSound(int bank, const vector3& position);

// The first explosion sound and one burst of a free copy of each of the four boom emitters at the position; a
// table whose copies are all busy adds no particles.
void PlayBoomEffect(const vector3& position);
// The same with the "bow_boom" emitters.
void PlayBowBoomEffect(const vector3& position);
