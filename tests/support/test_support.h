// Helpers for tests: temporary folders, file fixtures, a private user data folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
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

// What a test waits for another thread or process at most: long, since a busy two-core machine running a
// sanitized build can stall a thread for seconds; a wait that succeeds returns as soon as it can.
inline constexpr std::chrono::seconds kPatientWait { 60 };

// Calls done (which may also advance the system) until it returns true or the limit passes, sleeping `pause`
// between calls; true when done held.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit = kPatientWait,
    std::chrono::milliseconds pause = std::chrono::milliseconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(pause);
    }
}

} // namespace testing_support
