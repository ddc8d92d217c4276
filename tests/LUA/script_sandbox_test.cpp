/*
 * Exercises what Lua code can do in the game's state: which files and library functions it
 * reaches, how the pattern functions behave, and how chunks started outside the factory are run,
 * reported or postponed. Expressions go through the fixture's Run, Truth and Number, or through
 * Results, which flattens all return values to text so that two Lua states can be compared.
 * Outcomes come back to C++ as Lua globals, files on disk, log text and DebugTextQueue. DebugMode
 * and the clip thread's active flag are shared with the rest of the process, so the tests that
 * change them set them back at their end.
 */
#include "LUA/anim_scripts.h"
#include "LUA/lua_chunks.h"
#include "core/ClipThread.h"
#include "menu/menu_state.h"
#include "platform/os/os.h"
#include "script_fixture.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using ScriptSandbox = ScriptFixture;

// Each expression is reduced to one truth value and compared with the table; afterwards the disk
// is inspected from C++, and allowed reads, writes and loads are followed through to their
// contents.
TEST_F(ScriptSandbox, ScriptsReachOnlyTheGameFoldersAndNoSystemLibraries)
{
    Write("scripts/data.txt", "inside");
    const std::string user = m_user.path() + "Zandar/Quorvel/";
    // Written straight from C++, so the note exists before any script opens it and the read case
    // does not depend on the write cases.
    testing_support::WriteFile(user + "note.txt", "mine");
    // The folder is known only at run time, so the expressions receive it as a Lua global.
    ASSERT_TRUE(Run("user_dir = '" + user + "'"));
    struct Case {
        const char* expr;
        bool allowed;
    };
    // An expression counts as allowed when its first result is neither nil nor false. For io.open
    // that is the file handle, for a pcall its status, and for a bare name such as os whether it
    // exists at all. The debug entry joins three names with "or", so a single one present would
    // make it true.
    const Case cases[] = {
        { "io.open('scripts/data.txt')", true },
        { "io.open('SCRIPTS\\\\Data.TXT')", true }, // the path layer's names: any case, either slash
        { "io.open(user_dir .. 'note.txt')", true },
        { "io.open(user_dir .. 'written.txt', 'w')", true },
        { "io.open('/etc/passwd')", false },
        { "io.open('../outside.txt', 'w')", false },
        { "io.open('scripts/../../outside.txt')", false },
        { "io.open(user_dir .. '../../../x.txt', 'w')", false },
        // The game's data is read, never written: only the user data folder takes writes.
        { "io.open('scripts/data.txt', 'w')", false },
        { "io.open('scripts/data.txt', 'a')", false },
        { "io.open('scripts/data.txt', 'r+')", false },
        { "io.open('scripts/new.txt', 'wb')", false },
        { "pcall(io.output, 'scripts/data.txt')", false },
        { "io.open(user_dir .. 'note.txt', 'a')", true },
        { "io.stdin", false },
        { "newproxy", false },
        { "getmetatable(io.open('scripts/data.txt'))", false },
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
        // The load case's reader hands out the dumped function once and then nil, which ends the
        // chunk. It clears dump_once on the way, so the value is made anew before each expression.
        Run("dump_once = string.dump(function() end)");
        // The parentheses cut a call down to its first result; "and true or false" then turns a
        // handle, function or nil into a plain boolean.
        EXPECT_EQ(Truth("(" + std::string(c.expr) + ") and true or false"), c.allowed) << c.expr;
    }
    // A nil from io.open does not prove that nothing happened on disk. Opening with 'w' would have
    // created the outside file or emptied data.txt, so the files themselves are looked at.
    EXPECT_EQ(testing_support::ReadFile(m_data.path() + "../outside.txt"), "");
    EXPECT_EQ(testing_support::ReadFile(m_data.path() + "scripts/data.txt"), "inside");
    EXPECT_FALSE(fs::exists(m_data.path() + "scripts/new.txt"));
    // What a script reads and writes inside arrives.
    EXPECT_TRUE(Run("local f = io.open(user_dir .. 'out.txt', 'w') f:write('saved') f:close()"));
    // The script closed its handle before this read, so buffered text has reached the file.
    EXPECT_EQ(testing_support::ReadFile(user + "out.txt"), "saved");
    EXPECT_TRUE(Run("local f = io.open('scripts/data.txt') read_back = f:read('*a') f:close()"));
    EXPECT_EQ(std::string(Truth("read_back == 'inside'") ? "inside" : ""), "inside");
    // dofile and loadfile read through the file system.
    Write("scripts/lib.lua", "lib_loaded = 42 return 7");
    // The library file both returns 7 and sets a global, so the two checks show that dofile passes
    // the return value on and runs the chunk in the same global table.
    EXPECT_EQ(Number("dofile('scripts/lib.lua')"), 7.0);
    EXPECT_EQ(Number("lib_loaded"), 42.0);
    // loadfile only compiles the file; the second pair of parentheses runs the function it
    // returns.
    EXPECT_EQ(Number("loadfile('scripts/lib.lua')()"), 7.0);
}

