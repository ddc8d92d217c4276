// The scene pass's translucent, glow and post-effect stages, which the scene pass runs in its order. Main thread.
#pragma once

struct LevelMap;

// Weather of the frame.
void UpdateWeatherEffects(); // rain (with its wet surfaces) and snow, before the lighting
void DrawLightningBolt();
void DrawSkyDisc();
void DrawWeatherParticles(); // rain, then snow
// Translucent stage.
void DrawEffectBatches();
void DrawEmitters(int glowOnly);
void DrawEnvironmentEffects();
void DrawFogVolumes();
// The late world pass (skipped during cube-map and movie captures).
void DrawLateWorldPass();
void DrawVolumeLightMeshes(LevelMap* map);
// Glow sources besides the emitters and Nak models.
void DrawStaticModelGlow();
// HDR glow chain, in this order.
void HdrLuminancePass();
void GlowBrightPass();
void GlowDownsamplePass();
void GlowSourcePass();
void GlowBlurPass();
// Post effects.
void DrawScreenFilterPass();
void RenderPostEffectChain();
void ComposeSunRays();
