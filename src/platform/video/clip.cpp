// FFmpeg back end of the clip: a custom in-memory reader, one video decoder, a scaler to BGR0, and a separate
// demuxer for the sound track so that decoding the sound does not disturb the frame position.
#include "platform/video/clip.h"

#include "platform/os/log_sink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace video {

// Decodes a video held in memory. Clip::Open builds a Demuxer whose FFmpeg input callbacks read a
// shared byte vector, and fixes the size, rate and frame count that Info() reports. NextFrame and
// FrameAt pull pictures through Demuxer::Receive, number them from their timestamps and convert
// them into the caller's buffer. Both move nextIndex on, and FrameAt uses it to choose between
// decoding forward and seeking. DecodeAudio runs a second, short-lived Demuxer over the same
// bytes.
static constexpr int kIoBufferSize = 32768;

// Read cursor handed to FFmpeg as the opaque pointer. The bytes are shared but the position is
// not, so two demuxers can read the same clip at different places. The position stays within
// 0..size.
struct MemoryReader {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    int64_t position = 0;
};

static int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* r = static_cast<MemoryReader*>(opaque);
    const int64_t left = int64_t(r->bytes->size()) - r->position;
    // FFmpeg expects AVERROR_EOF at the end of the data, not a count of 0.
    if (left <= 0)
        return AVERROR_EOF;
    // Short reads are allowed: for 40000 bytes and requests of 32768, the calls return 32768, then
    // 7232, then the end.
    const int n = int(std::min<int64_t>(left, size));
    std::memcpy(buffer, r->bytes->data() + r->position, size_t(n));
    r->position += n;
    return n;
}

static int64_t SeekPacket(void* opaque, int64_t offset, int whence)
{
    auto* r = static_cast<MemoryReader*>(opaque);
    const int64_t size = int64_t(r->bytes->size());
    // This is a question about the total length, not a move, so the position must stay as it is.
    if (whence & AVSEEK_SIZE)
        return size;
    int64_t target = offset;
    // AVSEEK_FORCE is a flag that may be added to whence; left in, it would match no case and the
    // seek would be refused.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        target = r->position + offset;
        break;
    case SEEK_END:
        target = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // A target equal to size is valid and makes the next read report the end. A refused seek
    // leaves the position unchanged.
    if (target < 0 || target > size)
        return AVERROR(EINVAL);
    r->position = target;
    return target;
}

// One demuxer over the shared bytes with one opened decoder of the wanted media type.
struct Demuxer {
    // The I/O context keeps a pointer to this member, so a Demuxer must stay at its address once
    // Open has run.
    MemoryReader reader;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool drained = false; // the end of the input was sent to the decoder

    // Also cleans up after an Open that failed halfway, since the FFmpeg free calls accept null.
    // The format goes before io, which it uses but, being custom I/O, does not free. The buffer is
    // taken from io because FFmpeg may have replaced the one first allocated.
    ~Demuxer()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // False (with the reason in *why) when the bytes hold no decodable stream of that type.
    bool Open(std::shared_ptr<const std::vector<uint8_t>> bytes, AVMediaType type, const char** why)
    {
        reader.bytes = std::move(bytes);
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, &reader, ReadPacket, nullptr, SeekPacket) : nullptr;
        format = avformat_alloc_context();
        if (!io || !format) {
            // Without an I/O context nothing else owns the buffer. If only the format is missing,
            // the destructor frees both.
            if (!io)
                av_free(buffer);
            *why = "out of memory";
            return false;
        }
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
            *why = "not a clip";
            return false; // avformat_open_input freed the context
        }
        if (avformat_find_stream_info(format, nullptr) < 0) {
            *why = "no stream information";
            return false;
        }
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, type, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder) {
            *why = type == AVMEDIA_TYPE_VIDEO ? "no video stream" : "no sound stream";
            return false;
        }
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!codec || !packet || !frame
            || avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0) {
            *why = "out of memory";
            return false;
        }
        codec->thread_count = 1;
        if (avcodec_open2(codec, decoder, nullptr) < 0) {
            *why = "the decoder does not open";
            return false;
        }
        return true;
    }

    // The next decoded frame in `frame`; false at the end or on a decoding error.
    bool Receive()
    {
        // Asks the decoder first and feeds it only when it wants input, because one packet can
        // give no frame or several.
        for (;;) {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0)
                return true;
            // Both a decoding error and the end of a drained decoder leave here; callers tell them
            // apart by `drained`.
            if (got != AVERROR(EAGAIN))
                return false;
            if (drained)
                return false;
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                // A null packet starts draining, which releases the frames the decoder still holds
                // back for reordering.
                avcodec_send_packet(codec, nullptr);
                drained = true;
                continue;
            }
            if (packet->stream_index == stream) {
                const int sent = avcodec_send_packet(codec, packet);
                av_packet_unref(packet);
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    return false;
            } else {
                av_packet_unref(packet);
            }
        }
    }

    // Lands on a key frame at or before the timestamp, so the caller has to decode forward to its
    // target. The flush drops frames from the old place and ends draining, so decoding can go on
    // even after the end was reached.
    void Rewind(int64_t timestamp)
    {
        av_seek_frame(format, stream, timestamp, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
        drained = false;
    }
};