// Every result of `return pcall(function() return <expr> end)` in a state, as text.
std::string Results(lua_State* L, const std::string& expr)
{
    // An error message left by an earlier failed call is dropped here; otherwise it would be
    // counted among this expression's results.
    lua_settop(L, 0);
    // The inner pcall puts its status first and turns an error into an ordinary result. For
    // string.find('hello', 'l+') the text is "true|3|4|", while a raised error gives "false|" and
    // its message.
    const std::string code = "return pcall(function() return " + expr + " end)";
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
        return "not run";
    std::string text;
    for (int i = 1; i <= lua_gettop(L); ++i) {
        // Lua's own tostring is used because lua_tostring gives null for booleans and nil. The
        // call leaves one string, popped below, so the stack height the loop tests is the same on
        // every round.
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        text += std::string(lua_tostring(L, -1)) + "|";
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    return text;
}

// The same expressions run in the game's state and in a plain Lua state, which serves as the
// expected result, so no expected values are written down. The bounds are then tried in the game's
// state alone.
TEST_F(ScriptSandbox, PatternFunctionsGiveTheLibrarysResultsWithinBounds)
{
    // This state has the stock libraries and belongs to the test, which closes it once the
    // comparison is done.
    lua_State* reference = luaL_newstate();
    ASSERT_NE(reference, nullptr);
    luaL_openlibs(reference);
    const char* const cases[] = {
        "string.find('hello world', 'o w')",
        "string.find('hello', 'l+')",
        "string.find('hello', '^h(.)')",
        "string.find('a.b', '.', 1, true)",
        "string.find('abc', 'b', -1)",
        "string.find('abc', '', 10)",
        "string.find('', '')",
        "string.find('f(a(b)c)', '%b()')",
        "string.find('abc', '[a-')",
        "string.find('abc', 'a%')",
        "string.find('abc', '%f')",
        "string.match('key = value', '(%w+)%s*=%s*(%w+)')",
        "string.match('  trim  ', '^%s*(.-)%s*$')",
        "string.match('THE (quick) fox', '%((%a+)%)')",
        "string.match('THE quick', '%f[%a]%a+', 4)",
        "string.match('abc', '()b()')",
        "string.match('aaa', 'a-b')",
        "string.match('[x]', '[%[]')",
        "string.match('x1y22z', '%d+$')",
        "string.match('abab', '(ab)%1')",
        "string.match('abc', '%1')",
        "string.match('hello', '(h)(e)(l)(l)(o)')",
        "string.match('A-z', '[^%a]')",
        "string.match('\0a', '%z(.)')",
        "string.gsub('hello world', '(%w+)', '<%1>')",
        "string.gsub('abc', '%w', '%0%0')",
        "string.gsub('abc', '', '-')",
        "string.gsub('hello', 'l', { l = 'L' })",
        "string.gsub('x=1, y=2', '(%w+)=(%w+)', function(k, v) return v .. k end)",
        "string.gsub('aaa', 'a', 'b', 2)",
        "string.gsub('abc', '^a', 'x')",
        "string.gsub('abc', 'b', '%%')",
        "string.gsub('abc', 'b', false)",
        "string.gsub('abc', 'b', function() return {} end)",
        "(function() local t = {} for w in string.gmatch('one two  three', '%a+') do t[#t + 1] = w end "
        "return table.concat(t, ',') end)()",
        "(function() local t = {} for k, v in string.gmatch('a=1,b=2', '(%w)=(%w)') do t[#t + 1] = v .. k end "
        "return table.concat(t) end)()",
        "(function() local n = 0 for _ in string.gmatch('abc', '') do n = n + 1 end return n end)()",
        "('x'):rep(3):find('xx', 2)",
    };
    // Error messages are part of the compared text, so a malformed pattern such as '[a-' has to
    // fail with the same wording in both states.
    for (const char* c : cases)
        EXPECT_EQ(Results(L, c), Results(reference, c)) << c;
    lua_close(reference);

    // Where the library's matcher would exhaust the stack, the search fails instead: 200 nested matches at most
    // (199 optional items and the pattern's end), 32 captures at most.
    const struct {
        const char* expr;
        const char* error; // null: it matches the whole subject
    } bounds[] = {
        { "string.find(string.rep('a', 3e5), string.rep('a?', 3e5) .. 'b')", "pattern too complex" },
        { "string.match(string.rep('a', 199), string.rep('a?', 199))", nullptr },
        { "string.match(string.rep('a', 200), string.rep('a?', 200))", "pattern too complex" },
        { "string.match(string.rep('(', 32) .. 'a' .. string.rep(')', 32), string.rep('(', 32) .. 'a' .. "
          "string.rep(')', 32))",
            nullptr },
        { "string.match(string.rep('(', 33) .. 'a' .. string.rep(')', 33), string.rep('(', 33) .. 'a' .. "
          "string.rep(')', 33))",
            "too many captures" },
    };
    for (const auto& b : bounds) {
        // The text starts with pcall's status, so a prefix test at position 0 tells an error from
        // a normal return. A failing case must also carry the expected message, which rules out an
        // unrelated error.
        const std::string got = Results(L, b.expr);
        if (b.error)
            EXPECT_TRUE(got.rfind("false|", 0) == 0 && got.find(b.error) != std::string::npos) << b.expr << ": " << got;
        else
            EXPECT_EQ(got.rfind("true|", 0), 0u) << b.expr << ": " << got;
    }
}

using ScriptChunks = ScriptFixture;

// Runs chunks through the button entry and the animation entry and compares what each adds to the
// log. Both entries return true even for a chunk that fails to compile or raises an error, so
// failures show only in the log and the queued texts.
TEST_F(ScriptChunks, ButtonAndAnimationScriptsReportAsTheirCallersExpect)
{
    // Debug texts are queued only in this mode, and the check on DebugTextQueue at the end relies
    // on them.
    DebugMode = 3;
    struct Case {
        bool anim;
        std::string chunk;
        const char* logged; // null: nothing logged
    };
    // A button chunk has no file, so its own source text stands as its name in the log. An
    // animation chunk does the same for a syntax error, but its run errors appear under a fixed
    // name.
    const Case cases[] = {
        { false, "button_ran = 1", nullptr },
        { false, "error('button run')", nullptr }, // a button's run errors are not reported
        { false, "while true do end",
            "Script [while true do end] ran more than 50000000 instructions without ending; it was stopped" },
        { false, "button(", "LUA_ERRSYNTAX in [button(] with ownerType [TriggerType] ownerID [0]" },
        { true, "anim_owner = getScriptOwnerType() anim_id = getScriptOwnerID()", nullptr },
        { true, "error('anim run')", "LUA_ERRRUN in [CAnimCommand::OnScript] with ownerType [undefID] ownerID [-1]" },
        { true, "anim(", "LUA_ERRSYNTAX in [anim(] with ownerType [TriggerType] ownerID [0]" },
    };
    for (const Case& c : cases) {
        // Remembering the log's length limits each check to the lines its own chunk added; without
        // it an earlier case's error would be found again.
        const size_t before = log.Text().size();
        EXPECT_TRUE(c.anim ? RunAnimCommandScript(c.chunk, 7) : RunLuaChunk(c.chunk)) << c.chunk;
        const std::string added = log.Text().substr(before);
        if (c.logged)
            EXPECT_NE(added.find(c.logged), std::string::npos) << c.chunk << "\n" << added;
        else
            EXPECT_EQ(added.find("LUA_ERR"), std::string::npos) << c.chunk << "\n" << added;
        // Whatever the outcome, the shared state's stack must be empty again, or leftovers would
        // pile up from call to call.
        EXPECT_EQ(lua_gettop(L), 0) << c.chunk;
    }
    EXPECT_EQ(Number("button_ran"), 1.0);
    EXPECT_EQ(Number("anim_owner"), 3.0); // the person owns the command's script
    // The 7 given to RunAnimCommandScript as its second argument comes back as the script's owner
    // id.
    EXPECT_EQ(Number("anim_id"), 7.0);
    // The animation command queues its run error as red text itself, before the report's own two texts.
    ASSERT_GE(DebugTextQueue.size(), 3u);
    bool redRunText = false;
    for (const QueuedDebugText& t : DebugTextQueue)
        redRunText |= t.text.find("anim run") != std::string::npos && t.colour == 0xFFFF0000u;
    EXPECT_TRUE(redRunText);
    DebugMode = 0;
}

// Simulates a tick running on the clip thread by setting its control block by hand; no second
// thread is started. The chunk's counter then shows when it ran and that it ran exactly once.
TEST_F(ScriptChunks, AClickWhileTheClipThreadRunsTheTickWaitsForTheNextScriptPass)
{
    os::MarkMainThread();
    ClipThreadControlBlock& clip = ClipThreadControl;
    const uint8_t active = clip.active;
    clip.active = 1;
    clip.command = kClipTickAndVisibility;
    clip.busy = true;
    MenuState = 0;
    // A postponed chunk is also reported as true, so the return value does not tell whether it has
    // run yet.
    ASSERT_TRUE(RunLuaChunk("clicked = (clicked or 0) + 1"));
    EXPECT_TRUE(Truth("clicked == nil")); // not run on this thread while the tick runs elsewhere
    // Busy is cleared before the pass, standing for the end of the tick; the counter reaching 1
    // shows that the waiting chunk was kept and not run twice.
    clip.busy = false;
    Passes(1); // the tick's script pass runs it
    EXPECT_EQ(Number("clicked"), 1.0);
    // Active is still 1 here and only busy has changed, so it is a running tick, not an active
    // clip thread, that makes a chunk wait.
    ASSERT_TRUE(RunLuaChunk("clicked = clicked + 1")); // no tick running: at once
    EXPECT_EQ(Number("clicked"), 2.0);
    clip.active = active;
}

} // namespace
