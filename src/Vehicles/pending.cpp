// Placeholders for the vehicles still to come: no vehicle exists, nothing is driven.
#include "Vehicles/vehicles.h"

void ControlLevelVehicles() { }
void NxAllVehicles::updateAllVehicles(float) { }
void NxAllVehicles::releaseAllVehicles(phys::Scene*) { }

int PlayerVehicleNak = -1;

void Vehicle::onContactNotify(phys::Actor*, phys::ContactPair&, uint32_t) { }
void UpdateVehicle(Vehicle&, int) { }
void VehicleContactHandler(phys::ContactPair&, uint32_t) { }
void VehicleTriggerHandler(phys::Shape&, phys::Shape&, uint32_t) { }
void VehiclePersonTriggerHandler(phys::Shape&, phys::Shape&, uint32_t) { }
void LoadVehicleInfos() { }
bool CreateVehicle(int, Vehicle&)
{
    return false;
}
void CreateVehicleJoints(int) { }
phys::Actor* VehicleBodyActor(const Vehicle&)
{
    return nullptr;
}
int VehicleNakIndex(const Vehicle&)
{
    return -1;
}

// The vehicles' script services answer as for a model without vehicle.
float getVehicleVelocity(uint32_t)
{
    return -1.0f;
}
float getVehicleMotorRpm(uint32_t)
{
    return -1.0f;
}
int getVehicleGear(uint32_t)
{
    return -1;
}
void SetVehicleLock(uint32_t, bool) { }
void SitInVehicle(uint32_t) { }
void LeaveVehicle(uint32_t) { }

// A vehicle record holds no vehicle objects or voices yet: there is nothing to release.
void ReleaseVehicleParts(Vehicle&) { }
