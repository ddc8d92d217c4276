// Running Lua text that game data supplies (button click scripts).
#pragma once

#include <string>

// Loads the text as one chunk from memory and runs it as a protected call; a load error is reported as a
// script error. False when it did not run.
bool RunLuaChunk(const std::string& chunk);
