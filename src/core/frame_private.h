// What the two renderer frames share inside src/core.
#pragma once

#include "core/stats_overlay.h"
#include "platform/gfx/device.h"

#include <cstdint>
#include <optional>

// The reset of a device that reports not-reset: the default-pool objects go, Reset, and they come back when
// it succeeded. The result of Reset, or 0.
gfx::Result ResetDevice(gfx::Device* d);
// The states the 2D layer expects.
void Set2DStates(gfx::Device* d);
// The scope, night-vision and heat overlays over the whole screen.
void DrawFullScreenOverlays(gfx::Device* d);
// The statistics overlay's text, in the small or the large game font.
void DrawOverlayText(OverlayFont font, float x, float y, uint32_t colour, const char* text);

// The frame's result when the device cannot draw now: success while it is lost, the reset's result when it
// waits for one, or the failure; nothing when it can draw.
std::optional<gfx::Result> FrameDeviceCheck(gfx::Device* d);

// In game: no menu, no dead screen and no video.
bool FrameInGame();
// The level's horizontal extent from the main map's bounds; 0 without a map.
float MainMapExtent();
void SetViewTransform(gfx::Device* d);
void SetIdentityWorld(gfx::Device* d);
// The camera's view direction from its eye to its target, unit length.
void ViewDirectionFromPoints();
// The view direction, the up vector (unless a script runs the camera), the sky colour for that direction and
// the fire sources marked for this frame's update.
void AimFrameCamera();

// The camera as the sky view found it.
struct SavedCamera {
    float eye[3];
    float target[3];
    int32_t lights;
};
// The sky view: from 50 units above the origin, looking the same way, without dynamic lights; with fog on, no
// farther than the fog's end.
SavedCamera EnterSkyView(gfx::Device* d, bool fog);
// The camera back from the sky view, its far clip limited by the view distance.
void LeaveSkyView(const SavedCamera& saved);
// The main view: the view matrices, its far clip, the centre ray, the main map's scene and the updates that
// follow it.
void DrawMainView(gfx::Device* d, float extent, bool fog);

// The blend states of the pointer, and the pointer itself where a menu, the dead screen, a capture or an
// interface trigger holds it (during a capture or a trigger, only over a menu); true when one of them does.
bool DrawMenuPointer(gfx::Device* d);
// The full-screen overlays, the HUD and its texts, the menu and the console.
void DrawScreenLayers(gfx::Device* d);
// The states the next frame starts from, and the oldest model texture let go.
void EndFrameStates(gfx::Device* d);
