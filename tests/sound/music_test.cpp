#include "sound_fixture.h"

#include <cstdio>

using MusicStreams = SoundTest;

namespace {

// Runs the per-frame music work for frames frames of dt seconds.
void Frames(int frames, float dt)
{
    FrameTiming.frameTime = dt;
    for (int i = 0; i < frames; ++i) {
        UpdateMusicFade();
        startPlayMusic();
        UpdateAmbientStream();
        UpdateLevelMusic();
    }
}

} // namespace

TEST_F(MusicStreams, FaderReachesItsEndsExactlyOverTime)
{
    WriteOgg("music/menu.ogg");
    std::snprintf(MenuMusicName, sizeof(MenuMusicName), "music//menu.ogg");
    MenuState = 1;
    Frames(1, 0.1f);
    ASSERT_TRUE(MusicStream);
    EXPECT_FLOAT_EQ(MusicStream->getVolume(), 1.0f);
    StartMusicFade(0, 0.1f);
    Frames(50, 0.1f); // 5 s: halfway
    EXPECT_NEAR(MusicFader.faderFactor, 0.5f, 1e-4f);
    EXPECT_NEAR(MusicStream->getVolume(), 0.5f, 1e-4f);
    Frames(60, 0.1f); // past 10 s
    EXPECT_EQ(MusicFader.faderFactor, 0.0f);
    EXPECT_EQ(MusicFader.faderState, 0);
    SetMusicVolume(100);
    EXPECT_EQ(MusicStream->getVolume(), 0.0f); // a factor of 0 silences every later volume
    StartMusicFade(1, 0.3f);
    Frames(4, 1.0f);
    EXPECT_EQ(MusicFader.faderFactor, 1.0f);
    EXPECT_EQ(MusicFader.faderState, 0);
}

TEST_F(MusicStreams, ADamagedMenuMusicIsTriedOnceUntilTheNameChanges)
{
    WriteBytes("music/menu.ogg", { 'O', 'g', 'g', 'S', 0, 2, 9, 9, 9 });
    WriteOgg("sounds/Tracks/final_titres.ogg");
    std::snprintf(MenuMusicName, sizeof(MenuMusicName), "music//menu.ogg");
    MenuState = 1;
    Frames(30, 0.03f);
    EXPECT_FALSE(MusicStream);
    EXPECT_EQ(streams->Opened(), (std::vector<std::string> { "o:music//menu.ogg" }));
    // Another page's music opens at once; coming back tries the damaged file once more.
    std::snprintf(MenuMusicName, sizeof(MenuMusicName), "sounds//Tracks//final_titres.ogg");
    Frames(3, 0.03f);
    EXPECT_TRUE(MusicStream && MusicStream->isPlaying());
    std::snprintf(MenuMusicName, sizeof(MenuMusicName), "music//menu.ogg");
    Frames(30, 0.03f);
    EXPECT_EQ(streams->Opened(),
        (std::vector<std::string> { "o:music//menu.ogg", "o:sounds//Tracks//final_titres.ogg", "o:music//menu.ogg" }));
}

