// The dying clips that brains play through an animation behaviour.
#pragma once

#include <string>

class CEntity;

// The clip of the entity's die entry of that name; -1 when the mapping has none.
[[nodiscard]] int DieAnimationClip(CEntity* entity, const std::string& name);
