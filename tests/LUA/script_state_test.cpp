/*
 * Runs Lua text against the game's state and checks both sides: what the script functions return,
 * and what ends up in the C++ variables, the log and the script factory. Scripts are added or
 * bound first, Passes then lets the factory run them, and Number and Truth read the Lua globals
 * they leave behind. GameSpeed, LevelCounters and NakModels outlive a single test, so the code
 * here puts them back by hand.
 */
#include "LUA/level_start.h"
#include "LUA/script_state.h"
#include "core/console_vars.h"
#include "menu/console_vars.h"
#include "script_fixture.h"
#include "weapons/hero_weapons.h"
#include "world/game_flags.h"
#include "world/nak_model_table.h"

#include <cstring>
#include <vector>

namespace {

using ScriptVariables = ScriptFixture;

TEST_F(ScriptVariables, GlobalAndLocalVariablesAreSeparateSetsThatMustBeRegistered)
{
    // Each script keeps its own locals; the globals are shared; a global and a local of one name differ.
    AddScript("va",
        "if not va_done then va_done = true "
        "va_r = { regVar('n', 5), regVar('n', 7), setVar('never', 1), regVar(''), regVar('one') } "
        "regVarGlobal('n', 100) incVarGlobal('n', 1) end "
        "va_n = getVar('n') va_never = getVar('never') va_one = getVar('one')");
    AddScript("vb",
        "if not vb_done then vb_done = true regVar('n', 9) incVar('n', 0.5) incVar('n') end "
        "vb_n = getVar('n') vb_global = getVarGlobal('n')");
    // The done guards let registration and increments happen in the first pass only, while the
    // closing getVar calls run in both. The values checked are therefore those of the second pass,
    // and they show that locals last between passes.
    Passes(2);
    EXPECT_TRUE(Truth("va_r[1] == true and va_r[2] == false and va_r[3] == false and va_r[4] == false"));
    EXPECT_TRUE(Truth("va_r[5]")); // the one-argument form registers the name with 0
    EXPECT_EQ(Number("va_n"), 5.0);
    EXPECT_EQ(Number("va_never"), 0.0);
    EXPECT_EQ(Number("va_one"), 0.0);
    // 9 is registered, 0.5 is added, and incVar without an amount adds 0.
    EXPECT_EQ(Number("vb_n"), 9.5);
    // 100 registered plus 1 added by the other script. By the second pass the sum is there
    // whichever script runs first.
    EXPECT_EQ(Number("vb_global"), 101.0);
    struct Case {
        const char* expr;
        double value;
    };
    // The rows share one variable and depend on their order: 101 survives the refused
    // registration, becomes 2, drops to 1.5, and is set to 0 by the call without a value. In that
    // row -1 would mark failure, since 0 counts as true in Lua.
    const Case globals[] = {
        { "regVarGlobal('n', 3) and 1 or 0", 0 }, // taken: the value stays
        { "getVarGlobal('n')", 101 },
        { "setVarGlobal('unknown', 3) and 1 or 0", 0 }, // nothing is created
        { "getVarGlobal('unknown')", 0 },
        { "setVarGlobal('n', 2) and 1 or 0", 1 },
        { "incVarGlobal('n', -0.5) and 1 or 0", 1 },
        { "getVarGlobal('n')", 1.5 },
        { "setVarGlobal('n') and getVarGlobal('n') or -1", 0 },
        { "getVarGlobal('N')", 0 }, // case matters
        { "getVarGlobal('')", 0 },
    };
    for (const Case& c : globals)
        EXPECT_EQ(Number(c.expr), c.value) << c.expr;
}

TEST_F(ScriptVariables, PerScriptFunctionsFailWithoutARunningScript)
{
    // Before any pass nothing is running: the start-up script and button scripts get the failure values.
    EXPECT_FALSE(Truth("regVar('x', 1)"));
    EXPECT_EQ(Number("getVar('x')"), 0.0);
    EXPECT_FALSE(Truth("setVar('x', 1)"));
    EXPECT_FALSE(Truth("addScriptSound('s', 'a.wav', 1, 2, vector3(0, 0, 0))"));
    EXPECT_FALSE(Truth("playScriptSound('s', 0, 1, vector3(0, 0, 0))"));
    EXPECT_FALSE(Truth("stopScriptSound('s')"));
    // Returns nothing to check; the point is that the call raises no error when no script is
    // running.
    EXPECT_TRUE(Run("setScriptUpdateFreq(3)"));
    EXPECT_EQ(Number("getScriptOwnerType()"), -1.0);
}

TEST_F(ScriptVariables, GlobalFlagsAcceptIndicesZeroTo2047)
{
    struct Case {
        const char* expr;
        double value;
    };
    // The first two rows store what the later reads expect, and the refused writes must not
    // disturb it. A successful write returns 1, a refused index -1. 4294967296 is 2 to the power
    // 32, so it wraps to index 0 and reads 11.
    const Case cases[] = {
        { "setGlobalFlag(0, 11)", 1 }, { "setGlobalFlag(2047, 22)", 1 }, { "setGlobalFlag(2048, 33)", -1 },
        { "setGlobalFlag(-1, 44)", -1 }, { "getGlobalFlag(0)", 11 }, { "getGlobalFlag(2047)", 22 },
        { "getGlobalFlag(2048)", -1 }, { "getGlobalFlag(-1)", -1 },
        { "getGlobalFlag(4294967296)", 11 }, // numbers wrap to 32 bits on the way in
    };
    for (const Case& c : cases)
        EXPECT_EQ(Number(c.expr), c.value) << c.expr;
    EXPECT_EQ(LevelCounters[2047], 22); // the table triggers test
    // The table is shared with the rest of the program, so the two entries written above are
    // cleared.
    LevelCounters[0] = LevelCounters[2047] = 0;
}

TEST_F(ScriptVariables, OwnerAndExecResultAreReadableInsideTheRun)
{
    AddScript("owner",
        "own_type = getScriptOwnerType() own_id = getScriptOwnerID() "
        "own_r = { setScriptExecResult(0), setScriptExecResult(0, 2.5) }",
        TriggerType, 12);
    Passes(1);
    EXPECT_EQ(Number("own_type"), 0.0);
    EXPECT_EQ(Number("own_id"), 12.0);
    EXPECT_TRUE(Truth("own_r[1] == 1 and own_r[2] == 1"));
    // The second call in the script wins: its wait of 2.5 is what remains after the run.
    EXPECT_FLOAT_EQ(ScriptExecResult.waitTime, 2.5f);
    // After the run the type goes back to -1 but the id keeps its last value, so the type alone
    // tells that no script is running.
    EXPECT_EQ(ScriptOwner.type, -1);
    EXPECT_EQ(ScriptOwner.id, 12);
}

using StartupScript = ScriptFixture;

TEST_F(StartupScript, NumericGlobalsSetTheDebugSettings)
{
    // Each row lists the complete settings after its file has run, because values a file does not
    // change carry over from the row before.
    struct Case {
        const char* text;
        float speed;
        int32_t percent;
        int32_t god, disableAi, mainGrenade, grenade;
        uint8_t debug, fps, wide;
    };
    // The percentage follows the speed: 0.5 gives 50, 2.0 gives 200. A text that reads as a number
    // counts as one, so '2' works where 'fast' does not. 258.9 is cut to 258, which is 256 + 2 and
    // leaves 2 in a byte; -1.7 is cut to -1, which a byte holds as 255.
    const Case cases[] = {
        { "speed = 0.5 god = 1 disable_ai = 2 debug = 3 fps = 1 wide = 1 MainHeroGrenadeToolNum = 9961 "
          "GrenadeToolNum = 61",
            0.5f, 50, 1, 2, 9961, 61, 3, 1, 1 },
        { "speed = 'fast' god = 'yes'", 0.5f, 50, 1, 2, 9961, 61, 3, 1, 1 }, // texts that are no number: unchanged
        { "speed = '2' debug = 258.9 wide = -1.7", 2.0f, 200, 1, 2, 9961, 61, 2, 1, 255 }, // low byte of the truncation
        { "speed = nil god = nil debug = nil wide = nil", 2.0f, 200, 1, 2, 9961, 61, 2, 1, 255 },
    };
    for (const Case& c : cases) {
        // The same path is rewritten for each row, so every run has to read the file afresh.
        Write("scripts/startup/startup.script", c.text);
        EXPECT_TRUE(RunStartupScript("scripts/startup/startup.script")) << c.text;
        EXPECT_FLOAT_EQ(GameSpeed, c.speed) << c.text;
        EXPECT_EQ(GameSpeedPercent, c.percent) << c.text;
        EXPECT_EQ(GodMode, c.god) << c.text;
        EXPECT_EQ(DisableAi, c.disableAi) << c.text;
        EXPECT_EQ(DebugMode, c.debug) << c.text;
        EXPECT_EQ(ShowFps, c.fps) << c.text;
        EXPECT_EQ(WideScreen, c.wide) << c.text;
        EXPECT_EQ(MainHeroGrenadeToolNum, c.mainGrenade) << c.text;
        EXPECT_EQ(GrenadeToolNum, c.grenade) << c.text;
    }
    GameSpeed = 1.0f;
    GameSpeedPercent = 100;
    GodMode = DisableAi = 0;
    DebugMode = ShowFps = WideScreen = 0;
}

TEST_F(StartupScript, FailuresAreReportedAndLeaveTheSettingsAlone)
{
    GameSpeed = 1.0f;
    // The speed is assigned before the error is raised. GameSpeed staying at 1 shows that settings
    // are taken over only from a file that ran to its end.
    Write("scripts/startup/bad.script", "speed = 0.25 error('startup broke')");
    Write("scripts/startup/syntax.script", "speed = = 3");
    EXPECT_FALSE(RunStartupScript("scripts/startup/bad.script"));
    EXPECT_FALSE(RunStartupScript("scripts/startup/syntax.script"));
    EXPECT_FALSE(RunStartupScript("scripts/startup/none.script"));
    EXPECT_FLOAT_EQ(GameSpeed, 1.0f);
    const std::string text = log.Text();
    EXPECT_EQ(Count(text, "LUA_ERRRUN in [scripts/startup/bad.script] with ownerType [undefID] ownerID [-1]"), 1u);
    // Lua names a chunk loaded from a string after its text, so the message quotes the source; the
    // path appears in the log entry checked above.
    EXPECT_NE(
        text.find("LUA ERROR DESRIPTION : [string &quot;speed = 0.25 error('startup broke')&quot;]:1: startup broke"),
        std::string::npos);
    EXPECT_EQ(Count(text, "LUA_ERRSYNTAX in [scripts/startup/syntax.script]"), 1u);
    EXPECT_EQ(Count(text, "LUA_ERRFILE in [scripts/startup/none.script] with ownerType [undefID] ownerID [-1]"), 1u);
    // dofileres reports as the trigger type with id 0.
    EXPECT_TRUE(Run("dofileres('scripts/none.lua')"));
    // The call itself succeeded although the file is absent: a script learns nothing from an error
    // here, only the log tells.
    EXPECT_EQ(Count(log.Text(), "LUA_ERRFILE in [scripts/none.lua] with ownerType [TriggerType] ownerID [0]"), 1u);
    // Failed loads and runs must leave nothing on the Lua stack, or it would grow with every
    // failure.
    EXPECT_EQ(lua_gettop(L), 0);
}

// Replaces the game's model table with three models for the length of a test. Numbers 0 and 2
// carry the same box mesh and number 1 another, so a search has to pass over a model in the middle
// and still find the last one.
class ScriptBinding : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        m_naks.resize(3);
        m_savedNaks = NakModels;
        m_savedCount = NakModelCount;
        // The global table now points into the vector's storage, so m_naks must not be resized
        // until TearDown has put the old pointer back.
        NakModels = m_naks.data();
        NakModelCount = int(m_naks.size());
        for (size_t i = 0; i < m_naks.size(); ++i) {
            NakModel& n = m_naks[i];
            n.active() = 1;
            n.loaded() = 1;
            SetText(n, nakoff::kModelName, i == 1 ? "models\\other.msh" : "Models\\Props\\Box.msh");
        }
        Write("scripts/box.script", "box_runs = (box_runs or 0) + 1 box_owner = getScriptOwnerID()");
    }
    void TearDown() override
    {
        // Restored before the fixture goes, since the vector's storage dies with it.
        NakModels = m_savedNaks;
        NakModelCount = m_savedCount;
        ScriptFixture::TearDown();
    }
    static void SetText(NakModel& n, size_t offset, const std::string& text)
    {
        // Copies the closing zero too. There is no length check, so the caller must pass a text
        // that fits the field at that offset.
        std::memcpy(n.bytes + offset, text.c_str(), text.size() + 1);
    }
    static std::string ScriptField(const NakModel& n) { return reinterpret_cast<const char*>(n.bytes + 1856); }

    std::vector<NakModel> m_naks;
    NakModel* m_savedNaks = nullptr;
    int m_savedCount = 0;
};

