// The level-build tool mode of the executable: "-buildmap <file.ase>" sets the switch and names the
// export; the start-up then runs the build instead of the game.
#pragma once

#include <cstdint>
#include <string>

// Level-build switch and the export it builds (set from the command line).
extern uint8_t MapBuildMode;
extern std::string MapBuildExport;

// Runs the build on its worker thread with the tool's small device and prints the status texts to
// standard output while it runs; the program's exit code: 0 when the map was written, 1 otherwise.
// Main thread.
int RunMapBuildTool();
