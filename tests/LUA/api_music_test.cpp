// The music and bet script functions called from Lua text: level music tracks observed on the recording stream
// device, bets on the player's brains of the sample level.
#include "Entity/Ability/BrainAb.h"
#include "Entity/Brain/BetBrains.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "LUA/lua_runtime.h"
#include "lua_eval.h"
#include "sample_level_fixture.h"
#include "scoped_test_log.h"
#include "sound_fixture.h"

#include <array>
#include <functional>
#include <string>

namespace {

// Counts the places where one text occurs in another. The search resumes one character after each
// hit, so overlapping hits count too: "aa" in "aaa" gives 2.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Combines the sound fixture with the Lua evaluator. The evaluator is a protected base, so the
// tests call Number and Run directly, and the log member collects the messages they count
// afterwards.
class MusicApiTest : public SoundTest, protected LuaEval {
protected:
    using LuaEval::Run;
    void SetUp() override
    {
        // The order matters: the base sets up first, then the sound files are written, and only
        // then is the path index refreshed, so that it covers them.
        SoundTest::SetUp();
        WriteOgg("music/theme.ogg");
        WriteWav("sounds/drone.wav", 22050);
        os::RefreshPathIndex();
        L = GetLuaState();
        ASSERT_NE(L, nullptr);
    }
    // A failed script is reported with its code and the Lua error, but the test goes on, since
    // this is an EXPECT and not an ASSERT.
    void Exec(const std::string& code) { EXPECT_TRUE(Run(code)) << code << ": " << error; }
    // Takes a byte copy of a track's record, so a later change to the track leaves the copy alone
    // and two states can be compared with ==. The array starts zeroed, so a byte the writer might
    // not set still compares equal.
    static std::array<uint8_t, kMusicTrackRecordSize> Record(const MusicTrack& t)
    {
        std::array<uint8_t, kMusicTrackRecordSize> r {};
        WriteMusicTrackRecord(t, r.data());
        return r;
    }
    // The cast is unchecked: it holds only while the tracks' streams come from the recording
    // device, and the track must have a stream.
    static audio::RecordingStream& Stream(const MusicTrack& t)
    {
        return *static_cast<audio::RecordingStream*>(t.stream.get());
    }

    ScopedTestLog log;
};

} // namespace

TEST_F(MusicApiTest, AddingTracksGivesMusicNumbers)
{
    EXPECT_EQ(Number("ScriptAddLevelMusic('music/theme.ogg')"), 0);
    EXPECT_EQ(Number("ScriptAddLevelMusic('MUSIC/Theme.ogg')"), 0); // stopped: the same track
    Exec("MusicPlay(0)");
    // Playing is what prevents reuse. The same name gave 0 again while track 0 was stopped, and
    // gives a new number once it has been started.
    EXPECT_EQ(Number("ScriptAddLevelMusic('music/theme.ogg')"), 1); // the first plays: a new one
    EXPECT_EQ(Number("ScriptAddLevelMusic('sounds/drone.wav')"), 2);
    EXPECT_EQ(streams->Opened().back(), "w:sounds/drone.wav");
    // Positional tracks are never reused.
    EXPECT_EQ(Number("ScriptAdd3DLevelMusic('music/theme.ogg', Vec3(10, 20, 30), 100, 900)"), 3);
    // The arguments equal those of track 3, which was never started, and still a new track is
    // made.
    EXPECT_EQ(Number("ScriptAdd3DLevelMusic('music/theme.ogg', Vec3(10, 20, 30), 100, 900)"), 4);
    const MusicTrack& placed = *LevelMusicTracks[3];
    EXPECT_EQ(placed.positional, 1);
    EXPECT_EQ(placed.position[2], 30.0f);
    EXPECT_EQ(placed.minDistance, 100.0f);
    EXPECT_EQ(placed.maxDistance, 900.0f);

    // Failures: the unsigned -1 and no entry.
    for (const char* call : { "ScriptAddLevelMusic('')", "ScriptAddLevelMusic('music/none.ogg')",
             "ScriptAdd3DLevelMusic('music/none.ogg', Vec3(), 1, 2)", "ScriptAdd3DLevelMusic('', Vec3(), 1, 2)",
             "ScriptAdd3DLevelMusic('music/theme.ogg', nil, 1, 2)" }) {
        SCOPED_TRACE(call);
        // The failure value is -1 taken as an unsigned 32-bit number, 2^32 - 1, so a script
        // comparing the result with -1 would not match.
        EXPECT_EQ(Number(call), 4294967295.0);
    }
    // Only the successful calls left entries, numbers 0 to 4. Of the five failures, the four with
    // an empty or missing file log an open error and the nil position logs its own message.
    EXPECT_EQ(LevelMusicTracks.size(), 5u);
    EXPECT_EQ(Count(log.Text(), "could not be opened"), 4u);
    EXPECT_EQ(Count(log.Text(), "no position (nil)"), 1u);
}

