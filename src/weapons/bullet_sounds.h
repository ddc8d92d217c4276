// The bullet sound banks: eight identical copies, so that up to eight impacts of one sound can play at once.
// Filled by the shot set-up at level start; read by the impact sounds of shots and blows. Main thread.
#pragma once

#include <cstdint>

constexpr int kBulletSoundBanks = 8;
constexpr int kBulletSoundClasses = 64;
constexpr int kBulletHitKinds = 8; // 0 bullet, 1 "zar_rip", 2 "zar_hand", 3 "zar_truba", 4 "zar_bita"
constexpr int kBulletHitVariants = 4;

struct BulletSoundBank {
    int32_t hitVoices[kBulletSoundClasses][kBulletHitKinds][kBulletHitVariants] = {};
    int32_t hitCounts[kBulletSoundClasses][kBulletHitKinds] = {}; // -1 or 0: nothing loaded
};
extern BulletSoundBank BulletSoundBanks[kBulletSoundBanks];
