/*
 * Wraps file, clock and message-box services, reporting most failures through return values by
 * using the error_code forms of the filesystem calls. The clocks count from one shared starting
 * point, kProcessStart. A box asked for on the main thread, or without a display, is dealt with at
 * once; from a worker it is queued and the worker blocks until PumpMessageBoxes has shown it. The
 * main thread must therefore keep pumping and must not wait for such a worker.
 */
#include "platform/os/os.h"

#include "platform/os/threads.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace os {

namespace {

const auto kProcessStart = std::chrono::steady_clock::now();

std::mutex g_sinkMutex;
std::function<void(const std::string&)> g_messageSink;

// Begins as the thread that runs static initialization; MarkMainThread replaces it.
std::thread::id g_mainThread = std::this_thread::get_id();

struct PendingBox {
    std::string title;
    std::string text;
    // Shared by the waiting worker and the pump, so the event lives until both have let go of it.
    std::shared_ptr<AutoResetEvent> shown;
};
std::mutex g_boxMutex;
std::vector<PendingBox> g_pendingBoxes;

// Falls back to standard error and the sink both without a display and when SDL fails to show the
// box.
void ShowBoxNow(const std::string& title, const std::string& text)
{
    if (HasDisplay() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), nullptr) == 0)
        return;
    std::cerr << title << ": " << text << std::endl;
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        // Copied under the lock and called after it is released, so a sink that calls
        // SetMessageSink does not deadlock.
        sink = g_messageSink;
    }
    if (sink)
        sink(text);
}

} // namespace

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool DirExists(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool PathExists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

bool CreateDirs(const std::string& path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories also returns false when the folder was already there, so the result comes
    // from looking afterwards.
    return DirExists(path);
}

bool RemoveFile(const std::string& path)
{
    std::error_code ec;
    return fs::remove(path, ec);
}

bool RemoveTree(const std::string& path)
{
    std::error_code ec;
    // A missing path removes 0 entries and gives false. On an error the count is the largest
    // unsigned value, so the test of ec is needed too.
    return fs::remove_all(path, ec) > 0 && !ec;
}

bool CopyFileTo(const std::string& from, const std::string& to, bool overwrite)
{
    std::error_code ec;
    auto opts = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
    return fs::copy_file(from, to, opts, ec) && !ec;
}

std::optional<uint64_t> FileSize(const std::string& path)
{
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec)
        return std::nullopt;
    return size;
}

std::optional<int64_t> FileTimeNs(const std::string& path)
{
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
}

std::optional<int64_t> FileTimeMs(const std::string& path)
{
    const std::optional<int64_t> ns = FileTimeNs(path);
    if (!ns)
        return std::nullopt;
    // Division drops the remainder: 1999999 ns becomes 1 ms.
    return *ns / 1000000;
}

long StreamLength(FILE* f)
{
    if (!f || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long length = std::ftell(f);
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0)
        return -1;
    return length;
}

bool SyncFile(FILE* f)
{
    // The order matters: fflush moves stdio's buffer to the system, then fsync moves the system's
    // copy to the disk.
    return f && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
}

bool SyncFolder(const std::string& dir)
{
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

std::vector<DirEntry> ListDir(const std::string& dir)
{
    std::vector<DirEntry> out;
    std::error_code ec;
    // increment(ec) is used because ++ would throw on a read error; an error midway ends the loop
    // and keeps the entries found so far.
    for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate code, so one entry that cannot be examined counts as a non-folder without
        // ending the loop.
        std::error_code ec2;
        out.push_back({ it->path().filename().string(), it->is_directory(ec2) });
    }
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

std::string CurrentDir()
{
    std::error_code ec;
    return fs::current_path(ec).string();
}

bool SetCurrentDir(const std::string& dir)
{
    std::error_code ec;
    fs::current_path(dir, ec);
    return !ec;
}

std::string ExecutableDir()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "./";
    std::string dir = exe.parent_path().string();
    return dir.empty() || dir.back() != '/' ? dir + "/" : dir;
}

// A variable that is set but empty counts as unset; with neither usable the root is /tmp/.
std::string UserDataRoot()
{
    std::string root;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        root = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        root = std::string(home) + "/.local/share";
    else
        root = "/tmp";
    if (root.back() != '/')
        root += '/';
    return root;
}

uint32_t TickMs()
{
    auto d = std::chrono::steady_clock::now() - kProcessStart;
    // Wraps to 0 after 2^32 ms, about 49.7 days; compare ticks by unsigned subtraction.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

int64_t HiResCounter()
{
    auto d = std::chrono::steady_clock::now() - kProcessStart;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

int64_t HiResFrequency()
{
    // HiResCounter counts nanoseconds, so the two must change together.
    return 1000000000;
}

double UptimeSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - kProcessStart).count();
}

void SleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void YieldThread()
{
    std::this_thread::yield();
}

unsigned ProcessorCount()
{
    unsigned n = std::thread::hardware_concurrency();
    // The library may return 0 when it cannot tell.
    return n ? n : 1;
}

void SetMessageSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_messageSink = std::move(sink);
}

void MarkMainThread()
{
    g_mainThread = std::this_thread::get_id();
}

bool IsMainThread()
{
    return std::this_thread::get_id() == g_mainThread;
}

bool HasDisplay()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy"))
        return false;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void MessageBox(const std::string& title, const std::string& text)
{
    // The main thread must not queue, since it would wait for a pump that only it runs. Without a
    // display no window is involved, so any thread may write the text itself.
    if (IsMainThread() || !HasDisplay()) {
        ShowBoxNow(title, text);
        return;
    }
    auto shown = std::make_shared<AutoResetEvent>();
    {
        std::lock_guard<std::mutex> lock(g_boxMutex);
        g_pendingBoxes.push_back({ title, text, shown });
    }
    shown->Wait(kWaitInfinite, "message box on the main thread");
}

void PumpMessageBoxes()
{
    std::vector<PendingBox> boxes;
    {
        std::lock_guard<std::mutex> lock(g_boxMutex);
        // Taking the whole queue frees the lock before the modal boxes open; boxes queued
        // meanwhile wait for the next call.
        boxes.swap(g_pendingBoxes);
    }
    for (auto& box : boxes) {
        ShowBoxNow(box.title, box.text);
        box.shown->Set();
    }
}

} // namespace os
