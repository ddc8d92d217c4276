// Videos and AVI textures played from clips written by the sample generator into the test's data folder, on the
// recording device, with the recording stream device standing in for the sound.
#include "clip_writer.h"
#include "core/frame_timing.h"
#include "menu/dialog_line.h"
#include "persons/mesh_table.h"
#include "platform/audio/recording.h"
#include "platform/gfx/recording.h"
#include "render/console_vars.h"
#include "render/level_start.h"
#include "render/mesh.h"
#include "render/start_up.h"
#include "render/trigger_media.h"
#include "render/video_textures.h"
#include "render_fixture.h"
#include "sound/music.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// A saved section as the saved game holds it: a count, the record size, and records of 524 bytes written field by
// field (name at 1, its length at 260, frame position 264, last frame 268, elapsed 480, start 484, restart 517,
// mode 520).
std::string AviSection(const std::vector<std::string>& records, int32_t size = 524)
{
    std::string bytes;
    auto put32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char(v >> (8 * i)));
    };
    put32(bytes, uint32_t(records.size()));
    put32(bytes, uint32_t(size));
    for (const std::string& r : records)
        bytes += r;
    return bytes;
}

std::string AviRecord(const char* name, uint8_t mode, float position, float lastFrame, int32_t elapsed, int32_t start,
    uint8_t restart = 0)
{
    std::string r(524, '\0');
    auto at32 = [&](size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            r[offset + size_t(i)] = char(v >> (8 * i));
    };
    auto atF = [&](size_t offset, float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        at32(offset, v);
    };
    r[0] = 1;
    std::memcpy(&r[1], name, std::strlen(name));
    at32(260, uint32_t(std::strlen(name)));
    atF(264, position);
    atF(268, lastFrame);
    at32(480, uint32_t(elapsed));
    at32(484, uint32_t(start));
    r[517] = char(restart);
    r[520] = char(mode);
    return r;
}

bool LoadSection(const std::string& bytes)
{
    std::string copy = bytes;
    std::FILE* file = fmemopen(copy.data(), copy.size(), "rb");
    if (!file)
        return false;
    const bool ok = LoadAviTextures(file);
    std::fclose(file);
    return ok;
}

TEST_F(VideoTest, AviTexturesKeepTheirClockAndFrameThroughASavedGame)
{
    clip.width = 16;
    clip.height = 16;
    clip.fps = 8;
    clip.frames = 8;
    clip.toneHz = 0;
    Write("textures/anim/water.avi", clip);
    ASSERT_EQ(CreateAviTexture("textures/anim/water.avi", 1, false), 0);
    ASSERT_EQ(CreateAviTexture("textures/anim/water.avi", 0, false), 1);

    // A record written by hand: it goes to the texture of the same name (any case) and mode only. The start time
    // of the save's run means nothing now: the saved 375 ms of play go on from the current clock.
    FrameTiming.realTimeSum = 20000;
    ASSERT_TRUE(LoadSection(AviSection({ AviRecord("TEXTURES/ANIM/water.avi", 1, 3.0f, 3.0f, 375, 900000),
        AviRecord("textures/anim/other.avi", 1, 5.0f, 5.0f, 0, 0) })));
    const AviTexture& realTime = *AviTextures[0];
    EXPECT_EQ(realTime.startTimeMs, 20000 - 375);
    EXPECT_EQ(realTime.framePosition, 3.0f);
    EXPECT_EQ(realTime.lastDecodedFrame, 3.0f);
    EXPECT_EQ(realTime.restartClock, 0);
    EXPECT_EQ(AviTextures[1]->framePosition, 0.0f);
    EXPECT_EQ(AviTextures[1]->restartClock, 1);
    // The animation goes on from frame 3: 250 ms later it shows frame 5, not a clock stopped until 900 s.
    FrameTiming.realTimeSum = 20250;
    ExpectColour(Texel(UpdateAviTexture(0), 5, 2), videogen::ExpectedColour(clip, 5, 2), "after the load");
    ResetAviTexturesFrame();
    ClearAviTextureFrameFlags();

    // What this build writes, it reads back; written records are 524 bytes each.
    char* saved = nullptr;
    size_t savedSize = 0;
    std::FILE* out = open_memstream(&saved, &savedSize);
    ASSERT_TRUE(out);
    ASSERT_TRUE(SaveAviTextures(out));
    std::fclose(out);
    const std::string section(saved, savedSize);
    std::free(saved);
    ASSERT_EQ(section.size(), 8u + 2 * 524u);
    ReleaseAviTextures();
    ASSERT_EQ(CreateAviTexture("textures/anim/water.avi", 1, false), 0);
    FrameTiming.realTimeSum = 50000;
    ASSERT_TRUE(LoadSection(section));
    EXPECT_EQ(AviTextures[0]->startTimeMs, 50000 - 625);
    EXPECT_EQ(AviTextures[0]->lastDecodedFrame, 5.0f);

    // Damaged sections change nothing and say so.
    const std::string good = AviSection({ AviRecord("textures/anim/water.avi", 1, 7.0f, 7.0f, 0, 0) });
    const std::string damaged[] = {
        good.substr(0, 6), // cut in the header
        good.substr(0, 8 + 523), // cut in the record
        AviSection({}, 3), // a record too small for its fields
        AviSection({}).replace(0, 4, "\xff\xff\xff\xff"), // negative count
        AviSection({ AviRecord("textures/anim/water.avi", 1, 7.0f, 7.0f, 0, 0) }).substr(0, 4) + std::string(4, '\x7f'),
    };
    for (const std::string& bytes : damaged) {
        EXPECT_FALSE(LoadSection(bytes)) << bytes.size();
        EXPECT_EQ(AviTextures[0]->lastDecodedFrame, 5.0f);
    }
    EXPECT_NE(LogText().find("LoadAviTextures"), std::string::npos);
    // A longer record of a later build is read for the fields known here.
    std::string longer = AviRecord("textures/anim/water.avi", 1, 6.0f, 6.0f, 0, 0) + std::string(16, '\0');
    ASSERT_TRUE(LoadSection(AviSection({ longer }, 540)));
    EXPECT_EQ(AviTextures[0]->lastDecodedFrame, 6.0f);
}