TEST_F(MusicApiTest, OperationsReachTheTrackAndItsStream)
{
    ASSERT_EQ(Number("ScriptAddLevelMusic('music/theme.ogg')"), 0);
    MusicTrack& t = *LevelMusicTracks[0];
    audio::RecordingStream& s = Stream(t);
    struct Case {
        std::string call;
        std::function<void()> check;
    };
    // The cases run in order on one track and build on each other: pausing needs the play before
    // it, and the final nil position must leave the -6 set by the case before it.
    const Case cases[] = {
        { "MusicPlay(0)",
            [&] {
                EXPECT_TRUE(s.isPlaying());
                EXPECT_EQ(s.getVolume(), 0.0f); // the per-frame update raises it
                EXPECT_EQ(t.started, 1);
                EXPECT_EQ(t.paused, 0);
            } },
        { "MusicPause(0)",
            [&] {
                EXPECT_FALSE(s.isPlaying());
                // Pausing keeps the position that the loop set before the call, while the reset
                // and stop cases bring the same 500 back to 0.
                EXPECT_EQ(s.getPosition(), 500);
                EXPECT_EQ(t.paused, 1);
            } },
        { "MusicResetPos(0)", [&] { EXPECT_EQ(s.getPosition(), 0); } },
        { "MusicStop(0)",
            [&] {
                EXPECT_FALSE(s.isPlaying());
                EXPECT_EQ(s.getPosition(), 0);
                EXPECT_EQ(t.started, 0);
                EXPECT_EQ(t.paused, 0);
            } },
        { "MusicSetRepeat(0, false)", [&] { EXPECT_FALSE(s.getRepeat()); } },
        { "MusicSetRepeat(0, true)", [&] { EXPECT_TRUE(s.getRepeat()); } },
        { "MusicSetVol(0, 0.5)",
            [&] {
                EXPECT_EQ(t.volume, 0.5f);
                // The track was stopped by an earlier case, so this also shows that the volume
                // reaches the stream without playback.
                EXPECT_FLOAT_EQ(s.getVolume(), 0.5f);
            } },
        { "MusicFadeDown(0, 2)",
            [&] {
                EXPECT_EQ(t.fadeState, 1);
                EXPECT_EQ(t.fadeSpeed, 2.0f);
            } },
        { "MusicFadeUp(0, 0.25)",
            [&] {
                EXPECT_EQ(t.fadeState, 2);
                EXPECT_EQ(t.fadeSpeed, 0.25f);
            } },
        { "Script3DLevelMusicPos(0, Vec3(5, -6, 7))",
            [&] {
                EXPECT_EQ(t.position[0], 5.0f);
                EXPECT_EQ(t.position[1], -6.0f);
                EXPECT_EQ(t.position[2], 7.0f);
            } },
        { "Script3DLevelMusicPos(0, nil)", [&] { EXPECT_EQ(t.position[1], -6.0f); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // A nonzero position before each call lets the checks tell a rewind from a position that
        // was kept.
        s.setPosition(500);
        Exec(c.call);
        c.check();
    }
    EXPECT_EQ(Count(log.Text(), "incorrect music number"), 0u);
}

TEST_F(MusicApiTest, BothVolumeFunctionsLeaveTheTrackInTheSameState)
{
    ASSERT_EQ(Number("ScriptAddLevelMusic('music/theme.ogg')"), 0);
    ASSERT_EQ(Number("ScriptAddLevelMusic('sounds/drone.wav')"), 1);
    // The first pass compares stopped tracks, the second playing ones. The tracks are not
    // recreated, so the second pass starts with the volume already at 0.3.
    for (const char* setup : { "", "MusicPlay(0); MusicPlay(1)" }) {
        SCOPED_TRACE(setup);
        Exec(setup);
        Exec("MusicSetVol(0, 0.3); ScriptLevelMusicVol(1, 0.3)");
        std::array<uint8_t, kMusicTrackRecordSize> a = Record(*LevelMusicTracks[0]);
        std::array<uint8_t, kMusicTrackRecordSize> b = Record(*LevelMusicTracks[1]);
        // The first 260 bytes of a record hold the track name and are blanked in both copies,
        // leaving the rest to be compared.
        std::fill(a.begin(), a.begin() + 260, 0); // the names differ
        std::fill(b.begin(), b.begin() + 260, 0);
        EXPECT_EQ(a, b);
        EXPECT_EQ(Stream(*LevelMusicTracks[0]).getVolume(), Stream(*LevelMusicTracks[1]).getVolume());
    }
}

TEST_F(MusicApiTest, NumbersOutsideTheListAreLoggedAndChangeNothing)
{
    const char* const calls[] = { "MusicPlay(%s)", "MusicPause(%s)", "MusicStop(%s)", "MusicResetPos(%s)",
        "MusicSetRepeat(%s, false)", "MusicSetVol(%s, 0.1)", "ScriptLevelMusicVol(%s, 0.1)", "MusicFadeUp(%s, 3)",
        "MusicFadeDown(%s, 3)", "Script3DLevelMusicPos(%s, Vec3(1, 2, 3))", "Script3DLevelMusicPos(%s, nil)" };
    // The number is passed as text, so Lua itself parses values such as 4294967296. The longest
    // call is about 50 characters and fits the buffer.
    auto callAll = [&](const std::string& number) {
        for (const char* call : calls) {
            char text[96];
            std::snprintf(text, sizeof text, call, number.c_str());
            Exec(text);
        }
    };
    // Before any track: the count is 0.
    callAll("0");
    EXPECT_EQ(Count(log.Text(), "incorrect music number ( 0 | 0 )"), std::size(calls));

    ASSERT_EQ(Number("ScriptAddLevelMusic('music/theme.ogg')"), 0);
    ASSERT_EQ(Number("ScriptAddLevelMusic('sounds/drone.wav')"), 1);
    const auto before0 = Record(*LevelMusicTracks[0]);
    const auto before1 = Record(*LevelMusicTracks[1]);
    // With two tracks the valid numbers are 0 and 1, so 2 is the first one past the end.
    for (const char* number : { "-1", "2", "3", "4294967296" }) {
        SCOPED_TRACE(number);
        callAll(number);
    }
    const std::string text = log.Text();
    // The log still holds the round made before any track existed. That round plus those for -1, 2
    // and 3 make the four rounds of messages in the total below.
    EXPECT_EQ(Count(text, "incorrect music number ( -1 | 2 )"), std::size(calls));
    EXPECT_EQ(Count(text, "incorrect music number ( 2 | 2 )"), std::size(calls));
    EXPECT_EQ(Count(text, "incorrect music number ( 3 | 2 )"), std::size(calls));
    // 2^32 wraps to music number 0: a valid number.
    EXPECT_EQ(Count(text, "incorrect music number"), 4 * std::size(calls));
    EXPECT_EQ(Record(*LevelMusicTracks[1]), before1);
    // Track 0 did change, because the calls with 4294967296 reached it.
    EXPECT_NE(Record(*LevelMusicTracks[0]), before0);
    EXPECT_FALSE(Stream(*LevelMusicTracks[1]).isPlaying());
    EXPECT_EQ(Stream(*LevelMusicTracks[1]).playCalls, 0);
}

TEST_F(MusicApiTest, WithoutALevelNoBetStarts)
{
    ASSERT_EQ(game.m_pEM, nullptr);
    for (const char* bet : { "Bet_UndamagedKill(100, 2)", "Bet_FatalityKiller(100, 2)", "Bet_HeadKiller(100, 2)",
             "Bet_TimeKillerKiller(100, 2, 30)" })
        EXPECT_EQ(Number(bet), -1) << bet;
    for (const char* check : { "Check_Bet_UndamagedKill()", "Check_Bet_FatalityKiller()",
             "Check_Bet_TimeKillerKiller()", "Check_Bet_HeadKiller()" })
        EXPECT_EQ(Number(check), 0) << check;
    // Each of the four starts and four checks logs once, although a start answers -1 and a check
    // answers 0.
    EXPECT_EQ(Count(log.Text(), "there is no player entity"), 8u);
}

namespace {

class BetApiTest : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so it has to be tested here
        // before the level is used.
        if (HasFatalFailure())
            return;
        ASSERT_NE(game.m_pEM, nullptr);
        ASSERT_NE(game.m_pEM->GetPlayer(), nullptr);
        brains = game.m_pEM->GetPlayer()->GetAbility<CBrainAb>(kBrainSlot);
        ASSERT_NE(brains, nullptr);
        // The evaluator is a member here and not a base, so it needs the fixture's Lua state
        // before a test can evaluate anything.
        lua.L = L;
    }

    CBrainAb* brains = nullptr;
    LuaEval lua;
};

} // namespace

