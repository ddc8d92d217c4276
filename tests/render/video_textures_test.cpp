// Videos and AVI textures played from clips written by the sample generator into the test's data folder, on the
// recording device, with the recording stream device standing in for the sound.
#include "clip_writer.h"
#include "core/frame_timing.h"
#include "menu/dialog_line.h"
#include "platform/audio/recording.h"
#include "platform/gfx/recording.h"
#include "render/level_start.h"
#include "render/start_up.h"
#include "render/trigger_media.h"
#include "render/video_textures.h"
#include "render_fixture.h"
#include "sound/music.h"

#include <algorithm>
#include <filesystem>

namespace {

class VideoTest : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        CreateStartupLog();
        m_log = std::make_unique<LogMgr>(m_data / "video_log.html");
        m_previousLog = LogMgr::ReplaceInstanceForTests(m_log.get());
        m_sound = std::make_shared<audio::RecordingStreamDevice>();
        StreamDevice = m_sound;
        VideoEnabled = 1;
        VideoPlayCount = 5; // not the first video of the run unless a test says so
        FrameTiming.realTimeSum = 10000;
        FrameTiming.fps = 30;
        clip.width = 40;
        clip.height = 24;
        clip.fps = 10;
        clip.frames = 5;
        clip.audioRate = 8000;
    }
    void TearDown() override
    {
        if (IsVideoPlaying())
            StopVideo();
        ReleaseAviTextures();
        StreamDevice.reset();
        LogMgr::ReplaceInstanceForTests(m_previousLog);
        m_log.reset();
        RenderFixture::TearDown();
    }
    void Write(const std::string& name, const videogen::ClipSpec& spec)
    {
        std::filesystem::create_directories(std::filesystem::path(m_data / name).parent_path());
        ASSERT_TRUE(videogen::WriteClip(m_data / name, spec));
        os::RefreshPathIndex();
    }
    std::string LogText() const { return testing_support::ReadFile(m_data / "video_log.html"); }
    // Level 0 texel (x, y) as 0xRRGGBB.
    static uint32_t Texel(gfx::Texture* texture, int x, int y)
    {
        gfx::LockedRect locked {};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), gfx::GFX_OK);
        uint32_t v = 0;
        std::memcpy(&v, static_cast<const uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch) + size_t(x) * 4, 4);
        texture->UnlockRect(0);
        return v & 0xFFFFFF;
    }
    static void ExpectColour(uint32_t got, uint32_t want, const std::string& where)
    {
        for (int shift : { 0, 8, 16 })
            EXPECT_NEAR(int((got >> shift) & 255), int((want >> shift) & 255), 10) << where;
    }

    videogen::ClipSpec clip;
    std::shared_ptr<audio::RecordingStreamDevice> m_sound;
    std::unique_ptr<LogMgr> m_log;
    LogMgr* m_previousLog = nullptr;
};

TEST_F(VideoTest, IntroPlaysIntoTheTextureWithItsSoundThenTheSecondLogo)
{
    Write("video/logo.avi", clip);
    videogen::ClipSpec second = clip;
    second.colours = { 0x202020, 0xF0F0F0 };
    Write("video/logo2.avi", second);
    VideoPlayCount = 0;

    ASSERT_EQ(StartPlayVideo("video/logo.avi"), 1);
    EXPECT_TRUE(IsVideoPlaying());
    // The sound track reached the stream device whole and plays.
    ASSERT_EQ(m_sound->Opened(), std::vector<std::string> { "w:video/logo.avi" });
    auto sound = m_sound->Find("video/logo.avi");
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->getLength(), videogen::ExpectedAudioSamples(clip));
    EXPECT_TRUE(sound->isPlaying());

    gfx::Texture* texture = CurrentVideoTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(Level0(texture).width, 64u); // powers of two above 40 x 24
    EXPECT_EQ(Level0(texture).height, 32u);
    // Frame i is due at i x 100 ms; the texture holds the rows bottom-up (the draw turns them over).
    for (int i = 0; i < clip.frames; ++i) {
        FrameTiming.realTimeSum = 10000 + i * 100 + 1;
        DrawVideoFrame();
        ASSERT_TRUE(IsVideoPlaying()) << i;
        ExpectColour(
            Texel(texture, 3, 0), videogen::ExpectedColour(clip, i, clip.height - 1), "bottom " + std::to_string(i));
        ExpectColour(Texel(texture, 39, 23), videogen::ExpectedColour(clip, i, 0), "top " + std::to_string(i));
    }
    EXPECT_FALSE(gfx::GetRecorder(m_device.get())->Draws().empty());

    // The end of the media stops the video and starts the second logo video; skipping that one ends it all.
    FrameTiming.realTimeSum = 10000 + 500;
    DrawVideoFrame();
    EXPECT_FALSE(sound->isPlaying());
    ASSERT_TRUE(IsVideoPlaying());
    EXPECT_EQ(m_sound->Opened().back(), "w:video/logo2.avi");
    FrameTiming.realTimeSum += 1;
    DrawVideoFrame();
    ExpectColour(Texel(CurrentVideoTexture(), 3, 23), 0x202020, "second logo");
    StopVideo();
    EXPECT_FALSE(IsVideoPlaying());
    EXPECT_EQ(m_sound->Opened().size(), 2u);
    EXPECT_EQ(CurrentVideoTexture(), nullptr);
}

