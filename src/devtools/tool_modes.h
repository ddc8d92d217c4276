// The smaller tool modes of the executable, each set by its command-line switch and run at start-up instead
// of the game: the animation file builder ("-buildanim <folder>") and compactor ("-compactanim <file.anm>"),
// the map cleaning pass ("-cleanmaps") and the texture converter ("-converttextures <folder>
// [DXT1|DXT3|DXT5|32bit|16bit]"). The argument stands in for the tool's open-file dialog. Each tool says on
// standard output what it did, or on standard error why it failed and where the log is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern int32_t MapCleanMode;
extern uint8_t TextureConverterMode;
extern uint8_t AnimationToolMode; // 1 the builder, 2 the compactor
extern std::string ToolModeArgument; // absolute, taken from the folder the program started in
extern std::string ToolModeFormat; // the converter's format name; empty: the set-up's choice
extern std::string ToolModeUnknownFormat; // a format name given that is none of the converter's: refused

// Reads the switches of the tool modes from the arguments (the others are left to the caller).
void ReadToolModeSwitches(const std::vector<std::string>& args);
// True when one of the modes above is set.
bool ToolModeSet();
// Runs the mode that is set on the current folder's data tree; the program's exit code: 0 when the tool did
// its work, 1 otherwise. A path outside the current folder is refused. Main thread.
int RunToolMode();
// A tool's closing line on failure, on standard error: what failed and the log's file; returns the exit code 1.
int ReportToolFailure(const char* tool, const std::string& what);