// The sample terminal's screen plays the generated water clip: the mesh loader opens it as an AVI texture and
// its frames follow the real-time clock as the frames draw it.
TEST_F(VideoTest, TheSampleTerminalScreenPlaysTheWaterClip)
{
    const std::string repo = testing_support::RepoDataDir();
    for (const char* file : { "models/sample_terminal.msh", "textures/anim/water.avi" })
        if (!std::filesystem::exists(repo + "/" + file))
            GTEST_SKIP() << file << " is not made yet";
    for (const char* file :
        { "models/sample_terminal.msh", "textures/anim/water.avi", "textures/samples/checker.bmp" }) {
        std::filesystem::create_directories(std::filesystem::path(m_data / file).parent_path());
        std::filesystem::copy_file(repo + "/" + file, m_data / file, std::filesystem::copy_options::overwrite_existing);
    }
    os::RefreshPathIndex();
    const int32_t index = LoadMesh("models/sample_terminal.msh", 0);
    ASSERT_GE(index, 0);
    const Mesh& mesh = *Meshes[index];
    const MeshSubset* screen = nullptr;
    for (uint32_t i = 0; i < mesh.subsetCount; ++i)
        if (mesh.subsets[i].aviSelector)
            screen = &mesh.subsets[i];
    ASSERT_TRUE(screen);
    ASSERT_GE(screen->texture, 0);
    const AviTexture& avi = *AviTextures[size_t(screen->texture)];
    EXPECT_EQ(avi.mode, 1);
    // Eight frames a second: a new frame, with a new picture, every 125 ms of play, round the loop.
    std::vector<uint32_t> seen;
    for (int frame = 0; frame < 4; ++frame) {
        FrameTiming.realTimeSum = 30000 + frame * 125 + 10;
        gfx::Texture* t = UpdateAviTexture(screen->texture);
        ASSERT_TRUE(t);
        EXPECT_EQ(avi.lastDecodedFrame, float(frame));
        seen.push_back(Texel(t, avi.width / 2, avi.height / 2));
        ResetAviTexturesFrame();
        ClearAviTextureFrameFlags();
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    delete Meshes[index];
    Meshes[index] = nullptr;
    MeshCount = 0;
}

// The fire haze texture: the prepared slopes with pixel shaders 2.0, the slopes of the height map made here
// without; nothing (and no crash) without its file.
TEST_F(VideoTest, TheBumpFireTextureComesFromTheSlopesOrTheHeights)
{
    const int32_t savedPs = PixelShaderLevel;
    gfx::Image heights = Solid(128, 128, 0xFF000000u);
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            for (int c = 0; c < 3; ++c)
                heights.Data(0, 0)[y * heights.RowPitchOf(0) + x * 4 + uint32_t(c)] = uint8_t(x * 2 + y);
    WriteImage("textures/eff/shader_02.bmp", heights, gfx::ImageFileFormat::Bmp);
    WriteImage("textures/eff/shader_02.dds", Solid(64, 64, 0xFF8080FFu));

    PixelShaderLevel = 20;
    CreateBumpFire();
    ASSERT_TRUE(BumpFireTexture);
    EXPECT_EQ(Level0(BumpFireTexture).width, 128u);
    EXPECT_EQ(Level0(BumpFireTexture).format, gfx::FMT_A8R8G8B8);

    PixelShaderLevel = 14;
    CreateBumpFire();
    ASSERT_TRUE(BumpFireTexture);
    EXPECT_EQ(Level0(BumpFireTexture).format, gfx::FMT_V8U8);
    EXPECT_EQ(BumpFireTexture->GetLevelCount(), 8u);
    gfx::LockedRect locked {};
    ASSERT_EQ(BumpFireTexture->LockRect(0, &locked, nullptr, 0), gfx::GFX_OK);
    const uint8_t* texel = static_cast<const uint8_t*>(locked.bits) + 10 * size_t(locked.pitch) + 10 * 2;
    EXPECT_EQ(texel[0], uint8_t(-2)); // du: the height falls by 2 to the right
    EXPECT_EQ(texel[1], uint8_t(-1)); // dv: by 1 downwards
    BumpFireTexture->UnlockRect(0);

    std::filesystem::remove(m_data / "textures/eff/shader_02.bmp");
    os::RefreshPathIndex();
    CreateBumpFire();
    EXPECT_EQ(BumpFireTexture, nullptr);
    PixelShaderLevel = savedPs;
}

} // namespace
