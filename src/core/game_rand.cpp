/*
 * Advances one shared 32-bit state by compare-and-swap, recomputing from the reloaded state when
 * the exchange fails.
 */
#include "core/game_rand.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_state { 1 };
}

int GameRand()
{
    uint32_t state = g_state.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = state * 214013u + 2531011u;
    } while (!g_state.compare_exchange_weak(state, next, std::memory_order_relaxed));
    // After seed 1, next is 2745024 and the result 41.
    return static_cast<int>((next >> 16) & 0x7FFF);
}

void GameSrand(uint32_t seed)
{
    g_state.store(seed, std::memory_order_relaxed);
}
