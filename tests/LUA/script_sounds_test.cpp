/*
 * Drives one script's named sounds against live sources: first the rules for adding, playing and
 * stopping by name, then a round trip through a saved state. The fixture makes a single script and
 * a wave file, and the tests read the script's sounds map to compare its records with the sources.
 * The round trip depends on its order: store while the source lives, release the sources, recreate
 * them, then restore what was playing.
 */
#include "LUA/ScriptFactory.h"
#include "LUA/lua_runtime.h"
#include "core/math_helpers.h"
#include "platform/audio/audio.h"
#include "sound_fixture.h"

namespace {

class ScriptSounds : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        WriteWav("hum.wav", 22050);
        testing_support::WriteFile("scripts/snd.script", "x = 1");
        // Both files exist by now, so the refreshed index can include them before they are looked
        // up by name.
        os::RefreshPathIndex();
        ASSERT_NE(GetLuaState(), nullptr);
        factory.CreateScript("snd", "scripts/snd.script", 1, 0);
        script = factory.FindScript("snd");
        ASSERT_NE(script, nullptr);
    }
    void TearDown() override
    {
        ReleaseSoundSources();
        SoundTest::TearDown();
    }

    ScriptFactory factory;
    GameScript* script = nullptr;
    const vector3 at = vector3(100.0f, 0.0f, 50.0f);
};

TEST_F(ScriptSounds, NamesAreUniqueAndUnknownNamesFail)
{
    ASSERT_TRUE(script->AddSound("hum", "hum.wav", 100.0f, 900.0f, at));
    SoundSource* first = script->sounds.at("hum").source;
    EXPECT_FALSE(script->AddSound("hum", "hum.wav", 1.0f, 2.0f, at)); // the first source stays
    EXPECT_EQ(script->sounds.at("hum").source, first);
    EXPECT_FLOAT_EQ(first->maxDistance, 900.0f);
    EXPECT_FALSE(script->AddSound("", "hum.wav", 1.0f, 2.0f, at));
    EXPECT_FALSE(script->AddSound("gone", "missing.wav", 1.0f, 2.0f, at)); // no source: nothing added
    EXPECT_EQ(script->sounds.count("gone"), 0u);
    EXPECT_FALSE(script->PlaySound("other", 0, 1, at));
    EXPECT_FALSE(script->StopSound(""));
    EXPECT_TRUE(script->PlaySound("hum", 0, 1, at));
    EXPECT_TRUE(script->StopSound("hum"));
    // With sound off the requests succeed without effect.
    SoundOn = 0;
    EXPECT_TRUE(script->PlaySound("hum", 1, 1, at));
    EXPECT_TRUE(script->StopSound("hum"));
    SoundOn = 1;
}

TEST_F(ScriptSounds, ALoopingSoundPlaysOnFromItsSavedPlaceAfterALoad)
{
    ASSERT_TRUE(script->AddSound("hum", "hum.wav", 100.0f, 900.0f, at));
    ASSERT_TRUE(script->PlaySound("hum", 1, 1, at));
    SoundSource* before = script->sounds.at("hum").Source();
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(before->buffer);
    // A place other than 0 tells a resumed sound from one that was started over.
    before->buffer->SetCurrentPosition(4000);
    factory.StoreScriptSounds();
    const SoundPtr saved = script->sounds.at("hum");
    EXPECT_EQ(saved.status & 5, 5); // playing, looping
    EXPECT_EQ(saved.playPosition, 4000);
    EXPECT_FLOAT_EQ(saved.maxDistance, 900.0f);
    EXPECT_FLOAT_EQ(saved.position[0], 100.0f);

    // The level goes (every source with it) and the saved game comes back.
    ReleaseSoundSources();
    EXPECT_EQ(script->sounds.at("hum").Source(), nullptr); // the old pointer is not used again
    // Either outcome passes: the request is refused, or it succeeds but leaves no source behind.
    // Only a success with a live source would fail.
    EXPECT_FALSE(script->PlaySound("hum", 0, 1, at) && script->sounds.at("hum").Source());
    factory.RecreateScriptSounds();
    factory.RestoreScriptSounds();
    SoundSource* after = script->sounds.at("hum").Source();
    ASSERT_NE(after, nullptr);
    ASSERT_TRUE(after->buffer);
    EXPECT_EQ(after->buffer->GetStatus() & 5, 5u);
    EXPECT_EQ(after->buffer->GetCurrentPosition(), 4000u);
    EXPECT_FLOAT_EQ(after->maxDistance, 900.0f);
    EXPECT_FLOAT_EQ(after->position[2], 50.0f);
}

} // namespace
