// Ogg Vorbis files through the stream decoder that plays music and long sounds.
#include "platform/audio/decoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto decoder
        = audio::OpenDecoder(std::vector<uint8_t>(data, data + size), audio::StreamFormat::kOggVorbis, "fuzz.ogg");
    if (decoder) {
        const int channels = decoder->Channels();
        // The buffer below has room for 4096 frames of up to 8 channels, 32768 samples, so a
        // higher count would overrun it.
        if (channels <= 0 || channels > 8)
            return 0;
        std::vector<int16_t> frames(size_t(4096) * 8);
        // Stops at the end or an error, and after 64 reads (262144 frames) so that one input stays
        // short.
        for (int i = 0; i < 64 && decoder->Read(frames.data(), 4096) > 0; ++i) { }
        decoder->Seek(decoder->Length() / 2);
        decoder->Read(frames.data(), 4096);
    }
    return 0;
}
