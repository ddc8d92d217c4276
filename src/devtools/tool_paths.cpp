/*
 * Decides whether a path lies in a folder by comparing their canonical forms; a path that cannot
 * be resolved counts as outside.
 */
#include "devtools/tool_paths.h"

#include <filesystem>

namespace devtools {

bool IsInsideFolder(const std::string& path, const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec)
        return false;
    const fs::path root = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec)
        return false;
    // Compares whole components, so "/data/maps2" is not inside "/data/maps" as a plain prefix
    // test would say.
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q) {
        if (r->empty() && std::next(r) == root.end())
            break; // the trailing separator of "folder/"
        if (q == p.end() || *q != *r)
            return false;
    }
    return true;
}

} // namespace devtools
