// Script API Parts not built yet.
#include "LUA/script_vehicles.h"

void releaseAllVehicles() {}
