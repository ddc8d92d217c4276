// Orders the level's scripted sequences give the AI of a person: steps, moves to a base point, relations and
// slot swaps.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

// 2 while an AI move state is set, 1 while the person plays its turn animation, else 0.
int32_t PersGetActivity(int32_t person);
// Starts a sideways step; true when started.
bool PersStrafeA(int32_t person);
// Starts a move forward; true when started.
bool PersStepForward(int32_t person, int32_t flag);
// Starts a straight move to the way point (turn kind 1 faces it; 2, 3, 4 face it and take pi, 3 pi / 2, pi / 2
// from the yaw): 0 started (or refused while dying), 1 already moving there, -1 no such person or way point.
// A time-out of 0 is one second; a speed factor of 0 is 1.
int32_t PersStartMoveToBase(
    int32_t person, int32_t waypoint, float speed, uint8_t turnKind, float speedFactor, float timeout);
// One frame of the way-point move (person update): 1 while moving, 0 not moving or dead, -1 no such person.
int32_t PersMoveToBase(int32_t person);
// The person update's part of a way-point move for a person its entity moves by the root motion of its clip:
// the frame's movement amount and first step blend value become the length of the frame's horizontal root
// motion, the person advances along the line (PersMoveToBase), and its mesh is posed there and stood on the
// ground (PersSyncMeshInstance). True when the person took the step (the caller moves its body to the new
// position instead of by the root motion); false without a running move, for a bad index or the dead.
bool PersWayPointMoveFrame(int32_t person, const vector3& rootMotion);
// 1 when the way-point move has ended (arrival, or its time-out after the step blend settled; the person is then
// put on the way point) and, unless keepAnimation, the bank's first animation starts; 0 while it runs or for the
// dead; -1 no such person.
int32_t PersCheckBaseReached(int32_t person, int32_t keepAnimation);
// Sets the group relation of two persons' groups (tests its own arguments).
void PersSetGroupRelation(int32_t a, int32_t b, int32_t value);
// Swaps two entries of the person table with their ragdolls (not their entities); always -1.
int32_t PersSwapSlots(int32_t a, int32_t b);

// Script functions (index at or above PersonCount: -1).
// Stores the base value and, unless the bank is kept, kind 0..3 selects bank 0, 128, 256, 384 and starts its
// first animation: 1; 0 while the person dies.
int PersSetBase(uint32_t person, uint8_t kind, uint8_t value);
// 1 while channel B plays the first animation of bank 0, 128 or 256 and no wait flag is set, else 0.
int PersWaitAnyBase(uint32_t person);
// Switches the person's tracers and shot lights; the person index.
int PersSetTraccer(uint32_t person, uint8_t on);
int PersSetShootLight(uint32_t person, uint8_t on);
// AI control off, or on with a look for the main hero (who becomes the target unless plainly not seen): 1.
int PersAiControl(uint32_t person, uint8_t on);
// Whether the person sees the main hero: 1 seen (seen person and point written), 0 not seen, -1 not possible
// (out of range, not hostile, no hero).
int PersSeeHero(int32_t person);
// Brings the person's mesh to its pose and puts the person on the ground 400 below its reference bone: 1 on
// ground, 0 none found or dead, -1 no such person.
int32_t PersSyncMeshInstance(int32_t person);
