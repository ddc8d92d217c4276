// The brain that keeps an entity on a bone of a Nak model (brain type 15).
#pragma once

#include "core/math_helpers.h"

#include <cstdint>
#include <string>

class CBrain;

constexpr int kAttachedBrainType = 15;

// A new attached brain: offset in centimetres, rotation as yaw, pitch and roll in degrees.
CBrain* CreateAttachedBrain(uint32_t nak, const std::string& bone, const vector3& offset, const vector3& rotation);
