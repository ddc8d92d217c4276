// Commands of the end-to-end tests' driver (the lines that are not input events), run between frames.
#pragma once

#include <string>

// Runs every waiting driver command: "hero <x> <y> <z>" (or "hero exit": inside the first enabled level
// exit) puts the main hero there and runs the level-exit check the hero's update runs after his motion; "screenshot"
// saves the last presented frame. Unknown commands are logged.
void RunTestDriverCommands();
// One command; false when it is not understood.
bool RunTestDriverCommand(const std::string& command);
