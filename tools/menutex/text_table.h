// The game's text tables from UTF-8 sources: UTF-16LE with a byte-order mark and CR LF line ends.
#pragma once

#include <string>

// Writes root/name from the UTF-8 lines of sourceFile (ASCII and Latin letters); false when either fails.
bool WriteTable(const std::string& root, const std::string& name, const std::string& sourceFile);
