// Lights of the level's dynamic objects and the directional light's shadow jobs.
#pragma once

#include <cstdint>

// Which world lights the view sees this frame (frame-visible byte, view distance, cube faces), then the
// update of their shadow caches. ClipThread tick, or the scene pass on one processor.
void UpdateNakModelLightsVisibility();
// One of the directional light's shadow visibility jobs (2, 1, 0).
void DirLightShadowVisibilityJob(int index);

// Lights of the deferred light pass found visible this frame.
struct DeferredLightCounts {
    int32_t directional = 0;
    int32_t omni = 0;
    int32_t spot = 0;
};
extern DeferredLightCounts DeferredLightStats;
