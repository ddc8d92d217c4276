// Functions of other core pieces that the game manager calls (being built alongside).
#pragma once

void ReleaseProfiler();
// World and renderer pieces called by the frame timing.
void UpdateGameClock();
