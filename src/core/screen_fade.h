// The legacy frame's full-screen fade that trigger actions start and wait for.
#pragma once

#include <cstdint>

struct ScreenFadeState {
    uint32_t colour = 0; // four byte channels
    uint32_t step = 0; // per-channel change per frame
    uint8_t direction = 0; // 1: every channel falls to 0; 0: rises until all bits are set
    uint8_t mode = 0; // 0 off, 1 additive white, 2 multiply, 3 the other multiply
};
extern ScreenFadeState ScreenFade;
