// Orders the level's scripted sequences give the AI of a person: steps, moves to a base point, relations and
// slot swaps.
#pragma once

#include <cstdint>

// 2 while an AI move state is set, 1 while the person plays its turn animation, else 0.
int32_t PersGetActivity(int32_t person);
// Starts a sideways step; true when started.
bool PersStrafeA(int32_t person);
// Starts a move forward; true when started.
bool PersStepForward(int32_t person, int32_t flag);
// Starts a move to waypoint `waypoint` (turn kinds 2, 3, 4 add pi, 3 pi / 2, pi / 2 to the heading); true
// when started.
bool PersStartMoveToBase(int32_t person, int32_t waypoint, float speed, uint8_t turnKind, float b, float c);
// Non-zero when the move to the base point has ended (arrival or time-out).
int32_t PersCheckBaseReached(int32_t person, int32_t keepAnimation);
// Sets the group relation of two persons' groups (tests its own arguments).
void PersSetGroupRelation(int32_t a, int32_t b, int32_t value);
// Swaps two entries of the person table with their side records.
void PersSwapSlots(int32_t a, int32_t b);
