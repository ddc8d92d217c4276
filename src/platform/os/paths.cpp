/*
 * Finds files whose names on disk differ from the requested ones in case or slash style.
 * ResolvePath tries the name as given, then corrects it part by part from folder listings cached
 * in g_folders under g_indexMutex. Reads use its result directly; writes go through WriteTarget,
 * so an existing file in another case is reused instead of gaining a twin.
 */
#include "platform/os/paths.h"

#include "platform/os/os.h"

#include <cctype>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace fs = std::filesystem;

namespace os {

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Cached listings of folders: lower-case name -> name on disk. A listing is read again when the
// folder's modification time changed, so files created by anyone are found without a manual refresh.
struct FolderListing {
    // -1 matches no stamp that gets as far as the comparison, so a new listing is read on first
    // use.
    int64_t mtimeNs = -1;
    std::unordered_map<std::string, std::string> byLowerName;
};

std::mutex g_indexMutex;
std::unordered_map<std::string, FolderListing> g_folders;

int64_t FolderStamp(const std::string& dir)
{
    struct stat st { };
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Name on disk of `name` inside `dir` ignoring case, or empty.
std::string FindInFolder(const std::string& dir, const std::string& name)
{
    // Taken before the folder is read: a file added during the reading changes the time, and the
    // next call reads again.
    const int64_t stamp = FolderStamp(dir);
    if (stamp < 0)
        return {};
    std::lock_guard<std::mutex> lock(g_indexMutex);
    FolderListing& listing = g_folders[dir];
    if (listing.mtimeNs != stamp) {
        listing.byLowerName.clear();
        // emplace keeps the first of two names that differ only in case; ListDir sorts by byte, so
        // "Data" wins over "data".
        for (const DirEntry& e : ListDir(dir))
            listing.byLowerName.emplace(Lower(e.name), e.name);
        listing.mtimeNs = stamp;
    }
    auto it = listing.byLowerName.find(Lower(name));
    return it == listing.byLowerName.end() ? std::string() : it->second;
}

bool Exists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::string NormalizeSlashes(std::string path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\')
            c = '/';
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    return out;
}

// An exact match wins without any search. Otherwise, with "Data/maps" on disk, "data/Maps" first
// becomes "Data/" and then "Data/maps".
std::string ResolvePath(const std::string& path)
{
    std::string norm = NormalizeSlashes(path);
    if (norm.empty() || Exists(norm))
        return norm;

    std::string resolved;
    size_t pos = 0;
    if (norm[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    // pos may equal the length after a trailing slash; the part is then empty and the loop ends.
    while (pos <= norm.size()) {
        size_t slash = norm.find('/', pos);
        std::string part = norm.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!part.empty()) {
            std::string candidate = resolved + part;
            // "." and ".." are kept as they stand, since listings do not contain them.
            if (part != "." && part != ".." && !Exists(candidate)) {
                std::string dir = resolved.empty() ? std::string(".") : resolved;
                std::string found = FindInFolder(dir, part);
                if (found.empty())
                    return norm; // nothing matches: the caller gets the name as asked for
                candidate = resolved + found;
            }
            resolved = candidate;
            if (slash != std::string::npos)
                resolved += '/';
        }
        if (slash == std::string::npos)
            break;
        pos = slash + 1;
    }
    return resolved;
}

namespace {

// Where a write of the name goes: an existing file in any case, else the name as asked for inside the
// folder as it exists on disk.
std::string WriteTarget(const std::string& path)
{
    std::string target = ResolvePath(path);
    if (!Exists(target)) {
        std::string norm = NormalizeSlashes(path);
        size_t slash = norm.rfind('/');
        // ResolvePath gives up on the whole path when the file is missing, so the folder is
        // resolved alone: "data/new.sav" becomes "Data/new.sav" if "Data" exists.
        if (slash != std::string::npos)
            target = ResolvePath(norm.substr(0, slash)) + "/" + norm.substr(slash + 1);
        else
            target = norm;
    }
    return target;
}

} // namespace

FILE* OpenFile(const std::string& path, const char* mode)
{
    // "r+" counts as reading, because it needs an existing file.
    const bool writing = mode && (mode[0] == 'w' || mode[0] == 'a');
    const std::string target = writing ? WriteTarget(path) : ResolvePath(path);
    return std::fopen(target.c_str(), mode);
}

bool ReplaceFileContents(const std::string& path, const void* data, size_t size)
{
    const std::string target = WriteTarget(path);
    // Kept beside the target so that rename stays within one file system and swaps the new
    // contents in as one step; until then the old file is intact.
    const std::string temporary = target + ".new";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // The call stands before && so that it runs even after a failed write; in the next line that
    // is what closes the file in every case.
    written = std::fflush(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// A folder of that name gives false.
bool DataFileExists(const std::string& path)
{
    return FileExists(ResolvePath(path));
}

void RefreshPathIndex()
{
    std::lock_guard<std::mutex> lock(g_indexMutex);
    g_folders.clear();
}

} // namespace os
