// The vehicle functions of the script API.
#pragma once

// Destroys every vehicle's physics, sounds and lights.
void releaseAllVehicles();
