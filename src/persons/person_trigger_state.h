// The values of a person that the level's scripted sequences (trigger actions) set, read by the person update
// and the AI.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

struct PersonTriggerState {
    vector3 rememberedPosition; // kinds 37 and 39
    vector3 lookAt; // where the person looks while its animation is locked
    int32_t aiState = 0; // non-zero while the AI pursues a state of its own
    int32_t followTarget = -1; // the person followed, -1 none
    int32_t pendingNak = -1; // Nak model the person is to use, -1 none
    int32_t fixedBank = 0;
    int32_t secondValue = 0; // kind 132
    int32_t stepCount = 0; // kinds 78 and 79
    int32_t aiValue = 0; // kind 121
    uint8_t aiByte = 0; // kind 135
    uint8_t bankByte = 0; // kind 30
    uint8_t noIdle = 0;
    uint8_t locked = 0;
    uint8_t animationLock = 0;
    uint8_t specialAnimation = 0;
    uint8_t movement = 0;
    uint8_t baseMove = 0;
    uint8_t aiOffCopy = 0;
    // The impulse a dying person's corpse falls with.
    uint8_t impulseOn = 0;
    vector3 impulseDirection;
    float impulseStrength = 0.0f;
    vector3 impulsePoint;
};
