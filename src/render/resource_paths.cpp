/*
 * Brings file names to one spelling, so that names differing only in case or slash style become
 * equal.
 */
#include "render/resource_paths.h"

#include "platform/os/paths.h"

namespace {
// The C library's lower-case mapping in the "C" locale.
char LowerC(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

void NormalizePath(std::string& path)
{
    path = os::NormalizeSlashes(std::move(path));
    for (char& c : path)
        c = LowerC(c);
}

std::string MakeNormalizedPath(const char* fileName)
{
    // A null name becomes an empty path, since building a std::string from null is undefined.
    std::string path = fileName ? fileName : "";
    NormalizePath(path);
    return path;
}

void ToBackslashPath(std::string& path)
{
    for (char& c : path)
        c = c == '/' ? '\\' : LowerC(c);
}
