// The decisions inside the shader renderer's frame that need no device: far clip distances, the sky
// colour, mouse turning and the pointer.
#pragma once

#include <cstdint>

// Far clip of the sky view for a level whose horizontal extent is `extent`; with fog on and a fog end
// (not -1) closer than the result, the fog end.
float SkyViewFarClip(float extent, bool fogOn, float fogEnd);

// Far clip of the main view: the extent rule, the view-distance factor (2 near: half, 1 medium: two
// thirds), at least 5,000, "ZClip" when set, and with fog the fog end plus 1,000 when that is closer.
float MainViewFarClip(float extent, int32_t viewDistance, float zClip, bool fogOn, float fogEnd);

// The view-distance factor applied to a far clip.
float ApplyViewDistance(float zFar, int32_t viewDistance);

// Length of the horizontal extent of a box (y ignored).
float HorizontalExtent(const float boxMin[3], const float boxMax[3]);

// ARGB sky colour: alpha follows the view pitch, over white without weather and light grey with it.
uint32_t SkyColour(float viewDirectionY, int32_t weatherKind);

// The view turn of one frame's mouse movement.
struct MouseTurn {
    float dx = 0.0f;
    float dy = 0.0f;
};
MouseTurn ComputeMouseTurn(
    int32_t mouseDx, int32_t mouseDy, float sensitivity, bool zoomOn, float zoomValue, float fov, bool turningDisabled);

// Moves the pointer by the mouse deltas and keeps it on the screen.
void MovePointer(int32_t position[2], int32_t dx, int32_t dy, float screenWidth, float screenHeight);

// The legacy renderer's frame.

// Height of each letterbox bar that leaves a 16:9 picture on a width x height screen (0 when none fits).
int32_t LetterboxBarHeight(float width, float height);

// One frame's vertical mouse turn: with the invert option off, a positive turn while the recoil offset is
// not 0 goes into the recoil offset (which never rises above 0) instead of into the pitch accumulator.
void ApplyPitchTurn(float dy, bool invertMouse, float* recoilOffset, float* pitchAccumulator);

// The camera distance after a mouse-wheel turn of `wheel` units, kept between 100 and maxDistance.
float WheelCameraDistance(float distance, int32_t wheel, float maxDistance);

// A mirror is drawn only when its front faces the eye: normal . eye + d is 0 or less.
bool MirrorFacesEye(const float normal[3], float d, const float eye[3]);

// The water waves of the legacy water pass: four phase angles and the upper-left 2 x 2 blocks of two
// texture matrices (a scale of 0.1 and of 0.05).
struct WaterWaves {
    float phase[4] = {};
    float block[2][4] = { { 0.1f, 0.0f, 0.0f, 0.1f }, { 0.05f, 0.0f, 0.0f, 0.05f } };
};
void AdvanceWaterWaves(WaterWaves* waves, float speedFactor);

// The legacy frame's water waves, advanced once per frame; the legacy water pass reads their matrices.
extern WaterWaves LegacyWaterWaves;
