// The one seam through which the platform stand-ins report: the game's log installs a sink at start-up;
// until then (and in programs without the game's log) messages go to standard error.
#pragma once

namespace os {

// Levels as the game's log numbers them.
enum LogSinkLevel : int {
    kSinkDebug = 0,
    kSinkWarning = 1,
    kSinkInfo = 2,
    kSinkError = 3,
    kSinkCritical = 4,
};

// Receives one formatted message with its source position (file name as given by __FILE__).
using LogSinkFn = void (*)(int level, const char* message, const char* sourceFile, int line, bool showPosition);

// Installs the sink (null: back to standard error). Safe to call at any time.
void SetLogSink(LogSinkFn sink);

// printf-style message through the installed sink.
void LogSinkWritef(int level, const char* sourceFile, int line, bool showPosition, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

} // namespace os

#define OS_LOG_ERROR(...) ::os::LogSinkWritef(::os::kSinkError, __FILE__, __LINE__, true, __VA_ARGS__)
#define OS_LOG_WARNING(...) ::os::LogSinkWritef(::os::kSinkWarning, __FILE__, __LINE__, true, __VA_ARGS__)
#define OS_LOG_INFO(...) ::os::LogSinkWritef(::os::kSinkInfo, __FILE__, __LINE__, false, __VA_ARGS__)
#define OS_LOG_CRITICAL(...) ::os::LogSinkWritef(::os::kSinkCritical, __FILE__, __LINE__, true, __VA_ARGS__)
