// Helpers that the emitter files share; nothing outside src/effects includes this.
#pragma once

#include "effects/smoke_emitters.h"

// localBoxMin/Max, radius, centre and half size from the box as read (local to `position`).
void SetLocalEmitterBox(SmokeEmitter& e);
// The world box: position plus the local box, with its centre and half size.
void SetWorldEmitterBox(SmokeEmitter& e);
// alphaBlended = 1 for the alpha-writing blends 2, 5, 7, 9, 10, 11 and 12 (otherwise left as it is).
void DeriveAlphaBlended(SmokeEmitter& e);
// (Re)allocates the slot's particles from its record's maxParticles, every one dead at startAngle; false when the
// count is over kMaxEmitterParticles or the memory cannot be had (the slot is then left without particles).
bool AllocateParticles(int slot, float startAngle);
// Frees the slot's record and particles; the slot becomes empty.
void ReleaseEmitterSlot(uint32_t slot);
