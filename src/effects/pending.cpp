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
