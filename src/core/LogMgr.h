// The two logs of the user data folder: the plain start-up log ("startup_log.txt", one line per step)
// and the HTML log ("scripts.html", one table row per message, coloured by level).
#pragma once

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>

// Log levels of LogMgr::Write.
enum LogLevel : int {
    kLogDebug = 0,
    kLogWarning = 1,
    kLogInfo = 2, // rows of this level never carry a source position
    kLogError = 3,
    kLogCritical = 4,
};

class LogMgr {
public:
    // The program's log on GetUserDataDir() + "scripts.html"; becomes the instance.
    LogMgr();
    // A log on another file that does not become the instance (tests).
    explicit LogMgr(const std::string& fileName);
    ~LogMgr();
    LogMgr(const LogMgr&) = delete;
    LogMgr& operator=(const LogMgr&) = delete;

    // One table row, flushed at once. Safe from any thread. The message is HTML-escaped.
    void Write(int level, const std::string& message, const char* sourceFile, int line, bool showPosition);

    const std::string& FileName() const { return m_fileName; }

    // While on, warnings, errors and critical messages also go to standard error as plain lines (the tool modes,
    // which run from a terminal). Off by default.
    void SetEchoToStandardError(bool on) { m_echo = on; }

    // The program-wide log, or null before its construction and after its destruction.
    static LogMgr* Instance();
    // Tests only: makes log the program-wide instance (null: none); returns the previous instance.
    static LogMgr* ReplaceInstanceForTests(LogMgr* log);

private:
    void Open();

    std::string m_fileName;
    std::ofstream m_stream;
    std::mutex m_mutex;
    bool m_isInstance = false;
    std::atomic<bool> m_echo { false };
};

// Writes through the program-wide log; does nothing when there is none.
void LogWrite(int level, const std::string& message, const char* sourceFile, int line, bool showPosition = true);
// printf-style form of LogWrite.
void LogWritef(int level, const char* sourceFile, int line, bool showPosition, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

#define LOG_ERROR(...) LogWritef(kLogError, __FILE__, __LINE__, true, __VA_ARGS__)
#define LOG_WARNING(...) LogWritef(kLogWarning, __FILE__, __LINE__, true, __VA_ARGS__)
#define LOG_INFO(...) LogWritef(kLogInfo, __FILE__, __LINE__, false, __VA_ARGS__)
#define LOG_CRITICAL(...) LogWritef(kLogCritical, __FILE__, __LINE__, true, __VA_ARGS__)

// Creates or empties GetUserDataDir() + "startup_log.txt" (first step of start-up).
void CreateStartupLog();
// Appends one line to the start-up log; opens and closes the file each time. Failures are dropped.
void StartupLog(const std::string& text);