struct Clip::Impl {
    std::string name;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    Demuxer video;
    ClipInfo info;
    SwsContext* scaler = nullptr;
    int scalerFormat = -1;
    int32_t nextIndex = 0;
    bool failureLogged = false;

    ~Impl() { sws_freeContext(scaler); }

    // Turns the timestamp, counted from the stream's start, into a frame number. Rounding absorbs
    // coarse time bases: at 30000/1001 frames per second in milliseconds, frame 1 has timestamp
    // 33, which gives 0.989 and so 1. A frame without a timestamp takes the expected number.
    int32_t IndexOf(const AVFrame* f) const
    {
        const int64_t pts = f->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return nextIndex;
        const AVStream* s = video.format->streams[video.stream];
        const int64_t start = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
        const double seconds = double(pts - start) * av_q2d(s->time_base);
        return int32_t(std::lround(seconds * info.rate / info.scale));
    }

    bool Convert(uint8_t* pixels, int32_t pitch)
    {
        const AVFrame* f = video.frame;
        // Info() promised one size for the whole clip, so a frame of another size is refused, not
        // scaled.
        if (f->width != info.width || f->height != info.height) {
            LogOnce("the frame size changed inside the clip");
            return false;
        }
        // The scaler is kept between frames and rebuilt only when the pixel format changes. Source
        // and output sizes are equal.
        if (!scaler || scalerFormat != f->format) {
            sws_freeContext(scaler);
            scaler = sws_getContext(f->width, f->height, AVPixelFormat(f->format), info.width, info.height,
                AV_PIX_FMT_BGR0, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
            scalerFormat = f->format;
            if (!scaler) {
                LogOnce("no pixel conversion from the clip's format");
                return false;
            }
        }
        uint8_t* planes[4] = { pixels, nullptr, nullptr, nullptr };
        int strides[4] = { pitch, 0, 0, 0 };
        sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, strides);
        return true;
    }

    // One flag serves all reasons, so only the first failure of a clip is logged.
    void LogOnce(const char* why)
    {
        if (failureLogged)
            return;
        failureLogged = true;
        OS_LOG_ERROR("video clip \"%s\": %s", name.c_str(), why);
    }
};

