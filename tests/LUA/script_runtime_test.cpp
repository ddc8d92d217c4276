#include "PhysX/Physics.h"
#include "PhysX/console_vars.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "script_fixture.h"

#include <vector>

namespace {

using ScriptFactoryRun = ScriptFixture;

TEST_F(ScriptFactoryRun, ExecResultsStopDeleteOrKeepTheScriptRunning)
{
    AddScript("exec_ok", "setScriptExecResult(0)");
    AddScript("exec_stop", "setScriptExecResult(2)");
    AddScript("exec_del", "setScriptExecResult(3)");
    AddScript("exec_other", "setScriptExecResult(77)"); // unknown values change nothing
    Passes(5);
    EXPECT_EQ(Runs("exec_ok"), 5);
    EXPECT_EQ(Runs("exec_other"), 5);
    EXPECT_EQ(Runs("exec_stop"), 1);
    ASSERT_NE(factory->FindScript("exec_stop"), nullptr);
    EXPECT_FALSE(factory->FindScript("exec_stop")->active);
    EXPECT_EQ(Runs("exec_del"), 1);
    EXPECT_EQ(factory->FindScript("exec_del"), nullptr);
    EXPECT_EQ(ScriptExecResult.result, ResOK); // reset after every run

    // A stopped script starts again by name; a deleted one can be created anew under its name.
    factory->SetScriptActive("exec_stop", true);
    factory->CreateScript("exec_del", "scripts/exec_del.script", 1, 0);
    factory->SetScriptActive("exec_del", true);
    Passes(1);
    EXPECT_EQ(Runs("exec_stop"), 2);
    EXPECT_EQ(Runs("exec_del"), 2);
    EXPECT_EQ(ScriptOwner.type, -1); // cleared after the run; the id stays
}

TEST_F(ScriptFactoryRun, UpdateFrequencyThrottlesRunsToEveryNthUpdate)
{
    struct Case {
        int freq;
        std::vector<int> runsOn;
    };
    const Case cases[] = {
        { 0, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } },
        { 1, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } },
        { 3, { 1, 4, 7, 10 } },
    };
    for (const Case& c : cases) {
        const std::string name = "freq" + std::to_string(c.freq);
        AddScript(name,
            "if not seen_" + name + " then seen_" + name + " = true; setScriptUpdateFreq(" + std::to_string(c.freq)
                + ") end");
        std::vector<int> runsOn;
        for (int update = 1; update <= 10; ++update) {
            const int before = Runs(name);
            Passes(1);
            if (Runs(name) != before)
                runsOn.push_back(update);
        }
        EXPECT_EQ(runsOn, c.runsOn) << "frequency " << c.freq;
        factory->RemoveScript(name);
    }
}

TEST_F(ScriptFactoryRun, AWaitCountsDownOnlyOnUpdatesThatPassTheThrottle)
{
    // Frequency 2 and a wait of one second at 60 updates a second: about 120 updates, not 60.
    AddScript("waiter", "if not waited then waited = true; setScriptUpdateFreq(2); setScriptExecResult(4, 1.0) end");
    int secondRun = 0;
    for (int update = 1; update <= 200 && secondRun == 0; ++update) {
        Passes(1);
        if (Runs("waiter") == 2)
            secondRun = update;
    }
    EXPECT_GE(secondRun, 119);
    EXPECT_LE(secondRun, 125);
    // The wait time stays stored: a later one-argument ResWait waits as long again.
    EXPECT_FLOAT_EQ(ScriptExecResult.waitTime, 1.0f);
}

TEST_F(ScriptFactoryRun, ScriptsRunInTheByteOrderOfTheirNames)
{
    Run("order = ''");
    AddScript("a", "order = order .. 'a'");
    AddScript("B", "order = order .. 'B'");
    AddScript("_", "order = order .. '_'");
    Passes(1);
    ASSERT_TRUE(Run("return order"));
    EXPECT_STREQ(lua_tostring(L, 1), "B_a");
}

