// Functions of other core pieces that the game manager calls (being built alongside).
#pragma once

bool IsActionPressed(int action);
void ReleaseProfiler();
extern float slowmomult;
// "slowmo" or the pause's slow motion is on.
bool IsSlowMotionOn();
// The console variable "movie" is non-zero.
bool IsMovieCaptureOn();
// World and renderer pieces called by the frame timing.
void UpdateGameClock();
void SaveMovieFrame();
