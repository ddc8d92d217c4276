// WAV files: the header parser and the stream decoder that plays them.
#include "platform/audio/decoder.h"
#include "platform/audio/wav.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Feeds the same bytes to the header parser alone and then to a decoder, which gets its own copy.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    audio::WavInfo info;
    audio::ParseWav(data, size, info);
    auto decoder = audio::OpenDecoder(std::vector<uint8_t>(data, data + size), audio::StreamFormat::kWav, "fuzz.wav");
    if (decoder) {
        // Room for 4096 frames of up to eight channels, 32768 samples, hence the channel check
        // before the first Read.
        std::vector<int16_t> frames(size_t(4096) * 8);
        const int channels = decoder->Channels();
        if (channels <= 0 || channels > 8)
            return 0;
        // The cap of 64 reads bounds the work per input.
        for (int i = 0; i < 64 && decoder->Read(frames.data(), 4096) > 0; ++i) { }
        decoder->Seek(decoder->Length() / 2);
        decoder->Read(frames.data(), 4096);
    }
    return 0;
}
