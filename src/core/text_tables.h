// The game's texts: UTF-16LE tables under "txt" addressed by entry number, whole UTF-16 files as lists of
// lines, and the flag presets of a level started with "-loadlevel".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Capacity of the buffer textFromUniFile fills, in UTF-16 units (text plus terminator).
constexpr size_t kUniTextLength = 4096;

// Fills out (kUniTextLength units) with the text of the first line of the table that starts with the
// entry number; an empty text when the table or the entry is missing. The table is read from disk anew.
void textFromUniFile(const std::string& path, int entryNumber, char16_t* out);

// Appends the lines of a UTF-16LE file (each with its line feed) to out. False when the file does not open,
// holds no text after the byte-order mark, or is longer than 131,070 units.
bool ReadUnicodeTextFile(const std::string& path, std::vector<std::u16string>& out);

// Reads "flags/local.txt" into LocalFlags and "flags/global.txt" into LevelCounters ("%d %d" lines of index
// and value) and, on the first call of the run, gives the player's person the tools of "flags/quib_tools.txt".
// Missing files and bad lines are skipped. Runs on the load thread.
void LoadGameFlags();
// Tests only: the next LoadGameFlags counts as the first of the run again.
void ResetGameFlagsLoadedForTests();
