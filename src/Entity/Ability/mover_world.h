// What the movement abilities use of the physics manager: its scene, its controller manager, its gravity and
// its character-move counter. The physics manager fills this while it lives and empties it when released.
#pragma once

#include "platform/physics/physics.h"

#include <cstdint>

namespace phys {
class ControllerManager;
}

struct MoverWorld {
    phys::Scene* scene = nullptr;
    phys::ControllerManager* controllers = nullptr;
    phys::Vec3 gravity { 0.0f, -9.81f, 0.0f };
    int32_t* moveCounter = nullptr; // each controller move adds 1
    float simulationStep = 0.016666668f; // seconds of one game tick
    bool slowMotion = false;
    float scaledFrameTime = 0.016666668f; // the step while slow motion is on
};

extern MoverWorld TheMoverWorld;
