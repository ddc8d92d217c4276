// Helpers shared by the fuzz targets: a private working folder and files written into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Makes a fresh temporary folder the current folder (once per process) and returns its path with a
// trailing slash. Readers that open files by name relative to the working folder find them there.
const std::string& PrivateWorkDir();

// Writes the bytes to a file below the current folder, creating its folders; false when it cannot.
bool WriteFile(const std::string& name, const uint8_t* data, size_t size);

} // namespace fuzz