TEST_F(ScriptFactoryRun, CreationNeedsANameAndAReadableNonEmptyScriptFile)
{
    Write("scripts/ok.script", "x = 1");
    Write("scripts/ok.script.bak", "x = 1");
    Write("scripts/ok.lua", "x = 1");
    Write("scripts/empty.script", "");
    struct Case {
        const char* name;
        const char* file;
        bool created;
    };
    const Case cases[] = {
        { "c1", "scripts/ok.script", true },
        { "c2", "scripts/ok.script.bak", true }, // ".script" anywhere in the name
        { "c3", "scripts/ok.lua", false },
        { "c4", "scripts/missing.script", false },
        { "c5", "scripts/empty.script", false },
        { "", "scripts/ok.script", false },
        { "c6", "", false },
    };
    for (const Case& c : cases) {
        factory->CreateScript(c.name, c.file, 1, 0);
        EXPECT_EQ(factory->FindScript(c.name) != nullptr, c.created) << c.name << " " << c.file;
        if (GameScript* s = factory->FindScript(c.name))
            EXPECT_FALSE(s->active); // created inactive
    }
    // A second creation under a taken name changes nothing.
    factory->CreateScript("c1", "scripts/ok.script.bak", 3, 7);
    EXPECT_EQ(factory->FindScript("c1")->fileName, "scripts/ok.script");
    EXPECT_EQ(factory->FindScript("c1")->ownerType, 1);
}

TEST_F(ScriptFactoryRun, APersonOwnedScriptWaitsWhileItsPersonCannotActAndGoesWhenBurntOut)
{
    constexpr int kSlot = 5;
    Person* p = AllocPerson(kSlot);
    ASSERT_NE(p, nullptr);
    p->inUse = 1;
    p->draw = 1;
    p->enabled = 1;
    AddScript(
        "pers", "if not pers_waited then pers_waited = true; setScriptExecResult(4, 0.04) end", PersonType, kSlot);
    Passes(1);
    EXPECT_EQ(Runs("pers"), 1);
    // Hidden: no run, and the wait does not count down.
    p->draw = 0;
    Passes(10);
    EXPECT_FLOAT_EQ(factory->FindScript("pers")->waitTime, 0.04f);
    p->draw = 1;
    p->burnState = 1; // burning
    Passes(10);
    EXPECT_EQ(Runs("pers"), 1);
    p->burnState = 0;
    Passes(3); // the wait counts down
    EXPECT_EQ(Runs("pers"), 1);
    Passes(1);
    EXPECT_EQ(Runs("pers"), 2);
    p->burnState = 2; // burnt out: marked on this pass, deleted on the next
    Passes(1);
    ASSERT_NE(factory->FindScript("pers"), nullptr);
    EXPECT_TRUE(factory->FindScript("pers")->deleteRequested);
    Passes(1);
    EXPECT_EQ(factory->FindScript("pers"), nullptr);
    EXPECT_EQ(factory->CurrentScript(), nullptr);
    delete Models[kSlot];
    Models[kSlot] = nullptr;
}

TEST_F(ScriptFactoryRun, AFailureIsLoggedOncePerStatusWhileItsRedTextIsQueuedEveryTime)
{
    DebugMode = 3; // debug texts are queued only in this mode
    AddScript("fails", "error('boom')", TriggerType, 4);
    AddScript("broken", "this is not lua", NakModelType, 2);
    Passes(3);
    const std::string text = log.Text();
    EXPECT_EQ(Count(text, "LUA_ERRRUN in [scripts/fails.script] with ownerType [TriggerType] ownerID [4]"), 1u);
    EXPECT_EQ(Count(text, "LUA_ERRSYNTAX in [scripts/broken.script] with ownerType [NakModelType] ownerID [2]"), 1u);
    EXPECT_EQ(Count(text, "LUA ERROR DESRIPTION : "), 2u);
    EXPECT_EQ(Count(text, "boom"), 1u);
    size_t boomTexts = 0;
    for (const QueuedDebugText& t : DebugTextQueue)
        if (t.text.find("boom") != std::string::npos && t.position.y == 50.0f)
            ++boomTexts;
    EXPECT_EQ(boomTexts, 3u);
    EXPECT_EQ(Runs("fails"), 3);
    EXPECT_EQ(Runs("broken"), 0); // a chunk that does not load is not counted
    DebugMode = 0;
}

