// Clips written by the sample generator, decoded through the stand-in: known colours per frame and half,
// the sound track, seeking, and damaged input.
#include "clip_writer.h"
#include "platform/os/log_sink.h"
#include "platform/video/clip.h"
#include "test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_logMutex;
std::vector<std::string> g_log;

void CaptureLog(int, const char* message, const char*, int, bool)
{
    const std::lock_guard<std::mutex> guard(g_logMutex);
    g_log.emplace_back(message);
}

class ClipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        os::SetLogSink(CaptureLog);
        spec.width = 48;
        spec.height = 32;
        spec.fps = 10;
        spec.frames = 7;
        spec.audioRate = 8000;
        spec.toneHz = 500;
    }
    void TearDown() override { os::SetLogSink(nullptr); }

    std::vector<uint8_t> Written()
    {
        const std::string path = dir / "clip.avi";
        EXPECT_TRUE(videogen::WriteClip(path, spec));
        const std::string text = testing_support::ReadFile(path);
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    // Top and bottom rows of a decoded top-down frame against the clip's colours.
    void ExpectFrame(const std::vector<uint32_t>& pixels, int frame)
    {
        for (int y : { 0, spec.height / 2 - 2, spec.height / 2 + 1, spec.height - 1 })
            for (int x : { 0, spec.width - 1 }) {
                const uint32_t want = videogen::ExpectedColour(spec, frame, y);
                const uint32_t got = pixels[size_t(y) * size_t(spec.width) + size_t(x)];
                for (int shift : { 0, 8, 16 })
                    EXPECT_NEAR(int((got >> shift) & 255), int((want >> shift) & 255), 10)
                        << "frame " << frame << " x " << x << " y " << y << " shift " << shift;
            }
    }

    testing_support::TempDir dir;
    videogen::ClipSpec spec;
};

TEST_F(ClipTest, FramesDecodeToTheClipsColoursInOrderAndBySeeking)
{
    auto clip = video::Clip::Open(Written(), "clip.avi");
    ASSERT_TRUE(clip);
    const video::ClipInfo& info = clip->Info();
    EXPECT_EQ(info.width, 48);
    EXPECT_EQ(info.height, 32);
    EXPECT_EQ(info.frameCount, 7);
    EXPECT_DOUBLE_EQ(double(info.rate) / info.scale, 10.0);
    EXPECT_DOUBLE_EQ(info.lengthMs, 700.0);
    EXPECT_TRUE(info.hasAudio);

    std::vector<uint32_t> pixels(size_t(48 * 32));
    auto* bytes = reinterpret_cast<uint8_t*>(pixels.data());
    for (int i = 0; i < 7; ++i) {
        int32_t index = -1;
        ASSERT_TRUE(clip->NextFrame(bytes, 48 * 4, &index)) << i;
        EXPECT_EQ(index, i);
        ExpectFrame(pixels, i);
    }
    EXPECT_FALSE(clip->NextFrame(bytes, 48 * 4, nullptr)); // the end, not a failure
    EXPECT_TRUE(g_log.empty());

    // Back to an earlier frame (the loop of an animated texture), forward past a key frame, and out of range.
    for (int frame : { 2, 0, 6, 3 }) {
        ASSERT_TRUE(clip->FrameAt(frame, bytes, 48 * 4)) << frame;
        ExpectFrame(pixels, frame);
    }
    EXPECT_FALSE(clip->FrameAt(7, bytes, 48 * 4));
    EXPECT_FALSE(clip->FrameAt(-1, bytes, 48 * 4));

    // A negative pitch from the last row writes the rows bottom-up.
    auto bottomUp = video::Clip::Open(Written(), "clip.avi");
    ASSERT_TRUE(bottomUp);
    ASSERT_TRUE(bottomUp->NextFrame(bytes + size_t(31) * 48 * 4, -48 * 4, nullptr));
    std::vector<uint32_t> flipped(pixels.size());
    for (int y = 0; y < 32; ++y)
        std::copy_n(pixels.begin() + y * 48, 48, flipped.begin() + (31 - y) * 48);
    ExpectFrame(flipped, 0);
}

TEST_F(ClipTest, SoundTrackDecodesWhole)
{
    auto clip = video::Clip::Open(Written(), "clip.avi");
    ASSERT_TRUE(clip);
    video::ClipAudio pcm;
    ASSERT_TRUE(clip->DecodeAudio(pcm));
    EXPECT_EQ(pcm.channels, 1);
    EXPECT_EQ(pcm.sampleRate, 8000u);
    EXPECT_EQ(int(pcm.samples.size()), videogen::ExpectedAudioSamples(spec));
    // The tone: a quarter period in (4 samples at 500 Hz, 8 kHz) is its crest.
    ASSERT_GT(pcm.samples.size(), 4u);
    EXPECT_EQ(pcm.samples[0], 0);
    EXPECT_NEAR(pcm.samples[4], 12000, 2);

    spec.toneHz = 0;
    auto silent = video::Clip::Open(Written(), "silent.avi");
    ASSERT_TRUE(silent);
    EXPECT_FALSE(silent->Info().hasAudio);
    EXPECT_FALSE(silent->DecodeAudio(pcm));
    EXPECT_TRUE(pcm.samples.empty());
}

TEST_F(ClipTest, DamagedClipsAreRefusedWithALogLine)
{
    const std::vector<uint8_t> good = Written();
    std::vector<uint8_t> wrongMagic = good;
    wrongMagic[0] = 'X';
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        { "empty", {} },
        { "text", std::vector<uint8_t>(200, 'a') },
        { "wrong magic", wrongMagic },
        { "header only", std::vector<uint8_t>(good.begin(), good.begin() + 64) },
    };
    for (const Case& c : cases) {
        g_log.clear();
        EXPECT_FALSE(video::Clip::Open(c.bytes, c.name)) << c.name;
        ASSERT_EQ(g_log.size(), 1u) << c.name;
        EXPECT_NE(g_log[0].find(c.name), std::string::npos) << g_log[0];
    }

    // Cut in the middle of the frames: what is there decodes, then the clip ends without a crash.
    g_log.clear();
    std::vector<uint8_t> cut(good.begin(), good.begin() + ptrdiff_t(good.size() / 2));
    auto clip = video::Clip::Open(cut, "cut");
    if (clip) {
        std::vector<uint32_t> pixels(size_t(48 * 32));
        int frames = 0;
        while (frames < 100 && clip->NextFrame(reinterpret_cast<uint8_t*>(pixels.data()), 48 * 4, nullptr))
            ++frames;
        EXPECT_LT(frames, 7);
        video::ClipAudio pcm;
        clip->DecodeAudio(pcm);
        EXPECT_LT(int(pcm.samples.size()), videogen::ExpectedAudioSamples(spec));
    }
}

} // namespace
