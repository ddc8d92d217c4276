// Helpers for tests: temporary folders, file fixtures, a private user data folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder below the system's temporary folder, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; } // with a trailing slash
    std::string operator/(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

// Points XDG_DATA_HOME at a fresh temporary folder for the lifetime of the object, then restores it.
class ScopedUserDataDir {
public:
    ScopedUserDataDir();
    ~ScopedUserDataDir();
    const std::string& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
    std::string m_old;
    bool m_hadOld = false;
};

// Makes the current folder `dir` for the lifetime of the object.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& dir);
    ~ScopedCurrentDir();

private:
    std::string m_old;
};

void WriteFile(const std::string& path, const std::string& bytes); // creates parent folders
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadFile(const std::string& path); // empty when missing

// The source data tree of the repository (data/).
std::string RepoDataDir();

} // namespace testing_support
