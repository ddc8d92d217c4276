// The voice and weapon sound sets of persons. Load thread (loading) and game tick (playing).
#pragma once

#include <cstdint>

struct PersonSoundSet;

// Loads the person's voice sets from the folder of its voice path; nothing while sound is off.
void LoadPersonVoiceSounds(int person);
// Releases the person's weapon voices and loads the set of the weapon sound folder number.
void LoadPersonWeaponSounds(int person, int soundFolder);
// Plays one variant of the set (never the one played last) at the person. With waitForEnd nothing happens
// while the set's voice still plays; with speak the person is flagged as speaking with it.
void PlayPersonSound(PersonSoundSet* set, int person, bool waitForEnd, bool speak);
