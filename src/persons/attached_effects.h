// The lights, emitters and sounds attached to person bones.
#pragma once

// Moves every attached light, emitter and sound to its bone for this frame; lights it adds belong to the
// frame lights being committed. Main thread, before the frame lights are committed.
void UpdatePersonAttachedEffects();
