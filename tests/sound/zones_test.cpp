/*
 * Tests the choice of the listener's environment zone, the ambience that depends on it, and the
 * alarm music. Zones are put into EaxZones, prepared by InitEaxZones and then chosen by camera
 * position; UpdateSound runs the ambience before that choice, so the loops follow a zone change
 * one frame later. AlarmMusic is a single object that Get creates from its settings file and
 * Destroy discards, so a test that needs other settings writes the file before calling Get. It
 * runs on the simulation clock, which Step advances before each Update, while the loops fade with
 * FrameTiming.
 */
#include "core/game_rand.h"
#include "sound_fixture.h"

#include <sstream>

namespace {

// Makes an active cube in the horizontal plane and leaves the centre's height at its default. half
// is half the edge: Box(500, 0, 50, ...) reaches from x = 450 to 550. Tests that need another
// shape change halfSize or yaw afterwards.
EaxZone Box(float cx, float cz, float half, uint32_t priority, int environment, uint8_t ambient = 0)
{
    EaxZone z;
    z.active = 1;
    z.centre[0] = cx;
    z.centre[2] = cz;
    z.halfSize[0] = z.halfSize[1] = z.halfSize[2] = half;
    z.priority = priority;
    z.environment = environment;
    z.ambient = ambient;
    return z;
}

} // namespace

using SoundZones = SoundTest;

TEST_F(SoundZones, PriorityAndOrderChooseTheEnvironment)
{
    // The first two zones overlap at the origin and the last two at x = 500. The larger priority
    // number wins, and the list order decides between equals.
    EaxZones = { Box(0, 0, 100, 2, 5), Box(0, 0, 50, 1, 7), Box(500, 0, 50, 1, 8), Box(500, 0, 60, 1, 9) };
    InitEaxZones();
    struct Case {
        float x, z;
        int environment;
    };
    const Case cases[] = {
        { 0, 0, 5 }, // both contain the camera: priority 2 wins though it comes first
        { 500, 0, 9 }, // equal priorities: the later one
        { 100, 0, 0 }, // exactly on the face: outside
        { 99.9f, 0, 5 },
        { 1000, 0, 0 },
    };
    for (const Case& c : cases) {
        SetCamera(c.x, 0, c.z);
        SelectEaxZone();
        EXPECT_EQ(ListenerEaxEnvironment, c.environment) << c.x;
    }
    // The camera is still at x = 1000, outside all zones, so 22 comes from the flag alone.
    HeroUnderwaterFlag = 1;
    SelectEaxZone();
    EXPECT_EQ(ListenerEaxEnvironment, 22);

    // A rotated zone: 45 degrees about the vertical axis.
    EaxZones = { Box(0, 0, 10, 0, 3) };
    // A thin box, 10 to each side in x and 100 in z. Turned by 45 degrees its long axis runs along
    // x = z: the point (50, 50) lies about 70.7 along it and is inside, while (50, -50) lies 70.7
    // across it, far past 10. Without the turn both points would be outside.
    EaxZones[0].halfSize[2] = 100;
    EaxZones[0].yaw = 45.0f;
    InitEaxZones();
    HeroUnderwaterFlag = 0;
    SetCamera(50, 0, 50);
    SelectEaxZone();
    EXPECT_EQ(ListenerEaxEnvironment, 3);
    SetCamera(50, 0, -50);
    SelectEaxZone();
    EXPECT_EQ(ListenerEaxEnvironment, 0);

    // The record layout of the scene file: the priority at 36, the loop name at 41.
    uint8_t record[kEaxZoneRecordSize];
    // The numeric arguments all differ, apart from the flag at the end, so that exchanged fields
    // in the record would show.
    EaxZone z = Box(1, 2, 3, 4, 5, 1);
    std::snprintf(z.loopName, sizeof(z.loopName), "loop.ogg");
    WriteEaxZoneRecord(z, record);
    EXPECT_EQ(record[36], 4);
    EXPECT_EQ(record[41], 'l');
    EaxZone back;
    ReadEaxZoneRecord(record, back);
    EXPECT_STREQ(back.loopName, "loop.ogg");
    EXPECT_EQ(back.priority, 4u);
    EXPECT_EQ(back.ambient, 1);
}

