// Boom emitters: eight pooled copies of the three layers of the small, middle and big explosion emitters, loaded
// at every level start and fired at a point by destroyed Nak models. Main thread.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

constexpr int kBoomRows = 64, kBoomLoadedRows = 8, kBoomSlots = 9;
// Emitter slots by row and layer; -1 none.
extern int32_t BoomSmallEmitters[kBoomRows][kBoomSlots];
extern int32_t BoomMiddleEmitters[kBoomRows][kBoomSlots];
extern int32_t BoomBigEmitters[kBoomRows][kBoomSlots];

// Loads rows 0..7 of the three tables (72 emitter slots); a file that does not load leaves -1.
void LoadBoomEmitters();
// Fires the emitter of the slot at the point unless it is busy; false for -1, an empty slot or a running emitter.
bool StartBoomEmitter(int32_t slot, const gfx::Vector3& point);
// Fires one free copy of each of the three layers; a layer whose eight copies are busy is skipped.
void StartMiddleBoom(const gfx::Vector3& point);
void StartBigBoom(const gfx::Vector3& point);
