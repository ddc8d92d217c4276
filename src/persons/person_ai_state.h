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
    // Orders of the level's scripts and triggers (Entity/Misc/person_orders.h).
    uint8_t baseValue = 0;
    uint8_t keepBank = 0; // the base orders leave the animation bank alone
    uint8_t waitFlags[2] = {}; // while either is set the person is not waiting in a base animation
    uint8_t tracerOff = 0; // the person's shots draw no tracer
    uint8_t shotLightOff = 0; // the person's shots give no light
    // The straight move to a way point.
    uint8_t movingToWaypoint = 0;
    float arrivalTimer = 0.0f; // GameTime the time-out count started, 0 not started
    float moveTimeout = 0.0f; // seconds
    vector3 moveStart;
    vector3 moveEnd;
    int32_t moveWaypoint = -1;
    float moveSpeed = 0.0f; // kept with the person; the move itself does not read it
    float speedFactor = 1.0f;
    float moveProgress = 0.0f;
    float moveLength = 0.0f;
    float frameMoveAmount = 0.0f; // how far the current animation moves the person this frame
    // Sight of the main hero.
    int32_t seenPerson = -1;
    vector3 seenPoint;
    int32_t sideCounter = 0; // the side of the target that was last clear, + 1 (0 none)
    float lookOffset = 0.0f; // radians, added to the yaw and aim offset for the look direction
    float lookOffset2 = 0.0f;
    float facingCosine = 0.0f; // of the look direction and the direction to the hero, last computed
    uint8_t alertFlags[2] = {}; // cleared when AI control is switched on
    vector3 referencePoint; // world position of the reference bone after the mesh synchronisation
};
