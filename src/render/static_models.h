// Static model instances of the map slots.
#pragma once

#include <cstdint>

// The static-model visibility of the main map slot for this frame.
void UpdateStaticModelsVisibility();


// Static model instances of the main map slot.
int32_t StaticModelInstanceCount();
