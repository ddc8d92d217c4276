// Placeholders for the sound pieces still to come.
#include "sound/anim_frame_sounds.h"

void PlayAnimFrameSounds(int, const AnimationSet*, int, int, int, int, int) { } // no frame sound tables yet
