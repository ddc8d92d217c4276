// Fixed effect textures loaded once by the scene set-up; null until then.
#pragma once

namespace gfx {
class Texture;
}

// "textures/rain.dds" and "textures/snow.dds", the rain streak and the snow flake.
extern gfx::Texture* RainStreakTexture;
extern gfx::Texture* SnowFlakeTexture;
extern gfx::Texture* TracerTexture; // "textures/trasser.bmp", the streaks of flying bullets
extern gfx::Texture* LaserTexture; // "textures/eff/laser.bmp"
extern gfx::Texture* LaserNoiseTexture; // "textures/eff/laser_noise.bmp"
extern gfx::Texture* EyeTexture; // "textures/glaz.bmp", drawn on persons' eyes
extern gfx::Texture* BurnMapTexture; // "textures/burn_map.bmp", sampled by burning meshes
extern gfx::Texture* BurnColorsTexture; // "textures/burn_colors.bmp"
