// The person record: one per slot of the person table (persons.h). Only the fields that the entities read
// and write exist so far; the person files and the scene fill the rest when person loading arrives.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

class PersonMotion;

struct Person {
    // Description block (from the person file).
    int32_t relationClass = 0; // 10: the AI drives the person through an entity

    // Placement block (from the scene file).
    char name[128] = {}; // the path of the person file
    uint8_t enabled = 0;
    vector3 position; // feet, centimetres
    uint8_t draw = 0;
    uint8_t inUse = 0;
    uint8_t excluded = 0;

    // Run-time state.
    uint8_t partyMember = 0; // a party member or one of the main hero's models
    uint8_t canReload = 0;
    PersonMotion* personMotion = nullptr;
    char sceneDescription[128] = {}; // entity description file beside the scene file; empty for none
    uint8_t aiControlOffB = 0;
    char descriptionName[128] = {}; // when not empty, the entity's description path and name
    uint8_t aiControlOff = 0;
    int32_t bumpFlag = 0; // low byte: bump mapping of the drawing
    uint8_t entityDriven = 0; // set only when an entity takes the person over
};

// The visible flag of a person's motion controller this frame; false for null.
bool IsPersonMotionVisible(const PersonMotion* motion);
