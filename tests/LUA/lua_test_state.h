// A fresh Lua state per test with helpers to run a chunk and read its results.
#pragma once

#include "LUA/bind/bind.h"

#include <gtest/gtest.h>
#include <string>

class LuaStateTest : public ::testing::Test {
protected:
    LuaStateTest()
        : L(luaL_newstate())
    {
        luaL_openlibs(L);
    }
    ~LuaStateTest() override { lua_close(L); }

    // Runs code; on a Lua error returns false and keeps the message.
    bool run(const std::string& code)
    {
        lua_settop(L, 0);
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
            lua_settop(L, 0);
            return false;
        }
        return true;
    }
    // Runs "return <expr>" and gives its first result as a number (NaN on error).
    double num(const std::string& expr)
    {
        if (!run("return " + expr) || lua_type(L, 1) != LUA_TNUMBER) {
            ADD_FAILURE() << expr << ": " << error;
            return 0.0 / 0.0;
        }
        return lua_tonumber(L, 1);
    }
    bool truth(const std::string& expr)
    {
        if (!run("return " + expr)) {
            ADD_FAILURE() << expr << ": " << error;
            return false;
        }
        return lua_toboolean(L, 1) != 0;
    }
    std::string str(const std::string& expr)
    {
        if (!run("return " + expr) || lua_type(L, 1) != LUA_TSTRING) {
            ADD_FAILURE() << expr << ": " << error;
            return {};
        }
        std::size_t len = 0;
        const char* s = lua_tolstring(L, 1, &len);
        return std::string(s, len);
    }

    lua_State* L;
    luab::Module m { L };
    std::string error;
};
