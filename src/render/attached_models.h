// The skinned models attached to other objects (the attached-model list).
#pragma once

// Bounds, culling and drawing of the active attached models; nothing when statesOnly. Main thread.
void DrawAttachedSkinnedModels(bool statesOnly);
