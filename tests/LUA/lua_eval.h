// Running Lua text in a state from a test: results read back as numbers or truth values, errors kept.
#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>
#include <vector>

struct LuaEval {
    lua_State* L = nullptr;
    std::string error; // the message of the last failed run

    // Runs Lua code; false with the message kept on an error. The stack holds the code's results.
    bool Run(const std::string& code)
    {
        lua_settop(L, 0);
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
            lua_settop(L, 0);
            return false;
        }
        return true;
    }
    // The value of a Lua expression as a number (a failure, and -12345, when it is none).
    double Number(const std::string& expr)
    {
        if (!Run("return " + expr) || !lua_isnumber(L, 1)) {
            ADD_FAILURE() << expr << ": " << error;
            return -12345.0;
        }
        const double v = lua_tonumber(L, 1);
        lua_settop(L, 0);
        return v;
    }
    // Every result of Lua code as a number (true and false as 1 and 0, nil as 0); empty after a failure.
    std::vector<double> Numbers(const std::string& code)
    {
        if (!Run(code)) {
            ADD_FAILURE() << code << ": " << error;
            return {};
        }
        std::vector<double> out;
        for (int i = 1; i <= lua_gettop(L); ++i)
            out.push_back(lua_isboolean(L, i) ? double(lua_toboolean(L, i)) : lua_tonumber(L, i));
        lua_settop(L, 0);
        return out;
    }
    // The truth of a Lua expression.
    bool Truth(const std::string& expr)
    {
        if (!Run("return " + expr)) {
            ADD_FAILURE() << expr << ": " << error;
            return false;
        }
        const bool v = lua_toboolean(L, 1) != 0;
        lua_settop(L, 0);
        return v;
    }
};
