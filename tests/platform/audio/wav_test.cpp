/*
 * Checks how ParseWav walks the chunks of a WAV file, using small files put together byte by byte.
 * MakeWav turns a WavSpec into bytes, and each test changes one aspect of a valid file and states
 * the resulting offset, size or error. Since the files are built from fixed fields, every expected
 * offset can be worked out by hand.
 */
#include "platform/audio/wav.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using audio::ParseWav;
using audio::WavError;
using audio::WavInfo;

namespace {

// Appends a little-endian value of n bytes.
void Put(std::vector<uint8_t>& b, uint32_t v, int n)
{
    // Low byte first: 22050 is 0x5622, so with n = 4 it becomes 22 56 00 00.
    for (int i = 0; i < n; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Copies exactly four characters without the terminator, so the tag must have at least four.
void Tag(std::vector<uint8_t>& b, const char* tag)
{
    b.insert(b.end(), tag, tag + 4);
}

// The defaults describe a valid file of 52 bytes: 12 for RIFF and WAVE, 24 for the fmt chunk, 8
// for the data header and 8 of samples.
struct WavSpec {
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    // Kept apart from presentData so that a file can claim more data than it holds.
    uint32_t statedData = 8; // the data chunk's size field
    uint32_t presentData = 8; // bytes actually written after it
    bool listBeforeData = false;
    bool extensibleFmt = false; // an 18-byte fmt chunk
};

// A file written byte by byte: "RIFF" size "WAVE", "fmt " chunk, optional "LIST", "data".
std::vector<uint8_t> MakeWav(const WavSpec& s)
{
    std::vector<uint8_t> b;
    Tag(b, "RIFF");
    Put(b, 0, 4); // RIFF size: never read
    Tag(b, "WAVE");
    Tag(b, "fmt ");
    Put(b, s.extensibleFmt ? 18 : 16, 4);
    Put(b, s.format, 2);
    Put(b, s.channels, 2);
    Put(b, s.rate, 4);
    Put(b, s.rate * s.channels * s.bits / 8, 4);
    Put(b, s.channels * s.bits / 8, 2);
    Put(b, s.bits, 2);
    // The two extra bytes are the extension size, here zero; they move the data from offset 44 to
    // 46.
    if (s.extensibleFmt)
        Put(b, 0, 2);
    if (s.listBeforeData) {
        Tag(b, "LIST");
        // The size field says 5 although 6 bytes follow, as RIFF pads odd chunks without counting
        // the pad. A reader must skip 8 + 5 + 1 = 14 bytes, which puts the data at 44 + 14 = 58.
        Put(b, 5, 4);
        b.insert(b.end(), { 'I', 'N', 'F', 'O', 'x', 0 }); // 5 bytes plus the pad byte
    }
    Tag(b, "data");
    Put(b, s.statedData, 4);
    for (uint32_t i = 0; i < s.presentData; ++i)
        b.push_back(uint8_t(0x10 + i));
    return b;
}

} // namespace

TEST(WavReader, AcceptsPcmAndFindsTheDataBehindOtherChunks)
{
    struct Case {
        const char* what;
        WavSpec spec;
        size_t dataOffset;
        uint32_t dataBytes;
        bool truncated;
    };
    WavSpec mono16;
    WavSpec stereo8;
    stereo8.channels = 2;
    stereo8.bits = 8;
    WavSpec withList;
    withList.listBeforeData = true;
    WavSpec extensible;
    extensible.extensibleFmt = true;
    // Only 8 bytes follow the header, so the size is cut to 8 and the result is marked as
    // truncated, not refused.
    WavSpec longer; // the data chunk claims more than the file has
    longer.statedData = 1000;
    WavSpec halfFrame; // 7 bytes of 16-bit mono: the odd byte is dropped
    // A frame has 2 bytes, so 7 bytes hold three whole frames, 6 bytes; as all stated bytes are
    // present, this does not count as truncated.
    halfFrame.statedData = 7;
    halfFrame.presentData = 7;
    WavSpec exact; // stated size is exactly the rest of the file
    exact.statedData = 8;
    const Case cases[] = {
        { "canonical 16-bit mono", mono16, 44, 8, false },
        { "8-bit stereo", stereo8, 44, 8, false },
        { "LIST chunk first", withList, 58, 8, false },
        { "18-byte fmt chunk", extensible, 46, 8, false },
        { "data size past the end", longer, 44, 8, true },
        { "half a frame", halfFrame, 44, 6, false },
        { "size exactly to the end", exact, 44, 8, false },
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = MakeWav(c.spec);
        WavInfo info;
        ASSERT_EQ(ParseWav(file.data(), file.size(), info), WavError::kNone) << c.what;
        EXPECT_EQ(info.dataOffset, c.dataOffset) << c.what;
        EXPECT_EQ(info.dataBytes, c.dataBytes) << c.what;
        EXPECT_EQ(info.truncated, c.truncated) << c.what;
        EXPECT_EQ(info.channels, c.spec.channels) << c.what;
        EXPECT_EQ(info.bitsPerSample, c.spec.bits) << c.what;
        EXPECT_EQ(info.sampleRate, c.spec.rate) << c.what;
    }
}

TEST(WavReader, RefusesDamagedAndUnsupportedFiles)
{
    WavSpec compressed;
    compressed.format = 2;
    WavSpec floats;
    floats.format = 3;
    // Both the format and the bit depth are unusual here; the expected kNotPcm shows that the
    // format is judged first.
    floats.bits = 32;
    WavSpec bits24;
    bits24.bits = 24;
    WavSpec noChannels;
    noChannels.channels = 0;
    std::vector<uint8_t> good = MakeWav(WavSpec());
    std::vector<uint8_t> wrongTag = good;
    wrongTag[0] = 'X';
    std::vector<uint8_t> notWave = good;
    notWave[8] = 'X';
    const std::vector<uint8_t> noData(good.begin(), good.begin() + 36); // fmt chunk complete, no data chunk
    // One byte short of the 12 that RIFF, size and WAVE take up.
    const std::vector<uint8_t> tiny(good.begin(), good.begin() + 11);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        WavError expected;
    };
    // The cut at 30 bytes leaves 10 of the 16 bytes the fmt chunk states, which counts as no WAV
    // file, whereas a complete fmt chunk with nothing behind it gives kNoData.
    const Case cases[] = {
        { "compressed format", MakeWav(compressed), WavError::kNotPcm },
        { "float format", MakeWav(floats), WavError::kNotPcm },
        { "24 bits", MakeWav(bits24), WavError::kBadBits },
        { "no channels", MakeWav(noChannels), WavError::kBadFormat },
        { "no RIFF tag", wrongTag, WavError::kNotWav },
        { "no WAVE tag", notWave, WavError::kNotWav },
        { "cut inside fmt", std::vector<uint8_t>(good.begin(), good.begin() + 30), WavError::kNotWav },
        { "no data chunk", noData, WavError::kNoData },
        { "11 bytes", tiny, WavError::kNotWav },
        { "empty", {}, WavError::kNotWav },
    };
    for (const Case& c : cases) {
        WavInfo info;
        EXPECT_EQ(ParseWav(c.bytes.data(), c.bytes.size(), info), c.expected) << c.what;
    }
}

TEST(WavReader, ChunkSizeThatWrapsPastTheFileStopsTheWalk)
{
    std::vector<uint8_t> b = MakeWav(WavSpec());
    // A LIST chunk whose size runs far past the file, before the data chunk.
    std::vector<uint8_t> bad(b.begin(), b.begin() + 36);
    Tag(bad, "LIST");
    // With 32-bit arithmetic the next chunk would be sought at 44 + 0xFFFFFFF0, which wraps to 28,
    // back inside the fmt chunk.
    Put(bad, 0xFFFFFFF0u, 4);
    // The real data chunk still follows, so kNoData shows that the walk ends at the bad size and
    // does not search on for a later tag.
    bad.insert(bad.end(), b.begin() + 36, b.end());
    WavInfo info;
    EXPECT_EQ(ParseWav(bad.data(), bad.size(), info), WavError::kNoData);
}
