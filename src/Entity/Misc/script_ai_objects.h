// The AI objects and object behaviours that scripts reach.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>
#include <string>

class CEntity;
class CObjectBehaviorList;
class SpecAIObject;

// A free cover point from which the entity can attack the point; null when there is none.
SpecAIObject* FindCoverAttackPoint(CEntity* entity, const vector3& point);
// A turret behaviour for the Nak model at the named bone, loaded from the description file and added to the
// list; false when it is not added.
bool AddTurretObjectBehavior(
    CObjectBehaviorList* list, uint32_t nak, const std::string& description, const std::string& bone);
