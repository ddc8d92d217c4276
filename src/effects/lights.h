// Lights of the level's dynamic objects and the directional light's shadow jobs.
#pragma once

// Visibility of the lights attached to level dynamic objects for this frame, then their update.
void UpdateNakModelLightsVisibility();
// One of the directional light's shadow visibility jobs (2, 1, 0).
void DirLightShadowVisibilityJob(int index);
