// The dialog line that plays now.
#pragma once

// True while a dialog line plays whose speaker is the person; voice gets the line's voice (-1 none).
bool GetDialogLineOfSpeaker(int person, int* voice);
// True while a dialog line plays.
bool IsDialogPlaying();