TEST_F(SoundZones, VariantNamesCountOnFromTheTwoDigitsBeforeTheDot)
{
    struct Case {
        const char* name;
        bool ok;
        const char* first;
        const char* last;
    };
    // The two characters before the dot are replaced by a counter with two digits. Characters that
    // are not digits count as 00, and the result ends in .wav even for an .ogg name. "ab.wav" is
    // the shortest name accepted; "a.wav" has one character before the dot and "noext" has no dot.
    const Case cases[] = {
        { "sounds/drip05.wav", true, "sounds/drip05.wav", "sounds/drip08.wav" },
        { "sounds/drip07.ogg", true, "sounds/drip07.wav", "sounds/drip10.wav" },
        { "sounds/dripab.wav", true, "sounds/drip00.wav", "sounds/drip03.wav" },
        { "ab.wav", true, "00.wav", "03.wav" },
        { "a.wav", false, "", "" },
        { "noext", false, "", "" },
    };
    for (const Case& c : cases) {
        std::string names[4];
        EXPECT_EQ(MakeVariantNames(c.name, names), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(names[0], c.first);
            EXPECT_EQ(names[3], c.last);
        }
    }
}

TEST_F(SoundZones, AmbientZonesCrossFadeWithTheLevelLoop)
{
    WriteOgg("sounds/level.ogg");
    WriteOgg("sounds/cave.ogg");
    for (int i = 1; i <= 4; ++i)
        WriteWav("sounds/drop0" + std::to_string(i) + ".wav");
    std::snprintf(LevelAmbience.loopName, sizeof(LevelAmbience.loopName), "sounds/level.ogg");
    LevelAmbience.loopLevel = -2000;
    std::snprintf(LevelAmbience.variantName, sizeof(LevelAmbience.variantName), "sounds/drop01.wav");
    LevelAmbience.basePause = 10;
    LevelAmbience.pauseSpread = 4;
    // The ambient zone is centred 1000 away from the origin, so the level's own loop plays first.
    EaxZones = { Box(0, 1000, 100, 1, 8, 1) };
    std::snprintf(EaxZones[0].loopName, sizeof(EaxZones[0].loopName), "sounds/cave.ogg");
    InitEaxZones();
    LoadLevelAmbience();
    MusicTrack* level = GetAmbienceTrack(LevelAmbienceLoop);
    MusicTrack* cave = GetAmbienceTrack(EaxZones[0].loopTrack);
    ASSERT_TRUE(level && cave);
    EXPECT_FLOAT_EQ(level->volume, 0.8f); // -2000 mB
    EXPECT_TRUE(level->IsPlaying());
    for (int j = 0; j < 4; ++j)
        ASSERT_GE(LevelAmbienceVariants[j], 0) << j;
    // Loading changes the field itself: it ends with the name of the fourth variant, not the first
    // one set above.
    EXPECT_STREQ(LevelAmbience.variantName, "sounds/drop04.wav");

    // Into the zone: the cave loop starts from 0 and fades up, the level loop fades down.
    // The zone is chosen after the ambience ran, so the loops follow in the next frame.
    SetCamera(0, 0, 1000);
    UpdateSound();
    EXPECT_EQ(CurrentAmbientZone, 0);
    EXPECT_EQ(PreviousAmbientZone, -1);
    UpdateSound();
    EXPECT_EQ(PreviousAmbientZone, 0);
    EXPECT_TRUE(cave->IsPlaying());
    EXPECT_EQ(cave->fadeState, 2);
    EXPECT_EQ(level->fadeState, 1);
    // One frame of 10 s at 0.05 per second moves each loop by 0.5: the cave rises from 0 to 0.5
    // and the level falls from 1 to 0.5. The second such frame takes the level to 0, where its
    // stream stops.
    FrameTiming.frameTime = 10.0f;
    UpdateLevelMusic();
    EXPECT_NEAR(cave->fadeFactor, 0.5f, 1e-4f); // 0.05 per second
    UpdateLevelMusic();
    EXPECT_EQ(level->fadeFactor, 0.0f);
    EXPECT_FALSE(level->IsPlaying());
    // The track still counts as started although its stream has stopped, so a later fade up can
    // take it on again.
    EXPECT_TRUE(level->started);

    // Back out before the level loop is gone: it fades up again without a restart.
    SetCamera(0, 0, 0);
    UpdateSound();
    // The first update chooses the zone and the second lets the loops react, as on the way in.
    UpdateSound();
    EXPECT_EQ(CurrentAmbientZone, -1);
    EXPECT_EQ(level->fadeState, 2);
    EXPECT_EQ(cave->fadeState, 1);
}

TEST_F(SoundZones, VariantPausesLieWithinHalfTheSpread)
{
    LevelAmbience.basePause = 10;
    LevelAmbience.pauseSpread = 4;
    // A fixed seed makes the 50 draws the same in each run.
    GameSrand(7);
    for (int i = 0; i < 50; ++i) {
        // A pause of 0 makes the next update draw a new one. With a base of 10 and a spread of 4
        // it lies between 10 - 2 and 10 + 2.
        AmbiencePause = 0.0f;
        UpdateZoneAmbience();
        EXPECT_GE(AmbiencePause, 8.0f);
        EXPECT_LE(AmbiencePause, 12.0f);
    }
    // Without variants the timer still runs and nothing plays.
    GameTime = 100.0f;
    UpdateZoneAmbience();
    EXPECT_EQ(AmbiencePause, 0.0f);
    EXPECT_EQ(CurrentAmbienceVariant, -1);
}

