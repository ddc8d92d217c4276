// Sound benchmarks on OpenAL Soft's null output:
// - UpdateSound with 64 looping 3D voices behind occluders, against the same per-frame work done with OpenAL
//   directly (64 gains and positions, one occlusion ray against the boxes);
// - decoding a 60 s Ogg Vorbis file through the stream decoder, against libvorbisfile alone.
#include "core/config.h"
#include "core/frame_timing.h"
#include "persons/console_vars.h"
#include "platform/audio/decoder.h"
#include "platform/audio/encode.h"
#include "sound/music.h"
#include "sound/sound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vorbis/vorbisfile.h>

namespace {

struct NullOutput {
    NullOutput() { ::setenv("ALSOFT_DRIVERS", "null", 0); }
} g_nullOutput;

std::vector<int16_t> Tone(int frames, int channels)
{
    std::vector<int16_t> s(size_t(frames) * size_t(channels));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(9000.0 * std::sin(double(i) * 0.031) + 3000.0 * std::sin(double(i) * 0.17));
    return s;
}

constexpr int kVoices = 64;

// Voice i sits on a ring around the listener; every fourth one lies behind a wall.
void VoicePosition(int i, float out[3])
{
    const float a = float(i) * 6.2831853f / kVoices;
    out[0] = 400.0f * std::cos(a);
    out[1] = 0.0f;
    out[2] = 400.0f * std::sin(a);
}

void BM_UpdateSound64Voices(benchmark::State& state)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "sound_bench";
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> wav = audio::EncodeWav(Tone(22050, 1), 1, 22050, 16);
    std::ofstream(dir / "loop.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    SoundOn = 1;
    HardwareSoundAccel = 1;
    EaxEnabled = 1;
    InitDSound();
    if (!SoundActive) {
        state.SkipWithError("no OpenAL output");
        return;
    }
    for (int w = 0; w < 16; ++w) {
        SoundOccluder o;
        const float c[3] = { 250.0f * std::cos(w * 0.39f), 0.0f, 250.0f * std::sin(w * 0.39f) };
        const float mn[3] = { c[0] - 20, -50, c[2] - 20 };
        const float mx[3] = { c[0] + 20, 50, c[2] + 20 };
        MakeBoxOccluder(o, mn, mx);
        o.material = uint8_t(w % 8);
        SoundOccluders.push_back(o);
    }
    for (int i = 0; i < kVoices; ++i) {
        float p[3];
        VoicePosition(i, p);
        const int v = LoadSample("loop.wav", 50, 1000, 0, 1, p, 1, 0, 0, 0, 0);
        GetSoundSample(v)->playRequested = 1;
    }
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.016f;
        GameTime = t;
        CameraPosition[0] = 10.0f * std::sin(t);
        CameraLookAt[0] = CameraPosition[0] + std::cos(t);
        CameraLookAt[2] = std::sin(t);
        UpdateSound();
    }
    // Voices pushed to -6000 mB or below by distance and occlusion are stopped on purpose; all stay requested.
    int requested = 0;
    for (auto& s : SoundSamples)
        requested += s->playRequested && s->started ? 1 : 0;
    if (requested != kVoices)
        state.SkipWithError("not every voice is still requested at the end");
    ReleaseAllSamples();
    ReleaseDirectSound();
    ReleaseStreamDevice();
    SoundOccluders.clear();
    std::filesystem::current_path(old);
}
BENCHMARK(BM_UpdateSound64Voices)->Unit(benchmark::kMicrosecond);

