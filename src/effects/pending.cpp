// Placeholders for the effects still to come; each draws nothing and answers its failure value.

#include "effects/lights.h"
#include "effects/quality.h"

void ApplyGraphicsQuality(int) { }
// Set by the quality preset above; until then the projector beams stay off.
#include "effects/projectors.h"
uint8_t LightBeamsAllowed = 0;

// The kind of the shadow view being drawn (0: a camera view); the light and sun passes set it.
#include "effects/render_passes.h"

uint8_t ShadowPassKind = 0;

// The light pass's counts of the frame, read by the statistics overlay.
DeferredLightCounts DeferredLightStats;

#include "effects/render_passes.h"

std::vector<NakModelLight> NakModelLights;

#include "effects/scene_effects.h"

void ReserveInstanceBatch(int) { }

// The translucent queue and the instancing batches come with the scene passes: such draws are dropped.
#include "effects/mesh_queue.h"

void BatchInstancedMesh(Mesh*) { }

// The effects' frame work around the scene passes is not built yet: nothing is updated or drawn.
#include "effects/frame_effects.h"

void UpdateEnvCubeRequests() { }

// The shadow drawing's one-sided cull mode until the shadow passes set it.
#include "effects/weather.h"

uint8_t ShadowMapDrawMode = 3;

// The translucent, glow and post-effect stages of the scene pass are not built yet: they draw nothing.
#include "effects/frame_passes.h"

void DrawEffectBatches() { }
void DrawFogVolumes() { }
void DrawStaticModelGlow() { }
