// Vehicle Parts not built yet.
#include "Vehicles/vehicles.h"

void ControlLevelVehicles() {}
void NxAllVehicles::updateAllVehicles(float) {}
