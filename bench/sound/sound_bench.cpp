// Sound benchmarks on OpenAL Soft's null output:
// - UpdateSound with 64 looping 3D voices behind occluders, against the same per-frame work done with OpenAL
//   directly (for each of the 64 voices an occlusion ray from the listener against the 16 boxes, its occlusion
//   faded towards the nearest box's level, its gain and its position); both must end with the same occlusion
//   level on every voice, some of them occluded;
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

constexpr int kOccluders = 16;

// Occluder w: a 40 x 100 x 40 box on a ring of radius 250 around the listener, of material w % 8.
void OccluderBox(int w, float mn[3], float mx[3])
{
    const float c[3] = { 250.0f * std::cos(float(w) * 0.39f), 0.0f, 250.0f * std::sin(float(w) * 0.39f) };
    for (int k = 0; k < 3; ++k) {
        mn[k] = c[k] - (k == 1 ? 50.0f : 20.0f);
        mx[k] = c[k] + (k == 1 ? 50.0f : 20.0f);
    }
}

// The listener at frame time t.
void ListenerAt(float t, float out[3])
{
    out[0] = 10.0f * std::sin(t);
    out[1] = 0.0f;
    out[2] = 0.0f;
}

// The occlusion level (mB) each voice ended with: 0 for none, else the level of the nearest box's material.
std::vector<int> g_gameOccluders, g_plainOccluders;

void CompareOccluders(benchmark::State& state, const std::vector<int>& mine, const std::vector<int>& other)
{
    int occluded = 0;
    for (int m : mine)
        occluded += m < 0 ? 1 : 0;
    state.counters["occluded_voices"] = occluded;
    if (occluded == 0)
        state.SkipWithError("no voice ended occluded");
    else if (!other.empty() && mine != other)
        state.SkipWithError("UpdateSound and the plain loop ended with different voices occluded");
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
    for (int w = 0; w < kOccluders; ++w) {
        SoundOccluder o;
        float mn[3], mx[3];
        OccluderBox(w, mn, mx);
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
        ListenerAt(t, CameraPosition);
        CameraLookAt[0] = CameraPosition[0] + std::cos(t);
        CameraLookAt[2] = std::sin(t);
        UpdateSound();
    }
    // Voices pushed to -6000 mB or below by distance and occlusion are stopped on purpose; all stay requested.
    int requested = 0;
    g_gameOccluders.clear();
    for (auto& s : SoundSamples) {
        requested += s->playRequested && s->started ? 1 : 0;
        g_gameOccluders.push_back(s->occlusionTarget);
    }
    if (requested != kVoices)
        state.SkipWithError("not every voice is still requested at the end");
    else
        CompareOccluders(state, g_gameOccluders, g_plainOccluders);
    ReleaseAllSamples();
    ReleaseDirectSound();
    ReleaseStreamDevice();
    SoundOccluders.clear();
    std::filesystem::current_path(old);
}
// Both run the same number of frames, so that they end with the listener in the same place.
constexpr int kFrames = 3000;
BENCHMARK(BM_UpdateSound64Voices)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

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
    // Each voice's occlusion in mB: where it fades from, where to, since when, and the box material it follows.
    struct Occlusion {
        float from = 0, to = 0, since = 0, current = 0;
        int material = -1;
    } occlusion[kVoices];
    float boxMin[kOccluders][3], boxMax[kOccluders][3];
    for (int w = 0; w < kOccluders; ++w)
        OccluderBox(w, boxMin[w], boxMax[w]);
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.016f;
        float listener[3];
        ListenerAt(t, listener);
        const float c = std::cos(t), sn = std::sin(t);
        for (int i = 0; i < kVoices; ++i) {
            float p[3];
            VoicePosition(i, p);
            // The occlusion ray from the listener to the voice: the nearest box it enters (slab test).
            const float d[3] = { p[0] - listener[0], p[1] - listener[1], p[2] - listener[2] };
            float nearest = 1.0f;
            int material = -1;
            for (int w = 0; w < kOccluders; ++w) {
                float enter = 0.0f, leave = nearest;
                for (int k = 0; k < 3 && enter <= leave; ++k) {
                    if (d[k] == 0.0f) {
                        if (listener[k] < boxMin[w][k] || listener[k] > boxMax[w][k])
                            leave = -1.0f;
                        continue;
                    }
                    float a = (boxMin[w][k] - listener[k]) / d[k], b = (boxMax[w][k] - listener[k]) / d[k];
                    if (a > b)
                        std::swap(a, b);
                    enter = std::max(enter, a);
                    leave = std::min(leave, b);
                }
                if (enter <= leave) {
                    nearest = enter;
                    material = w % 8;
                }
            }
            Occlusion& o = occlusion[i];
            const float level = material >= 0 ? float(EaxMaterialPresets[material].level) : 0.0f;
            if (material != o.material || level != o.to) {
                o.from = o.current;
                o.to = level;
                o.since = t;
                o.material = material;
            }
            o.current = o.from + (o.to - o.from) * std::min(1.0f, t - o.since);
            const float x = p[0] - listener[0], z = p[2] - listener[2];
            const float distance = std::sqrt(x * x + z * z);
            const float mb = (distance > 50.0f ? (distance - 50.0f) / 950.0f * -4000.0f : 0.0f) + o.current;
            alSourcef(sources[i], AL_GAIN, std::pow(10.0f, mb / 2000.0f));
            alSource3f(sources[i], AL_POSITION, x * c + z * sn, 0.0f, -(-x * sn + z * c));
        }
    }
    g_plainOccluders.clear();
    for (const Occlusion& o : occlusion)
        g_plainOccluders.push_back(int(o.to));
    CompareOccluders(state, g_plainOccluders, g_gameOccluders);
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
BENCHMARK(BM_PlainOpenAL64Sources)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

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
