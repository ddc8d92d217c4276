// Renderer Parts not built yet.
#include "render/static_models.h"
#include "render/video.h"

void UpdateStaticModelsVisibility() {}
bool IsVideoPlaying() { return false; }
