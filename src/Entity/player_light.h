// The light level of the player entity's parameter ability.
#pragma once

// False (level untouched) when there is no player entity or it has no parameter ability.
bool GetPlayerLightLevel(float* level);
