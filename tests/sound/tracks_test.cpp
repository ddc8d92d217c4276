/*
 * Tests the streamed level music: tracks are added by name or with a position, advanced frame by
 * frame, and checked through their own fields and the streams they open. Fades run on
 * FrameTiming.frameTime and occlusion on GameTime; both are globals, as are the menu state and the
 * camera, so a change to them shows only after the next update. Two tests cover the binary section
 * that stores the tracks, one as a round trip and one with damaged input.
 */
#include "sound_fixture.h"

#include <cstdio>
#include <sstream>

namespace {

// The frame time has to be set before the update, because fades advance by rate times frameTime.
void Tick(float dt)
{
    FrameTiming.frameTime = dt;
    UpdateLevelMusic();
}

// The level music section written to a temporary file and read back.
struct SectionFile {
    // tmpfile removes the file when it is closed, so the destructor also cleans up the disk; it
    // can return null, hence the check there.
    FILE* f = std::tmpfile();
    ~SectionFile()
    {
        if (f)
            std::fclose(f);
    }
};

} // namespace

class LevelMusic : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        WriteOgg("music/theme.ogg");
        WriteWav("sounds/drone.wav", 22050);
    }
};

TEST_F(LevelMusic, AddingReusesOnlyAStoppedTrackOfTheSameName)
{
    const int a = AddLevelMusicTrack("music/theme.ogg");
    ASSERT_EQ(a, 0);
    GetLevelMusicTrack(a)->Play();
    EXPECT_EQ(AddLevelMusicTrack("music/theme.ogg"), 1); // the first plays: a second track
    GetLevelMusicTrack(a)->Stop();
    // Volume and fade are moved off 1.0 so that the checks after the reuse can tell a reset track
    // from an untouched one.
    GetLevelMusicTrack(a)->SetVolume(0.3f);
    GetLevelMusicTrack(a)->fadeFactor = 0.2f;
    // The upper-case spelling finds the same track: names are matched without regard to case.
    EXPECT_EQ(AddLevelMusicTrack("MUSIC/THEME.OGG"), a); // stopped: reset and reused
    EXPECT_EQ(GetLevelMusicTrack(a)->volume, 1.0f);
    EXPECT_EQ(GetLevelMusicTrack(a)->fadeFactor, 1.0f);
    EXPECT_EQ(AddLevelMusicTrack(""), -1);
    EXPECT_EQ(AddLevelMusicTrack("music/none.ogg"), -1);
    EXPECT_EQ(AddLevelMusicTrack((std::string(252, 'm') + ".ogg").c_str()), -1); // 256 characters
    // The reuse and the three refused names left no entry behind, so indices 0 and 1 are still the
    // whole list.
    EXPECT_EQ(LevelMusicTracks.size(), 2u);
    // The format follows the third-last character: "drone.wav" opens as WAV.
    EXPECT_EQ(AddAmbienceTrack("sounds/drone.wav", 1, 0.8f), 0);
    // The ambience track got index 0 although two music tracks exist, so the two kinds are
    // numbered separately. The "w:" prefix in the log marks a stream opened as WAV.
    EXPECT_EQ(streams->Opened().back(), "w:sounds/drone.wav");
}

TEST_F(LevelMusic, PositionalTracksFallOffBehindAndBeyondTheirRange)
{
    struct Case {
        float x, z;
        float factor;
    };
    // Between the two distances the factor falls linearly: at 550 it is 1 - (550 - 100) / (1000 -
    // 100) = 0.5, and straight behind 0.5 x 0.67 = 0.335.
    const Case cases[] = {
        { 0, 50, 1.0f }, // nearer than the minimum distance
        { 0, 100, 1.0f }, // at the minimum
        { 0, 550, 0.5f }, // halfway
        { 0, -550, 0.335f }, // halfway and straight behind: rear factor 0.67
        { 550, 0, 0.5f }, // to the side: no rear loss
        { 0, 1001, 0.0f }, // beyond the maximum
    };
    for (const Case& c : cases) {
        const float at[3] = { c.x, 0, c.z };
        // The positional call adds a new track each time, even though the earlier ones of this
        // name are stopped. Index i therefore equals the case number, which the pan check after
        // the loop relies on.
        const int i = Add3DLevelMusicTrack("music/theme.ogg", at, 100, 1000);
        ASSERT_GE(i, 0);
        MusicTrack& t = *GetLevelMusicTrack(i);
        t.Update3D();
        EXPECT_NEAR(t.distanceFactor, c.factor, 1e-3f) << c.x << "," << c.z;
    }
    // Track 4 is the case at x = 550, fully to the side. The absolute value leaves open which sign
    // means left.
    EXPECT_NEAR(std::fabs(GetLevelMusicTrack(4)->stream->getPan()), 1.0f, 1e-4f);

    // Out of range the stream stops and keeps its place; back in range it plays on.
    const float at[3] = { 0, 0, 500 };
    const int i = Add3DLevelMusicTrack("music/theme.ogg", at, 100, 1000);
    MusicTrack& t = *GetLevelMusicTrack(i);
    t.Play();
    Tick(0.03f);
    EXPECT_TRUE(t.IsPlaying());
    streams->Find("music/theme.ogg")->setPosition(700);
    // The track at z = 500 is now 1500 away, past its maximum of 1000; with the camera back at 0
    // it is 500 away.
    SetCamera(0, 0, 2000);
    Tick(0.03f);
    EXPECT_FALSE(t.IsPlaying());
    SetCamera(0, 0, 0);
    Tick(0.03f);
    EXPECT_TRUE(t.IsPlaying());
    EXPECT_EQ(t.stream->getPosition(), 700);
}

