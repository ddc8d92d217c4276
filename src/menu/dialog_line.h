// The timed texts over the game: the help line near the top and the voiced dialog subtitle near the bottom.
// Started from the game tick (trigger actions, the frame functions), drawn by DrawHudTexts on the main thread.
#pragma once

#include <cstdint>

// Text buffers hold 1023 UTF-16 units and the terminator; longer texts are cut.
constexpr int kTimedTextCapacity = 1024;

struct TimedText {
    char16_t text[kTimedTextCapacity] = {};
    int32_t shown = 0;
    float start = 0; // GameTime when it was set
    float duration = 0; // seconds
};

struct DialogLineState : TimedText {
    int32_t line = 0;
    int32_t speaker = -1; // person index, -1 none
    int32_t voice = -1; // sound voice of the line, -1 none
    int32_t radioLock = -1; // set to the speaker by a radio line: the voice plays at the camera
    float bandHeight = 0; // pixels, from the lines drawn in the previous frame (0: two lines)
    int32_t lineCount = 0;
};

extern TimedText HelpLine;
extern DialogLineState DialogLine;

// Seconds for a text: characters x factor, and 4 s instead of anything under 5 s.
float TimedTextDuration(const char16_t* text, float factor);
// Shows a wide help text for 0.1 s per character; an empty or null text hides the help line.
void ShowLevelHelpText(const char16_t* text);

// True while a dialog line plays whose speaker is the person; voice gets the line's voice (-1 none).
bool GetDialogLineOfSpeaker(int person, int* voice);
// True while a dialog line plays.
bool IsDialogPlaying();