TEST_F(MusicStreams, MenuMusicOpensOnceAndLevelMusicNamesBecomeOgg)
{
    WriteOgg("music/menu.ogg");
    std::snprintf(MenuMusicName, sizeof(MenuMusicName), "music//menu.ogg");
    MenuState = 1;
    Frames(3, 0.03f);
    EXPECT_EQ(streams->Opened(), (std::vector<std::string> { "o:music//menu.ogg" }));
    ASSERT_TRUE(MusicStream);
    EXPECT_TRUE(MusicStream->isPlaying());
    EXPECT_TRUE(MusicStream->getRepeat());
    MusicStream->stop();
    Frames(1, 0.03f); // stopped: played on again, not reopened
    EXPECT_TRUE(MusicStream->isPlaying());
    EXPECT_EQ(streams->Opened().size(), 1u);

    // In game the level's names are forced to ".ogg" at their first dot, dotted folders included.
    MenuState = 0;
    struct Case {
        const char* level;
        const char* wanted;
    };
    const Case cases[] = {
        { "music/level1.mp3", "music/level1.ogg" },
        { "music.v2/theme.mp3", "music.ogg" },
        { "music/nodot", "" },
    };
    for (const Case& c : cases) {
        std::snprintf(LevelMusicName, sizeof(LevelMusicName), "%s", c.level);
        WantedMusicName[0] = 0;
        startPlayMusic();
        EXPECT_STREQ(WantedMusicName, c.wanted) << c.level;
    }
    // A dot at the very end of the 256-byte field: ".ogg" would not fit; the name is refused, nothing is written past.
    std::memset(LevelMusicName, 'a', 252);
    LevelMusicName[252] = '.';
    LevelMusicName[253] = 'm';
    LevelMusicName[254] = 'p';
    LevelMusicName[255] = 0;
    WantedMusicName[0] = 0;
    startPlayMusic();
    EXPECT_STREQ(WantedMusicName, "");
    EXPECT_STREQ(LevelMusicName, ""); // the refused name is dropped
    std::memset(LevelMusicName, 'a', 251);
    std::snprintf(LevelMusicName + 251, 5, ".mp3"); // just fits: ".ogg" ends at byte 255
    startPlayMusic();
    EXPECT_EQ(std::strlen(WantedMusicName), 255u);

    // Music switched off: the stream stops and stays stopped; StopMusic still rewinds.
    MenuState = 1;
    MusicOn = 0;
    Frames(2, 0.03f);
    EXPECT_FALSE(MusicStream->isPlaying());
    MusicStream->setPosition(500);
    StopMusic();
    EXPECT_EQ(MusicStream->getPosition(), 0);
}

TEST_F(MusicStreams, AmbienceResumesFromTheMenuAndRestartsAfterStopAmbient)
{
    WriteOgg("sounds/wind.ogg", 44100);
    std::snprintf(LevelAmbientName, sizeof(LevelAmbientName), "sounds/wind.mp3");
    Frames(1, 0.03f);
    ASSERT_TRUE(AmbientStream);
    EXPECT_STREQ(WantedAmbientName, "sounds/wind.ogg");
    auto first = streams->Find("sounds/wind.ogg");
    ASSERT_TRUE(first);
    first->Advance(3000);
    MenuState = 1;
    Frames(1, 0.03f);
    EXPECT_FALSE(AmbientStream->isPlaying());
    EXPECT_EQ(SavedAmbientPosition, 3000);
    MenuState = 0;
    Frames(1, 0.03f);
    auto reopened = streams->Find("sounds/wind.ogg");
    ASSERT_NE(reopened, first);
    EXPECT_EQ(reopened->getPosition(), 3000);
    EXPECT_TRUE(reopened->isPlaying());

    StopAmbient();
    EXPECT_EQ(SavedAmbientPosition, 0);
    Frames(1, 0.03f); // skipped once after a stop
    EXPECT_FALSE(AmbientStream->isPlaying());
    MenuState = 1;
    Frames(1, 0.03f);
    MenuState = 0;
    Frames(1, 0.03f);
    EXPECT_EQ(streams->Find("sounds/wind.ogg")->getPosition(), 0);
}

TEST_F(MusicStreams, WithoutAStreamDeviceEverythingIsANoOp)
{
    ReleaseStreamDevice();
    audio::SetStreamDeviceFactory([] { return std::shared_ptr<audio::StreamDevice>(); });
    InitStreamDevice();
    EXPECT_EQ(StreamsUnavailable, 1);
    WriteOgg("music/menu.ogg");
    std::snprintf(MenuMusicName, sizeof(MenuMusicName), "music/menu.ogg");
    MenuState = 1;
    Frames(2, 0.03f);
    EXPECT_FALSE(MusicStream);
    EXPECT_EQ(AddLevelMusicTrack("music/menu.ogg"), -1);
}
