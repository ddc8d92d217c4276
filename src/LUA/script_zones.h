// Registration of a PVolume with the physics scene as the script API's property zones do it.
#pragma once

#include <cstdint>

// Registers (enable) or unregisters (disable) volume `volume`; false when it cannot.
bool propertyZoneEnable(int32_t volume);
bool propertyZoneDisable(int32_t volume);
