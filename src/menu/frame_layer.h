// The 2D layer of a frame as the renderer frames draw it: HUD, menu, overlays and aim hints.
#pragma once

#include <cstdint>

// The special gauge's update and its draw in place of the crosshair.
void UpdateSpecialGauge();
void DrawSpecialGauge();
void DrawHud();
void DrawHudTexts();
void MainMenu();
void DrawUseHint();
void DrawHitDirections();
// Draws menu sprite `index` over the whole screen; blendKind 0 alpha blended, 1 additive. The texture
// coordinates are shifted by (du, dv).
void DrawFullScreenMenuSprite(int index, int blendKind, uint32_t colour, float du, float dv);
// Text at a design position (800 x 600 design screen) with a scale.
void DrawMenuText(const char* text, float x, float y, float scaleX, float scaleY, uint32_t colour);