TEST_F(VideoTest, MissingOrDamagedVideosAreSkippedWithALogLine)
{
    Write("video/good.avi", clip);
    const std::string good = testing_support::ReadFile(m_data / "video/good.avi");
    testing_support::WriteFile(m_data / "video/cut.avi", good.substr(0, 40));
    testing_support::WriteFile(m_data / "video/text.avi", std::string(300, 'x'));
    os::RefreshPathIndex();
    struct Case {
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        { "video/none.avi", "StartPlayVideo Could not add source filter to graph Video file missing?" },
        { "video/cut.avi", "StartPlayVideo Could not add source filter to graph" },
        { "video/text.avi", "StartPlayVideo Could not add source filter to graph" },
    };
    for (const Case& c : cases) {
        CreateStartupLog();
        EXPECT_EQ(StartPlayVideo(c.name), 0) << c.name;
        EXPECT_FALSE(IsVideoPlaying()) << c.name;
        EXPECT_TRUE(LogHasSequence({ c.line })) << c.name;
        DrawVideoFrame(); // nothing to draw, nothing to crash on
    }
    EXPECT_TRUE(m_sound->Opened().empty());

    // Cut in the middle of its frames: what is there plays, and the video ends after the last whole frame
    // instead of showing it until the length the header promised.
    videogen::ClipSpec longer = clip;
    longer.frames = 40; // four seconds
    Write("video/long.avi", longer);
    const std::string whole = testing_support::ReadFile(m_data / "video/long.avi");
    testing_support::WriteFile(m_data / "video/half.avi", whole.substr(0, whole.size() / 2));
    os::RefreshPathIndex();
    CreateStartupLog();
    ASSERT_EQ(StartPlayVideo("video/half.avi"), 1) << testing_support::ReadFile(GetUserDataDir() + "startup_log.txt");
    double endedAt = 0;
    for (int ms = 0; ms <= 4100 && IsVideoPlaying(); ms += 50) {
        FrameTiming.realTimeSum = 10000 + ms;
        DrawVideoFrame();
        endedAt = ms;
    }
    EXPECT_FALSE(IsVideoPlaying());
    EXPECT_GT(endedAt, 500);
    EXPECT_LT(endedAt, 3500);

    // Videos switched off: nothing is read.
    VideoEnabled = 0;
    CreateStartupLog();
    EXPECT_EQ(StartPlayVideo("video/good.avi"), 0);
    EXPECT_FALSE(IsVideoPlaying());
    EXPECT_TRUE(StartupLines().size() <= 1);
}

TEST_F(VideoTest, SubtitlesShowFromTheirStartTimeUntilTheirEndTime)
{
    clip.frames = 60; // six seconds
    clip.toneHz = 0;
    Write("video/07.avi", clip);
    testing_support::WriteFile(m_data / "video/07.txt",
        std::string("a comment\r\nSTART_TIME 2.5\r\nEND_TIME 5.0\r\nDIALOG 3\r\nSTART_TIME 5.5\r\n"));
    os::RefreshPathIndex();
    EXPECT_FALSE(PlayVideoWithSubtitles(7));
    ASSERT_TRUE(IsVideoPlaying());
    auto at = [](double seconds) {
        FrameTiming.realTimeSum = 10000 + seconds * 1000;
        DrawVideoFrame();
    };
    at(0.1);
    at(2.4);
    EXPECT_EQ(DialogLine.duration, 0.0f);
    at(2.6); // shown at the next frame
    at(2.7);
    EXPECT_EQ(DialogLine.duration, 100000.0f);
    at(4.9);
    EXPECT_EQ(DialogLine.duration, 100000.0f);
    at(5.1);
    EXPECT_EQ(DialogLine.duration, 0.0f);
    at(5.6); // the second entry has no END_TIME: no more subtitles
    at(5.7);
    EXPECT_EQ(DialogLine.duration, 0.0f);
}

