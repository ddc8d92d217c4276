// Name forms of data files: the file system looks names up in the normalised form.
#pragma once

#include <string>

// Backslashes become slashes, runs of slashes shrink to one, then every character is lowered ("C" mapping).
void NormalizePath(std::string& path);
std::string MakeNormalizedPath(const char* fileName);
// Slashes become backslashes (doubled separators stay), then the same lowering.
void ToBackslashPath(std::string& path);