TEST_F(ScriptBinding, MeshPathsMatchWithSlashesInAnyCase)
{
    struct Case {
        int ownerType;
        const char* object;
        int bound;
    };
    // The result is the number of models bound. The stored name Models\Props\Box.msh is compared
    // as a whole with its slashes turned and case ignored, so a leading part of the path finds
    // nothing.
    const Case cases[] = {
        { 1, "models/props/box.msh", 2 },
        { 1, "MODELS/Props/BOX.MSH", 2 },
        { 1, "models\\props\\box.msh", 0 }, // only the model's own name has its backslashes turned
        { 1, "models/props", 0 },
        { 0, "models/props/box.msh", 0 }, // only Nak models are handled
        { 1, "", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(bindScriptToAnyGameObject(c.ownerType, c.object, "scripts/box.script"), c.bound) << c.object;
    EXPECT_EQ(ScriptField(m_naks[0]), "scripts/box.script");
    EXPECT_EQ(ScriptField(m_naks[1]), "");
    // The script's name is nakScript followed by the model's index in the table, here the second
    // box at index 2.
    ASSERT_NE(factory->FindScript("nakScript2"), nullptr);
    EXPECT_TRUE(factory->FindScript("nakScript2")->active);
    Passes(1);
    // Two of the rows bound the same two models, yet one pass gives two runs: a second bind
    // replaces a model's script and does not add another.
    EXPECT_EQ(Number("box_runs"), 2.0);
    EXPECT_EQ(Count(log.Text(), "Script [scripts/box.script] binded to 2 object [MODELS/Props/BOX.MSH]"), 1u);

    // A long name is cut to 63 characters, and the script is made from the cut name.
    const std::string longName = "scripts/" + std::string(55, 'x') + ".script";
    // 8 characters of folder, 55 of name and 7 of extension make 70, so the cut at 63 falls just
    // before the dot. The file is written under the cut name so that a missing file cannot be why
    // no script appears.
    Write(longName.substr(0, 63), "cut_runs = (cut_runs or 0) + 1");
    // The model still counts as bound although no script comes of it.
    EXPECT_EQ(bindScriptToAnyGameObject(1, "models/other.msh", longName.c_str()), 1);
    EXPECT_EQ(ScriptField(m_naks[1]), longName.substr(0, 63));
    EXPECT_EQ(factory->FindScript("nakScript1"), nullptr); // the cut name lacks ".script"
}

TEST_F(ScriptBinding, AScriptRebindingItsOwnModelIsReplacedSafely)
{
    Write("scripts/rebind.script",
        "regVar('mine', 1) rebind_runs = (rebind_runs or 0) + 1 "
        "bindScriptToAnyGameObject(1, 'models/props/box.msh', 'scripts/box.script') "
        "rebind_after = getVar('mine')");
    ASSERT_EQ(bindScriptToAnyGameObject(1, "models/props/box.msh", "scripts/rebind.script"), 2);
    // Gives the counter a known start, so the counts below trace this test's passes alone.
    Run("box_runs = 0");
    Passes(1);
    // nakScript0 rebinds both models from inside its run: its own script goes, its variables with it; the
    // walk goes on with the new nakScript2, which runs in the same pass.
    EXPECT_EQ(Number("rebind_runs"), 1.0);
    // This one run belongs to nakScript2. The new nakScript0 has to wait for the next pass, as the
    // walk is already past its place.
    EXPECT_EQ(Number("box_runs"), 1.0);
    // The variable was registered as 1 just before the rebind; it reads 0 because it went with the
    // old script.
    EXPECT_EQ(Number("rebind_after"), 0.0);
    EXPECT_EQ(factory->FindScript("nakScript0")->fileName, "scripts/box.script");
    EXPECT_TRUE(factory->FindScript("nakScript0")->vars.empty());
    Passes(1);
    // The 1 from the first pass plus one run for each of the two models.
    EXPECT_EQ(Number("box_runs"), 3.0);
    EXPECT_EQ(Number("rebind_runs"), 1.0);
}

} // namespace
