// Writer of the game's resource packs: an index "Resourse.info" and pack parts "Resourse.pak<N>" holding one
// zlib stream per file. The game only reads packs; this tool makes them (and the fixtures of the tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pack_writer {

constexpr uint32_t kPartSize = 500000000u;

struct PackSource {
    std::string name; // the name callers ask for, relative to the game's working folder
    std::vector<uint8_t> data; // the unpacked bytes
    int part = -1; // -1: the first part with room; otherwise this part
};

struct PackOptions {
    bool normalizeNames = true; // slashes, no "//", lower case: the form the game looks names up in
    int level = 6; // zlib level 0..9
};

// Writes outDir/"Resourse.info" and outDir/"Resourse.pak0".. for the files; false with a message on failure.
// Names appear in the index in the order given; an entry never straddles two parts.
bool WritePacks(
    const std::string& outDir, const std::vector<PackSource>& files, const PackOptions& options, std::string* error);

// Every file below sourceDir (recursively), named by its path relative to sourceDir with slashes.
std::vector<PackSource> CollectFolder(const std::string& sourceDir);

// The form the game looks names up in: backslashes to slashes, runs of slashes to one, A-Z lowered.
std::string NormalizeName(const std::string& name);

} // namespace pack_writer
