// Encoders for the sound generator, tests and benchmarks: PCM WAV files and Ogg Vorbis (libvorbisenc).
#pragma once

#include <cstdint>
#include <vector>

namespace audio {

// A canonical PCM WAV file of 16-bit samples written as 8 or 16 bits (interleaved channels).
std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, int channels, int rate, int bits);
// An Ogg Vorbis file of the samples; quality -0.1 .. 1. Empty on failure.
std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& samples, int channels, int rate, float quality);

} // namespace audio
