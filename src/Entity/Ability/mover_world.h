// What the movement abilities use of the physics manager: its scene, its controller manager, its gravity and
// its character-move counter, its trigger table, the moving shapes' previous poses and the dynamic-body
// table. The physics manager fills this while it lives and empties it when released.
#pragma once

#include "core/math_helpers.h"
#include "platform/physics/physics.h"

#include <cstdint>
#include <functional>

class CEntity;

namespace phys {
class ControllerManager;
}

// A trigger handler of the physics manager's table: (trigger shape, other shape, status 1 enter, 2 leave,
// 4 stay).
using MoverTriggerHandler = void (*)(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);

// The motion record a moving shape keeps: its pose before its latest move and the time that move took.
struct ShapeMotion {
    phys::Mat34 previousPose;
    float stepTime = 0.0f; // seconds; 0 before the first move
    bool crushing = false; // the body kills what it carries
};

struct MoverWorld {
    phys::Scene* scene = nullptr;
    phys::ControllerManager* controllers = nullptr;
    phys::Vec3 gravity { 0.0f, -9.81f, 0.0f };
    int32_t* moveCounter = nullptr; // each controller move adds 1
    float simulationStep = 0.016666668f; // seconds of one game tick
    bool slowMotion = false;
    float scaledFrameTime = 0.016666668f; // the step while slow motion is on
    // Writes an entry of the trigger table (trigger actor group, other actor group); false when not written.
    std::function<bool(int, int, MoverTriggerHandler)> setTriggerHandler;
    // The motion record of a shape; false when the shape keeps none.
    std::function<bool(const phys::Shape&, ShapeMotion&)> shapeMotion;
    // The actor of a row of the dynamic-body table; null for a row outside it or without actor.
    std::function<phys::Actor*(int)> bodyRowActor;
};

extern MoverWorld TheMoverWorld;

// The animation ability's root motion since it was last taken (centimetres), then cleared; false when the
// entity has no animation ability.
bool TakeAnimationRootMotion(CEntity* entity, vector3& delta);
