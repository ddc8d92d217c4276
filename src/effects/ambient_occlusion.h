// Screen-space ambient occlusion: darkens the G-buffer's albedo by an occlusion term before any light is added.
#pragma once

// Computes the term into the occlusion target, blurs it and multiplies it into the G-buffer colour target;
// nothing while "ao" is 0. Main thread, with the scene render target bound.
void RenderAmbientOcclusion();
