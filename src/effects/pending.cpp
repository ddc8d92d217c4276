// Placeholders for the effects still to come; each draws nothing and answers its failure value.

#include "effects/lights.h"

#include "effects/scene_effects.h"

void ReserveInstanceBatch(int) { }

// The translucent queue and the instancing batches come with the scene passes: such draws are dropped.
#include "effects/mesh_queue.h"

void BatchInstancedMesh(Mesh*) { }

// The translucent, glow and post-effect stages of the scene pass are not built yet: they draw nothing.
#include "effects/frame_passes.h"

void DrawEffectBatches() { }
void DrawFogVolumes() { }
void DrawStaticModelGlow() { }

// The fire sources' per-frame update is not built yet: nothing is lit or hurt by them.
#include "effects/fire_source_update.h"

void UpdateFireSources() { }
