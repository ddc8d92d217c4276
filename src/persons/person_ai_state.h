// The values of a person that the procedural person AI keeps: step pacing, following a leader and the aim of
// a non-player person (Entity/Misc/person_ai.h).
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

struct PersonAiState {
    float lastStepTime = 0.0f; // GameTime of the last started step
    float stepCooldown = 0.0f; // seconds between steps
    float stepBlend[3] = {}; // reset whenever the move state changes
    vector3 moveDirection; // unit direction of the started step
    vector3 movePoint; // 1000 along or against the move direction
    uint8_t alwaysRun = 0;
    uint8_t alwaysWalk = 0;
    float followTime = 0.0f; // GameTime of the last follow decision
    float followCooldown = 0.0f;
    uint8_t followStarted = 0;
    uint8_t aiming = 0; // the aim is kept up to date
    uint8_t aimsByAngles = 0; // the aim follows the aim target through yaw offset and pitch
    vector3 aimTarget; // the point a non-player person aims at
    float aimYawOffset = 0.0f; // radians, added to the yaw for the aim
};
