// Placeholders for the effects still to come; each draws nothing and answers its failure value.

// The fire sources' per-frame update is not built yet: nothing is lit or hurt by them.
#include "effects/fire_source_update.h"

void UpdateFireSources() { }
