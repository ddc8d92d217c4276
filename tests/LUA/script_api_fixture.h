// A Lua state with the value classes, the runtime functions and the forwarded functions registered, as the
// engine's registration fills it.
#pragma once

#include "LUA/script_api.h"
#include "lua_test_state.h"

class ScriptApiTest : public LuaStateTest {
protected:
    ScriptApiTest()
    {
        RegisterScriptValueClasses(m);
        RegisterRuntimeFunctions(m);
        RegisterForwardedFunctions(m);
    }

    // Runs a statement and fails the test on a Lua error.
    void exec(const std::string& code) { ASSERT_TRUE(run(code)) << code << ": " << error; }
};
