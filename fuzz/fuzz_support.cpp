#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fuzz {

namespace {

// The working folder's path for the exit handler (kept apart from the string below, which static destruction may
// end before the handler runs).
char WorkDirPath[4096];

void RemoveWorkDir()
{
    std::error_code ec;
    std::filesystem::remove_all(WorkDirPath, ec);
}

} // namespace

const std::string& PrivateWorkDir()
{
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "engine_fuzz_XXXXXX").string();
        if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
            std::perror("fuzz: cannot make a private working folder");
            std::abort();
        }
        // The user data folder goes there as well, so that nothing reaches the real one. A run that ends normally
        // removes the folder; one that crashes leaves it for a look.
        setenv("XDG_DATA_HOME", pattern.c_str(), 1);
        if (pattern.size() < sizeof WorkDirPath) {
            std::snprintf(WorkDirPath, sizeof WorkDirPath, "%s", pattern.c_str());
            std::atexit(RemoveWorkDir);
        }
        return pattern + "/";
    }();
    return dir;
}

bool WriteFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::filesystem::path path(name);
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

} // namespace fuzz