void BM_PlainOpenAL64Sources(benchmark::State& state)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        state.SkipWithError("no OpenAL output");
        return;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    alDistanceModel(AL_NONE);
    const std::vector<int16_t> tone = Tone(22050, 1);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), ALsizei(tone.size() * 2), 22050);
    ALuint sources[kVoices];
    alGenSources(kVoices, sources);
    for (ALuint s : sources) {
        alSourcei(s, AL_BUFFER, ALint(buffer));
        alSourcei(s, AL_LOOPING, AL_TRUE);
        alSourcePlay(s);
    }
    float t = 0.0f;
    float sink = 0.0f;
    for (auto _ : state) {
        t += 0.016f;
        const float cx = 10.0f * std::sin(t);
        const float c = std::cos(t), sn = std::sin(t);
        // One occlusion ray per frame against 16 boxes (slab test), as the game rations its traces.
        float p0[3];
        VoicePosition(int(t * 60.0f) % kVoices, p0);
        for (int w = 0; w < 16; ++w) {
            const float bx = 250.0f * std::cos(w * 0.39f), bz = 250.0f * std::sin(w * 0.39f);
            const float dx = p0[0] - cx, dz = p0[2];
            const float tx1 = (bx - 20 - cx) / dx, tx2 = (bx + 20 - cx) / dx;
            const float tz1 = (bz - 20) / dz, tz2 = (bz + 20) / dz;
            sink += std::max(std::min(tx1, tx2), std::min(tz1, tz2));
        }
        for (int i = 0; i < kVoices; ++i) {
            float p[3];
            VoicePosition(i, p);
            const float x = p[0] - cx, z = p[2];
            const float d = std::sqrt(x * x + z * z);
            const float mb = d > 50.0f ? (d - 50.0f) / 950.0f * -4000.0f : 0.0f;
            alSourcef(sources[i], AL_GAIN, std::pow(10.0f, mb / 2000.0f));
            alSource3f(sources[i], AL_POSITION, x * c + z * sn, 0.0f, -(-x * sn + z * c));
        }
    }
    benchmark::DoNotOptimize(sink);
    int playing = 0;
    for (ALuint s : sources) {
        ALint st = 0;
        alGetSourcei(s, AL_SOURCE_STATE, &st);
        playing += st == AL_PLAYING;
    }
    if (playing != kVoices)
        state.SkipWithError("not every source plays at the end");
    alDeleteSources(kVoices, sources);
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_PlainOpenAL64Sources)->Unit(benchmark::kMicrosecond);

const std::vector<uint8_t>& Ogg60s()
{
    static const std::vector<uint8_t> ogg = audio::EncodeOggVorbis(Tone(44100 * 60, 2), 2, 44100, 0.3f);
    return ogg;
}

void BM_DecodeOgg60sDecoder(benchmark::State& state)
{
    const std::vector<uint8_t>& ogg = Ogg60s();
    uint64_t frames = 0;
    std::vector<int16_t> chunk(2 * 4096);
    for (auto _ : state) {
        auto decoder = audio::OpenDecoder(ogg, audio::StreamFormat::kOggVorbis, "bench.ogg");
        frames = 0;
        while (size_t n = decoder->Read(chunk.data(), 4096))
            frames += n;
    }
    if (frames != 44100u * 60u)
        state.SkipWithError("decoded length differs");
    state.counters["frames"] = double(frames);
}
BENCHMARK(BM_DecodeOgg60sDecoder)->Unit(benchmark::kMillisecond);

struct Mem {
    const std::vector<uint8_t>* bytes;
    size_t pos;
};

void BM_DecodeOgg60sVorbisfile(benchmark::State& state)
{
    const std::vector<uint8_t>& ogg = Ogg60s();
    uint64_t frames = 0;
    std::vector<char> chunk(2 * 2 * 4096);
    ov_callbacks cb;
    cb.read_func = [](void* p, size_t size, size_t n, void* src) -> size_t {
        auto* m = static_cast<Mem*>(src);
        const size_t count = std::min(n, (m->bytes->size() - m->pos) / size);
        std::memcpy(p, m->bytes->data() + m->pos, count * size);
        m->pos += count * size;
        return count;
    };
    cb.seek_func = [](void* src, ogg_int64_t off, int whence) -> int {
        auto* m = static_cast<Mem*>(src);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->pos) : int64_t(m->bytes->size());
        m->pos = size_t(base + off);
        return 0;
    };
    cb.close_func = nullptr;
    cb.tell_func = [](void* src) -> long { return long(static_cast<Mem*>(src)->pos); };
    for (auto _ : state) {
        Mem mem { &ogg, 0 };
        OggVorbis_File vf;
        ov_open_callbacks(&mem, &vf, nullptr, 0, cb);
        frames = 0;
        int section = 0;
        long got = 0;
        while ((got = ov_read(&vf, chunk.data(), int(chunk.size()), 0, 2, 1, &section)) > 0)
            frames += uint64_t(got) / 4;
        ov_clear(&vf);
    }
    if (frames != 44100u * 60u)
        state.SkipWithError("decoded length differs");
    state.counters["frames"] = double(frames);
}
BENCHMARK(BM_DecodeOgg60sVorbisfile)->Unit(benchmark::kMillisecond);

} // namespace
