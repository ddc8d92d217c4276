// The fog and environment stage of the shader renderer's translucent work.
#include "effects/frame_lights.h"
#include "effects/frame_passes.h"
#include "effects/projectors.h"

void DrawEnvironmentEffects()
{
    DrawProjectorShafts();
    DrawLightBeams();
    DrawSpotLightBeams();
}
