// The sound device start-up and the cached sample voices.
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "persons/console_vars.h"
#include "platform/audio/audio.h"
#include "platform/audio/wav.h"
#include "sound/music.h"
#include "sound/sound_private.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

// Opens the sound device and keeps the table of sample voices, which the rest of the code
// addresses by index. LoadSample finds, duplicates or loads a voice, and PlayVoice and PlayVoice3D
// work out its volume from distance, sound volume and occlusion before starting it. GetSoundSample
// is the common check of an index, so the functions behind it can use the buffer directly. The
// listener stays at the origin and positions are moved into its space, so UpdateListenerMatrices
// has to follow the camera before positions are applied. Indices hold until ReleaseAllSamples.
int32_t& SoundEnabled = SoundOn;
// A reference, like its neighbours: when InitDSound falls back to a lesser mode, the setting
// itself changes.
int32_t& SoundHardwareOption = HardwareSoundAccel;
int32_t& EaxOption = EaxEnabled;
int32_t& SpeakerConfigOption = SpeakerConfig;
int32_t& Sound3DAlgorithmOption = Virtualization3D;

std::unique_ptr<audio::SoundDevice> DirectSoundDevice;
uint32_t Sample3DBufferFlags = 0x600B0;
float ListenerMatrix[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
float ListenerRotation[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
int32_t SoundDuplicateCount = 0;
EaxMaterialPreset EaxMaterialPresets[9];
std::vector<std::unique_ptr<SoundSample>> SoundSamples;

namespace {

constexpr float kPi = 3.14159265358979f;
// Set by the level-build tool mode: no samples are loaded.
bool MapBuildModeActive()
{
    return false;
}

void FillMaterialPresets()
{
    static const EaxMaterialPreset presets[8] = {
        { -2800, 0.71f, 0.43f },
        { -5000, 0.40f, 0.24f },
        { -1800, 0.66f, 0.66f },
        { -4400, 0.64f, 0.27f },
        { -4000, 0.50f, 0.30f },
        { -5000, 0.60f, 0.24f },
        { -6000, 0.68f, 0.20f },
        { -1200, 0.15f, 1.00f },
    };
    // Slot 8 is not filled here; it takes its values from the occluder that a trace hits.
    std::copy(presets, presets + 8, EaxMaterialPresets);
}

void ApplyVoice3DSetup(SoundSample& s, int index)
{
    if (s.is3D && s.buffer) {
        s.buffer3D = s.buffer->Is3D();
        if (EaxOption) {
            // Set first, as the reset of the voice's properties follows at once.
            s.eaxProps = true;
            ResetSampleEax(index);
        }
    }
}

// The fields a reused or duplicated voice takes from the LoadSample arguments.
void SetVoiceArguments(SoundSample& s, float minDistance, float maxDistance, int baseVolume, uint8_t is3D,
    const float* position, uint8_t loop, uint8_t held, uint8_t spare)
{
    s.noSlowMotion = 0;
    s.noTrace = 0;
    s.playRequested = 0;
    std::fill(s.velocity, s.velocity + 3, 0.0f);
    s.released = 0;
    s.held = held;
    s.is3D = is3D;
    s.baseVolume = baseVolume;
    s.minDistance = minDistance;
    s.maxDistance = maxDistance;
    // Kept squared beside the plain value so that a range test needs no square root.
    s.maxDistanceSquared = maxDistance * maxDistance;
    if (position)
        std::copy(position, position + 3, s.position);
    s.loop = loop;
    s.spare = spare;
}

void AfterVoiceReady(int index)
{
    SoundSample& s = *SoundSamples[size_t(index)];
    // Flat voices have no distances or occluders to set up. A stereo file requested as 3D counts
    // as flat here, because loading has cleared its flag.
    if (s.is3D) {
        ApplySampleDistances(index);
        TraceSampleOcclusion(index, 0);
        s.occlusionFading = 0;
    }
}

} // namespace

// Null for a negative or too large index, for a voice without a buffer and while sound is off. A
// result that is not null has a buffer.
SoundSample* GetSoundSample(int index)
{
    if (!SoundEnabled || index < 0 || size_t(index) >= SoundSamples.size())
        return nullptr;
    SoundSample* s = SoundSamples[size_t(index)].get();
    return s && s->buffer ? s : nullptr;
}

const float* SoundCameraPosition()
{
    return CameraPosition;
}

void SoundCameraDirection(float out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = CameraLookAt[i] - CameraPosition[i];
}

// Heading in the XZ plane, negated, from -2 pi up to but not including 0: +Z gives -pi/2 and +X
// gives -2 pi.
float DirectionYaw(const float* d)
{
    const float len = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    // A vertical direction has no heading; returning here also keeps a zero length out of the
    // division below.
    if (std::fabs(d[0]) < 0.00001f && std::fabs(d[2]) < 0.00001f)
        return 0.0f;
    float a = std::atan2(d[2] / len, d[0] / len);
    if (a <= 0.0f)
        a += 2.0f * kPi;
    return -a;
}

float SquaredDistanceToCamera(const float* p)
{
    const float* c = SoundCameraPosition();
    const float dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
    return dx * dx + dy * dy + dz * dz;
}

// Builds the world-to-listener transform from the camera's heading alone, since the vertical part
// is dropped and looking up or down does not tilt the sound field.
void UpdateListenerMatrices()
{
    float dir[3];
    SoundCameraDirection(dir);
    dir[1] = 0.0f;
    const float yaw = DirectionYaw(dir);
    // Chosen so that a camera looking along +Z gets no rotation, in line with the fixed front
    // vector set in InitDSound. Looking along +X turns world +X into listener +Z.
    const float angle = -(yaw + kPi / 2.0f);
    const float c = std::cos(angle), s = std::sin(angle);
    // Rotation about Y in row-vector form.
    const float r[16] = { c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1 };
    std::copy(r, r + 16, ListenerRotation);
    const float* cam = SoundCameraPosition();
    std::copy(r, r + 16, ListenerMatrix);
    // Rotation comes first in the matrix, so the camera position is rotated before it is negated;
    // the camera itself then maps to the origin.
    for (int col = 0; col < 3; ++col)
        ListenerMatrix[12 + col] = -(cam[0] * r[col] + cam[1] * r[4 + col] + cam[2] * r[8 + col]);
}

void TransformToListener(const float* in, float* out)
{
    const float* m = ListenerMatrix;
    for (int col = 0; col < 3; ++col)
        out[col] = in[0] * m[col] + in[1] * m[4 + col] + in[2] * m[8 + col] + m[12 + col];
}

// Leaves out the translation, because a velocity is a direction and must not depend on where the
// camera is.
void RotateToListener(const float* in, float* out)
{
    const float* m = ListenerRotation;
    for (int col = 0; col < 3; ++col)
        out[col] = in[0] * m[col] + in[1] * m[4 + col] + in[2] * m[8 + col];
}

// A quick key for comparing names. "ab" and "ba" give the same pair, so a match still needs the
// string comparison.
void SoundNameKey(const char* name, int32_t& length, int32_t& sum)
{
    length = int32_t(std::strlen(name));
    sum = 0;
    for (const char* p = name; *p; ++p)
        sum += int32_t(static_cast<signed char>(*p));
}

// A name that does not fit is refused rather than cut, and the field keeps its old content. The
// limit leaves room for the terminator.
bool CopySoundName(char (&field)[kSoundNameCapacity], const char* name)
{
    const size_t n = std::strlen(name);
    if (n >= sizeof(field)) {
        LOG_ERROR("sound name longer than %d characters: \"%.60s...\"", kSoundNameCapacity - 1, name);
        return false;
    }
    std::memcpy(field, name, n + 1);
    return true;
}

bool ReadSoundFile(const char* name, std::vector<uint8_t>& bytes)
{
    FileSystem* fs = GetFileSystem();
    FsFile* file = fs ? fs->Open(name, true) : nullptr;
    if (!file)
        return false;
    // Copied, because the file is closed before the caller uses the bytes.
    bytes.assign(file->Data(), file->Data() + file->size);
    fs->Close(file);
    return true;
}

uint32_t Sample2DBufferFlags()
{
    using namespace audio;
    return kFlagCtrlVolume | kFlagCtrlFrequency | (SoundHardwareOption ? kFlagLocDefer : kFlagLocSoftware);
}

// Returns 0 on success, 1 if the file cannot be read and 2 for unusable data or a missing device.
// 0 does not promise a buffer: creating one can still fail, so callers look at out.buffer too.
int LoadWaveBuffer(const char* name, uint8_t& is3D, uint32_t flags2D, LoadedWave& out)
{
    if (!ReadSoundFile(name, out.file))
        return 1;
    audio::WavInfo info;
    const audio::WavError error = audio::ParseWav(out.file.data(), out.file.size(), info);
    // The checked header replaces the fixed 44-byte read: chunks are walked and the data size is clamped to the
    // file, so a damaged file cannot make us read past its end.
    if (error == audio::WavError::kNotWav || error == audio::WavError::kNotPcm || error == audio::WavError::kNoData
        || error == audio::WavError::kBadFormat) {
        LOG_ERROR("%s: Error wrong sound format, PCM 16-8 bit needed (%s)", name, audio::WavErrorText(error));
        return 2;
    }
    if (error == audio::WavError::kBadBits) {
        LOG_ERROR("%s: Error compressed sound file, an uncompressed file is needed", name);
        return 2;
    }
    if (info.dataBytes == 0) {
        LOG_ERROR("%s: wrong lenght of sound file", name);
        return 2;
    }
    if (info.truncated)
        LOG_WARNING("%s: the data chunk is longer than the file; %u bytes are used", name, unsigned(info.dataBytes));
    // A 3D buffer needs mono data. The flag is changed through the reference, so the caller's
    // voice turns into a flat one.
    if (is3D && info.channels > 1)
        is3D = 0;
    out.channels = info.channels;
    out.bits = info.bitsPerSample;
    out.rate = info.sampleRate;
    out.dataBytes = info.dataBytes;
    out.dataOffset = info.dataOffset;
    if (!DirectSoundDevice)
        return 2;
    audio::BufferDesc desc;
    desc.flags = is3D ? Sample3DBufferFlags : flags2D;
    desc.bytes = info.dataBytes;
    desc.format.channels = info.channels;
    desc.format.sampleRate = info.sampleRate;
    desc.format.bitsPerSample = info.bitsPerSample;
    out.buffer = DirectSoundDevice->CreateBuffer(desc);
    if (out.buffer) {
        out.buffer->Write(out.file.data() + info.dataOffset, info.dataBytes);
        // Starts silent, so nothing is heard at full volume before a real volume has been worked
        // out.
        out.buffer->SetVolume(audio::kVolumeMin);
        out.buffer->SetPan(0);
    }
    return 0;
}

void ApplyFrequencyRule(audio::SoundBuffer& buffer, bool noSlowMotion)
{
    // The max keeps a negative multiplier out of the unsigned conversion, whose result would be
    // undefined.
    if (PauseSlowMotion && !noSlowMotion)
        buffer.SetFrequency(uint32_t(std::max(0.0f, SlowMotionMult * 10000.0f)));
    else
        buffer.SetFrequency(0);
}

// Falls linearly from 0 at the minimum distance to -4000 at the maximum: between 1000 and 2500, a
// distance of 1750 gives -2000. It keeps falling beyond the maximum, so callers check the range
// themselves. An empty or reversed range gives 0 and no division.
int DistanceAttenuation(float d, float minDistance, float maxDistance)
{
    const float a = d - minDistance;
    if (a <= 0.0f || maxDistance <= minDistance)
        return 0;
    return int(a / (maxDistance - minDistance) * -4000.0f);
}

// Opens the best device the settings allow and steps them down when something is not available. If
// no device can be had, sound is switched off and the game goes on without it.
void InitDSound()
{
    InitStreamDevice();
    FillMaterialPresets();
    if (!SoundEnabled) {
        SoundActive = 0;
        return;
    }
    if (SoundHardwareOption) {
        Sample3DBufferFlags = 0x600B0;
    } else {
        // Environment effects are given up along with hardware mixing.
        EaxOption = 0;
        Sample3DBufferFlags = 0xB8;
    }
    // Each retry first turns off an option that was on, so the retries run out before the loop
    // does.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DirectSoundDevice = audio::CreateSoundDevice(EaxOption != 0);
        if (!DirectSoundDevice) {
            if (EaxOption) {
                EaxOption = 0;
                continue;
            }
            LOG_ERROR("%s", "no sound device: sound is off for this run");
            SoundEnabled = 0;
            SoundActive = 0;
            return;
        }
        audio::PcmFormat primary;
        primary.channels = 2;
        DirectSoundDevice->SetPrimaryFormat(primary);
        SoundActive = 1;
        if (!DirectSoundDevice->Hardware3D() && SoundHardwareOption) {
            SoundHardwareOption = 0;
            Sample3DBufferFlags = 0xB8;
            // The device was made for the old settings, so it is dropped before the next attempt.
            ReleaseDirectSound();
            EaxOption = 0;
            continue;
        }
        DirectSoundDevice->SetListenerDistanceFactor(0.01f);
        if (SpeakerConfigOption > 0 && SpeakerConfigOption <= 7)
            DirectSoundDevice->SetSpeakerConfig(SpeakerConfigOption);
        SoundDuplicateCount = 0;
        if (EaxOption && !DirectSoundDevice->HasEnvironment()) {
            ReleaseDirectSound();
            EaxOption = 0;
            continue;
        }
        break;
    }
    // ReleaseDirectSound can leave the pointer empty, so it is tested once more before use.
    if (!DirectSoundDevice) {
        SoundEnabled = 0;
        SoundActive = 0;
        return;
    }
    DirectSoundDevice->SetListenerRolloffFactor(2.0f);
    DirectSoundDevice->SetListenerDistanceFactor(0.01f);
    // The listener does not move; TransformToListener brings the world to it instead.
    DirectSoundDevice->SetListenerPosition(0, 0, 0);
    const float front[3] = { 0, 0, 1 };
    const float top[3] = { 0, 1, 0 };
    DirectSoundDevice->SetListenerOrientation(front, top);
    UpdateListenerMatrices();
    // What is really on: the output offering reverb says nothing of whether the game uses it.
    LOG_INFO("sound: environment reverb %s", EaxOption ? "on" : "off");
}

void ReleaseDirectSound()
{
    if (!SoundEnabled)
        return;
    DirectSoundDevice.reset();
}

void ReleaseDSound()
{
    // Voices go first, while the device that made their buffers still exists.
    ReleaseAllSamples();
    ReleaseDirectSound();
}

// Returns a voice index, or -1. A voice with the same file is looked for first: a released one is
// taken over, one in use is shared or duplicated as noDuplicate says, and the file is loaded only
// when nothing matches.
int LoadSample(const char* name, float minDistance, float maxDistance, int baseVolume, uint8_t is3D,
    const float* position, uint8_t loop, uint8_t held, uint8_t noDuplicate, uint8_t spare, uint8_t wantGaps)
{
    if (!SoundEnabled || MapBuildModeActive() || !name || std::strlen(name) < 4)
        return -1;
    if (std::strlen(name) >= size_t(kSoundNameCapacity)) {
        LOG_ERROR("sound name longer than %d characters: \"%.60s...\"", kSoundNameCapacity - 1, name);
        return -1;
    }
    int32_t length = 0, sum = 0;
    SoundNameKey(name, length, sum);
    for (size_t i = 0; i < SoundSamples.size(); ++i) {
        SoundSample& m = *SoundSamples[i];
        if (!m.buffer || m.nameLength != length || m.nameSum != sum || m.is3D != is3D || strcasecmp(m.name, name) != 0)
            continue;
        const int index = int(i);
        if (m.released) {
            SetVoiceArguments(m, minDistance, maxDistance, baseVolume, is3D, position, loop, held, spare);
            m.buffer->SetCurrentPosition(0);
            m.buffer->SetVolume(audio::kVolumeMin);
            AfterVoiceReady(index);
            return index;
        }
        // The shared voice keeps the settings of its first caller; the arguments of this call are
        // ignored.
        if (noDuplicate)
            return index;
        auto copy = DirectSoundDevice ? DirectSoundDevice->DuplicateBuffer(*m.buffer) : nullptr;
        if (!copy)
            return -1;
        ++SoundDuplicateCount;
        auto d = std::make_unique<SoundSample>();
        SetVoiceArguments(*d, minDistance, maxDistance, baseVolume, is3D, position, loop, held, spare);
        d->buffer = std::move(copy);
        d->buffer->SetCurrentPosition(0);
        d->buffer->SetVolume(audio::kVolumeMin);
        SoundSamples.push_back(std::move(d));
        const int newIndex = int(SoundSamples.size() - 1);
        // Comes before AfterVoiceReady, because ApplySampleDistances skips a voice whose buffer3D
        // is not set yet.
        ApplyVoice3DSetup(*SoundSamples.back(), newIndex);
        AfterVoiceReady(newIndex);
        return newIndex;
    }
    auto s = std::make_unique<SoundSample>();
    s->nameLength = length;
    s->nameSum = sum;
    s->restart = 1;
    SetVoiceArguments(*s, minDistance, maxDistance, baseVolume, is3D, position, loop, held, spare);
    // Added before loading, since LoadWaveFile and its helpers find the voice by index; a failure
    // takes it out again.
    SoundSamples.push_back(std::move(s));
    const int index = int(SoundSamples.size() - 1);
    if (!LoadWaveFile(name, index, wantGaps) || !SoundSamples[size_t(index)]->buffer) {
        // A voice without a buffer could never play or match; it is dropped like a failed load.
        SoundSamples.pop_back();
        return -1;
    }
    SoundSample& loaded = *SoundSamples[size_t(index)];
    loaded.spare = spare;
    // The length was checked against the capacity at the top, so the name and its terminator fit.
    std::memcpy(loaded.name, name, size_t(length) + 1);
    AfterVoiceReady(index);
    return index;
}

// Fills an existing entry and first drops the buffer and the gaps it had. True does not guarantee
// a buffer, which is why LoadSample tests for one.
bool LoadWaveFile(const char* name, int index, uint8_t wantGaps)
{
    if (!SoundEnabled || index < 0 || size_t(index) >= SoundSamples.size())
        return false;
    SoundSample& s = *SoundSamples[size_t(index)];
    if (s.buffer) {
        s.gaps.clear();
        s.occluderClass = -2;
        s.buffer->Stop();
        s.buffer.reset();
        s.buffer3D = s.eaxProps = false;
    }
    LoadedWave wave;
    if (LoadWaveBuffer(name, s.is3D, Sample2DBufferFlags(), wave) != 0)
        return false;
    // Works on the raw file bytes, which live until this function returns.
    if (wantGaps)
        FindSilenceGaps(wave.file.data() + wave.dataOffset, wave.dataBytes, wave.bits, wave.channels, index);
    s.buffer = std::move(wave.buffer);
    ApplyVoice3DSetup(s, index);
    return true;
}

// Records quiet stretches as pairs of first quiet sample and first loud sample after it. Positions
// count 16-bit values across all channels, not frames. Other sample sizes are ignored.
void FindSilenceGaps(const uint8_t* data, uint32_t byteSize, int bits, int, int index)
{
    if (bits != 16 || index < 0 || size_t(index) >= SoundSamples.size())
        return;
    SoundSample& s = *SoundSamples[size_t(index)];
    const int32_t count = int32_t(byteSize / 2);
    int32_t first = -1;
    for (int32_t i = 0; i < count; ++i) {
        // WAV data is little-endian, and joining the bytes by hand does not depend on their
        // alignment.
        const int16_t v = int16_t(data[2 * i] | (data[2 * i + 1] << 8));
        const bool quiet = std::abs(int(v)) < 1500;
        if (quiet) {
            if (first < 0)
                first = i;
        } else if (first >= 0) {
            // More than 75 values are needed: quiet from 100 to 179 with a loud value at 180 is
            // kept as 100, 180. A quiet end of the file is not recorded, as no loud value closes
            // it.
            if (i - first > 75)
                s.gaps.emplace_back(first, i);
            first = -1;
        }
    }
}

// Scales the volume above a floor of at least -6000, then adds the voice's occlusion. At 50
// percent, -2000 becomes -4000; at 0 percent it becomes -6000, which PlayVoice treats as silent.
// An index of -1 leaves occlusion out.
int ScaleSampleVolume(int volume, int percent, int index)
{
    const int c = std::max(6000, std::abs(volume));
    int v = (c + volume) * percent / 100 - c;
    v = std::max(v, -c);
    if (index >= 0 && size_t(index) < SoundSamples.size())
        v += SoundSamples[size_t(index)]->occlusionCurrent;
    return std::max(v, -10000);
}

void ApplySampleBaseVolume(int index)
{
    SoundSample* s = GetSoundSample(index);
    if (!s)
        return;
    // Uses a floor of -5000 and no occlusion: base volume 0 at 80 percent gives -1000.
    s->buffer->SetVolume(std::max((s->baseVolume + 5000) * SoundVolume / 100 - 5000, -10000));
}

void ApplySamplePosition(int index)
{
    SoundSample* s = GetSoundSample(index);
    if (!s || !s->buffer3D)
        return;
    float p[3], v[3];
    TransformToListener(s->position, p);
    // The velocity must be turned with the listener too, or it would point the wrong way relative
    // to the position.
    RotateToListener(s->velocity, v);
    s->buffer->SetPosition(p[0], p[1], p[2]);
    s->buffer->SetVelocity(v[0], v[1], v[2]);
}

void SetSamplePosition(int index, const float* position)
{
    SoundSample* s = GetSoundSample(index);
    if (!s)
        return;
    if (position)
        std::copy(position, position + 3, s->position);
    ApplySamplePosition(index);
}

void ApplySampleDistances(int index)
{
    SoundSample* s = GetSoundSample(index);
    if (!s || !s->buffer3D)
        return;
    // No rolloff of the buffer's own: the attenuation is in the voice volume.
    s->buffer->SetMaxDistance(s->maxDistance);
    s->buffer->SetMinDistance(s->maxDistance);
}

void SetSampleNoSlowMotion(int index)
{
    if (SoundSample* s = GetSoundSample(index))
        s->noSlowMotion = 1;
}

// Checks the sound switch, not the index; GetSoundSample does that.
int GetVoiceIfSoundOn(int index)
{
    return SoundEnabled ? index : -1;
}

uint32_t GetSampleStatus(int index)
{
    SoundSample* s = GetSoundSample(index);
    return s ? s->buffer->GetStatus() : 0;
}

namespace {

// Found stopped after a start: drop a one-shot request and stop the buffer.
void HandleStarted(SoundSample& s)
{
    if (!(s.buffer->GetStatus() & audio::kStatusPlaying)) {
        if (!s.loop) {
            s.playRequested = 0;
            s.started = 0;
        }
        s.occluderClass = -2;
        s.buffer->Stop();
        s.held = s.holdWhenStopped;
    }
    ApplyFrequencyRule(*s.buffer, s.noSlowMotion);
}

} // namespace

// Starts a voice or looks after one already started. A squared distance of -1 means that there is
// no distance, and the base volume is used instead.
void PlayVoice(int index, int loop, uint8_t restart, float squaredDistance)
{
    if (!SoundActive || !SoundEnabled)
        return;
    SoundSample* s = GetSoundSample(index);
    if (!s)
        return;
    int volume = 0;
    bool setVolume = true;
    if (squaredDistance != -1.0f && s->is3D) {
        // The buffer's current volume is kept, but it still decides below whether the voice is
        // started or stopped.
        if (s->keepVolume) {
            volume = s->buffer->GetVolume();
            setVolume = false;
        } else {
            const float d = std::sqrt(squaredDistance);
            if (d > s->maxDistance)
                return;
            volume = ScaleSampleVolume(DistanceAttenuation(d, s->minDistance, s->maxDistance), SoundVolume, index);
        }
    } else if (s->keepVolume) {
        volume = s->buffer->GetVolume();
        setVolume = false;
    } else {
        volume = ScaleSampleVolume(s->baseVolume, SoundVolume, index);
    }
    // The buffer is touched only when the volume has changed.
    if (setVolume && volume != s->buffer->GetVolume())
        s->buffer->SetVolume(volume);
    ApplySamplePosition(index);
    if (restart) {
        s->buffer->SetCurrentPosition(0);
    } else {
        if (s->is3D)
            TraceSampleOcclusion(index, 1);
        // A running voice is not started again; a restart skips this and plays from the beginning.
        if (s->started) {
            HandleStarted(*s);
            return;
        }
    }
    // At -6000 or below the voice is too quiet to be worth playing. It is still marked as started,
    // so the next call without restart goes to HandleStarted.
    if (volume > -6000)
        s->buffer->Play(loop != 0);
    else
        s->buffer->Stop();
    s->started = 1;
    s->restart = 0;
    ApplyFrequencyRule(*s->buffer, s->noSlowMotion);
}

// Like PlayVoice, but it measures the distance from the voice's stored or newly given position,
// and it records the play request itself.
void PlayVoice3D(int index, int loop, uint8_t restart, const float* position)
{
    if (!SoundActive || !SoundEnabled)
        return;
    SoundSample* s = GetSoundSample(index);
    if (!s)
        return;
    if (position)
        std::copy(position, position + 3, s->position);
    int volume = 0;
    if (s->is3D) {
        const float d = std::sqrt(SquaredDistanceToCamera(s->position));
        if (d > s->maxDistance)
            return;
        const int attenuation = DistanceAttenuation(d, s->minDistance, s->maxDistance);
        // Traced before the volume is computed, because ScaleSampleVolume adds the voice's current
        // occlusion.
        if (!restart)
            TraceSampleOcclusion(index, 1);
        volume = ScaleSampleVolume(attenuation, SoundVolume, index);
        // Leaves without touching the buffer, so a voice that is already playing is not stopped
        // here.
        if (volume <= -6000)
            return;
    } else {
        volume = ScaleSampleVolume(s->baseVolume, SoundVolume, index);
    }
    if (volume != s->buffer->GetVolume())
        s->buffer->SetVolume(volume);
    ApplySamplePosition(index);
    if (restart) {
        s->buffer->SetCurrentPosition(0);
    } else if (s->started) {
        HandleStarted(*s);
        return;
    }
    s->buffer->Play(loop != 0);
    ApplyFrequencyRule(*s->buffer, s->noSlowMotion);
    s->playRequested = 1;
    s->started = 1;
    s->restart = 0;
}

// Ends the sound and withdraws its request, in contrast to HaltSample, which leaves playRequested
// as it was.
void StopSample(int index)
{
    SoundSample* s = GetSoundSample(index);
    if (!s)
        return;
    s->occluderClass = -2;
    s->buffer->Stop();
    s->playRequested = 0;
    s->started = 0;
    // A voice marked holdWhenStopped goes back to being held, which undoes the clearing done when
    // it was played.
    s->held = s->holdWhenStopped;
}

void HaltSample(int index)
{
    SoundSample* s = GetSoundSample(index);
    if (!s)
        return;
    s->occluderClass = -2;
    s->buffer->Stop();
    s->started = 0;
    s->held = s->holdWhenStopped;
}

void ReleaseAllSamples()
{
    if (!SoundEnabled)
        return;
    // Also waits for the loader thread, so it is no longer making buffers when the voices and the
    // device go.
    ReleaseSoundSources();
    for (auto& s : SoundSamples) {
        s->gaps.clear();
        s->playRequested = 0;
        s->started = 0;
        if (s->buffer) {
            s->occluderClass = -2;
            s->buffer->Stop();
        }
        s->buffer.reset();
    }
    // Every index handed out before is now invalid, including those kept in tables such as
    // PersonSoundTable.
    SoundSamples.clear();
    SoundDuplicateCount = 0;
}
