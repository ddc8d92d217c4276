#include "menu/user_data_dir.h"

#include "platform/os/os.h"

#include <mutex>

namespace {
std::mutex g_userDataMutex;

// The logs and other static objects use the folder until the very end of the program, after the
// ordinary static strings are gone, so the cached path is never destroyed.
std::string& UserDataDirCache()
{
    static std::string* cache = new std::string();
    return *cache;
}
} // namespace

const std::string& GetUserDataDir()
{
    std::lock_guard<std::mutex> lock(g_userDataMutex);
    std::string& cache = UserDataDirCache();
    if (!cache.empty())
        return cache;
    // The common application-data folder is the XDG data folder.
    std::string path = os::UserDataRoot() + "Zandar/";
    os::CreateDirs(path);
    path += "Quorvel/";
    os::CreateDirs(path);
    cache = path;
    os::CreateDirs(path + "Profile/");
    return cache;
}

void ResetUserDataDirForTests()
{
    std::lock_guard<std::mutex> lock(g_userDataMutex);
    UserDataDirCache().clear();
}
