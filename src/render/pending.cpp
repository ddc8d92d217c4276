// Renderer Parts not built yet.
#include "render/static_models.h"
#include "render/video.h"

void UpdateStaticModelsVisibility() {}
bool IsVideoPlaying() { return false; }


// Device objects: the scene targets are not made yet, so they have no size.
#include "render/device_objects.h"
int32_t RenderTargetWidth = 0;
int32_t RenderTargetHeight = 0;
