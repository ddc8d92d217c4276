// Face morph channels: 16 per person, written into the shared mesh just before the person is drawn and
// taken out again afterwards. Main thread (or the tick that poses persons).
#pragma once

// Starts a channel (weight 0, rising); nothing for a dead person, a channel outside 0..15, or a running
// channel without restart.
void StartPersonMorph(int person, int channel, float holdTime, bool restart);
// Starts the blink and speech channels, advances every active channel and writes the blended positions
// into the person's base mesh.
void UpdatePersonMorphs(int person);
// Writes the base positions of every active channel's vertices back into the mesh.
void RestorePersonMorphs(int person);
