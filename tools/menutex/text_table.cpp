/*
 * Reads a UTF-8 source line by line, builds the whole UTF-16LE table in memory and writes it at
 * the end, so an unreadable source leaves the target untouched.
 */
#include "text_table.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

bool WriteTable(const std::string& root, const std::string& name, const std::string& sourceFile)
{
    std::ifstream in(sourceFile);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", sourceFile.c_str());
        return false;
    }
    std::string bytes = "\xFF\xFE";
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (size_t i = 0; i < line.size(); ++i) {
            uint32_t c = uint8_t(line[i]);
            if (c >= 0xC0 && i + 1 < line.size()) { // two-byte UTF-8
                // The bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9, stored as E9 00.
                c = ((c & 0x1F) << 6) | (uint8_t(line[i + 1]) & 0x3F);
                ++i;
            }
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
        }
        // The length 4 keeps the zero bytes, where a plain C string would end.
        bytes += std::string("\r\0\n\0", 4);
    }
    const std::filesystem::path path = std::filesystem::path(root) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}
