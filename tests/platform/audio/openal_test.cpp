// Through the OpenAL back end (OpenAL Soft's null output in CI): a generated WAV plays from a buffer and a
// generated Ogg stream advances its position.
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
    desc.flags = audio::kFlagCtrl3D | audio::kFlagCtrlVolume | audio::kFlagCtrlFrequency;
    desc.bytes = info.dataBytes;
    desc.format = { 1, 44100, 16 };
    auto buffer = device->CreateBuffer(desc);
    ASSERT_TRUE(buffer);
    ASSERT_TRUE(buffer->Write(wav.data() + info.dataOffset, info.dataBytes));
    buffer->SetVolume(-600);
    EXPECT_EQ(buffer->GetVolume(), -600);
    buffer->SetPosition(1.0f, 0.0f, 2.0f);
    buffer->SetProperty(audio::kPropOcclusion, -2000.0f);
    buffer->Play(true);
    EXPECT_EQ(buffer->GetStatus(), audio::kStatusPlaying | audio::kStatusLooping);
    auto duplicate = device->DuplicateBuffer(*buffer);
    ASSERT_TRUE(duplicate);
    duplicate->Play(false);
    EXPECT_EQ(duplicate->GetStatus(), audio::kStatusPlaying);
    device->SetListenerEnvironment(5);

    auto streams = audio::CreateOpenALStreamDevice();
    ASSERT_TRUE(streams);
    auto stream = streams->OpenSound(
        audio::EncodeOggVorbis(Tone(44100 * 3), 1, 44100, 0.2f), audio::StreamFormat::kOggVorbis, "tone.ogg");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->getLength(), 44100 * 3);
    stream->setVolume(0.5f);
    stream->play();
    int position = 0;
    EXPECT_TRUE(testing_support::WaitUntil([&] { return (position = stream->getPosition()) > 0; },
        testing_support::kPatientWait, std::chrono::milliseconds(20)));
    EXPECT_TRUE(stream->isPlaying());
    stream->stop();
    const int kept = stream->getPosition();
    EXPECT_GE(kept, position);
    EXPECT_FALSE(stream->isPlaying());
    stream->setPosition(44100);
    EXPECT_EQ(stream->getPosition(), 44100);
    EXPECT_GT(buffer->GetCurrentPosition() + duplicate->GetCurrentPosition(), 0u);
    buffer->Stop();
    EXPECT_EQ(buffer->GetStatus(), 0u);
}
