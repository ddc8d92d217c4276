// Functions of other core pieces that the game manager calls (being built alongside).
#pragma once

// World and renderer pieces called by the frame timing.
void UpdateGameClock();
// The main hero is dead (the menu cannot be resumed).
bool IsMainHeroDead();
