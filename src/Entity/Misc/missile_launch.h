// Missiles are object behaviours of the entity manager's list; launchers hand them over here.
#pragma once

#include "core/math_helpers.h"

class CEntity;
class CObjectBehaviorList;
class XmlNode;

// A new missile in the list, posed at `world` (it flies along the pose's z axis): homing on `target` when it is
// given, else flying to `point`; `description` (may be null) gives its values. False when none was made.
bool LaunchMissile(CObjectBehaviorList* list, CEntity* target, const vector3& point, const XmlNode* description,
    const gfx::Matrix& world);
