// The help line box: one line of the help texts shown for a while.
#pragma once

class HelpString {
public:
    // The help line, or null while it does not exist.
    static HelpString* Get();
    // Shows line n of the help texts and restarts its shown time.
    void SetLine(int line);
};

// Plays a terminal sound file ("sounds/terminal/...") once as an interface sound at the camera.
void PlayTerminalSound(const char* file);
