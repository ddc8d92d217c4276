// Fixed effect textures loaded once by the scene set-up; null until then.
#pragma once

namespace gfx {
class Texture;
}

extern gfx::Texture* LaserTexture; // "textures/eff/laser.bmp"
extern gfx::Texture* LaserNoiseTexture; // "textures/eff/laser_noise.bmp"
