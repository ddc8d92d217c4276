// Placeholders for the effects still to come; each draws nothing and answers its failure value.

#include "effects/lights.h"
#include "effects/quality.h"

void ApplyGraphicsQuality(int) { }

// The kind of the shadow view being drawn (0: a camera view); the light and sun passes set it.
#include "effects/render_passes.h"

uint8_t ShadowPassKind = 0;

// The light pass's counts of the frame, read by the statistics overlay.
DeferredLightCounts DeferredLightStats;

#include "effects/render_passes.h"

void SetupDeferredShadowCaster(gfx::Device*) { }
std::vector<NakModelLight> NakModelLights;
void RainEffect::Init(int, float) { }
void RainEffect::ReleaseDeviceObjects() { }
void SnowEffect::Init(int, float) { }
void SnowEffect::ReleaseDeviceObjects() { }
RainEffect Def_Rain;
SnowEffect Def_Snow;

#include "effects/scene_effects.h"

void ReserveInstanceBatch(int) { }

// The translucent queue and the instancing batches come with the scene passes: such draws are dropped.
#include "effects/mesh_queue.h"

void BatchInstancedMesh(Mesh*) { }
// The map lighting is not built yet: no light is picked for a map polygon.
#include "effects/map_lights.h"

int32_t PickMapLight(LevelMap*, const MapPolygon&, const int32_t*, int)
{
    return -1;
}

// The effects' frame work around the scene passes is not built yet: nothing is updated or drawn.
#include "effects/frame_effects.h"

void UpdateLevelWind() { }
void UpdateEnvCubeRequests() { }

// Sun rays and the shadow caches are not built yet.
#include "effects/shadow_passes.h"

void DrawSunRays(int) { }
void AddPSMLightCashe(int32_t) { }
void UpdatePSMLightCashes(int) { }
PSMLightCashe* GetPSMLightCashe(int32_t)
{
    return nullptr;
}
void ResetPSMLightCashe(PSMLightCashe*) { }

// The sun-ray target is never composed.
#include "effects/post_effects.h"

uint8_t SunRaysComposed = 1;

// Weather is not built yet: no weather.
#include "effects/weather.h"

uint8_t WeatherKind = 0;
uint8_t ShadowMapDrawMode = 3;
int32_t ActiveLightningFlashLight()
{
    return -1;
}

// The translucent, glow and post-effect stages of the scene pass are not built yet: they draw nothing.
#include "effects/frame_passes.h"

void UpdateWeatherEffects() { }
void DrawLightningBolt() { }
void DrawSkyDisc() { }
void DrawWeatherParticles() { }
void DrawEffectBatches() { }
void DrawEnvironmentEffects() { }
void DrawFogVolumes() { }
void DrawLateWorldPass() { }
void DrawVolumeLightMeshes(LevelMap*) { }
void DrawStaticModelGlow() { }
void HdrLuminancePass() { }
void GlowBrightPass() { }
void GlowDownsamplePass() { }
void GlowSourcePass() { }
void GlowBlurPass() { }
void ComposeSunRays() { }

// The level load's calls; not built yet.
#include "effects/level_start.h"

void ReleaseWaterSurfaces() { }
void InitWaterSurface() { }
void InitEBMFx() { }
void DeletePSMLightCashe() { }
void InitPSMLightCashe(int) { }

// The held throw that raises the grenade speed is not built yet: the speed stays at its base.
#include "effects/grenade_throw.h"

float GrenadeThrowSpeed = 100.0f;
float GrenadeThrowSpeedBase = 100.0f;

// The level wind is not built: no wind is set up.
#include "effects/level_start.h"
void InitLevelWind() { }

// The level wind is not built yet: particles feel no wind.
#include "effects/level_wind.h"

gfx::Vector3 LevelWindDrift()
{
    return gfx::Vector3();
}

// The light queries are not built yet: no light is found at any point.
#include "effects/light_queries.h"

uint32_t GetLightColorAt(const gfx::Vector3&, float, int, int, int)
{
    return 0;
}
float GetLightLevelAt(const gfx::Vector3&, float)
{
    return 0.0f;
}

// The water surfaces are not built yet: no shot meets water on its flight.
#include "effects/water_hit_quads.h"

std::span<const WaterHitQuad> LevelWaterHitQuads()
{
    return {};
}

// The fire sources' per-frame update is not built yet: nothing is lit or hurt by them.
#include "effects/fire_source_update.h"

void UpdateFireSources() { }
