// Vehicles of the level's dynamic objects.
#pragma once

#include "platform/physics/physics.h"

#include <cstdint>

// Per-step control of the level's vehicles: the player's vehicle with input, the others when enabled.
void ControlLevelVehicles();

class NxAllVehicles {
public:
    static void updateAllVehicles(float step);
    // Deletes every vehicle simulation of the scene.
    static void releaseAllVehicles(phys::Scene* scene);
};

// One record per Nak model; a record whose first byte is non-zero is a created vehicle.
struct Vehicle {
    uint8_t created = 0;

    // Contact of the vehicle's body with `other`.
    void onContactNotify(phys::Actor* other, phys::ContactPair& pair, uint32_t events);
};

// Releases what a created vehicle record holds: its two vehicle objects (through NxAllVehicles) and its five
// engine voices. The record's fields are left for the caller to clear.
void ReleaseVehicleParts(Vehicle& vehicle);

// Index of the Nak model whose vehicle the hero drives, -1 when none.
extern int PlayerVehicleNak;

// Per-frame update of one vehicle; `player` is 1 for the hero's vehicle.
void UpdateVehicle(Vehicle& vehicle, int player);

// Handlers of the physics manager's contact and trigger tables.
void VehicleContactHandler(phys::ContactPair& pair, uint32_t events);
void VehicleTriggerHandler(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);
void VehiclePersonTriggerHandler(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);

// Level start: the vehicle descriptions of "scripts/vehicles", the vehicle of Nak model `nak` (false when
// it was not made) and the joints of its vehicle parts.
void LoadVehicleInfos();
bool CreateVehicle(int nak, Vehicle& vehicle);
void CreateVehicleJoints(int nak);
// The vehicle's body actor (null while it has none) and its Nak model (-1 while it has none).
phys::Actor* VehicleBodyActor(const Vehicle& vehicle);
int VehicleNakIndex(const Vehicle& vehicle);

// Script services on the vehicle built on Nak model `nak`. Speed, motor revolutions and gear answer -1 for a
// bad index, a model without vehicle or a vehicle without car data (0 without motor or gearbox); the commands do
// nothing then.
[[nodiscard]] float getVehicleVelocity(uint32_t nak);
[[nodiscard]] float getVehicleMotorRpm(uint32_t nak);
[[nodiscard]] int getVehicleGear(uint32_t nak);
void SetVehicleLock(uint32_t nak, bool locked);
// The main hero leaves his vehicle, if any, and drives this one.
void SitInVehicle(uint32_t nak);
// The main hero leaves the vehicle, unless the hero state forbids it.
void LeaveVehicle(uint32_t nak);
