// Vehicles of the level's dynamic objects.
#pragma once

// Per-step control of the level's vehicles: the player's vehicle with input, the others when enabled.
void ControlLevelVehicles();

class NxAllVehicles {
public:
    static void updateAllVehicles(float step);
};