TEST_F(LevelMusic, FadesStopTheStreamAtZeroAndTheMenuCapturesState)
{
    const int i = AddLevelMusicTrack("music/theme.ogg");
    MusicTrack& t = *GetLevelMusicTrack(i);
    t.Play();
    Tick(0.1f);
    EXPECT_FLOAT_EQ(t.stream->getVolume(), 1.0f);
    // The argument is a rate per second: ten ticks of 0.1 s take 1.0 down to 0.5. Eleven more
    // would take off 0.55, so the fade surely reaches zero despite rounding.
    t.FadeDown(0.5f);
    for (int k = 0; k < 10; ++k)
        Tick(0.1f);
    EXPECT_NEAR(t.fadeFactor, 0.5f, 1e-4f);
    EXPECT_NEAR(t.stream->getVolume(), 0.5f, 1e-4f);
    for (int k = 0; k < 11; ++k)
        Tick(0.1f);
    EXPECT_EQ(t.fadeFactor, 0.0f);
    EXPECT_FALSE(t.IsPlaying());
    // The stream has stopped but the track still counts as started, which lets FadeUp below bring
    // it back without another Play.
    EXPECT_EQ(t.started, 1);

    t.FadeUp(10.0f);
    Tick(0.2f);
    EXPECT_TRUE(t.IsPlaying());
    t.stream->setPosition(900);
    // A second track is paused by hand before the menu opens, to show that closing the menu
    // resumes just the tracks the menu itself stopped.
    const int paused = AddLevelMusicTrack("sounds/drone.wav");
    GetLevelMusicTrack(paused)->Play();
    Tick(0.1f);
    GetLevelMusicTrack(paused)->Pause();
    MenuState = 1;
    Tick(0.1f);
    EXPECT_FALSE(t.IsPlaying());
    EXPECT_EQ(t.savedPlaying, 1);
    EXPECT_EQ(t.savedPosition, 900);
    MenuState = 0;
    Tick(0.1f);
    EXPECT_TRUE(t.IsPlaying());
    EXPECT_EQ(t.stream->getPosition(), 900);
    EXPECT_FALSE(GetLevelMusicTrack(paused)->IsPlaying()); // paused by a script: stays paused
}

TEST_F(LevelMusic, SaveAndLoadRoundTripTheTracks)
{
    const int a = AddLevelMusicTrack("music/theme.ogg");
    const float at[3] = { 1, 2, 3 };
    const int b = Add3DLevelMusicTrack("sounds/drone.wav", at, 10, 20);
    GetLevelMusicTrack(a)->Play();
    GetLevelMusicTrack(a)->stream->setPosition(1234);
    // The volume is set on the stream and not on the track, so that savedVolume can be told apart
    // from the track's own volume.
    GetLevelMusicTrack(a)->stream->setVolume(0.75f);
    GetLevelMusicTrack(b)->SetVolume(0.4f);
    LevelMusicTracks.push_back(std::make_unique<MusicTrack>()); // a track whose file is gone
    std::snprintf(LevelMusicTracks.back()->name, kMusicNameCapacity, "music/gone.ogg");
    SectionFile file;
    ASSERT_TRUE(SaveLevelMusic(file.f));
    // An 8-byte header, the count and the record size, and three records of 412 bytes: 1244 in
    // all. The track without a stream is written too.
    EXPECT_EQ(std::ftell(file.f), 8 + 3 * 412);

    // Besides going back to the start, the rewind is required by C between writing and reading the
    // same stream.
    std::rewind(file.f);
    ASSERT_TRUE(LoadLevelMusic(file.f));
    // Three and not six: the load replaces the current list instead of appending to it.
    ASSERT_EQ(LevelMusicTracks.size(), 3u);
    MusicTrack& ta = *LevelMusicTracks[0];
    MusicTrack& tb = *LevelMusicTracks[1];
    EXPECT_STREQ(ta.name, "music/theme.ogg");
    EXPECT_EQ(ta.savedPlaying, 1);
    EXPECT_EQ(ta.savedPosition, 1234);
    EXPECT_FLOAT_EQ(ta.savedVolume, 0.75f);
    EXPECT_TRUE(ta.stream);
    EXPECT_EQ(tb.positional, 1);
    EXPECT_EQ(tb.position[2], 3.0f);
    EXPECT_EQ(tb.maxDistance, 20.0f);
    EXPECT_FLOAT_EQ(tb.volume, 0.4f);
    EXPECT_EQ(streams->Opened().back(), "w:sounds/drone.wav");
    // A track whose file cannot be opened keeps its place without a stream, so the indices of the
    // other tracks do not shift.
    EXPECT_FALSE(LevelMusicTracks[2]->stream);
    ResumeLevelMusic();
    EXPECT_TRUE(ta.IsPlaying());
    EXPECT_EQ(ta.stream->getPosition(), 1234);
    EXPECT_FALSE(tb.IsPlaying());

    // Byte layout: the name at 0, its length at 256, the saved position at 396.
    uint8_t record[412];
    WriteMusicTrackRecord(ta, record);
    EXPECT_EQ(record[256], 15);
    // The position is stored low byte first: 1234 is 210 + 4 x 256.
    EXPECT_EQ(record[396] | (record[397] << 8), 1234);
    EXPECT_EQ(record[408], 1);
}

