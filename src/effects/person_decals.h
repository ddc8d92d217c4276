// Wound decals on persons' skinned meshes.
#pragma once

#include <cstdint>

// Builds a wound decal of that kind on the person's skinned mesh at its pending hit point; called only for
// persons in view.
void ApplyPersonWoundDecal(int person, uint8_t kind);
