// The real executable on the sample level with a hostile run script, one that catches the stop of its endless
// loops in a coroutine and then on the main thread for ever. The game stops it with one line, runs the level's other
// scripts, keeps drawing frames and closes when asked to.
#include "game_process.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::GameProcess;

TEST(HostileScripts, ARunawayRunScriptIsStoppedOnceWhileTheFramesGoOnAndTheGameCloses)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    // The game's data, but for the level's run script.
    const fs::path work = game.WorkFolder();
    const fs::path scripts = fs::path(testing_support::RepoDataDir()) / "scripts";
    fs::remove(work / "scripts");
    fs::create_directories(work / "scripts/Run");
    for (const auto& entry : fs::directory_iterator(scripts))
        if (entry.path().filename() != "Run")
            fs::create_symlink(entry.path(), work / "scripts" / entry.path().filename());
    testing_support::WriteFile((work / "scripts/Run/run.script").string(),
        "pcall(coroutine.wrap(function() while true do end end))\n"
        "while true do pcall(function() while true do end end) end\n");

    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    const std::string stopped = "Script [Scripts/Run/run.script] ran more than 50000000 instructions without ending; "
                                "it is stopped for this level";
    EXPECT_TRUE(game.WaitForLogText(stopped, 60s));
    EXPECT_TRUE(game.WaitForLogText("door script: door 5 closed at x 400, shown", 60s));
    EXPECT_TRUE(e2e::RunFrames(game, 30));
    EXPECT_EQ(e2e::CountLines(game.HtmlLog(), stopped), 1u);
    EXPECT_EQ(game.Quit(), 0);
}
