// The game's Lua state with a script factory of its own, a data folder in a temporary folder, a private user
// data folder and log.
#pragma once

#include "LUA/ScriptFactory.h"
#include "LUA/console_vars.h"
#include "LUA/lua_runtime.h"
#include "core/GameMgr.h"
#include "core/console_vars.h"
#include "core/file_system.h"
#include "lua_eval.h"
#include "menu/user_data_dir.h"
#include "platform/os/paths.h"
#include "render/debug_draw.h"
#include "scoped_test_log.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <memory>
#include <string>

// Runs script files through a real ScriptFactory inside a temporary data folder, so a test can
// check script behaviour by its effects. AddScript puts a file on disk and registers it, Passes
// drives the factory's updates, and Runs and Count read the outcome from ScriptRunCounts and from
// log text. SetUp must have finished before these helpers are used, because it creates the factory
// and moves the current directory to the folder the relative script names refer to.
class ScriptFixture : public ::testing::Test, protected LuaEval {
protected:
    using LuaEval::Run; // not the test's own Run
    static constexpr float kStep = 1.0f / 60.0f;

    void SetUp() override
    {
        // The directory changes before the file system is rebuilt and the path index refreshed, so
        // both start from the temporary folder.
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        ResetUserDataDirForTests();
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        ASSERT_NE(GetLuaState(), nullptr);
        L = LuaState;
        ScriptsUpdate = 1;
        ScriptsReload = 0;
        ScriptExecResult = ScriptExecResultState();
        DebugTextQueue.clear();
        game.m_pScriptFactory = new ScriptFactory();
        factory = game.m_pScriptFactory;
    }

    void TearDown() override
    {
        // The fixture owns the factory that game points to; clearing the pointer keeps game from
        // holding a deleted object.
        delete game.m_pScriptFactory;
        game.m_pScriptFactory = nullptr;
        DebugTextQueue.clear();
        DestroyFileSystem();
        m_cwd.reset();
        ResetUserDataDirForTests();
    }

    // Writes a file below the data folder.
    void Write(const std::string& name, const std::string& text)
    {
        testing_support::WriteFile(m_data / name, text);
        os::RefreshPathIndex();
    }
    // Writes scripts/<name>.script and creates an active script of that name from it.
    void AddScript(const std::string& name, const std::string& text, int ownerType = 1, int ownerId = 0)
    {
        const std::string file = "scripts/" + name + ".script";
        Write(file, text);
        // The file has to be written first, since creation fails on a missing or empty one, and a
        // new script stays inactive until SetScriptActive.
        factory->CreateScript(name, file, ownerType, ownerId);
        factory->SetScriptActive(name, true);
    }
    void Passes(int n, float dt = kStep)
    {
        for (int i = 0; i < n; ++i)
            factory->Update(dt);
    }
    int Runs(const std::string& name) const
    {
        // Counts are keyed by file path, not script name, so two scripts sharing a file share one
        // count.
        const auto it = ScriptRunCounts.find("scripts/" + name + ".script");
        return it == ScriptRunCounts.end() ? 0 : it->second;
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        // The search resumes one character after each hit, so overlapping matches count too: "aa"
        // stands twice in "aaa".
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    testing_support::ScopedUserDataDir m_user;
    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    ScopedTestLog log;
    ScriptFactory* factory = nullptr;
};
