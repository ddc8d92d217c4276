// The AI's random integer: 0 .. n - 1 from one game random value (0 for n 0).
#pragma once

#include "core/game_rand.h"

inline int PersonRandomInt(float n)
{
    int v = int(float(GameRand()) / float(kGameRandMax) * n);
    if (float(v) >= n && v > 0)
        --v;
    return v;
}
