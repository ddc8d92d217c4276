// What the battle behaviour asks of the spine brain.
#pragma once

#include "core/math_helpers.h"

class CEntity;

// Whether the entity has a spine brain whose active flag is set.
[[nodiscard]] bool IsSpineBrainActive(CEntity* entity);
// Points the entity person's spine at the point (clears its spine flag).
void AimSpineAt(CEntity* entity, const vector3& point);
