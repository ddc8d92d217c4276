// World Parts not built yet.
#include "world/nak_models.h"

void UpdateNakModels() {}

#include "world/load3d.h"

bool LoadLevel(const char*, int) { return false; }
