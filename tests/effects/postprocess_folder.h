// The gl tests of the screen passes run in a data folder of their own that holds the repository's post-process
// effect file, read loose (no packs).
#pragma once

#include "core/file_system.h"
#include "platform/os/paths.h"
#include "test_support.h"

#include <filesystem>
#include <memory>

// Copies the post-process effect file into `data`, makes `data` the working folder and the file system read it.
inline std::unique_ptr<testing_support::ScopedCurrentDir> EnterPostprocessFolder(const testing_support::TempDir& data)
{
    std::filesystem::create_directories(data.path() + "pshaders");
    std::filesystem::copy_file(testing_support::RepoDataDir() + "/pshaders/postprocess.psh",
        data.path() + "pshaders/postprocess.psh", std::filesystem::copy_options::overwrite_existing);
    auto cwd = std::make_unique<testing_support::ScopedCurrentDir>(data.path());
    DestroyFileSystem();
    GetFileSystem()->UsePacks() = 0;
    os::RefreshPathIndex();
    return cwd;
}
