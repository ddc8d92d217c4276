/*
 * Turns a clip description into an AVI with MPEG-4 video and, when a tone is asked for, 16-bit
 * mono PCM sound. WriteClip opens the encoders, creates the streams and writes the header, then
 * paints and encodes one picture at a time, each followed by its share of the tone. ExpectedColour
 * supplies the painted colours, so a caller can compute what a decoded picture should roughly
 * show. Writer owns the FFmpeg objects and releases them on every return. Both encoders must be
 * drained before the trailer is written.
 */
#include "clip_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>

namespace videogen {

uint32_t ExpectedColour(const ClipSpec& spec, int frame, int y)
{
    const size_t n = spec.colours.size();
    // The colour list wraps round: with 4 colours, frame 3 has colours[3] above and colours[0]
    // below. The list must not be empty, or the remainder divides by zero; WriteClip checks this
    // first.
    return spec.colours[(size_t(frame) + (y < spec.height / 2 ? 0 : 1)) % n];
}

int ExpectedAudioSamples(const ClipSpec& spec)
{
    // The product is taken in 64 bits before dividing, and a fraction is dropped: 8 frames at
    // 22050 Hz and 16 fps give 11025.
    return spec.toneHz > 0 ? int(int64_t(spec.frames) * spec.audioRate / spec.fps) : 0;
}

namespace {

struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVPacket* packet = av_packet_alloc();
    ~Writer()
    {
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        // The output file is closed before its context is freed, since avformat_free_context does
        // not close it. The streams belong to the context and go with it.
        if (format && format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
    // Hands one frame to the encoder and writes whatever packets are ready, which may be none. A
    // null frame ends the input and drains the encoder, so no frame may follow it.
    bool Send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame)
    {
        if (avcodec_send_frame(codec, frame) < 0)
            return false;
        while (avcodec_receive_packet(codec, packet) == 0) {
            // Writing the header may change the stream's time base, so timestamps are converted
            // from the codec's units for each packet.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
        return true;
    }
};

// Limited-range BT.601 luma: black gives 16 and white 16 + 219 = 235. U and V centre on 128, which
// any grey yields.
uint8_t Y(uint32_t c)
{
    const double r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    return uint8_t(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
}
uint8_t U(uint32_t c)
{
    const double r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    return uint8_t(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
}
uint8_t V(uint32_t c)
{
    const double r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    return uint8_t(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
}

} // namespace

bool WriteClip(const std::string& path, const ClipSpec& spec)
{
    Writer w;
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "videogen: %s: %s\n", path.c_str(), what);
        return false;
    };
    if (spec.colours.empty() || spec.width < 2 || spec.height < 2 || spec.fps <= 0 || spec.frames <= 0)
        return fail("bad clip description");
    if (avformat_alloc_output_context2(&w.format, nullptr, "avi", path.c_str()) < 0)
        return fail("no AVI writer");
    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!videoCodec)
        return fail("no MPEG-4 encoder");
    w.video = avcodec_alloc_context3(videoCodec);
    w.video->width = spec.width;
    w.video->height = spec.height;
    w.video->time_base = AVRational { 1, spec.fps };
    w.video->framerate = AVRational { spec.fps, 1 };
    w.video->pix_fmt = AV_PIX_FMT_YUV420P;
    w.video->gop_size = 12;
    // Without B-frames, packets leave the encoder in display order.
    w.video->max_b_frames = 0;
    // Quality is held at a fixed quantiser of 2 instead of aiming at a bit rate.
    w.video->flags |= AV_CODEC_FLAG_QSCALE;
    w.video->global_quality = FF_QP2LAMBDA * 2;
    w.video->thread_count = 1;
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER)
        w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.video, videoCodec, nullptr) < 0)
        return fail("the MPEG-4 encoder does not open");
    w.videoStream = avformat_new_stream(w.format, nullptr);
    avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
    w.videoStream->time_base = w.video->time_base;
    if (spec.toneHz > 0) {
        const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        if (!audioCodec)
            return fail("no PCM encoder");
        w.audio = avcodec_alloc_context3(audioCodec);
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = spec.audioRate;
        av_channel_layout_default(&w.audio->ch_layout, 1);
        w.audio->time_base = AVRational { 1, spec.audioRate };
        if (avcodec_open2(w.audio, audioCodec, nullptr) < 0)
            return fail("the PCM encoder does not open");
        w.audioStream = avformat_new_stream(w.format, nullptr);
        avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
        w.audioStream->time_base = w.audio->time_base;
    }
    if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return fail("cannot create the file");
    if (avformat_write_header(w.format, nullptr) < 0)
        return fail("cannot write the header");

    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = spec.width;
    frame->height = spec.height;
    bool ok = av_frame_get_buffer(frame, 0) >= 0;
    const int samplesTotal = ExpectedAudioSamples(spec);
    int samplesWritten = 0;
    for (int i = 0; ok && i < spec.frames; ++i) {
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame its own copy before it is repainted.
        ok = av_frame_make_writable(frame) >= 0;
        for (int y = 0; ok && y < spec.height; ++y) {
            const uint32_t c = ExpectedColour(spec, i, y);
            for (int x = 0; x < spec.width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = Y(c);
            // Chroma has half the resolution both ways, so each even row sets the colour for
            // itself and the row below.
            if (y % 2 == 0)
                for (int x = 0; x < spec.width / 2; ++x) {
                    frame->data[1][y / 2 * frame->linesize[1] + x] = U(c);
                    frame->data[2][y / 2 * frame->linesize[2] + x] = V(c);
                }
        }
        frame->pts = i;
        ok = ok && w.Send(w.video, w.videoStream, frame);
        // The sound up to the end of this frame, interleaved with the pictures.
        if (ok && w.audio) {
            // Computed from the start of the clip, so rounding never accumulates: at 22050 Hz and
            // 16 fps the blocks end at 1378, 2756 and finally 11025.
            const int until = int(int64_t(i + 1) * spec.audioRate / spec.fps);
            AVFrame* a = av_frame_alloc();
            a->format = AV_SAMPLE_FMT_S16;
            a->sample_rate = spec.audioRate;
            av_channel_layout_default(&a->ch_layout, 1);
            a->nb_samples = until - samplesWritten;
            // A frame too short to hold one sample makes the whole clip fail.
            ok = a->nb_samples > 0 && av_frame_get_buffer(a, 0) >= 0;
            for (int s = 0; ok && s < a->nb_samples; ++s) {
                // Time counts from the clip's start, which keeps the sine continuous across
                // blocks.
                const double t = double(samplesWritten + s) / spec.audioRate;
                reinterpret_cast<int16_t*>(a->data[0])[s]
                    = int16_t(std::lround(12000.0 * std::sin(6.283185307179586 * spec.toneHz * t)));
            }
            a->pts = samplesWritten;
            ok = ok && w.Send(w.audio, w.audioStream, a);
            samplesWritten = until;
            av_frame_free(&a);
        }
    }
    av_frame_free(&frame);
    ok = ok && w.Send(w.video, w.videoStream, nullptr);
    if (ok && w.audio)
        ok = w.Send(w.audio, w.audioStream, nullptr);
    (void)samplesTotal;
    if (!ok || av_write_trailer(w.format) < 0)
        return fail("encoding failed");
    return true;
}

} // namespace videogen
