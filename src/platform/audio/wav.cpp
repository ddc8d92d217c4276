/*
 * Finds the samples in a RIFF WAVE file held in memory and writes the header for such a file.
 * ParseWav takes the format from the "fmt " chunk, then stops at the first "data" chunk and
 * reports where its bytes lie; no samples are copied. Numbers pass through the Get and Put helpers
 * one byte at a time, so the machine's byte order and the pointer's alignment do not matter.
 */
#include "platform/audio/wav.h"

#include <cstring>

namespace audio {
namespace {

// The low byte comes first: 0x44 0xAC gives 0xAC44, or 44100.
uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

WavError ParseWav(const uint8_t* bytes, size_t size, WavInfo& info)
{
    info = WavInfo();
    if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return WavError::kNotWav;
    bool haveFormat = false;
    size_t pos = 12;
    while (pos + 8 <= size) {
        const uint8_t* chunk = bytes + pos;
        const uint32_t chunkSize = Get32(chunk + 4);
        const size_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || body + 16 > size)
                return WavError::kNotWav;
            info.formatTag = Get16(bytes + body);
            info.channels = Get16(bytes + body + 2);
            info.sampleRate = Get32(bytes + body + 4);
            info.bitsPerSample = Get16(bytes + body + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return WavError::kNotWav;
            if (info.formatTag != 1)
                return WavError::kNotPcm;
            if (info.bitsPerSample != 8 && info.bitsPerSample != 16)
                return WavError::kBadBits;
            // A zero channel count would make frame 0 and the remainder below a division by zero.
            if (info.channels == 0 || info.sampleRate == 0)
                return WavError::kBadFormat;
            const size_t present = size - body;
            uint64_t bytesOfData = chunkSize;
            if (bytesOfData > present) {
                bytesOfData = present;
                info.truncated = true;
            }
            const uint32_t frame = uint32_t(info.bitsPerSample / 8) * info.channels;
            // Only whole frames are kept: 16-bit stereo has 4-byte frames, so 1003 bytes become
            // 1000.
            bytesOfData -= bytesOfData % frame;
            info.dataOffset = body;
            info.dataBytes = uint32_t(bytesOfData);
            return WavError::kNone;
        }
        // Chunks are padded to an even size.
        const uint64_t next = uint64_t(body) + chunkSize + (chunkSize & 1u);
        // next is 64-bit, so a huge chunkSize cannot wrap it back into the file. A 5-byte chunk
        // with its body at 20 leads to 26, the pad byte included.
        if (next > size)
            break;
        pos = size_t(next);
    }
    if (!haveFormat)
        return WavError::kNotWav;
    if (info.formatTag != 1)
        return WavError::kNotPcm;
    if (info.bitsPerSample != 8 && info.bitsPerSample != 16)
        return WavError::kBadBits;
    return WavError::kNoData;
}

const char* WavErrorText(WavError error)
{
    switch (error) {
    case WavError::kNone:
        return "ok";
    case WavError::kNotWav:
        return "not a RIFF WAVE file";
    case WavError::kNotPcm:
        return "not PCM";
    case WavError::kBadBits:
        return "bits per sample not 8 or 16";
    case WavError::kBadFormat:
        return "no channels or no sample rate";
    case WavError::kNoData:
        return "no data chunk";
    }
    return "unknown";
}

void WriteWavHeader(uint8_t out[44], uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes)
{
    std::memcpy(out, "RIFF", 4);
    // The RIFF size leaves out its own 8 bytes of tag and length: 44 - 8 = 36.
    Put32(out + 4, 36 + dataBytes);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    Put32(out + 16, 16);
    Put16(out + 20, 1);
    Put16(out + 22, channels);
    Put32(out + 24, rate);
    // 16-bit stereo gives 4 bytes a frame, so at 44100 the byte rate is 176400.
    const uint16_t align = uint16_t(bits / 8 * channels);
    Put32(out + 28, rate * align);
    Put16(out + 32, align);
    Put16(out + 34, bits);
    std::memcpy(out + 36, "data", 4);
    Put32(out + 40, dataBytes);
}

} // namespace audio
