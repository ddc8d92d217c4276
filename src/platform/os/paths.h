// The one path layer for data names: slashes and "//" are normalised and names are resolved
// case-insensitively against the files on disk.
#pragma once

#include <cstdio>
#include <string>

namespace os {

// Backslashes become slashes and runs of slashes collapse to one. Case is kept.
std::string NormalizeSlashes(std::string path);

// The path as it exists on disk, found component by component without regard to case;
// when nothing matches, the normalised input. Relative paths are taken from the current folder.
std::string ResolvePath(const std::string& path);

// Opens a data file with a C stdio mode. Reading resolves the whole name case-insensitively;
// writing resolves the folder part and an existing file of the same name in any case.
// Returns null on failure. Created files are noted so that later look-ups see them.
FILE* OpenFile(const std::string& path, const char* mode);

// Writes the bytes to the file (resolved as OpenFile does for writing) through a temporary beside it that is
// then renamed over it, so that a failed write (a full disk, a folder that refuses it) leaves the previous
// file as it was. False, with the temporary removed, on any failure.
bool ReplaceFileContents(const std::string& path, const void* data, size_t size);

// True when the (case-insensitively resolved) name is an existing file.
bool DataFileExists(const std::string& path);

// Forgets the cached folder listings (after files were created or removed outside OpenFile).
void RefreshPathIndex();

} // namespace os
