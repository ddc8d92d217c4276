/*
 * Turns a WAV or Ogg Vorbis file held in memory into interleaved 16-bit frames. OpenDecoder picks
 * the decoder by format and returns it only when the header is readable and has at most two
 * channels. Either decoder owns the file's bytes for its whole life. WAV samples are converted
 * straight from those bytes, while libvorbisfile fetches its data through the Mem callbacks, which
 * keep a read position in MemoryFile. Read moves the position on and Seek sets it, both counted in
 * frames.
 */
#include "platform/audio/decoder.h"

#include "platform/audio/wav.h"
#include "platform/os/log_sink.h"

#include <algorithm>
#include <cstring>
#include <vorbis/vorbisfile.h>

namespace audio {
namespace {

class WavDecoder final : public Decoder {
public:
    WavDecoder(std::vector<uint8_t> bytes, const WavInfo& info)
        : m_bytes(std::move(bytes))
        , m_info(info)
        , m_frameBytes(uint32_t(info.bitsPerSample / 8) * info.channels)
    { }
    int Channels() const override { return m_info.channels; }
    int SampleRate() const override { return int(m_info.sampleRate); }
    // The division drops an incomplete last frame: 10 bytes of 16-bit stereo are 2 frames.
    uint64_t Length() const override { return m_info.dataBytes / m_frameBytes; }
    size_t Read(int16_t* out, size_t frames) override
    {
        // Cannot wrap below zero, because Read and Seek never let m_frame pass Length.
        const uint64_t left = Length() - m_frame;
        const size_t n = size_t(std::min<uint64_t>(left, frames));
        const uint8_t* src = m_bytes.data() + m_info.dataOffset + m_frame * m_frameBytes;
        const size_t samples = n * m_info.channels;
        if (m_info.bitsPerSample == 16) {
            // Joins the little-endian bytes by hand, so the byte order of the machine does not
            // matter.
            for (size_t i = 0; i < samples; ++i)
                out[i] = int16_t(src[2 * i] | (src[2 * i + 1] << 8));
        } else {
            // 8-bit WAV samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            for (size_t i = 0; i < samples; ++i)
                out[i] = int16_t((int(src[i]) - 128) << 8);
        }
        m_frame += n;
        return n;
    }
    bool Seek(uint64_t frame) override
    {
        m_frame = std::min(frame, Length());
        return true;
    }

private:
    std::vector<uint8_t> m_bytes;
    WavInfo m_info;
    uint32_t m_frameBytes;
    uint64_t m_frame = 0;
};

struct MemoryFile {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

size_t MemRead(void* ptr, size_t size, size_t count, void* source)
{
    auto* f = static_cast<MemoryFile*>(source);
    if (size == 0)
        return 0;
    // Like fread, counts whole items only: with 10 bytes left and size 4 it copies 2 items.
    const size_t n = std::min(count, (f->bytes.size() - f->pos) / size);
    if (n == 0)
        return 0; // also keeps an empty file's null data pointer out of memcpy
    std::memcpy(ptr, f->bytes.data() + f->pos, n * size);
    f->pos += n * size;
    return n;
}

int MemSeek(void* source, ogg_int64_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(source);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = int64_t(f->pos);
    else if (whence == SEEK_END)
        base = int64_t(f->bytes.size());
    const int64_t target = base + offset;
    // The end itself is a valid target, which seeking to SEEK_END needs. A refused seek leaves the
    // position unchanged.
    if (target < 0 || target > int64_t(f->bytes.size()))
        return -1;
    f->pos = size_t(target);
    return 0;
}

long MemTell(void* source)
{
    return long(static_cast<MemoryFile*>(source)->pos);
}

class VorbisDecoder final : public Decoder {
public:
    ~VorbisDecoder() override
    {
        // Only a successful open leaves something for ov_clear to free.
        if (m_open)
            ov_clear(&m_file);
    }
    bool Open(std::vector<uint8_t> bytes)
    {
        m_mem.bytes = std::move(bytes);
        ov_callbacks callbacks = { MemRead, MemSeek, nullptr, MemTell };
        // The library keeps the address of m_mem, so the decoder must not be moved or copied after
        // this call. There is no close callback because m_mem owns the bytes.
        if (ov_open_callbacks(&m_mem, &m_file, nullptr, 0, callbacks) != 0)
            return false;
        // Set before the format check, so that a refused stream is still cleared by the
        // destructor.
        m_open = true;
        const vorbis_info* vi = ov_info(&m_file, -1);
        if (!vi || vi->channels < 1 || vi->channels > 2 || vi->rate <= 0)
            return false;
        m_channels = vi->channels;
        m_rate = int(vi->rate);
        const ogg_int64_t total = ov_pcm_total(&m_file, -1);
        // A negative total is an error code; it becomes length 0, and Seek can then only go to the
        // start.
        m_length = total > 0 ? uint64_t(total) : 0;
        return true;
    }
    int Channels() const override { return m_channels; }
    int SampleRate() const override { return m_rate; }
    uint64_t Length() const override { return m_length; }
    size_t Read(int16_t* out, size_t frames) override
    {
        size_t done = 0;
        char* dst = reinterpret_cast<char*>(out);
        const size_t frameBytes = size_t(m_channels) * 2;
        // One ov_read call may return less than asked, so it is repeated until the request is full
        // or the stream ends.
        while (done < frames) {
            int section = 0;
            const long got
                = ov_read(&m_file, dst + done * frameBytes, int((frames - done) * frameBytes), 0, 2, 1, &section);
            // A hole is a gap in the data, after which decoding can go on; other errors end the
            // read with the frames so far.
            if (got == OV_HOLE)
                continue;
            if (got <= 0)
                break;
            done += size_t(got) / frameBytes;
        }
        return done;
    }
    bool Seek(uint64_t frame) override { return ov_pcm_seek(&m_file, ogg_int64_t(std::min(frame, m_length))) == 0; }

private:
    MemoryFile m_mem;
    OggVorbis_File m_file {};
    bool m_open = false;
    int m_channels = 0;
    int m_rate = 0;
    uint64_t m_length = 0;
};

} // namespace

std::unique_ptr<Decoder> OpenDecoder(std::vector<uint8_t> bytes, StreamFormat format, const std::string& name)
{
    if (format == StreamFormat::kWav) {
        WavInfo info;
        const WavError error = ParseWav(bytes.data(), bytes.size(), info);
        // ParseWav may accept more than two channels, hence the separate test and its own log
        // text.
        if (error != WavError::kNone || info.channels > 2) {
            OS_LOG_ERROR("stream \"%s\": %s", name.c_str(),
                error == WavError::kNone ? "more than two channels" : WavErrorText(error));
            return nullptr;
        }
        return std::make_unique<WavDecoder>(std::move(bytes), info);
    }
    auto vorbis = std::make_unique<VorbisDecoder>();
    if (!vorbis->Open(std::move(bytes))) {
        OS_LOG_ERROR("stream \"%s\": not a readable Ogg Vorbis file", name.c_str());
        return nullptr;
    }
    return vorbis;
}

} // namespace audio
