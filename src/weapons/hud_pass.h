// The weapon and HUD part of the game screen's 2D layer.
#pragma once

// Wide-screen bars, the game manager's first initialisation with the game menu, the script GUI, and during
// play the death screen and the objectives. Main thread, inside the frame's scene.
void DrawHudPass();
// Swaps the hero's weapon slots with the stored set when the weapon-set mode changed.
void SwapHeroWeaponSet();
