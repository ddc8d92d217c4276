// The fire sources' per-frame update that the legacy renderer's frame runs.
#pragma once

// The fire sources' per-frame update: their dynamic lights and the damage to the persons they reach.
void UpdateFireSources();