TEST_F(BetApiTest, ChecksReadThePlayersBrainsAndOneBetOfAKindRuns)
{
    struct Case {
        const char* start;
        const char* check;
        int type;
    };
    const Case cases[] = {
        { "Bet_UndamagedKill(100, 3)", "Check_Bet_UndamagedKill()", 24 },
        { "Bet_FatalityKiller(100, 3)", "Check_Bet_FatalityKiller()", 25 },
        { "Bet_TimeKillerKiller(100, 3, 60)", "Check_Bet_TimeKillerKiller()", 26 },
        { "Bet_HeadKiller(100, 3)", "Check_Bet_HeadKiller()", 27 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // The count is taken anew for each kind and compared relatively, so brains the player
        // already has do not matter.
        const size_t held = brains->GetBrains().size();
        EXPECT_EQ(lua.Number(c.check), 0);
        EXPECT_EQ(lua.Number(c.start), 0); // started
        EXPECT_EQ(brains->GetBrains().size(), held + 1);
        // The cast relies on the type number alone: 24 to 27 must belong to bet brains.
        auto* bet = static_cast<CBetBrain*>(brains->FindBrain(c.type));
        ASSERT_NE(bet, nullptr);
        EXPECT_EQ(bet->GetReward(), 100);
        EXPECT_EQ(bet->GetTarget(), 3);
        EXPECT_EQ(lua.Number(c.check), 1);
        for (const Case& other : cases) {
            if (other.type != c.type) {
                EXPECT_EQ(lua.Number(other.check), 0) << other.check;
            }
        }
        // A start answers 0 when the bet begins and 1 when one of that kind is already running.
        // The same count and the same pointer show that the running bet was not replaced.
        EXPECT_EQ(lua.Number(c.start), 1); // one of a kind: refused, nothing changes
        EXPECT_EQ(brains->GetBrains().size(), held + 1);
        EXPECT_EQ(brains->FindBrain(c.type), bet);

        // A decided bet leaves the brains; the check answers 0 again.
        bet->Fail();
        brains->Update();
        brains->Update();
        EXPECT_EQ(brains->FindBrain(c.type), nullptr);
        // The bet has to be gone before the next kind starts, because that round expects the other
        // checks to answer 0.
        EXPECT_EQ(lua.Number(c.check), 0);
    }
    EXPECT_EQ(Count(m_log.Text(), "could not be made"), 0u);
}
