// The weapons' shared sound banks (explosions, splashes) that several effects play.
#pragma once

#include <cstdint>

struct vector3;

// Plays a free copy of bank `bank`'s sound at the position; nothing when no copy is free or sound is off.
void PlayBankSound(int bank, const vector3& position);

// The voice banks of projectiles, plasma balls and grenade darts: eight groups of banks of up to eight voices;
// a voice taken from a bank is busy until it stops. All do nothing while sound is off.
// Numbered variants ("..._00.wav", "..._01.wav", ...) of a flight sound into a variant bank.
void LoadVariantBank(const char* file, int group, int bank, int count);
void LoadPlasmaVariantBank(const char* file, int group, int bank, int count);
void LoadGrenadeVariantBank(const char* file, int group, int bank, int count);
// Copies of one sound into a copy bank (explosions, the water splash).
void LoadCopyBank(const char* file, int group, int bank, int count);
// The looping flight voice of the projectile (or plasma ball) in the slot: started, moved along, stopped.
void StartFlightSound(int slot);
void StartPlasmaFlightSound(int slot);
void UpdateFlightSound(int slot);
void UpdatePlasmaFlightSound(int slot);
void UpdateGrenadeFlightSound(int slot);
// Stops the voice and gives it back to its bank; -1 does nothing.
void StopBankVoice(int voice);
// An explosion's sound and one burst of each boom emitter table (entries 0..7; the bow boom 8..15).
void PlayBoomEffect(const vector3& position);
void PlayBowBoomEffect(const vector3& position);
// Four tables of boom emitter slots (-1 none), filled at level load by the projectiles' set-up.
constexpr int kBoomEmitterTables = 4, kBoomEmitterTableSize = 64;
extern int32_t BoomEmitterTables[kBoomEmitterTables][kBoomEmitterTableSize];
