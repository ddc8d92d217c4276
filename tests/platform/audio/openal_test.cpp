// Through the OpenAL back end (OpenAL Soft's null output in CI): a generated WAV plays from a buffer and a
// generated Ogg stream advances its position; mixed into memory, a listener environment leaves a reverb tail.
#include "platform/audio/audio.h"
#include "platform/audio/encode.h"
#include "platform/audio/stream.h"
#include "platform/audio/wav.h"
#include "test_support.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A mono sine that advances 0.06 radians per frame, about 421 Hz at 44100 frames per second, with
// a peak of 10000, well inside the 16-bit range.
std::vector<int16_t> Tone(int frames)
{
    std::vector<int16_t> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[size_t(i)] = int16_t(10000.0 * std::sin(i * 0.06));
    return s;
}

} // namespace

TEST(OpenALBackEnd, PlaysAWavBufferAndStreamsAnOgg)
{
    auto device = audio::CreateOpenALDevice(true);
    if (!device)
        GTEST_SKIP() << "no OpenAL output device on this machine";
    const std::vector<uint8_t> wav = audio::EncodeWav(Tone(44100), 1, 44100, 16);
    audio::WavInfo info;
    ASSERT_EQ(audio::ParseWav(wav.data(), wav.size(), info), audio::WavError::kNone);
    audio::BufferDesc desc;
    // The buffer is placed in space further down, and OpenAL only positions mono sounds, so the
    // format has to stay at one channel.
    desc.flags = audio::kFlagCtrl3D | audio::kFlagCtrlVolume | audio::kFlagCtrlFrequency;
    desc.bytes = info.dataBytes;
    desc.format = { 1, 44100, 16 };
    auto buffer = device->CreateBuffer(desc);
    ASSERT_TRUE(buffer);
    // Only the sample bytes are written, starting at the offset ParseWav found; the header would
    // otherwise be played as noise.
    ASSERT_TRUE(buffer->Write(wav.data() + info.dataOffset, info.dataBytes));
    buffer->SetVolume(-600);
    EXPECT_EQ(buffer->GetVolume(), -600);
    buffer->SetPosition(1.0f, 0.0f, 2.0f);
    buffer->SetProperty(audio::kPropOcclusion, -2000.0f);
    buffer->Play(true);
    // The status is a set of bits: a looping buffer reports both, and the duplicate below, started
    // without looping, reports only the playing bit.
    EXPECT_EQ(buffer->GetStatus(), audio::kStatusPlaying | audio::kStatusLooping);
    auto duplicate = device->DuplicateBuffer(*buffer);
    ASSERT_TRUE(duplicate);
    duplicate->Play(false);
    EXPECT_EQ(duplicate->GetStatus(), audio::kStatusPlaying);

    auto streams = audio::CreateOpenALStreamDevice();
    ASSERT_TRUE(streams);
    // Three seconds of sound leave the stream still playing when the checks after the wait run.
    auto stream = streams->OpenSound(
        audio::EncodeOggVorbis(Tone(44100 * 3), 1, 44100, 0.2f), audio::StreamFormat::kOggVorbis, "tone.ogg");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->getLength(), 44100 * 3);
    stream->setVolume(0.5f);
    stream->play();
    int position = 0;
    // Playback runs on its own clock, so the position is polled every 20 ms instead of being
    // expected at once; the last value read stays in position for the comparison after the stop.
    EXPECT_TRUE(testing_support::WaitUntil([&] { return (position = stream->getPosition()) > 0; },
        testing_support::kPatientWait, std::chrono::milliseconds(20)));
    EXPECT_TRUE(stream->isPlaying());
    stream->stop();
    const int kept = stream->getPosition();
    // The stream may move on between the last poll and the stop, so the kept position can be
    // larger, but stopping must not rewind it.
    EXPECT_GE(kept, position);
    EXPECT_FALSE(stream->isPlaying());
    stream->setPosition(44100);
    EXPECT_EQ(stream->getPosition(), 44100);
    // The sum lets one moved cursor suffice, since either may read 0 at the moment it is asked.
    EXPECT_GT(buffer->GetCurrentPosition() + duplicate->GetCurrentPosition(), 0u);
    buffer->Stop();
    // Stopping drops the looping bit as well as the playing bit.
    EXPECT_EQ(buffer->GetStatus(), 0u);
}

