// Decoders of the stream stand-in: 16-bit interleaved frames from Ogg Vorbis (libvorbisfile) or PCM WAV.
#pragma once

#include "platform/audio/stream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace audio {

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual int Channels() const = 0;
    virtual int SampleRate() const = 0;
    // Total frames.
    virtual uint64_t Length() const = 0;
    // Decodes up to frames frames of 16-bit samples; 0 at the end.
    virtual size_t Read(int16_t* out, size_t frames) = 0;
    virtual bool Seek(uint64_t frame) = 0;
};

// Null (with a log line naming the file) when the bytes are not a valid file of that format.
std::unique_ptr<Decoder> OpenDecoder(std::vector<uint8_t> bytes, StreamFormat format, const std::string& name);

} // namespace audio
