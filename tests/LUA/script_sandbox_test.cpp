#include "LUA/anim_scripts.h"
#include "LUA/lua_chunks.h"
#include "core/ClipThread.h"
#include "menu/menu_state.h"
#include "platform/os/os.h"
#include "script_fixture.h"

namespace {

using ScriptSandbox = ScriptFixture;

TEST_F(ScriptSandbox, ScriptsReachOnlyTheGameFoldersAndNoSystemLibraries)
{
    Write("scripts/data.txt", "inside");
    const std::string user = m_user.path() + "Zandar/Quorvel/";
    testing_support::WriteFile(user + "note.txt", "mine");
    ASSERT_TRUE(Run("user_dir = '" + user + "'"));
    struct Case {
        const char* expr;
        bool allowed;
    };
    const Case cases[] = {
        { "io.open('scripts/data.txt')", true },
        { "io.open('SCRIPTS\\\\Data.TXT')", true }, // the path layer's names: any case, either slash
        { "io.open(user_dir .. 'note.txt')", true },
        { "io.open(user_dir .. 'written.txt', 'w')", true },
        { "io.open('/etc/passwd')", false },
        { "io.open('../outside.txt', 'w')", false },
        { "io.open('scripts/../../outside.txt')", false },
        { "io.open(user_dir .. '../../../x.txt', 'w')", false },
        { "pcall(io.lines, '/etc/passwd')", false },
        { "pcall(io.input, '/etc/passwd')", false },
        { "pcall(io.output, '../out.txt')", false },
        { "os", false },
        { "package", false },
        { "require", false },
        { "io.popen", false },
        { "io.tmpfile", false },
        { "debug.getinfo or debug.sethook or debug.getregistry", false },
        { "debug.traceback", true },
        { "pcall(dofile, '/etc/passwd')", false },
        { "loadfile()", false }, // standard input
        { "loadfile('../x.lua')", false },
        { "loadstring(string.dump(function() end))", false },
        { "load(function() local d = dump_once; dump_once = nil; return d end)", false },
        { "loadstring('return 1')", true },
    };
    for (const Case& c : cases) {
        Run("dump_once = string.dump(function() end)");
        EXPECT_EQ(Truth("(" + std::string(c.expr) + ") and true or false"), c.allowed) << c.expr;
    }
    EXPECT_EQ(testing_support::ReadFile(m_data.path() + "../outside.txt"), "");
    // What a script reads and writes inside arrives.
    EXPECT_TRUE(Run("local f = io.open(user_dir .. 'out.txt', 'w') f:write('saved') f:close()"));
    EXPECT_EQ(testing_support::ReadFile(user + "out.txt"), "saved");
    EXPECT_TRUE(Run("local f = io.open('scripts/data.txt') read_back = f:read('*a') f:close()"));
    EXPECT_EQ(std::string(Truth("read_back == 'inside'") ? "inside" : ""), "inside");
    // dofile and loadfile read through the file system.
    Write("scripts/lib.lua", "lib_loaded = 42 return 7");
    EXPECT_EQ(Number("dofile('scripts/lib.lua')"), 7.0);
    EXPECT_EQ(Number("lib_loaded"), 42.0);
    EXPECT_EQ(Number("loadfile('scripts/lib.lua')()"), 7.0);
}

using ScriptChunks = ScriptFixture;

TEST_F(ScriptChunks, ButtonAndAnimationScriptsReportAsTheirCallersExpect)
{
    DebugMode = 3;
    struct Case {
        bool anim;
        std::string chunk;
        const char* logged; // null: nothing logged
    };
    const Case cases[] = {
        { false, "button_ran = 1", nullptr },
        { false, "error('button run')", nullptr }, // a button's run errors are not reported
        { false, "button(", "LUA_ERRSYNTAX in [button(] with ownerType [TriggerType] ownerID [0]" },
        { true, "anim_owner = getScriptOwnerType() anim_id = getScriptOwnerID()", nullptr },
        { true, "error('anim run')", "LUA_ERRRUN in [CAnimCommand::OnScript] with ownerType [undefID] ownerID [-1]" },
        { true, "anim(", "LUA_ERRSYNTAX in [anim(] with ownerType [TriggerType] ownerID [0]" },
    };
    for (const Case& c : cases) {
        const size_t before = log.Text().size();
        EXPECT_TRUE(c.anim ? RunAnimCommandScript(c.chunk, 7) : RunLuaChunk(c.chunk)) << c.chunk;
        const std::string added = log.Text().substr(before);
        if (c.logged)
            EXPECT_NE(added.find(c.logged), std::string::npos) << c.chunk << "\n" << added;
        else
            EXPECT_EQ(added.find("LUA_ERR"), std::string::npos) << c.chunk << "\n" << added;
        EXPECT_EQ(lua_gettop(L), 0) << c.chunk;
    }
    EXPECT_EQ(Number("button_ran"), 1.0);
    EXPECT_EQ(Number("anim_owner"), 3.0); // the person owns the command's script
    EXPECT_EQ(Number("anim_id"), 7.0);
    // The animation command queues its run error as red text itself, before the report's own two texts.
    ASSERT_GE(DebugTextQueue.size(), 3u);
    bool redRunText = false;
    for (const QueuedDebugText& t : DebugTextQueue)
        redRunText |= t.text.find("anim run") != std::string::npos && t.colour == 0xFFFF0000u;
    EXPECT_TRUE(redRunText);
    DebugMode = 0;
}

TEST_F(ScriptChunks, AClickWhileTheClipThreadRunsTheTickWaitsForTheNextScriptPass)
{
    os::MarkMainThread();
    ClipThreadControlBlock& clip = ClipThreadControl;
    const uint8_t active = clip.active;
    clip.active = 1;
    clip.command = kClipTickAndVisibility;
    clip.busy = true;
    MenuState = 0;
    ASSERT_TRUE(RunLuaChunk("clicked = (clicked or 0) + 1"));
    EXPECT_TRUE(Truth("clicked == nil")); // not run on this thread while the tick runs elsewhere
    clip.busy = false;
    Passes(1); // the tick's script pass runs it
    EXPECT_EQ(Number("clicked"), 1.0);
    ASSERT_TRUE(RunLuaChunk("clicked = clicked + 1")); // no tick running: at once
    EXPECT_EQ(Number("clicked"), 2.0);
    clip.active = active;
}

} // namespace
