// The property zones' switch as scripts and triggers use it: the volume's enable byte, and the collision and
// ray-cast flags of the physics actor made for it (volumes of types 19, 4 and 21).
#pragma once

#include <cstdint>

// Enables (disables) volume `volume` and its actor; -1 with a warning for a bad volume, else 1.
int32_t propertyZoneEnable(uint32_t volume);
int32_t propertyZoneDisable(uint32_t volume);
