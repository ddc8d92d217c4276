// The script factory's part of a saved game: scripts with their variables, flags, owners and waits, and the
// global variables, read back to the same bytes; a damaged, cut or foreign part leaves the factory as it was.
#include "LUA/ScriptFactory.h"
#include "script_fixture.h"

#include <boost/archive/binary_oarchive.hpp>
#include <sstream>

namespace {

class ScriptSave : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Write("scripts/a.script", "x = 1");
        Write("scripts/b.script", "y = 2");
        factory->CreateScript("beta", "scripts/b.script", 2, 7);
        factory->CreateScript("alpha", "scripts/a.script", 1, 3);
        GameScript* a = factory->FindScript("alpha");
        ASSERT_NE(a, nullptr);
        a->active = true;
        a->deleteRequested = true;
        a->waiting = true;
        a->waitTime = 2.5f;
        a->frameCounter = 4;
        a->updateFreq = 3;
        a->lastRunError = 5;
        a->RegVar("hp", 12.5f);
        factory->RegVarGlobal("door", 1.0f);
    }
    std::string Saved()
    {
        std::ostringstream out;
        EXPECT_TRUE(factory->Save(out));
        return out.str();
    }
};

TEST_F(ScriptSave, SaveLoadSaveGivesTheSameBytes)
{
    const std::string bytes = Saved();
    ScriptFactory other;
    std::istringstream in(bytes);
    ASSERT_TRUE(other.Load(in));
    const GameScript* a = other.FindScript("alpha");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->fileName, "scripts/a.script");
    EXPECT_TRUE(a->active && a->deleteRequested && a->waiting);
    EXPECT_FLOAT_EQ(a->waitTime, 2.5f);
    EXPECT_EQ(a->updateFreq, 3);
    EXPECT_EQ(a->ownerType, 1);
    EXPECT_EQ(a->ownerId, 3);
    EXPECT_EQ(a->lastRunError, 0); // errors are not kept
    EXPECT_FLOAT_EQ(a->GetVar("hp"), 12.5f);
    EXPECT_FLOAT_EQ(other.GetVarGlobal("door"), 1.0f);
    EXPECT_FALSE(other.Chunks().GetChunk("scripts/b.script").empty()); // ready to run
    std::ostringstream again;
    ASSERT_TRUE(other.Save(again));
    EXPECT_EQ(again.str(), bytes);
}

TEST_F(ScriptSave, ABadPartLeavesTheFactoryAsItWas)
{
    const std::string bytes = Saved();
    // Another build's part: the same archive kind with another format number first.
    std::ostringstream foreign;
    {
        boost::archive::binary_oarchive ar(foreign);
        int32_t format = 2;
        ar << format;
    }
    const struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "cut in half", bytes.substr(0, bytes.size() / 2) },
        { "cut by one byte", bytes.substr(0, bytes.size() - 1) },
        { "empty", "" },
        { "not an archive", std::string(64, 'x') },
        { "another build", foreign.str() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.bytes);
        EXPECT_FALSE(factory->Load(in));
        std::istringstream check(c.bytes);
        EXPECT_FALSE(ScriptFactory::CheckSaved(check));
        EXPECT_NE(factory->FindScript("alpha"), nullptr);
        EXPECT_FLOAT_EQ(factory->GetVarGlobal("door"), 1.0f);
    }
}

} // namespace
