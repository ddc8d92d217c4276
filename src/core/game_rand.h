// The game's one random generator: the 15-bit linear congruential generator that the game's
// tuning was made with (values 0..32767). Nothing in the game calls the C library's rand.
#pragma once

#include <cstdint>

constexpr int kGameRandMax = 0x7FFF;

// Next value in 0..32767. Shared by all threads; each call is atomic.
int GameRand();
// Restarts the sequence; GameSrand(1) gives the sequence of a fresh start.
void GameSrand(uint32_t seed);
