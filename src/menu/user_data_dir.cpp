#include "menu/user_data_dir.h"

#include <mutex>

#include "platform/os/os.h"

namespace {
std::string g_userDataDir;
std::mutex g_userDataMutex;
}  // namespace

const std::string& GetUserDataDir()
{
    std::lock_guard<std::mutex> lock(g_userDataMutex);
    if (!g_userDataDir.empty())
        return g_userDataDir;
    // The common application-data folder of the original platform becomes the XDG data folder.
    std::string path = os::UserDataRoot() + "Zandar/";
    os::CreateDirs(path);
    path += "Quorvel/";
    os::CreateDirs(path);
    g_userDataDir = path;
    os::CreateDirs(path + "Profile/");
    return g_userDataDir;
}

void ResetUserDataDirForTests()
{
    std::lock_guard<std::mutex> lock(g_userDataMutex);
    g_userDataDir.clear();
}