namespace {

// Mixes a 50 ms burst through a fresh device on OpenAL's loop-back output and returns the RMS of the mix from
// 100 ms to 400 ms after the burst ended: the reverb tail. environment -1: a device without environment.
double TailAfterBurst(int environment)
{
    constexpr int kRate = 44100;
    auto device = audio::CreateOpenALDevice(environment >= 0);
    // A negative result marks failure; an RMS is never below zero, so callers can tell the two
    // apart.
    if (!device || (environment >= 0 && !device->HasEnvironment()))
        return -1.0;
    const std::vector<uint8_t> wav = audio::EncodeWav(Tone(kRate / 20), 1, kRate, 16);
    audio::WavInfo info;
    if (audio::ParseWav(wav.data(), wav.size(), info) != audio::WavError::kNone)
        return -1.0;
    audio::BufferDesc desc;
    desc.flags = audio::kFlagCtrl3D | audio::kFlagCtrlVolume;
    desc.bytes = info.dataBytes;
    desc.format = { 1, kRate, 16 };
    auto buffer = device->CreateBuffer(desc);
    if (!buffer || !buffer->Write(wav.data() + info.dataOffset, info.dataBytes))
        return -1.0;
    buffer->SetPosition(0.0f, 0.0f, 1.0f);
    // Set before playback starts, so the whole burst feeds the reverb.
    if (environment >= 0)
        device->SetListenerEnvironment(environment);
    buffer->Play(false);
    // Room for 50 ms + 400 ms in interleaved stereo: (2205 + 17640) * 2 = 39690 floats.
    std::vector<float> mix(size_t(kRate / 20 + kRate * 4 / 10) * 2);
    // The loop-back output renders on request, not in real time, so no waiting is needed; the
    // count is in frames, half the number of floats.
    if (!audio::RenderOpenALLoopback(mix.data(), int(mix.size() / 2)))
        return -1.0;
    double sum = 0.0;
    // Skips the burst and the 100 ms behind it: (2205 + 4410) * 2 = 13230, leaving 26460 floats to
    // average.
    const size_t from = size_t(kRate / 20 + kRate / 10) * 2;
    for (size_t i = from; i < mix.size(); ++i)
        sum += double(mix[i]) * mix[i];
    return std::sqrt(sum / double(mix.size() - from));
}

} // namespace

TEST(OpenALBackEnd, AListenerEnvironmentLeavesAReverbTailThatGrowsWithTheRoom)
{
    if (!audio::UseOpenALLoopback(44100))
        GTEST_SKIP() << "OpenAL has no loop-back device here";
    // The loop-back setting outlives this test, so a destructor resets it; that also covers the
    // early returns made by ASSERT and GTEST_SKIP.
    struct BackToTheOutput {
        ~BackToTheOutput() { audio::UseOpenALLoopback(0); }
    } restore;
    const double dry = TailAfterBurst(-1);
    ASSERT_GE(dry, 0.0) << "the loop-back mix failed";
    const double paddedCell = TailAfterBurst(1);
    const double cave = TailAfterBurst(8);
    if (paddedCell < 0.0 || cave < 0.0)
        GTEST_SKIP() << "this OpenAL has no reverb";
    EXPECT_LT(dry, 1e-4); // without environment the burst ends with itself
    EXPECT_GT(cave, 1e-3) << "no reverb tail in a cave";
    // The floor keeps the factor meaningful when the padded cell is practically silent. With a
    // cell at 0.0005 the cave must exceed 0.0015.
    EXPECT_GT(cave, 3.0 * std::max(paddedCell, 1e-5)) << "a padded cell rings as long as a cave";
}
