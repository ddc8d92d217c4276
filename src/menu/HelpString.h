// The help line: one line of "txt/dialogs.txt" shown across the middle of the screen for 4.5 seconds. Runs on the
// thread of the game tick.
#pragma once

#include <cstdint>
#include <string>

class HelpString {
public:
    // The help line, created on first use.
    static HelpString* Get();
    // Destroys it (a saved game's load builds it again).
    static void Release();
    // Shows line n of "txt/dialogs.txt" and restarts its shown time; an empty or missing line changes nothing
    // (false).
    bool SetLine(int line);
    // Counts the shown time and queues the text for this frame; nothing while "nohints" is on.
    void Draw();

    int32_t line = -1;
    std::u16string text;
    float shownTime = 0.0f;
};

// Plays a terminal sound file ("sounds/terminal/...") once as an interface sound at the camera.
void PlayTerminalSound(const char* file);
