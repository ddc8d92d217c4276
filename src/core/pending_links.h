// Functions of other core pieces that the game manager calls (being built alongside).
#pragma once

bool IsActionPressed(int action);
void ReleaseProfiler();
extern float slowmomult;
