// The 2D layer of a frame as the renderer frames draw it: HUD, menu, overlays and aim hints.
#pragma once

#include <cstdint>

// The special gauge's update (the breathing) and its draw: the spreading crosshair of four arms from the older
// HUD's atlas (interface texture slot 0), whose gap follows MainHeroSpread, moving 2 units a frame unit.
void UpdateSpecialGauge();
void DrawSpecialGauge();
// The crosshair's gap as drawn (pixels); ResetSpecialGauge closes it and lets the atlas be loaded again.
float SpecialGaugeSpread();
void ResetSpecialGauge();
// The hero's weapon spread, which the hero's motion update stores each frame (0 until it does).
extern float MainHeroSpread;
// The in-game 2D layer: the HUD pass while the hero's hands are free, else the letterbox bars and the GUI.
void DrawHud();
// The death screen and the objectives panel, during play.
void DrawDeadScreen();
void DrawObjectives();
// Non-zero while the hero carries an object or scripts have disabled his hands.
extern int32_t HeroHandsBusy;
void DrawHudTexts();
void MainMenu();
void DrawUseHint();
void DrawHitDirections();
// Shows where the hit on the person came from (kind 0: no direction).
void ShowHitDirection(int person, int kind);
// Draws menu sprite `index` over the whole screen; blendKind 0 alpha blended, 1 additive. The texture
// coordinates are shifted by (du, dv).
void DrawFullScreenMenuSprite(int index, int blendKind, uint32_t colour, float du, float dv);
// Text at a design position (800 x 600 design screen) with a scale.
void DrawMenuText(const char* text, float x, float y, float scaleX, float scaleY, uint32_t colour);
