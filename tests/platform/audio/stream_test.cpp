/*
 * Checks decoding and playback positions without an audio device. Sine waves are encoded in
 * memory, opened again through OpenDecoder, and compared by length, format and, for WAV, by sample
 * value. Damaged or mislabelled bytes must give no decoder at all. The recording stream is moved
 * by explicit Advance calls, so its wrap and stop points can be checked exactly.
 */
#include "platform/audio/decoder.h"
#include "platform/audio/encode.h"
#include "platform/audio/recording.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Samples are interleaved by frame, and channel c swings c + 1 times as fast, so swapped channels
// do not go unnoticed.
std::vector<int16_t> Sine(int frames, int channels)
{
    std::vector<int16_t> s(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[size_t(i * channels + c)] = int16_t(8000.0 * std::sin(i * 0.05 * (c + 1)));
    return s;
}

} // namespace

TEST(StreamDecoder, DecodesGeneratedWavAndOggToTheirLength)
{
    const std::vector<int16_t> samples = Sine(22050, 2);
    auto wav = audio::OpenDecoder(audio::EncodeWav(samples, 2, 22050, 16), audio::StreamFormat::kWav, "t.wav");
    ASSERT_TRUE(wav);
    // Lengths and read counts are in frames, while the vector holds 44100 samples for the two
    // channels.
    EXPECT_EQ(wav->Length(), 22050u);
    std::vector<int16_t> out(200);
    ASSERT_EQ(wav->Read(out.data(), 100), 100u);
    // Index 3 is frame 1, second channel; 16-bit PCM must come back bit for bit, which lossy
    // Vorbis cannot promise.
    EXPECT_EQ(out[3], samples[3]);
    ASSERT_TRUE(wav->Seek(22000));
    EXPECT_EQ(wav->Read(out.data(), 100), 50u); // only 50 frames are left

    auto wav8 = audio::OpenDecoder(audio::EncodeWav(samples, 2, 22050, 8), audio::StreamFormat::kWav, "t8.wav");
    ASSERT_TRUE(wav8);
    ASSERT_EQ(wav8->Read(out.data(), 1), 1u);
    // One 8-bit step equals 256 in 16 bits, hence the tolerance. The expected sample is 0, so the
    // unsigned midpoint of 8-bit WAV must be mapped to silence.
    EXPECT_NEAR(out[1], samples[1], 256);

    auto ogg
        = audio::OpenDecoder(audio::EncodeOggVorbis(samples, 2, 22050, 0.3f), audio::StreamFormat::kOggVorbis, "t.ogg");
    ASSERT_TRUE(ogg);
    EXPECT_EQ(ogg->Channels(), 2);
    EXPECT_EQ(ogg->SampleRate(), 22050);
    EXPECT_EQ(ogg->Length(), 22050u);
    size_t total = 0;
    std::vector<int16_t> chunk(2 * 4096);
    // A read may return fewer frames than asked for; only 0 ends the loop, so the total is counted
    // rather than assumed.
    while (size_t n = ogg->Read(chunk.data(), 4096))
        total += n;
    EXPECT_EQ(total, 22050u);
}

TEST(StreamDecoder, RefusesDamagedOggAndTheWrongFormat)
{
    const std::vector<uint8_t> ogg = audio::EncodeOggVorbis(Sine(4000, 1), 1, 22050, 0.3f);
    // Makes sure that taking the first 40 bytes below stays inside the vector.
    ASSERT_GT(ogg.size(), 200u);
    std::vector<uint8_t> cut(ogg.begin(), ogg.begin() + 40); // inside the first header page
    std::vector<uint8_t> garbage(ogg.size(), 0x5A);
    std::vector<uint8_t> badMagic = ogg;
    badMagic[0] = 'X';
    EXPECT_FALSE(audio::OpenDecoder(cut, audio::StreamFormat::kOggVorbis, "cut.ogg"));
    EXPECT_FALSE(audio::OpenDecoder(garbage, audio::StreamFormat::kOggVorbis, "garbage.ogg"));
    EXPECT_FALSE(audio::OpenDecoder(badMagic, audio::StreamFormat::kOggVorbis, "magic.ogg"));
    EXPECT_FALSE(audio::OpenDecoder({}, audio::StreamFormat::kOggVorbis, "empty.ogg"));
    // The format is given, never detected: an Ogg file opened as WAV is refused, and the other way round.
    EXPECT_FALSE(audio::OpenDecoder(ogg, audio::StreamFormat::kWav, "ogg-as.wav"));
    EXPECT_FALSE(
        audio::OpenDecoder(audio::EncodeWav(Sine(100, 1), 1, 22050, 16), audio::StreamFormat::kOggVorbis, "w.ogg"));
}

TEST(RecordingStream, AdvancesWrapsWithRepeatAndStopsAtTheEnd)
{
    audio::RecordingStream s(1000);
    s.play();
    s.Advance(600);
    EXPECT_EQ(s.getPosition(), 600);
    s.setRepeat(true);
    // 600 + 600 passes the length of 1000 and wraps to 200.
    s.Advance(600);
    EXPECT_EQ(s.getPosition(), 200);
    EXPECT_TRUE(s.isPlaying());
    s.setRepeat(false);
    // 200 + 900 passes the end again, but without repeat the stream stops there.
    s.Advance(900);
    EXPECT_FALSE(s.isPlaying());
    // A position beyond the end is clamped to the length.
    s.setPosition(5000);
    EXPECT_EQ(s.getPosition(), 1000);
}