Clip::Clip(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{ }
Clip::~Clip() = default;

std::unique_ptr<Clip> Clip::Open(std::vector<uint8_t> bytes, const std::string& name)
{
    // Damaged clips are reported by our own log lines; FFmpeg's notes about them would only repeat them.
    static std::once_flag quiet;
    // The log level is global to FFmpeg in the process, so setting it once is enough.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    auto impl = std::make_unique<Impl>();
    impl->name = name;
    impl->bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    const char* why = "";
    if (!impl->video.Open(impl->bytes, AVMEDIA_TYPE_VIDEO, &why)) {
        OS_LOG_ERROR("video clip \"%s\" cannot be played: %s", name.c_str(), why);
        return nullptr;
    }
    const AVStream* s = impl->video.format->streams[impl->video.stream];
    ClipInfo& info = impl->info;
    info.width = impl->video.codec->width;
    info.height = impl->video.codec->height;
    AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational { 25, 1 };
    info.rate = rate.num;
    info.scale = rate.den;
    // Takes the container's own count first, then stream duration times rate, then the whole
    // file's duration times rate. For example, 128000 ticks of 1/12800 s are 10 s, or 250 frames
    // at 25 per second.
    int64_t frames = s->nb_frames;
    if (frames <= 0 && s->duration != AV_NOPTS_VALUE)
        frames = int64_t(std::llround(double(s->duration) * av_q2d(s->time_base) * av_q2d(rate)));
    if (frames <= 0 && impl->video.format->duration != AV_NOPTS_VALUE)
        frames = int64_t(std::llround(double(impl->video.format->duration) / AV_TIME_BASE * av_q2d(rate)));
    info.frameCount = int32_t(std::clamp<int64_t>(frames, 0, INT32_MAX));
    // The rate is positive by now, so the division is defined: 250 frames at 30000/1001 last about
    // 8341.7 ms.
    info.lengthMs = double(info.frameCount) * 1000.0 * info.scale / info.rate;
    if (info.width <= 0 || info.height <= 0 || info.width > 8192 || info.height > 8192 || info.frameCount == 0) {
        OS_LOG_ERROR("video clip \"%s\" cannot be played: bad frame size %dx%d or no frames", name.c_str(), info.width,
            info.height);
        return nullptr;
    }
    // Only tells that a sound stream exists; DecodeAudio can still fail on it.
    info.hasAudio = av_find_best_stream(impl->video.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    return std::unique_ptr<Clip>(new Clip(std::move(impl)));
}

const ClipInfo& Clip::Info() const
{
    return m_impl->info;
}

int32_t Clip::NextIndex() const
{
    return m_impl->nextIndex;
}

bool Clip::NextFrame(uint8_t* pixels, int32_t pitch, int32_t* index)
{
    Impl& c = *m_impl;
    if (!c.video.Receive()) {
        if (!c.video.drained)
            c.LogOnce("damaged frame data");
        return false;
    }
    const int32_t i = c.IndexOf(c.video.frame);
    if (index)
        *index = i;
    // Moves on before the conversion, so a frame that fails to convert still counts as consumed.
    c.nextIndex = i + 1;
    return c.Convert(pixels, pitch);
}

bool Clip::FrameAt(int32_t index, uint8_t* pixels, int32_t pitch)
{
    Impl& c = *m_impl;
    if (index < 0 || index >= c.info.frameCount)
        return false;
    // Short forward jumps are decoded through instead of seeking. With nextIndex 10, frames 10 to
    // 26 decode forward, while 9 or 27 seek.
    if (index < c.nextIndex || index > c.nextIndex + 16) {
        const AVStream* s = c.video.format->streams[c.video.stream];
        const int64_t start = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
        // The reverse of IndexOf: frame 75 at 25 per second is 3 s, or 38400 ticks of 1/12800 s
        // after the start.
        const int64_t ts
            = start + av_rescale_q(int64_t(index) * c.info.scale, AVRational { 1, c.info.rate }, s->time_base);
        c.video.Rewind(ts);
        c.nextIndex = 0;
    }
    for (;;) {
        if (!c.video.Receive()) {
            if (!c.video.drained)
                c.LogOnce("damaged frame data");
            return false;
        }
        const int32_t i = c.IndexOf(c.video.frame);
        c.nextIndex = i + 1;
        // Earlier frames are decoded but not converted. If no frame carries the exact number, the
        // next later one is delivered.
        if (i >= index)
            return c.Convert(pixels, pitch);
    }
}

bool Clip::DecodeAudio(ClipAudio& out) const
{
    // Cleared first, so every failure below leaves it empty.
    out = ClipAudio {};
    if (!m_impl->info.hasAudio)
        return false;
    Demuxer audio;
    const char* why = "";
    if (!audio.Open(m_impl->bytes, AVMEDIA_TYPE_AUDIO, &why)) {
        OS_LOG_ERROR("video clip \"%s\": sound skipped: %s", m_impl->name.c_str(), why);
        return false;
    }
    AVCodecContext* codec = audio.codec;
    // Sound with more than two channels is mixed down to stereo by the resampler; the sample rate
    // stays the same.
    const int channels = std::min(codec->ch_layout.nb_channels, 2);
    if (channels <= 0 || codec->sample_rate <= 0) {
        OS_LOG_ERROR("video clip \"%s\": sound skipped: bad format", m_impl->name.c_str());
        return false;
    }
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels);
    SwrContext* resampler = nullptr;
    if (swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_S16, codec->sample_rate, &codec->ch_layout,
            codec->sample_fmt, codec->sample_rate, 0, nullptr)
            < 0
        || swr_init(resampler) < 0) {
        swr_free(&resampler);
        OS_LOG_ERROR("video clip \"%s\": sound skipped: no sample conversion", m_impl->name.c_str());
        return false;
    }
    std::vector<int16_t> samples;
    while (audio.Receive()) {
        const AVFrame* f = audio.frame;
        // An upper bound, counted per channel. With room 1024 in stereo the vector grows by 2048
        // values, and if 1000 come back it is cut to 2000 more. A failed conversion adds nothing.
        const int room = swr_get_out_samples(resampler, f->nb_samples);
        if (room <= 0)
            continue;
        const size_t at = samples.size();
        samples.resize(at + size_t(room) * size_t(channels));
        uint8_t* dst[1] = { reinterpret_cast<uint8_t*>(samples.data() + at) };
        const int got = swr_convert(resampler, dst, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        samples.resize(at + size_t(std::max(got, 0)) * size_t(channels));
    }
    swr_free(&resampler);
    // Damage partway through is logged, but the samples decoded before it are still returned.
    if (!audio.drained)
        OS_LOG_ERROR("video clip \"%s\": damaged sound data after %zu samples", m_impl->name.c_str(),
            samples.size() / size_t(channels));
    if (samples.empty())
        return false;
    out.channels = uint16_t(channels);
    out.sampleRate = uint32_t(codec->sample_rate);
    out.samples = std::move(samples);
    return true;
}

} // namespace video
