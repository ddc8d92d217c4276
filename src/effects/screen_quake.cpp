// The screen quake's state; the starters and the frame's update share it.
#include "effects/screen_quake.h"

ScreenQuakeState ScreenQuake;
