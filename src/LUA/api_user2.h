// Shared pieces of the third registration step (api_user2*.cpp).
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

namespace luab {
class Module;
}

// The settings of a rope as scripts build them (`RopeConfig`): lengths in centimetres, converted to metres when
// the rope is made.
struct ScriptRopeConfig {
    vector3 pos;
    float height = 10.0f;
    float radius = 4.0f;
    int32_t numsegs = 10;
    float density = 2000.0f;
    float spring = 500.0f;
    float damper = 0.5f;
};

// Trigger, volume, zone and water tests, person and Nak model look-ups, ropes and vehicles.
void RegisterUser2WorldFunctions(luab::Module& m);
