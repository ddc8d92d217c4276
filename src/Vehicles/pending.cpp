// Placeholders for the vehicles' control, seats and upkeep still to come: nothing drives a vehicle yet.
#include "Vehicles/vehicles.h"

void ControlLevelVehicles() { }

int PlayerVehicleNak = -1;

void Vehicle::onContactNotify(phys::Actor*, phys::ContactPair&, uint32_t) { }
void UpdateVehicle(Vehicle&, int) { }
void VehicleTriggerHandler(phys::Shape&, phys::Shape&, uint32_t) { }
void VehiclePersonTriggerHandler(phys::Shape&, phys::Shape&, uint32_t) { }

void SitInVehicle(uint32_t) { }
void LeaveVehicle(uint32_t) { }

// The simulated vehicles go with NxAllVehicles::releaseAllVehicles; the voices are not released yet.
void ReleaseVehicleParts(Vehicle&) { }
