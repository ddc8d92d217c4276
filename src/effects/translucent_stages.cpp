// Two stages of the scene pass's translucent work that stay empty in this game.
#include "effects/frame_passes.h"

// Batched effect draws of the translucent stage. Every effect of the game draws itself at its own place in the
// pass (decals, emitters and sprites, weapon trails, beams, weather), so no effect hands draws to this stage and
// there is nothing to draw.
void DrawEffectBatches() { }

// Volumetric fog volumes of the level. The map reader keeps the volume records of a map (MapVolumeRecords) but
// sets their count to 0, so the volumes take no part in drawing: nothing is drawn and the light pass's slice
// buffer is not bound.
void DrawFogVolumes() { }
