// A 640 x 480 clip played the way the video player does it (decode into the bottom-up frame buffer, copy into a
// locked texture) against the same clip decoded and converted with FFmpeg alone. Both must end with the same
// frame count and the same pixels of the last frame. The ratio of the two times per frame should stay at most 1.3.
#include "clip_writer.h"
#include "platform/gfx/device.h"
#include "platform/video/clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The texture is larger than the clip, so each 640-pixel row sits in a 1024-pixel one. Copies step
// by kTexWidth in the frame buffer but move only kWidth pixels.
constexpr int kTexWidth = 1024;
constexpr int kTexHeight = 512;

struct Fixture {
    std::string path;
    std::vector<uint8_t> bytes;
    // If the clip can't be written, bytes stays empty, which both benchmarks test before they
    // decode. The file stays on disk until the destructor because PlainDecode opens it by path,
    // while PlayerDecode reads the bytes from memory.
    Fixture()
    {
        path = (std::filesystem::temp_directory_path() / "engine_video_bench.avi").string();
        videogen::ClipSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.fps = 25;
        spec.frames = 50;
        spec.toneHz = 0;
        if (!videogen::WriteClip(path, spec))
            return;
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~Fixture() { std::filesystem::remove(path); }
};

const Fixture& Clip()
{
    // Built on the first call and shared by both benchmarks, so the clip is written once per
    // process and removed at exit.
    static Fixture fixture;
    return fixture;
}

struct Result {
    int frames = 0;
    std::vector<uint32_t> last; // top-down rows of the last frame
};

// The player's path: frames into the bottom-up frame buffer, each copied into the texture.
Result PlayerDecode(gfx::Texture* texture, std::vector<uint32_t>& frameBuffer)
{
    Result r;
    auto clip = video::Clip::Open(Clip().bytes, "bench");
    if (!clip)
        return r;
    // Points at the start of buffer row 479. With the negative stride of 4096 bytes the picture's
    // top row lands there and each following row lies one buffer row lower, which makes the buffer
    // bottom-up.
    uint8_t* lastRow = reinterpret_cast<uint8_t*>(frameBuffer.data() + size_t(kHeight - 1) * kTexWidth);
    while (clip->NextFrame(lastRow, -kTexWidth * 4, nullptr)) {
        ++r.frames;
        gfx::LockedRect locked {};
        if (texture->LockRect(0, &locked, nullptr, 0) != gfx::GFX_OK)
            return r;
        // Copied row by row since the texture's pitch need not equal the frame buffer's 4096
        // bytes. The rows stay bottom-up in the texture.
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch),
                frameBuffer.data() + size_t(y) * kTexWidth, kWidth * 4);
        texture->UnlockRect(0);
    }
    // Flips the last frame to top-down and drops the padding: output row 0 comes from buffer row
    // 479. A failed lock returns before this, leaving last empty, so the comparison with the plain
    // side fails.
    r.last.resize(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(
            r.last.data() + size_t(y) * kWidth, frameBuffer.data() + size_t(kHeight - 1 - y) * kTexWidth, kWidth * 4);
    return r;
}

// FFmpeg alone: demux from the file, decode, convert every frame to 32-bit pixels.
Result PlainDecode()
{
    Result r;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, Clip().path.c_str(), nullptr, nullptr) < 0)
        return r;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    // One decoding thread, so the time per frame gains nothing from FFmpeg's own threading.
    codec->thread_count = 1;
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    r.last.resize(size_t(kWidth) * kHeight);
    // A packet can yield no frame or several, so this receives until the decoder has none ready.
    // Each frame overwrites r.last, so only the final one remains.
    auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            // Returns the same context while size and format are unchanged, so the scaler is set
            // up once and not for each frame.
            sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), kWidth, kHeight,
                AV_PIX_FMT_BGR0, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
            uint8_t* planes[4] = { reinterpret_cast<uint8_t*>(r.last.data()), nullptr, nullptr, nullptr };
            int strides[4] = { kWidth * 4, 0, 0, 0 };
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
            ++r.frames;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream)
            avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        drain();
    }
    // A null packet switches the decoder to draining, and the drain after it collects frames still
    // held back. Without this pair the count could fall short of 50.
    avcodec_send_packet(codec, nullptr);
    drain();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return r;
}

// Each creation step depends on the one before, so a null texture is the sign that any of them
// failed.
struct Device {
    gfx::Ref<gfx::Adapter> adapter;
    gfx::Ref<gfx::Device> device;
    gfx::Ref<gfx::Texture> texture;
    Device()
    {
        adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::Backend::Recording));
        gfx::PresentParameters pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        if (adapter)
            adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, device.put());
        if (device)
            device->CreateTexture(
                kTexWidth, kTexHeight, 1, 0, gfx::FMT_X8R8G8B8, gfx::POOL_MANAGED, texture.put(), nullptr);
    }
};

// Both sides end in the same state; checked once before timing.
bool SameEndState(benchmark::State& state)
{
    Device d;
    std::vector<uint32_t> frameBuffer(size_t(kTexWidth) * kTexHeight);
    if (!d.texture) {
        state.SkipWithError("no recording device");
        return false;
    }
    const Result player = PlayerDecode(d.texture.get(), frameBuffer);
    const Result plain = PlainDecode();
    // The 50 must match spec.frames in Fixture. Pixels are compared as whole 32-bit values, the
    // fourth byte included.
    if (player.frames != 50 || plain.frames != player.frames || player.last != plain.last) {
        char text[128];
        // Equal counts in this message, such as 50 and 50, mean that the pixels differ.
        std::snprintf(text, sizeof text, "end states differ: %d and %d frames", player.frames, plain.frames);
        state.SkipWithError(text);
        return false;
    }
    return true;
}

void BM_PlayerDecodeAndUpload(benchmark::State& state)
{
    // The check decodes the clip on both paths, but before the state loop starts the timer. When
    // it returns false it has already set the error.
    if (Clip().bytes.empty() || !SameEndState(state))
        return;
    Device d;
    std::vector<uint32_t> frameBuffer(size_t(kTexWidth) * kTexHeight);
    int frames = 0;
    // One iteration plays the whole clip, opening included, and adds 50 frames, so items per
    // second are frames per second.
    for (auto _ : state)
        frames += PlayerDecode(d.texture.get(), frameBuffer).frames;
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_PlayerDecodeAndUpload)->Unit(benchmark::kMillisecond);

void BM_FfmpegDecodeAlone(benchmark::State& state)
{
    // The same comparison guards this side too, so a mismatch fails both benchmarks and no ratio
    // comes from unequal work.
    if (Clip().bytes.empty() || !SameEndState(state))
        return;
    int frames = 0;
    for (auto _ : state)
        frames += PlainDecode().frames;
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_FfmpegDecodeAlone)->Unit(benchmark::kMillisecond);

} // namespace
