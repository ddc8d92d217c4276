// What the persons and the main hero keep that the developer statistics print.
#pragma once

#include <cstdint>
#include <vector>

struct PersonStats {
    int32_t heroControllerValue = 0; // of the hero controller, truncated
    int32_t heroMovementValue = 0; // truncated
    int32_t personsDrawn = 0; // this frame
    int32_t animationCount = 0; // files of the animation table
    int32_t activeModel = 0; // the active model index
    int32_t heroActiveModel = 0; // the hero's active model number
    int32_t heroOnGround = 0;
    int32_t heroGoPath = 0; // the hero follows a path
    float heroGoPosition[3] = {}; // its target
};

// The current values; zeros without a hero. Main thread.
PersonStats GetPersonStats();

// A person's box for the bounds debug drawing: the model bounds, the position they are placed at and the
// person's alternate-bounds value.
struct PersonDebugBox {
    float boundsMin[3] = {};
    float boundsMax[3] = {};
    float position[3] = {};
    int32_t alternateBounds = 0;
};

// Every person other than the hero that is loaded, visible this frame, active and not dead.
std::vector<PersonDebugBox> PersonDebugBoxes();

// Subtracted from every hit the hero takes.
extern float DamageReduction;