class AlarmMusicTest : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        WriteOgg("music/fight1.ogg", 44100);
        WriteOgg("music/fight2.ogg", 44100);
        // The settings must be on disk before the first Get. Attributes are picked by name:
        // "Sound" with a capital and PlayTime give no track, and the file behind music_sound does
        // not exist.
        testing_support::WriteFile(m_dir / "scripts/AlarmMusic.xml",
            "<AlarmMusic sound1=\"music/fight1.ogg\" sound2=\"music/fight2.ogg\" music_sound=\"music/none.ogg\" "
            "Sound=\"music/fight1.ogg\" PlayTime=\"5\"/>");
        SoundActive = 1;
        // The clock is shared by the whole process, so it is reset here to keep one test's time
        // out of the next.
        GetSimClock() = SimClock();
    }
    // Moves the clock on and keeps frameStep equal to the time that passed. The alarm does not
    // react until its own Update is called.
    static void Step(float dt)
    {
        SimClock& clock = GetSimClock();
        clock.frameStep = dt;
        clock.time += dt;
    }
};

TEST_F(AlarmMusicTest, RampsUpWhileFightsGoOnAndDownAfterThePlayTime)
{
    AlarmMusic* alarm = AlarmMusic::Get();
    // "sound" anywhere in the name (case-sensitive): three names, one of them missing.
    EXPECT_EQ(alarm->TrackNames().size(), 3u);
    ASSERT_EQ(alarm->TrackIndices().size(), 3u);
    // A missing file keeps its place as -1, so names and indices stay parallel.
    EXPECT_EQ(alarm->TrackIndices()[2], -1);
    alarm->Restart();
    for (int i = 0; i < 50; ++i) { // 5 s
        Step(0.1f);
        alarm->Update();
    }
    // The volume rises by 10 per second, so 5 s give 50. The tolerance covers a frame more or less
    // at the turn.
    EXPECT_NEAR(alarm->Volume(), 50.0f, 0.5f);
    // The play time of 5 s has run out. Going down from 50 takes another 5 s at the same rate, and
    // the sixth second is margin.
    for (int i = 0; i < 60; ++i) {
        Step(0.1f);
        alarm->Update();
    }
    EXPECT_EQ(alarm->Volume(), 0.0f);
    EXPECT_EQ(alarm->RampState(), 1);
    for (int i : alarm->TrackIndices()) {
        // The missing file's index of -1 gives no track, hence the check.
        if (MusicTrack* t = GetLevelMusicTrack(i)) {
            EXPECT_FALSE(t->IsPlaying());
        }
    }

    // Fighting every frame holds it at 100; the stream follows the music volume.
    MusicVolume = 50;
    // 12 s at 10 per second would reach 120, so this also checks the cap at 100. Restarting each
    // frame keeps the play time from running out.
    for (int i = 0; i < 120; ++i) {
        alarm->Restart();
        Step(0.1f);
        alarm->Update();
    }
    EXPECT_EQ(alarm->Volume(), 100.0f);
    MusicTrack* t = GetLevelMusicTrack(alarm->CurrentTrack());
    // The pick may fall on the entry whose file is missing, which has no track. Further updates
    // pick again, so a few more frames are allowed before the test gives up.
    for (int i = 0; i < 20 && !t; ++i) {
        alarm->Restart();
        Step(0.1f);
        alarm->Update();
        t = GetLevelMusicTrack(alarm->CurrentTrack());
    }
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsPlaying());
    // Alarm volume 100 percent times music volume 50 percent.
    EXPECT_FLOAT_EQ(t->stream->getVolume(), 0.5f);
    // The level music update leaves the alarm track's volume alone.
    UpdateLevelMusic();
    EXPECT_FLOAT_EQ(t->stream->getVolume(), 0.5f);
}

