// The recursive file listing of the tools (and of the save slots' folders): every file below a folder, in
// the order the folders are met. Not thread-safe: one listing at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FoundFile {
    std::string path; // the pattern's folder part followed by the name, in the pattern's separators
    int32_t size = 0; // bytes
};

// The files listed since the array was last cleared, and the number added since the caller last set the
// count to 0.
extern std::vector<FoundFile> FoundFiles;
extern int FoundFileCount;

// Appends the files matching the pattern (a path ending in a wild-card name, "maps/*.*") and every file of the
// folders below it to FoundFiles; clear first empties the array. Folders whose names begin with "." and
// folders that are symbolic links are not entered. A pattern without "*" or a folder that cannot be read
// lists nothing.
void ListFilesRecursive(const std::string& pattern, uint8_t clear);
