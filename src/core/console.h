// The developer console: a table of named engine globals and commands, an input line with seven lines of
// output above it, and the execution of one typed line (print a value, set it, or run a command).
#pragma once

#include <cstdint>
#include <string>

// A command gets its entry's name and the rest of the typed line; 1 when it did its work, 0 when it refused.
using ConsoleCommand = float (*)(const char* name, const std::string& args);

// Value types of console variables.
enum ConsoleValueType : uint8_t {
    kConsoleInt = 0, // int32, printed "%s %d"
    kConsoleUint16 = 1, // uint16, printed "%s %d"
    kConsoleByte = 2, // unsigned byte, printed "%s %d"
    kConsoleFloat = 3, // float, printed "%s %f"
    kConsoleHex = 4, // int32, printed "%s 0x%x"
};

constexpr int kConsoleTableSize = 256;
constexpr int kConsoleLineCount = 8;
constexpr int kConsoleLineLength = 256;
constexpr int kConsoleInputLimit = 250;

struct ConsoleEntry {
    uint8_t used = 0;
    char name[64] = {};
    uint8_t type = 0; // 0 for a command
    void* variable = nullptr; // null for a command
    ConsoleCommand callback = nullptr; // null for a variable
};

extern ConsoleEntry ConsoleTable[kConsoleTableSize];
extern uint32_t ConsoleEntryCount; // one more than the last filled index
extern char ConsoleLines[kConsoleLineCount][kConsoleLineLength]; // 0 = input line, 1 = newest output
extern int32_t ConsoleOpen;
extern int32_t ConsoleHistoryIndex;
extern int32_t ConsoleAddTool; // "addtool": an item description whose timed effect the next assignment starts

// Fills the first free entry; a full table ignores the registration.
void ConsoleRegisterVariable(const char* name, uint8_t type, void* address);
void ConsoleRegisterCommand(const char* name, ConsoleCommand callback);
// One typed character (carriage return runs the line, backspace removes the last character).
void ConsoleKeyInput(char character);
// Copies the output line chosen by ConsoleHistoryIndex into the input line.
void ConsoleRecallHistory();
// Runs line 1; false when no entry has its name.
bool ConsoleExecute();
// Moves every line one up (line 7 is lost) and clears the input line.
void ConsoleScroll();
// Draws the band while the console is open; built with the game fonts.
void DrawConsole();

int32_t ConsoleReadInt(const void* address, int type);
float ConsoleReadFloat(const void* address, int type);
void ConsoleWriteInt(int32_t value, void* address, int type);
void ConsoleWriteFloat(float value, void* address, int type);

// Tests only: empties the table, the lines and the console state.
void ResetConsoleForTests();
