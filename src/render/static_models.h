// Static model instances of the map slots.
#pragma once

// The static-model visibility of the main map slot for this frame.
void UpdateStaticModelsVisibility();
