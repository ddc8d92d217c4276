// The level's dynamic objects (Nak models).
#pragma once

// Per-frame update of the level's dynamic models.
void UpdateNakModels();
