// The legacy frame's full-screen fade that trigger actions start and wait for.
#pragma once

#include <cstdint>

namespace gfx {
class Device;
}

struct ScreenFadeState {
    uint32_t colour = 0; // four byte channels
    uint32_t step = 0; // per-channel change per frame
    uint8_t direction = 0; // 1: every channel falls to 0; 0: rises until all bits are set
    uint8_t mode = 0; // 0 off, 1 additive white, 2 multiply, 3 the other multiply
};
extern ScreenFadeState ScreenFade;

// Each byte channel of colour moved by its step: down to 0 when falling, else up to 255.
uint32_t StepScreenFadeColour(uint32_t colour, uint32_t step, bool falling);
// While a fade runs: the fade quad over the whole target, then the colour's step for this frame; the fade ends
// (mode 0) once the colour reaches 0 (falling) or all bits set (rising).
void DrawScreenFade(gfx::Device* d);
