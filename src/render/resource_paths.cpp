#include "render/resource_paths.h"

#include <cctype>

namespace {
char LowerC(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

void NormalizePath(std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\')
            c = '/';
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += LowerC(c);
    }
    path.swap(out);
}

std::string MakeNormalizedPath(const char* fileName)
{
    std::string path = fileName ? fileName : "";
    NormalizePath(path);
    return path;
}

void ToBackslashPath(std::string& path)
{
    for (char& c : path)
        c = c == '/' ? '\\' : LowerC(c);
}
