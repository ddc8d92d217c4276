// Helpers shared by the vehicle control, update and seat files; nothing outside src/Vehicles includes this.
#pragma once

#include "Vehicles/vehicles.h"

class CEntity;
class CMoverAb;

namespace vehicle_detail {

// The record of the created vehicle on Nak model n that has its simulation; null for a bad index or none.
[[nodiscard]] Vehicle* DrivableVehicle(int64_t n);
// The player's entity and its movement ability; null when there is none.
[[nodiscard]] CEntity* PlayerEntity();
[[nodiscard]] CMoverAb* PlayerMoverAbility();
// Where the driver steps out, in the body's frame (metres).
constexpr float kExitX = 0.0f, kExitY = -0.7f, kExitZ = 2.5f;

} // namespace vehicle_detail
