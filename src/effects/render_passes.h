// State of the render passes shared with the draws they run, and the end of a begun effect pass.
#pragma once

#include <cstdint>

// 0 in a camera view; 1 (directional or spot) or 2 (omni) while a shadow view is drawn.
extern uint8_t ShadowPassKind;

// Ends the pass and the technique of an EffectTable slot; CurrentEffectSlot becomes -1.
void EndEffectPass(int slot);