TEST_F(AlarmMusicTest, SavedStateCarriesVolumeRampAndRemainingTime)
{
    AlarmMusic* alarm = AlarmMusic::Get();
    alarm->Restart();
    for (int i = 0; i < 20; ++i) {
        Step(0.1f);
        alarm->Update();
    }
    std::stringstream saved;
    ASSERT_TRUE(alarm->Save(saved));
    const float volume = alarm->Volume();
    // The old object has to go, so that Get builds a new one and the values checked below can come
    // only from the saved state.
    AlarmMusic::Destroy();
    Step(30.0f); // the load happens later on the clock
    AlarmMusic* loaded = AlarmMusic::Get();
    ASSERT_TRUE(loaded->Load(saved));
    EXPECT_FLOAT_EQ(loaded->Volume(), volume);
    EXPECT_EQ(loaded->RampState(), 0);
    EXPECT_NEAR(loaded->GetTimer().elapsed, 2.0f, 1e-4f);
    // The stored value is the elapsed time. The load places the start time 2 s before the present
    // clock, so the 30 s in between do not use up the play time.
    EXPECT_NEAR(GetSimClock().time - loaded->GetTimer().startTime, 2.0f, 1e-3f);
    // The track being played is not restored; a later update picks one.
    EXPECT_EQ(loaded->CurrentTrack(), -1);

    std::string bytes = saved.str();
    // str still returns the whole state although the stream has been read, so half of it makes a
    // state that breaks off in the middle.
    std::stringstream cut(bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(loaded->Load(cut));
    std::stringstream garbage(std::string(64, 'x'));
    EXPECT_FALSE(loaded->Load(garbage));
    EXPECT_FLOAT_EQ(loaded->Volume(), volume); // a damaged state changes nothing
}

TEST_F(AlarmMusicTest, SavedTimerReferringBackToAnotherObjectIsRefusedWithoutFreeingIt)
{
    // Found by fuzzing: the archive header, then a name list, and a timer pointer that refers back to an object
    // of another class read before it; the refused reference must not be left in the pointer the load frees.
    const uint8_t tail[] = { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x26, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x10,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0a,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa0, 0x40 };
    // The length has to be given because the literal contains zero bytes; without it the string
    // would end at the first one.
    std::string bytes("\x16\0\0\0\0\0\0\0serialization::archive\x12\0\x04\x08\x04\x08\x01\0\0\0\xff", 41);
    bytes.append(reinterpret_cast<const char*>(tail), sizeof tail);
    AlarmMusic* alarm = AlarmMusic::Get();
    const float volume = alarm->Volume();
    std::stringstream in(bytes);
    EXPECT_FALSE(alarm->Load(in));
    EXPECT_FLOAT_EQ(alarm->Volume(), volume);
}

TEST_F(AlarmMusicTest, NoSettingsFileMeansSilenceForever)
{
    std::remove((m_dir / "scripts/AlarmMusic.xml").c_str());
    AlarmMusic* alarm = AlarmMusic::Get();
    EXPECT_TRUE(alarm->TrackIndices().empty());
    alarm->Restart();
    Step(1.0f);
    alarm->Update();
    EXPECT_EQ(alarm->CurrentTrack(), -1);
    // The volume still rises by 10 in the one second, though there is nothing to play.
    EXPECT_NEAR(alarm->Volume(), 10.0f, 1e-4f);
}

TEST_F(AlarmMusicTest, ASavedNameListShorterThanTheTracksIsNeverReadPastItsEnd)
{
    testing_support::WriteFile(m_dir / "scripts/AlarmMusic.xml", "<AlarmMusic sound1=\"music/fight1.ogg\"/>");
    std::stringstream saved;
    ASSERT_TRUE(AlarmMusic::Get()->Save(saved));
    AlarmMusic::Destroy();
    // Releases the tracks opened for the first object, so that the next Get opens its own from the
    // new settings.
    ReleaseLevelMusic();
    testing_support::WriteFile(m_dir / "scripts/AlarmMusic.xml",
        "<AlarmMusic sound1=\"music/fight1.ogg\" sound2=\"music/fight2.ogg\" sound3=\"music/fight2.ogg\"/>");
    AlarmMusic* alarm = AlarmMusic::Get();
    ASSERT_TRUE(alarm->Load(saved));
    // The load takes the names from the saved state, but the indices still come from the settings:
    // one name against three tracks.
    EXPECT_EQ(alarm->TrackNames().size(), 1u);
    ASSERT_EQ(alarm->TrackIndices().size(), 3u);
    GameSrand(1);
    bool pickedBeyond = false;
    for (int i = 0; i < 40; ++i) {
        alarm->Restart();
        Step(0.1f);
        alarm->Update();
        // Position of the current track in the index list, or 3 if it is not found. Positions 1
        // and 2 have no saved name, and for these the current name must be empty.
        const int k = int(std::find(alarm->TrackIndices().begin(), alarm->TrackIndices().end(), alarm->CurrentTrack())
            - alarm->TrackIndices().begin());
        if (k >= 1 && k < 3) {
            pickedBeyond = true;
            EXPECT_EQ(alarm->CurrentName(), "");
        }
        if (MusicTrack* t = GetLevelMusicTrack(alarm->CurrentTrack()))
            t->stream->stop(); // ends the track so that the next update picks again
    }
    // Makes sure that the random picks did reach a track without a name; otherwise the check in
    // the loop would never have run.
    EXPECT_TRUE(pickedBeyond);
}
