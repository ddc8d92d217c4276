/*
 * Writes the HTML log and the plain start-up log. LogWritef formats its text and hands it to
 * LogWrite, which passes it to the instance in g_instance; messages from the platform layer take
 * the same way through the sink. Each LogMgr keeps its file open and guards it with its own mutex,
 * whereas the start-up log is reopened for each line under a separate mutex and needs no LogMgr.
 */
#include "core/LogMgr.h"

#include "menu/user_data_dir.h"
#include "platform/os/log_sink.h"
#include "platform/os/paths.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <vector>

namespace {

// Set to null before any constructor runs, so a LogWrite from an earlier static object is dropped
// instead of reading garbage.
std::atomic<LogMgr*> g_instance { nullptr };
std::mutex g_startupLogMutex;

const char* RowColour(int level)
{
    switch (level) {
    case 0:
        return "#aaaaff";
    case 1:
        return "#ffffaa";
    case 2:
        return "#aaffaa";
    case 3:
        return "#ffaaaa";
    case 4:
        return "#ff0000";
    default:
        return "#ffffff";
    }
}

// The source position names the file alone, without its folders on the build machine or its
// extension: ".../src/core/file_system.cpp" shows as "file_system".
std::string SourceFileLabel(const char* sourceFile)
{
    std::string name = sourceFile ? sourceFile : "";
    // The folders go first, so that a dot in a folder name is not taken for the extension.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension is cut, so "a.b.cpp" gives "a.b"; a name whose only dot comes first
    // stays whole.
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// Messages carry file names and script texts; escape them so the page stays well-formed.
std::string EscapeHtml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the "&" of an inserted entity is not escaped again: "a<b"
    // becomes "a&lt;b".
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The stand-ins under platform/ report through their own sink; the game's log receives them.
void ForwardPlatformMessage(int level, const char* message, const char* sourceFile, int line, bool showPosition)
{
    LogWrite(level, message, sourceFile, line, showPosition);
}

} // namespace

// The program's one HTML log: constructed before the other static objects of the game (which write
// to it) and destroyed after them.
__attribute__((init_priority(200))) LogMgr g_logMgr;

LogMgr::LogMgr()
    : m_fileName(GetUserDataDir() + "scripts.html")
    , m_isInstance(true)
{
    // Set before the sink, which forwards to this instance.
    g_instance = this;
    os::SetLogSink(&ForwardPlatformMessage);
    Open();
    Write(2, "Log manager created", __FILE__, 29, true);
}

LogMgr::LogMgr(const std::string& fileName)
    : m_fileName(fileName)
{
    Open();
    Write(2, "Log manager created", __FILE__, 29, true);
}

LogMgr::~LogMgr()
{
    Write(2, "Destroying Log manager", __FILE__, 39, true);
    // A log on another file leaves the instance and the sink alone.
    if (m_isInstance) {
        g_instance = nullptr;
        os::SetLogSink(nullptr);
    }
    // Taken only after the last Write, which locks the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stream << "\t</table>\n</body>\n\n</html>\n";
    m_stream.close();
}

void LogMgr::Open()
{
    m_stream.open(m_fileName, std::ios::out | std::ios::trunc);
    m_stream << "<html>\n\n<head>\n\t<title>"
             << "Duskmere 2"
             << " "
             << "tech test"
             << " Log</title>\n</head>\n\n";
    m_stream << "<body bgcolor=\"#FFFFFF\" text=\"#000000\" link=\"#0000ff\" vlink=\"#0000aa\" alink=\"#00ffff\" "
                "leftmargin=\"10\" topmargin=\"10\" marginwidth=\"10\" marginheight=\"10\">\n";
    m_stream << "\t<table width=100% cellpadding=\"2\" cellspacing=\"0\">\n";
    m_stream.flush();
}

void LogMgr::Write(int level, const std::string& message, const char* sourceFile, int line, bool showPosition)
{
    std::string position;
    if (level != 2 && showPosition) {
        position = "<font face=\"verdana\" size=0>" + EscapeHtml(SourceFileLabel(sourceFile)) + ":"
            + std::to_string(line) + "</font>";
    }
    const std::string attributes = std::string("valign=top align=left bgcolor=\"") + RowColour(level) + "\"";
    const std::string row = "\t\t<tr><td width=200 " + attributes + ">" + position + "</td><td " + attributes
        + "><font face=\"verdana\" size=1>&nbsp;&nbsp;&nbsp;" + EscapeHtml(message) + "</font></td></tr>\n";
    // The row is built before the lock; holding it from here on keeps rows of different threads
    // from mixing.
    std::lock_guard<std::mutex> lock(m_mutex);
    // A row that could not be written (a full disk) must not silence the log for the rest of the run.
    if (m_stream.is_open())
        m_stream.clear();
    m_stream << row;
    // Hands the row to the system at once, so it survives a crash of the program.
    m_stream.flush();
    // Level 2 lies between the echoed levels 1 and 3, hence the two tests. The echo is the
    // unescaped message.
    if (m_echo && (level == kLogWarning || level >= kLogError))
        std::cerr << message << std::endl;
}

LogMgr* LogMgr::Instance()
{
    return g_instance.load();
}

LogMgr* LogMgr::ReplaceInstanceForTests(LogMgr* log)
{
    if (log)
        os::SetLogSink(&ForwardPlatformMessage);
    // Ownership does not change hands. A log made with a file name does not clear g_instance when
    // destroyed, so the caller must put the previous one back first.
    return g_instance.exchange(log);
}

void LogWrite(int level, const std::string& message, const char* sourceFile, int line, bool showPosition)
{
    // The pointer is loaded once, so the test and the call use the same log.
    if (LogMgr* log = LogMgr::Instance())
        log->Write(level, message, sourceFile, line, showPosition);
}

void LogWritef(int level, const char* sourceFile, int line, bool showPosition, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring call uses up its argument list, so it gets a copy and args stays fresh for the
    // real one.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    // The count leaves out the terminator: "%d" with 42 gives 2 and a buffer of 3. An empty result
    // or a format error still logs a row, with no text.
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
        text.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(args);
    LogWrite(level, text, sourceFile, line, showPosition);
}

void CreateStartupLog()
{
    std::lock_guard<std::mutex> lock(g_startupLogMutex);
    // Mode "wt" empties the file, so lines appended before this call are lost.
    if (FILE* f = os::OpenFile(GetUserDataDir() + "startup_log.txt", "wt"))
        std::fclose(f);
}

void StartupLog(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_startupLogMutex);
    // Closing after each line leaves the steps so far in the file if start-up dies.
    if (FILE* f = os::OpenFile(GetUserDataDir() + "startup_log.txt", "at")) {
        std::fprintf(f, "%s\n", text.c_str());
        std::fclose(f);
    }
}