TEST_F(ScriptFactoryRun, TextsAreCachedUntilAReloadIsAsked)
{
    AddScript("cached", "cached_version = 1");
    Passes(1);
    Write("scripts/cached.script", "cached_version = 2");
    Passes(1);
    EXPECT_EQ(Number("cached_version"), 1.0);
    ScriptsReload = 1;
    Passes(1);
    EXPECT_EQ(ScriptsReload, 0);
    EXPECT_EQ(Number("cached_version"), 2.0);
    // A file gone since keeps its old text.
    testing_support::TempDir other;
    std::remove((m_data / "scripts/cached.script").c_str());
    os::RefreshPathIndex();
    ScriptsReload = 1;
    Passes(1);
    EXPECT_EQ(Runs("cached"), 4);
    // 2 runs the start-up script again.
    Write("scripts/startup/startup.script", "startup_runs = (startup_runs or 0) + 1");
    ScriptsReload = 2;
    Passes(1);
    EXPECT_EQ(ScriptsReload, 0);
    EXPECT_EQ(Number("startup_runs"), 1.0);
    // While "scripts_update" is 0 no script runs.
    ScriptsUpdate = 0;
    Passes(3);
    EXPECT_EQ(Runs("cached"), 5);
    ScriptsUpdate = 1;
}

TEST_F(ScriptFactoryRun, ARunawayScriptIsStoppedAndTheNextScriptStillRuns)
{
    AddScript("loop_a", "while true do end");
    AddScript("loop_b", "after_loop = (after_loop or 0) + 1");
    AddScript("loop_c", "while true do pcall(function() while true do end end) end"); // catching does not help
    Passes(1);
    EXPECT_EQ(Number("after_loop"), 1.0);
    const std::string text = log.Text();
    EXPECT_EQ(Count(text, "without ending; it is stopped"), 2u);
    const char* const kStopped = "50000000 instructions without ending; it is stopped for this level";
    EXPECT_EQ(Count(text, std::string("Script [scripts/loop_a.script] ran more than ") + kStopped), 1u);
    EXPECT_EQ(Count(text, std::string("Script [scripts/loop_c.script] ran more than ") + kStopped), 1u);
    // A script stopped for running over does not run again in the level, and says so once.
    Passes(2);
    EXPECT_EQ(Runs("loop_a"), 1);
    EXPECT_EQ(Runs("loop_c"), 1);
    EXPECT_EQ(Number("after_loop"), 3.0);
    EXPECT_EQ(Count(log.Text(), "without ending; it is stopped"), 2u);
    // The budget is per run: a long but finite script is not stopped.
    AddScript("long", "local s = 0 for i = 1, 2000000 do s = s + i end long_sum = s");
    Passes(1);
    EXPECT_EQ(Number("long_sum"), 2000001000000.0);
}

int ReplaceSelf(lua_State*)
{
    GetScriptFactory()->RemoveScript("self");
    GetScriptFactory()->CreateScript("self", "scripts/next.script", 1, 0);
    GetScriptFactory()->SetScriptActive("self", true);
    return 0;
}

TEST_F(ScriptFactoryRun, AScriptMayRemoveAndRecreateItselfDuringThePass)
{
    Write("scripts/next.script", "self_next = (self_next or 0) + 1");
    lua_register(L, "replaceSelf", &ReplaceSelf);
    AddScript("self", "self_runs = (self_runs or 0) + 1; replaceSelf(); self_after = regVar('after', 1)");
    Passes(1);
    EXPECT_EQ(Number("self_runs"), 1.0);
    EXPECT_FALSE(Truth("self_after")); // the removed script is no longer the running one
    EXPECT_EQ(factory->CurrentScript(), nullptr);
    EXPECT_FALSE(Truth("regVar('late', 1)"));
    Passes(1);
    EXPECT_EQ(Number("self_next"), 1.0); // the new script runs from the next pass on
    EXPECT_EQ(Number("self_runs"), 1.0);
}

TEST_F(ScriptFactoryRun, NxStatsListsRunCountsAndPasses)
{
    AddScript("stats_a", "x = 1");
    Passes(3);
    Physics physics;
    const int32_t passes = ScriptUpdateStats.passes;
    EXPECT_GE(passes, 3);
    nx_stats("nx_stats", "0"); // 0 reports nothing
    EXPECT_EQ(log.Text().find("SCRIPTS STATISTICS"), std::string::npos);
    nx_stats("nx_stats", "1");
    const std::string text = log.Text();
    const size_t head = text.find("SCRIPTS STATISTICS");
    const size_t line = text.find("[scripts/stats_a.script] num call [3]");
    const size_t updates = text.find("scripts updates [" + std::to_string(passes) + "] average ticks [");
    const size_t end = text.find("SCRIPTS STATISTICS END");
    ASSERT_NE(head, std::string::npos);
    EXPECT_LT(head, line);
    EXPECT_LT(line, updates);
    EXPECT_LT(updates, end);
    EXPECT_NE(end, std::string::npos);
}

} // namespace
