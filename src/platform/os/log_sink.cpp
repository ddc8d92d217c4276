/*
 * Formats printf-style messages and hands them to the sink held in one atomic pointer, or to
 * standard error while that pointer is null.
 */
#include "platform/os/log_sink.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace os {

namespace {
std::atomic<LogSinkFn> g_sink { nullptr };
}

void SetLogSink(LogSinkFn sink)
{
    g_sink.store(sink);
}

void LogSinkWritef(int level, const char* sourceFile, int line, bool showPosition, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so that pass gets the copy and args stays fresh for the
    // writing pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(message.data(), message.size() + 1, format, args);
    va_end(args);

    if (LogSinkFn sink = g_sink.load())
        sink(level, message.c_str(), sourceFile, line, showPosition);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

} // namespace os
