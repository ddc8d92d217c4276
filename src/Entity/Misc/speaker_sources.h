// The speaker brain's list of the sound sources its entity plays, so that a new line can stop them.
#pragma once

class CBrain;
class SoundSource;

// Appends the source to the playing sources of a speaker brain (type 1); nothing for null or another type.
void AddSpeakerPlayingSource(CBrain* speaker, SoundSource* source);
