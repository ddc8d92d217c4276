// The weapons' shared sound banks (explosions, splashes) that several effects play.
#pragma once

struct vector3;

// Plays a free copy of bank `bank`'s sound at the position; nothing when no copy is free or sound is off.
void PlayBankSound(int bank, const vector3& position);
