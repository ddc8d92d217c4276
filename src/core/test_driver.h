// Commands of the end-to-end tests' driver (the lines that are not input events), run between frames.
#pragma once

#include <string>

// Runs every waiting driver command: "hero <x> <y> <z>" (or "hero exit": inside the first enabled level
// exit) puts the main hero there and runs the level-exit check the hero's update runs after his motion; "screenshot"
// saves the last presented frame; "framerate <fps>" forces the frame clock to that many frames a second (0: the real
// clock again); "trace <frames>" writes one line of game time, step factors, hero and persons for each of the next
// game frames; "overlay <text> <kind>" sets the blend kind of the main map's materials whose texture name holds the
// text. Unknown commands are logged.
void RunTestDriverCommands();
// One command; false when it is not understood.
bool RunTestDriverCommand(const std::string& command);
