// What the effects leave behind at a change of level.
#pragma once

// Releases the trail effects.
void ReleaseTrailEffects();
// Releases the smoke emitters created during play (those of the level scene stay).
void ReleaseDynamicSmokeEmitters();
