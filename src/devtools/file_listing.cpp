#include "devtools/file_listing.h"

#include "core/LogMgr.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"

#include <cctype>
#include <filesystem>

std::vector<FoundFile> FoundFiles;
int FoundFileCount = 0;

namespace {

// Wild-card match without regard to case: "*" any run, "?" one character; "*.*" matches every name, as the
// folder search it stands in for does.
bool Matches(const char* pattern, const char* name)
{
    if (std::string(pattern) == "*.*")
        return true;
    for (; *pattern; ++pattern, ++name) {
        if (*pattern == '*') {
            for (const char* rest = name;; ++rest) {
                if (Matches(pattern + 1, rest))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        if (!*name)
            return false;
        if (*pattern != '?' && std::tolower(uint8_t(*pattern)) != std::tolower(uint8_t(*name)))
            return false;
    }
    return !*name;
}

void ListInto(const std::string& pattern, int depth)
{
    const size_t star = pattern.find('*');
    if (star == std::string::npos) {
        LOG_WARNING("ListFilesRecursive(%s): the pattern has no wild card; nothing is listed", pattern.c_str());
        return;
    }
    // A folder part may end anywhere before the star ("maps/lev*.*"); the name part starts after the last
    // separator before it.
    const size_t sep = pattern.find_last_of("/\\", star);
    const std::string folder = sep == std::string::npos ? std::string() : pattern.substr(0, sep + 1);
    const std::string namePattern = pattern.substr(sep == std::string::npos ? 0 : sep + 1);
    const std::string disk = folder.empty() ? std::string(".") : os::ResolvePath(folder);
    if (depth > 256) {
        LOG_ERROR("ListFilesRecursive(%s): folders nested too deep; not entered", pattern.c_str());
        return;
    }
    for (const os::DirEntry& e : os::ListDir(disk)) {
        if (!Matches(namePattern.c_str(), e.name.c_str()))
            continue;
        const std::string full = disk + "/" + e.name;
        if (e.isDir) {
            std::error_code ec;
            if (e.name[0] == '.' || std::filesystem::is_symlink(full, ec))
                continue;
            ListInto(folder + e.name + "/*.*", depth + 1);
            continue;
        }
        FoundFile f;
        // The pattern's folder part followed by the name (for the usual "folder/*.*" that is the pattern cut
        // at its star; a star inside the name part must not end up in the path).
        f.path = folder + e.name;
        f.size = int32_t(os::FileSize(full).value_or(0));
        FoundFiles.push_back(std::move(f));
        ++FoundFileCount;
    }
}

} // namespace

void ListFilesRecursive(const std::string& pattern, uint8_t clear)
{
    if (clear)
        FoundFiles.clear();
    ListInto(pattern, 0);
}
