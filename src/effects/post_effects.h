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

// Script requests to the post-effect chain. The full-screen colour blend towards a packed ARGB colour (mode and
// time as the script gives them), its reset and its end test; the four screen fades over the given seconds.
void startLerpWithColor(uint32_t colour, uint8_t mode, float seconds);
void resetLerpWithColor();
[[nodiscard]] uint8_t checkLerpWithColorEnd();
void startFromNormal2Black(float seconds);
void startFromBlack2Normal(float seconds);
void startFromNormal2White(float seconds);
void startFromWhite2Normal(float seconds);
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
