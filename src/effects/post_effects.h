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

// Script requests to the post-effect chain. The full-screen blend towards a packed ARGB colour (rising, or with
// reverse falling, by `speed` per frame unit), its reset and its end test; the four screen fades at that speed.
void startLerpWithColor(uint32_t colour, uint8_t reverse, float speed);
void resetLerpWithColor();
[[nodiscard]] uint8_t checkLerpWithColorEnd();
void startFromNormal2Black(float speed);
void startFromBlack2Normal(float speed);
void startFromNormal2White(float speed);
void startFromWhite2Normal(float speed);
// Post effects switched on or off with their values; factors and values of 256 and more are kept as 255.
void enableMotionBlurFx(bool on, uint32_t factor);
void enableInverseFx(bool on);
void enableColorDecrementFx(bool on, uint32_t value);
void enableRadialBlurFx(bool on, float width);
void enableEdgeDetectFx(bool on);
void enableMonochromeFx(bool on, float r, float g, float b);
void enableColorFilterFx(bool on, float r, float g, float b);
void enableMonochrome2Fx(bool on, float value);
// Switches the sepia effect on with its three numbers and the eight channels (a, r, g, b of two colours, each
// truncated to a byte).
void enableSepiaFx(const float numbers[3], const uint8_t channels[8]);
