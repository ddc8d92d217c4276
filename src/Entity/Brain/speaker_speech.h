// Silencing a speaker brain from outside: a dying character stops talking at once.
#pragma once

class CBrain;

// Stops every line the speaker brain (type 1) is playing.
void StopSpeakerSpeech(CBrain* speakerBrain);
