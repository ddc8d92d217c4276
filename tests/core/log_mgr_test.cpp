/*
 * Checks the HTML log for script messages, the plain startup log and the user data folder that the
 * startup log is written to. The HTML tests write rows through a LogMgr in an inner block and read
 * the file after the block, because the closing tags are written only when the log is destroyed.
 * The other tests point the user data folder at a temporary one. Its path is cached for the run,
 * so they reset it before use and again at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "core/LogMgr.h"
#include "menu/user_data_dir.h"
#include "test_support.h"

using testing_support::ReadFile;

namespace {
// Starts the next search one character after each hit, so overlapping matches count too: aa occurs
// twice in aaa.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}
}  // namespace

TEST(LogMgr, RowsCarryColourAndPositionByLevel)
{
    testing_support::TempDir dir;
    const std::string file = dir / "scripts.html";
    {
        LogMgr log(file);
        // The last argument asks for the source position, but at level 2 it has no effect.
        log.Write(2, "info", "a.cpp", 10, true);
        log.Write(3, "no position", "b.cpp", 20, false);
        log.Write(3, "error", "c.cpp", 30, true);
        log.Write(7, "odd level", "d.cpp", 40, true);
        log.Write(1, "warning", "/home/builder/engine/src/core/file_system.cpp", 608, true);
        log.Write(4, "critical", "C:\\work\\src\\core\\LogMgr.cpp", 29, true);
        // Reads the file while the log is still open, which works only because each row is
        // flushed.
        const std::string mid = ReadFile(file);
        EXPECT_EQ(mid.find("</html>"), std::string::npos);  // every row is flushed, the footer comes at exit
        EXPECT_NE(mid.find("&nbsp;&nbsp;&nbsp;error"), std::string::npos);
    }
    const std::string html = ReadFile(file);
    // A reverse search limited to position 0 succeeds only if the file starts with this text.
    EXPECT_EQ(html.rfind("<html>\n\n<head>\n\t<title>Duskmere 2 tech test Log</title>", 0), 0u);
    EXPECT_NE(html.find("bgcolor=\"#aaffaa\"><font face=\"verdana\" size=1>&nbsp;&nbsp;&nbsp;info"), std::string::npos);
    EXPECT_EQ(html.find("a.cpp:10"), std::string::npos);  // level 2 never shows a position
    EXPECT_EQ(html.find("b.cpp:20"), std::string::npos);
    // The position is the source file's name without folders or extension, and the line.
    EXPECT_NE(html.find("<font face=\"verdana\" size=0>c:30</font>"), std::string::npos);
    EXPECT_NE(html.find("<font face=\"verdana\" size=0>file_system:608</font>"), std::string::npos);
    EXPECT_NE(html.find("<font face=\"verdana\" size=0>LogMgr:29</font>"), std::string::npos);
    EXPECT_EQ(html.find("/home/builder"), std::string::npos);
    EXPECT_NE(html.find("bgcolor=\"#ffffff\""), std::string::npos);
    EXPECT_NE(html.find("Destroying Log manager"), std::string::npos);
    // The expected ending is 27 characters long, with tab and line feeds counted, so nothing may
    // follow the footer.
    EXPECT_EQ(html.substr(html.size() - 27), "\t</table>\n</body>\n\n</html>\n");
}

TEST(LogMgr, EscapesMarkupInMessages)
{
    testing_support::TempDir dir;
    const std::string file = dir / "scripts.html";
    {
        LogMgr log(file);
        log.Write(3, "a < b & \"c\" > d", "x.cpp", 1, true);
    }
    // Each character is replaced once: the & that starts &lt; is not escaped again.
    EXPECT_NE(ReadFile(file).find("a &lt; b &amp; &quot;c&quot; &gt; d"), std::string::npos);
}

TEST(LogMgr, RowsOfSeveralThreadsDoNotMix)
{
    testing_support::TempDir dir;
    const std::string file = dir / "scripts.html";
    {
        LogMgr log(file);
        std::vector<std::thread> threads;
        // The number is captured by value because the loop goes on changing it. The log is shared
        // by reference, which holds because the threads are joined before the block ends.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 200; ++i)
                    log.Write(3, "thread " + std::to_string(t), "t.cpp", i, true);
            });
        for (auto& th : threads)
            th.join();
    }
    const std::string html = ReadFile(file);
    // Four threads with 200 rows each make 800; the other two rows are the log's own. Each row but
    // the first has to follow directly on the end of another, hence 801.
    EXPECT_EQ(Count(html, "<tr>"), 802u);
    EXPECT_EQ(Count(html, "</tr>\n\t\t<tr>"), 801u);
}

TEST(StartupLog, IsEmptiedPerRunAndAppendedLineByLine)
{
    testing_support::ScopedUserDataDir user;
    ResetUserDataDirForTests();
    // Leaves a line for CreateStartupLog to remove.
    StartupLog("from an earlier run");
    CreateStartupLog();
    StartupLog("InitApp Start");
    StartupLog("InitApp Ok");
    EXPECT_EQ(ReadFile(GetUserDataDir() + "startup_log.txt"), "InitApp Start\nInitApp Ok\n");
    EXPECT_EQ(GetUserDataDir(), user.path() + "Zandar/Quorvel/");
    // The next run's start empties the same file again.
    CreateStartupLog();
    EXPECT_TRUE(std::filesystem::exists(GetUserDataDir() + "startup_log.txt"));
    EXPECT_TRUE(testing_support::ReadFile(GetUserDataDir() + "startup_log.txt").empty());
    // Drops the cached path, which would otherwise still name this test's temporary folder in
    // later tests.
    ResetUserDataDirForTests();
}

TEST(UserDataDir, IsCreatedWithItsProfileFolderAndCachedForTheRun)
{
    testing_support::ScopedUserDataDir user;
    ResetUserDataDirForTests();
    const std::string dir = GetUserDataDir();
    EXPECT_EQ(dir, user.path() + "Zandar/Quorvel/");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "Profile"));
    {
        // Later calls neither look at the environment again nor change the path.
        testing_support::ScopedUserDataDir other;
        // A second user data folder is in force here, yet the cached path has to win and nothing
        // may be created below the new one.
        EXPECT_EQ(GetUserDataDir(), dir);
        EXPECT_FALSE(std::filesystem::exists(other.path() + "Zandar"));
    }
    ResetUserDataDirForTests();
}
