// Sounds bound to animation frames.
#pragma once

struct AnimationSet;

// Plays the sounds of the set's frames from `from` up to `to` for the person; event is the frame event
// passed over (0 none).
void PlayAnimFrameSounds(int person, const AnimationSet* set, int from, int to, int a, int event, int b);
