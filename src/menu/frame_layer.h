// The 2D layer of a frame as the renderer frames draw it: HUD, menu, overlays and aim hints.
#pragma once

#include <cstdint>

// The special gauge's update (the breathing) and its draw: the spreading crosshair of four arms from the older
// HUD's atlas (interface texture slot 0), whose gap follows MainHeroSpread, moving 2 units a frame unit.
void UpdateSpecialGauge();
// The breathing step of the frame: with the breathing mode on, dih_03..05 by stamina (below 50, below 15); with it
// off and the stamina below 50, dih_01 or dih_02 (below 15) unless one of those two still plays.
void PlayBreathing();
// 1 while the breathing mode is on; the voice of breathing sound n (1..5), -1 when it did not load.
int32_t BreathingMode();
int32_t BreathingVoice(int n);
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
// While the hero aims at a usable level volume, asks the HUD for the "use" key prompt.
void DrawUseHint();
// Draws the active hit-direction indicators, fading over 3 s of GameTime, and expires the old ones.
void DrawHitDirections();
struct vector3;
// A hit on the hero from person `person` (index into Models, -1 for none) or from `point` when it is given: lights
// the indicator on that side (left, front, right, behind). A hit by the hero himself lights all four, half faded.
void ShowHitDirection(int person, const vector3* point);
// The indicator of a hit from `source`: 0 left, 1 front, 2 right, 3 behind.
int HitDirectionEntryFor(const vector3& source);
struct HitDirectionEntry {
    uint8_t active = 0;
    float start = 0.0f; // GameTime of the hit
};
extern HitDirectionEntry HitDirections[4];
// Draws menu sprite `index` over the whole screen; blendKind 0 alpha blended, 1 additive. The texture
// coordinates are shifted by (du, dv).
void DrawFullScreenMenuSprite(int index, int blendKind, uint32_t colour, float du, float dv);
// Text at a design position (1024 x 768 design screen) with a scale, in the menu's bitmap glyphs (sprite
// (c - 18) mod 256 for character c); the first control character ends it.
void DrawMenuText(const char* text, float x, float y, float scaleX, float scaleY, uint32_t colour);
