// RIFF WAV reader: walks the chunks, checks the PCM format and clamps the data to the bytes present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace audio {

enum class WavError {
    kNone,
    kNotWav, // too short, no RIFF/WAVE tags, or no fmt chunk
    kNotPcm, // format tag other than 1 (PCM)
    kBadBits, // bits per sample other than 8 or 16
    kBadFormat, // zero channels or sample rate
    kNoData, // no data chunk
};

struct WavInfo {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    size_t dataOffset = 0;
    uint32_t dataBytes = 0; // clamped to the file and to whole sample frames
    bool truncated = false; // the data chunk claimed more bytes than the file holds
};

// Parses a whole file in memory.
WavError ParseWav(const uint8_t* bytes, size_t size, WavInfo& info);
const char* WavErrorText(WavError error);

// Writes a canonical 44-byte header for PCM data (the sound generator and tests use it).
void WriteWavHeader(uint8_t out[44], uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes);

} // namespace audio
