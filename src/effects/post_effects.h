// What the light passes read of the post-effect chain.
#pragma once

#include <cstdint>

namespace gfx {
class Texture;
}

// The night-vision post effect is running.
[[nodiscard]] bool IsNightVisionActive();
// Set when the sun-ray target was composed into the frame and nothing was drawn into it since.
extern uint8_t SunRaysComposed;
// The post-effect chain's noise texture ("textures/rnd_noise_normal.dds"), null while not loaded.
[[nodiscard]] gfx::Texture* PostEffectNoiseTexture();
