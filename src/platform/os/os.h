// Operating-system services: files and folders, clocks, processor count, message boxes.
// Stands in for the Win32 calls the game makes; nothing here holds game logic.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace os {

// ---- Files and folders (plain paths, no case folding; see paths.h for data names) ----
bool FileExists(const std::string& path); // a regular file
bool DirExists(const std::string& path);
bool PathExists(const std::string& path); // file or folder
bool CreateDirs(const std::string& path); // creates missing parents; true when the folder exists afterwards
bool RemoveFile(const std::string& path); // false when it did not exist or could not be removed
bool RemoveTree(const std::string& path); // a folder and all below it
bool CopyFileTo(const std::string& from, const std::string& to, bool overwrite);
std::optional<uint64_t> FileSize(const std::string& path);
// Last modification time in milliseconds since the Unix epoch, or nullopt.
std::optional<int64_t> FileTimeMs(const std::string& path);
// The same in nanoseconds, for comparing two files' times without rounding.
std::optional<int64_t> FileTimeNs(const std::string& path);
// Length of an open stream in bytes, with the stream put back at its start; -1 when it cannot be measured.
long StreamLength(FILE* f);
// Puts the written bytes of an open (flushed) stream on the disk; false when the system could not.
bool SyncFile(FILE* f);
// Puts a folder's entries (a file renamed into it) on the disk; false when the system could not.
bool SyncFolder(const std::string& dir);

struct DirEntry {
    std::string name; // name only, no folder
    bool isDir = false;
};
// Entries of one folder (no "." or ".."), sorted by name; empty when it cannot be read.
std::vector<DirEntry> ListDir(const std::string& dir);

std::string CurrentDir();
bool SetCurrentDir(const std::string& dir);
std::string ExecutableDir(); // folder of the running program, with a trailing slash

// The per-user data root: $XDG_DATA_HOME, else $HOME/.local/share, with a trailing slash.
std::string UserDataRoot();

// ---- Clocks ----
// Milliseconds since the process started (monotonic), as the multimedia timer gives them.
uint32_t TickMs();
// High-resolution counter and its frequency in counts per second.
int64_t HiResCounter();
int64_t HiResFrequency();
// Seconds since the process started, monotonic, full double precision.
double UptimeSeconds();
void SleepMs(uint32_t ms);
void YieldThread();

unsigned ProcessorCount();

// ---- Message boxes ----
// With a display: a modal box. Without one (CI, offscreen): standard error and the message sink.
// From a worker thread the box is handed to the main thread (PumpMessageBoxes) and the caller waits for it.
void MessageBox(const std::string& title, const std::string& text);
// Where box texts also go when no box can be shown (the start-up log, set by the core at start-up).
void SetMessageSink(std::function<void(const std::string&)> sink);
// Called by the main thread once per loop iteration; shows boxes asked for by worker threads.
void PumpMessageBoxes();
// The thread that calls this becomes the main thread (first thing in start-up).
void MarkMainThread();
bool IsMainThread();
// True when a real display is there (not SDL's offscreen or dummy driver, and X11 or Wayland reachable).
bool HasDisplay();

} // namespace os
