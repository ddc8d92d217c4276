// Effect Parts not built yet.
#include "effects/ParticleEmittersFactory.h"
#include "effects/RigidEmittersFactory.h"

RigidEmittersFactory::RigidEmittersFactory() {}
RigidEmittersFactory::~RigidEmittersFactory() {}
void RigidEmittersFactory::update(float) {}
void RigidEmittersFactory::step(float) {}
void RigidEmittersFactory::draw(float) {}

ParticleEmittersFactory::ParticleEmittersFactory() {}
ParticleEmittersFactory::~ParticleEmittersFactory() {}

#include "effects/lights.h"

void UpdateNakModelLightsVisibility() {}
void DirLightShadowVisibilityJob(int) {}

#include "effects/render_target_textures.h"

RenderTargetTexture* AddRenderTargetTexture(int32_t) { return nullptr; }

#include "effects/scene_effects.h"

bool CreateRandomOffsetTexture() { return false; }
void ClearDecals() {}
void ClearFireSources() {}
void ClearDynamicLights() {}
void InitDecalTypes() {}
void ReserveInstanceBatch(int) {}
bool InitRainEffect(int, float) { return false; }
bool InitSnowEffect(int, float) { return false; }
