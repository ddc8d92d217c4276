// The screen quake of explosions and scripts.
#pragma once

// Advances the quake of this frame and sets QuakeOffset (persons/hero_control.h); true while it runs.
bool UpdateScreenQuake();
