// Effects that trigger actions switch: particle emitters, light bolts and the screen quake.
#pragma once

#include <cstdint>

// Switches smoke emitter `index` on (restarting its particles and phases) or off, with its sound; false for an
// index outside the emitter table.
bool SwitchSmokeEmitter(int32_t index, bool on);
// Light bolt `index`'s enabled byte; false for an index outside the table.
bool SetLightBoltEnabled(int32_t index, uint8_t enabled);
// The light byte of emitter `emitter` (an index of the emitter table); false for an index outside it.
bool SetEmitterLightByte(int32_t emitter, uint8_t value);
// Starts the screen quake now for `seconds` with `amplitude`.
void StartScreenQuake(float seconds, float amplitude);
