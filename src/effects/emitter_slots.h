// The emitter slot table and the frame's dynamic lights, as the persons' bone attachments use them.
#pragma once

#include <cstdint>

// Loads an ".emt" emitter into a free (or new) slot; the slot, or -1 on failure.
[[nodiscard]] int LoadEmitter(const char* path, int a, int b);
[[nodiscard]] int LoadEmitterToFreeSlot(const char* file);
// Per-frame update of one emitter by its owner.
void UpdateEmitter(int slot);
void SetEmitterPosition(int slot, const float* position);
// The active byte and the stopped byte of a slot.
void SetEmitterRunState(int slot, uint8_t active, uint8_t stopped);
// The active byte alone (a person's animation switches its head emitter on and off).
void SetEmitterActive(int slot, uint8_t active);
// Clears the byte that an attaching owner clears (read by the emitter drawing).
void ClearEmitterAttachByte(int slot);
// Adds a light for the next frame; its index, or -1 (a radius of 1 or less is refused).
int AddDynamicLight(const float* position, float radius, uint32_t colour, int flags, int lightType, float coneA,
    float coneB, const float* direction, int id, float value);
