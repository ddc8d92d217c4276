#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Every test process gets its own user data folder before any static object of the game (the
// HTML log first) is constructed, so that parallel test processes never share log files.
struct PrivateUserDataDir {
    std::string dir;
    PrivateUserDataDir()
    {
        std::string templ = (fs::temp_directory_path() / "engine_user_XXXXXX").string();
        if (::mkdtemp(templ.data())) {
            dir = templ;
            ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        }
        // Sound goes to OpenAL's null output and SDL's dummy audio whatever the machine has (the test
        // properties of CTest carry only the first entry of their environment list). A caller's own choice stays.
        ::setenv("ALSOFT_DRIVERS", "null", 0);
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
    ~PrivateUserDataDir()
    {
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }
};
__attribute__((init_priority(101))) PrivateUserDataDir g_privateUserDataDir;

}  // namespace

namespace testing_support {

TempDir::TempDir()
{
    std::string templ = (fs::temp_directory_path() / "engine_test_XXXXXX").string();
    char* made = ::mkdtemp(templ.data());
    m_path = made ? std::string(made) + "/" : std::string("/tmp/");
}

TempDir::~TempDir()
{
    std::error_code ec;
    if (m_path != "/tmp/")
        fs::remove_all(m_path, ec);
}

ScopedUserDataDir::ScopedUserDataDir()
{
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        m_old = old;
        m_hadOld = true;
    }
    ::setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
}

ScopedUserDataDir::~ScopedUserDataDir()
{
    if (m_hadOld)
        ::setenv("XDG_DATA_HOME", m_old.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& dir)
{
    m_old = fs::current_path().string();
    fs::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir()
{
    std::error_code ec;
    fs::current_path(m_old, ec);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::path p(path);
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RepoDataDir()
{
    return ENGINE_DATA_DIR;
}

}  // namespace testing_support