TEST_F(VideoTest, AviTexturesAreSharedByNameAndModeAndFollowRealTime)
{
    clip.width = 16;
    clip.height = 16;
    clip.fps = 8;
    clip.frames = 8;
    clip.toneHz = 0;
    clip.colours = { 0x101010, 0x303030, 0x505050, 0x707070, 0x909090, 0xB0B0B0, 0xD0D0D0, 0xF0F0F0 };
    Write("textures/anim/water.avi", clip);
    testing_support::WriteFile(m_data / "textures/anim/bad.avi", std::string(100, 'z'));
    os::RefreshPathIndex();

    const int32_t realTime = CreateAviTexture("textures/anim/water.avi", 1, false);
    ASSERT_EQ(realTime, 0);
    EXPECT_EQ(CreateAviTexture("TEXTURES/anim/WATER.avi", 1, true), 0);
    const int32_t perFrame = CreateAviTexture("textures/anim/water.avi", 0, false);
    EXPECT_EQ(perFrame, 1);
    EXPECT_EQ(CreateAviTexture("textures/anim/none.avi", 1, false), -1);
    EXPECT_EQ(CreateAviTexture("textures/anim/bad.avi", 1, false), -1);
    EXPECT_EQ(CreateAviTexture("", 1, false), -1);
    EXPECT_NE(LogText().find("none.avi"), std::string::npos);
    EXPECT_NE(LogText().find("bad.avi"), std::string::npos);
    EXPECT_EQ(UpdateAviTexture(-1), nullptr);
    EXPECT_EQ(UpdateAviTexture(2), nullptr); // the inactive record left by the missing file
    // The record of a missing file is reused by the next one.
    EXPECT_EQ(CreateAviTexture("textures/anim/water.avi", 2, false), 2);

    // Real time: 125 ms a frame from the first update, looping after one second.
    struct Step {
        double ms;
        int frame;
    };
    const Step steps[] = { { 0, 0 }, { 124, 0 }, { 126, 1 }, { 630, 5 }, { 999, 7 }, { 1001, 0 }, { 1130, 1 } };
    for (const Step& s : steps) {
        FrameTiming.realTimeSum = 10000 + s.ms;
        gfx::Texture* t = UpdateAviTexture(realTime);
        ASSERT_TRUE(t);
        ExpectColour(Texel(t, 5, 2), videogen::ExpectedColour(clip, s.frame, 2), "at " + std::to_string(s.ms));
        EXPECT_EQ(AviTextures[0]->lastDecodedFrame, float(s.frame));
        ResetAviTexturesFrame();
        ClearAviTextureFrameFlags();
    }
    // Per drawn frame: 8 frames a second drawn at 16 a second is half a frame per drawn frame; a texture drawn
    // by several subsets in one frame advances once.
    FrameTiming.fps = 16;
    const float expected[] = { 0.5f, 1.0f, 1.5f, 2.0f };
    for (float position : expected) {
        UpdateAviTexture(perFrame);
        UpdateAviTexture(perFrame);
        DecodeUsedAviTextures();
        EXPECT_FLOAT_EQ(AviTextures[1]->framePosition, position);
        ResetAviTexturesFrame();
        ClearAviTextureFrameFlags();
    }
    ExpectColour(Texel(AviTextures[1]->texture, 5, 12), videogen::ExpectedColour(clip, 2, 12), "per frame");

    // A restart sends the real-time texture back to its first frame.
    RestartAviTexture(realTime);
    FrameTiming.realTimeSum += 5000;
    ExpectColour(Texel(UpdateAviTexture(realTime), 5, 2), videogen::ExpectedColour(clip, 0, 2), "restarted");

    ReleaseAviTextures();
    EXPECT_TRUE(AviTextures.empty());
    EXPECT_EQ(UpdateAviTexture(realTime), nullptr);
}

} // namespace