TEST_F(LevelMusic, DamagedSectionsAreRefused)
{
    // Builds a header of two little-endian 32-bit values followed by recordBytes zero bytes. The
    // header and the data can disagree on purpose, as with a count of 3 over a single record.
    const auto section = [](uint32_t count, uint32_t size, size_t recordBytes) {
        std::vector<uint8_t> b;
        for (uint32_t v : { count, size })
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        b.resize(b.size() + recordBytes, 0);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        size_t tracks;
    };
    // The record size must be exactly 412, so both neighbours are refused. 0x7FFFFFFF x 412 does
    // not fit in 32 bits, so that count also checks the size arithmetic.
    const Case cases[] = {
        { "empty list", section(0, 412, 0), true, 0 },
        { "one record", section(1, 412, 412), true, 1 },
        { "record size 413", section(1, 413, 413), false, 0 },
        { "record size 411", section(1, 411, 411), false, 0 },
        { "count past the data", section(3, 412, 412), false, 0 },
        { "huge count", section(0x7FFFFFFF, 412, 412), false, 0 },
        { "cut header", std::vector<uint8_t>(5, 0), false, 0 },
    };
    // The order matters: "one record" leaves a track in the list, and the refused section after it
    // must still end with an empty list.
    for (const Case& c : cases) {
        SectionFile file;
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), file.f);
        std::rewind(file.f);
        EXPECT_EQ(LoadLevelMusic(file.f), c.ok) << c.what;
        EXPECT_EQ(LevelMusicTracks.size(), c.tracks) << c.what;
    }
    // A stored name without its terminating zero is cut inside the field.
    std::vector<uint8_t> bytes = section(1, 412, 412);
    // Skips the 8-byte header and fills the whole 256-byte name, leaving no zero in it. The load
    // keeps 255 characters and accepts the record.
    std::fill(bytes.begin() + 8, bytes.begin() + 8 + 256, uint8_t('n'));
    bytes[8 + 408] = 1;
    SectionFile file;
    std::fwrite(bytes.data(), 1, bytes.size(), file.f);
    std::rewind(file.f);
    ASSERT_TRUE(LoadLevelMusic(file.f));
    EXPECT_EQ(std::strlen(LevelMusicTracks[0]->name), 255u);
    EXPECT_FALSE(LevelMusicTracks[0]->stream);
}

TEST_F(LevelMusic, StreamOcclusionLowersPositionalTracks)
{
    SoundOccluder o;
    const float mn[3] = { -50, -50, 40 };
    const float mx[3] = { 50, 50, 60 };
    MakeBoxOccluder(o, mn, mx);
    o.material = 4; // wood wall: -4000 -> factor 0.5
    SoundOccluders.push_back(o);
    const float at[3] = { 0, 0, 100 };
    MusicTrack& t = *GetLevelMusicTrack(Add3DLevelMusicTrack("music/theme.ogg", at, 100, 1000));
    // The first update notices the wall and starts the fade, so the factor is still 1. Half a
    // second later it is halfway to 0.5, at 0.75, and from one second on it stays at 0.5.
    GameTime = 10.0f;
    t.Update3D();
    EXPECT_FLOAT_EQ(t.occlusionFactor, 1.0f);
    GameTime = 10.5f;
    t.Update3D();
    EXPECT_NEAR(t.occlusionFactor, 0.75f, 1e-3f);
    GameTime = 11.5f;
    t.Update3D();
    EXPECT_NEAR(t.occlusionFactor, 0.5f, 1e-4f);
    SoundOccluders.clear();
    // This update at 11.5 starts the fade back; without it the fade would begin at 13.0 and the
    // factor would not have risen yet.
    t.Update3D();
    GameTime = 13.0f;
    t.Update3D();
    EXPECT_FLOAT_EQ(t.occlusionFactor, 1.0f);
}
