// What the ragdoll ability asks of the die behaviour.
#pragma once

#include <cstdint>

class CBehavior;

// Keeps the voice of the last ragdoll impact sound in a die behaviour (type 15); nothing for another.
void StoreDieImpactVoice(CBehavior* dieBehavior, int32_t voice);
