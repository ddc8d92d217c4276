// The sound device over OpenAL Soft: one AL source per buffer, duplicates share the AL buffer; the game's
// left-handed listener space becomes OpenAL's right-handed one by negating z. Environments are EAX reverb
// presets in one auxiliary slot; occlusion and obstruction are low-pass filters on the direct path and
// on the send to the reverb.
#include "platform/audio/al_private.h"
#include "platform/audio/audio.h"
#include "platform/os/log_sink.h"

#include <AL/efx-presets.h>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace audio {

// Converts hundredths of a decibel to a linear gain: -600 gives about 0.5 and -2000 gives 0.1.
// Values above 0 count as 0, so a sound is never amplified, and the minimum gives exact silence
// instead of a tiny gain.
float MillibelsToGain(int32_t millibels)
{
    if (millibels <= kVolumeMin)
        return 0.0f;
    return std::pow(10.0f, float(std::min(millibels, 0)) / 2000.0f);
}

namespace {

// The position in this table is the environment number taken by SetListenerEnvironment, so the
// order must not change.
const EFXEAXREVERBPROPERTIES kEnvironments[26] = {
    EFX_REVERB_PRESET_GENERIC,
    EFX_REVERB_PRESET_PADDEDCELL,
    EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM,
    EFX_REVERB_PRESET_LIVINGROOM,
    EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM,
    EFX_REVERB_PRESET_CONCERTHALL,
    EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA,
    EFX_REVERB_PRESET_HANGAR,
    EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,
    EFX_REVERB_PRESET_STONECORRIDOR,
    EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST,
    EFX_REVERB_PRESET_CITY,
    EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,
    EFX_REVERB_PRESET_PLAIN,
    EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE,
    EFX_REVERB_PRESET_UNDERWATER,
    EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,
    EFX_REVERB_PRESET_PSYCHOTIC,
};

// Returns 0 for channel counts other than 1 and 2, which callers test as "unsupported". A sample
// size other than 8 bits is taken as 16.
ALenum AlFormat(const PcmFormat& f)
{
    if (f.channels == 1)
        return f.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    if (f.channels == 2)
        return f.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    return 0;
}

// Owns one AL buffer for all the sounds that play it; the last of them to go deletes it. Holding
// the system keeps the context alive until then, since the destructor body runs before the members
// are released.
struct AlBufferData {
    std::shared_ptr<AlSystem> system;
    ALuint buffer = 0;
    ~AlBufferData()
    {
        if (buffer)
            alDeleteBuffers(1, &buffer);
    }
};

class AlDevice;

// One playable sound: a source of its own, with volume, pan and filters, over sample data it may
// share with duplicates. It keeps a reference to its device and uses it even in the destructor, so
// the device must outlive it.
class AlBuffer final : public SoundBuffer {
public:
    AlBuffer(AlDevice& device, const BufferDesc& desc, std::shared_ptr<AlBufferData> data);
    ~AlBuffer() override;

    bool Write(const void* bytes, uint32_t size) override
    {
        if (size > m_desc.bytes || !AlFormat(m_desc.format))
            return false;
        // OpenAL refuses to refill a buffer that is attached to a source, so this source lets go
        // of it first and takes it back afterwards.
        alSourcei(m_source, AL_BUFFER, 0);
        alBufferData(m_data->buffer, AlFormat(m_desc.format), bytes, ALsizei(size), ALsizei(m_desc.format.sampleRate));
        alSourcei(m_source, AL_BUFFER, ALint(m_data->buffer));
        return alGetError() == AL_NO_ERROR;
    }
    void SetVolume(int32_t mb) override
    {
        m_volume = std::clamp(mb, kVolumeMin, kVolumeMax);
        alSourcef(m_source, AL_GAIN, MillibelsToGain(m_volume));
    }
    int32_t GetVolume() const override { return m_volume; }
    void SetPan(int32_t pan) override
    {
        // A 3D sound keeps its world position in the same AL property, so a pan would overwrite
        // it.
        if (Is3D())
            return;
        // Pan moves the source along a half circle of radius 1 in front of the listener, which
        // keeps its distance constant: 6000 gives x = 0.6 and z = -0.8.
        const float x = std::clamp(float(pan) / 10000.0f, -1.0f, 1.0f);
        alSource3f(m_source, AL_POSITION, x, 0.0f, -std::sqrt(1.0f - x * x));
    }
    void SetFrequency(uint32_t hz) override
    {
        // Zero means the sample rate of the data. Otherwise the pitch is the ratio of the rates:
        // 44100 Hz on 22050 Hz data gives 2.0.
        const float pitch = hz == 0 ? 1.0f : float(hz) / float(m_desc.format.sampleRate);
        alSourcef(m_source, AL_PITCH, std::clamp(pitch, 0.01f, 4.0f));
    }
    void SetCurrentPosition(uint32_t offset) override
    {
        // Rounds down to a whole sample frame, so with 4-byte frames 1003 becomes 1000. The lower
        // bound of 1 avoids a division by zero.
        offset -= offset % std::max<uint32_t>(1, m_desc.format.BlockAlign());
        alSourcei(m_source, AL_BYTE_OFFSET, ALint(std::min(offset, m_desc.bytes)));
        m_cursor = offset;
    }
    uint32_t GetCurrentPosition() const override
    {
        ALint state = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        // OpenAL reports offset 0 for a source that is neither playing nor paused, so the
        // remembered cursor answers instead.
        if (state != AL_PLAYING && state != AL_PAUSED)
            return m_cursor;
        ALint offset = 0;
        alGetSourcei(m_source, AL_BYTE_OFFSET, &offset);
        return uint32_t(std::max(offset, 0));
    }
    void Play(bool loop) override
    {
        alSourcei(m_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        ALint state = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        // A paused source still has its own offset and simply resumes. A source that is already
        // playing is not restarted; only its loop flag changes.
        if (state == AL_PAUSED) {
            alSourcePlay(m_source);
        } else if (state != AL_PLAYING) {
            alSourcePlay(m_source);
            // The remembered cursor serves a single start. It is then cleared, so that it does not
            // shift the next one.
            if (m_cursor)
                alSourcei(m_source, AL_BYTE_OFFSET, ALint(m_cursor));
            m_cursor = 0;
        }
    }
    void Stop() override
    {
        ALint state = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) {
            // A stopped buffer keeps its cursor, as the game expects.
            m_cursor = GetCurrentPosition();
            // Pausing rather than stopping makes OpenAL hold the offset for the next Play.
            alSourcePause(m_source);
        }
    }
    uint32_t GetStatus() const override
    {
        ALint state = 0;
        ALint looping = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        alGetSourcei(m_source, AL_LOOPING, &looping);
        // A paused source counts as stopped here, and looping is reported only together with
        // playing.
        if (state != AL_PLAYING)
            return 0;
        return kStatusPlaying | (looping ? kStatusLooping : 0);
    }
    bool Is3D() const override { return (m_desc.flags & kFlagCtrl3D) != 0; }
    void SetPosition(float x, float y, float z) override
    {
        if (Is3D())
            alSource3f(m_source, AL_POSITION, x, y, -z);
    }
    void SetVelocity(float x, float y, float z) override
    {
        if (Is3D())
            alSource3f(m_source, AL_VELOCITY, x, y, -z);
    }
    void SetMinDistance(float d) override { m_minDistance = d; }
    void SetMaxDistance(float d) override { m_maxDistance = d; }
    void SetProperty(uint32_t id, float value) override;
    const BufferDesc& Desc() const override { return m_desc; }
    const std::shared_ptr<AlBufferData>& Data() const { return m_data; }

private:
    void ApplyFilters();

    AlDevice& m_device;
    BufferDesc m_desc;
    std::shared_ptr<AlBufferData> m_data;
    // Stays 0 when the mixer had no source to give.
    ALuint m_source = 0;
    // Zero means that this sound has no filters, which SetProperty uses as its test.
    ALuint m_directFilter = 0;
    ALuint m_sendFilter = 0;
    int32_t m_volume = 0;
    uint32_t m_cursor = 0;
    float m_minDistance = 1.0f;
    float m_maxDistance = 1000.0f;
    // Levels are in millibels, 0 or below for damping; the ratios scale them in ApplyFilters.
    float m_occlusion = 0, m_occlusionLF = 0.25f, m_occlusionRoom = 0.5f, m_obstruction = 0, m_obstructionLF = 0;
};

// Makes the sounds and owns the single reverb effect and slot that the 3D ones send to. Without
// EFX it still plays everything, only dry.
class AlDevice final : public SoundDevice {
public:
    AlDevice(std::shared_ptr<AlSystem> system, bool environment)
        : m_system(std::move(system))
        , m_environment(environment && m_system->efx)
    {
        // If the effect cannot be made or cannot become an EAX reverb, the device carries on
        // without environments. Whatever was created is still deleted by the destructor.
        if (m_environment) {
            m_system->alGenEffects(1, &m_effect);
            m_system->alGenAuxiliaryEffectSlots(1, &m_slot);
            m_system->alEffecti(m_effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
            if (alGetError() != AL_NO_ERROR) {
                m_environment = false;
            } else {
                // Loads the generic preset, so the slot holds a working reverb before the first
                // sound is made.
                SetListenerEnvironment(0);
            }
        }
    }
    ~AlDevice() override
    {
        // The slot goes before the effect that was loaded into it. The context is still there, as
        // m_system is released only after this body.
        if (m_slot)
            m_system->alDeleteAuxiliaryEffectSlots(1, &m_slot);
        if (m_effect)
            m_system->alDeleteEffects(1, &m_effect);
    }
    std::unique_ptr<SoundBuffer> CreateBuffer(const BufferDesc& desc) override
    {
        // There is no primary buffer to hand out, because OpenAL does the mixing itself; callers
        // get null.
        if (desc.flags & kFlagPrimary)
            return nullptr;
        if (!AlFormat(desc.format) || desc.bytes == 0 || desc.format.sampleRate == 0) {
            OS_LOG_ERROR("sound buffer: unsupported format (%u channels, %u bits, %u bytes)",
                unsigned(desc.format.channels), unsigned(desc.format.bitsPerSample), unsigned(desc.bytes));
            return nullptr;
        }
        auto data = std::make_shared<AlBufferData>();
        data->system = m_system;
        alGenBuffers(1, &data->buffer);
        if (alGetError() != AL_NO_ERROR) {
            data->buffer = 0;
            OS_LOG_ERROR("%s", "sound buffer: OpenAL could not make a buffer");
            return nullptr;
        }
        // The AL buffer is still empty at this point; Write fills it and attaches it to the
        // source.
        return std::make_unique<AlBuffer>(*this, desc, std::move(data));
    }
    std::unique_ptr<SoundBuffer> DuplicateBuffer(const SoundBuffer& source) override
    {
        // Only sounds of this class have AL data to share, so any other kind gives null.
        const auto* al = dynamic_cast<const AlBuffer*>(&source);
        if (!al)
            return nullptr;
        // The copy shares the samples but gets a new source with default volume, pitch and
        // position; none of the original's settings carry over.
        auto copy = std::make_unique<AlBuffer>(*this, al->Desc(), al->Data());
        return copy;
    }
    void SetPrimaryFormat(const PcmFormat&) override { }
    // OpenAL Soft mixes in software; the game's hardware path maps onto it unchanged.
    bool Hardware3D() const override { return true; }
    bool HasEnvironment() const override { return m_environment; }
    void SetSpeakerConfig(int) override { }
    void SetListenerDistanceFactor(float) override { }
    void SetListenerRolloffFactor(float) override { }
    void SetListenerPosition(float x, float y, float z) override { alListener3f(AL_POSITION, x, y, -z); }
    void SetListenerOrientation(const float front[3], const float top[3]) override
    {
        // OpenAL expects the front vector first and the up vector second, in one array of six.
        const ALfloat v[6] = { front[0], front[1], -front[2], top[0], top[1], -top[2] };
        alListenerfv(AL_ORIENTATION, v);
    }
    void SetListenerEnvironment(int environment) override
    {
        if (!m_environment)
            return;
        // Out-of-range numbers are pulled to the nearest end of the table: 30 selects entry 25 and
        // -1 selects entry 0.
        const EFXEAXREVERBPROPERTIES& p = kEnvironments[std::clamp(environment, 0, 25)];
        auto& s = *m_system;
        s.alEffectf(m_effect, AL_EAXREVERB_DENSITY, p.flDensity);
        s.alEffectf(m_effect, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
        s.alEffectf(m_effect, AL_EAXREVERB_GAIN, p.flGain);
        s.alEffectf(m_effect, AL_EAXREVERB_GAINHF, p.flGainHF);
        s.alEffectf(m_effect, AL_EAXREVERB_GAINLF, p.flGainLF);
        s.alEffectf(m_effect, AL_EAXREVERB_DECAY_TIME, p.flDecayTime);
        s.alEffectf(m_effect, AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio);
        s.alEffectf(m_effect, AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio);
        s.alEffectf(m_effect, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
        s.alEffectf(m_effect, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
        s.alEffectfv(m_effect, AL_EAXREVERB_REFLECTIONS_PAN, p.flReflectionsPan);
        s.alEffectf(m_effect, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
        s.alEffectf(m_effect, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
        s.alEffectfv(m_effect, AL_EAXREVERB_LATE_REVERB_PAN, p.flLateReverbPan);
        s.alEffectf(m_effect, AL_EAXREVERB_ECHO_TIME, p.flEchoTime);
        s.alEffectf(m_effect, AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth);
        s.alEffectf(m_effect, AL_EAXREVERB_MODULATION_TIME, p.flModulationTime);
        s.alEffectf(m_effect, AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth);
        s.alEffectf(m_effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
        s.alEffectf(m_effect, AL_EAXREVERB_HFREFERENCE, p.flHFReference);
        s.alEffectf(m_effect, AL_EAXREVERB_LFREFERENCE, p.flLFReference);
        s.alEffectf(m_effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
        s.alEffecti(m_effect, AL_EAXREVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
        // A slot copies the effect's parameters when the effect is attached. This call must
        // therefore come last, or the changes above would not be heard.
        s.alAuxiliaryEffectSloti(m_slot, AL_EFFECTSLOT_EFFECT, ALint(m_effect));
    }

    AlSystem& System() { return *m_system; }
    bool Environment() const { return m_environment; }
    ALuint Slot() const { return m_slot; }

private:
    std::shared_ptr<AlSystem> m_system;
    bool m_environment = false;
    ALuint m_effect = 0;
    ALuint m_slot = 0;
};

AlBuffer::AlBuffer(AlDevice& device, const BufferDesc& desc, std::shared_ptr<AlBufferData> data)
    : m_device(device)
    , m_desc(desc)
    , m_data(std::move(data))
{
    // Clears any older error, so that the check below sees only the result of alGenSources.
    alGetError();
    alGenSources(1, &m_source);
    if (alGetError() != AL_NO_ERROR) {
        // With source 0, later source calls just raise AL errors, and Write returns false because
        // of them.
        m_source = 0;
        OS_LOG_WARNING("%s", "the mixer has no source left for a sound: it stays silent");
    }
    // 2D sounds are placed relative to the listener, so their pan holds wherever the listener
    // goes; 3D sounds use world coordinates.
    alSourcei(m_source, AL_SOURCE_RELATIVE, Is3D() ? AL_FALSE : AL_TRUE);
    alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    ALint size = 0;
    alGetBufferi(m_data->buffer, AL_SIZE, &size);
    // A duplicate of a filled sound is ready to play at once. A new sound has size 0 here and
    // waits for Write.
    if (size > 0)
        alSourcei(m_source, AL_BUFFER, ALint(m_data->buffer));
    // Only 3D sounds on a device with reverb get filters; for others both ids stay 0.
    if (Is3D() && m_device.Environment()) {
        AlSystem& s = m_device.System();
        s.alGenFilters(1, &m_directFilter);
        s.alGenFilters(1, &m_sendFilter);
        s.alFilteri(m_directFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        s.alFilteri(m_sendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        ApplyFilters();
    }
}

AlBuffer::~AlBuffer()
{
    alSourceStop(m_source);
    // OpenAL will not delete a buffer that a source still holds. Detaching here lets m_data,
    // released after this body, delete it.
    alSourcei(m_source, AL_BUFFER, 0);
    alDeleteSources(1, &m_source);
    AlSystem& s = m_device.System();
    if (m_directFilter)
        s.alDeleteFilters(1, &m_directFilter);
    if (m_sendFilter)
        s.alDeleteFilters(1, &m_sendFilter);
}

void AlBuffer::SetProperty(uint32_t id, float value)
{
    if (!m_directFilter)
        return;
    switch (id) {
    case kPropObstruction:
        m_obstruction = value;
        break;
    case kPropObstructionLFRatio:
        m_obstructionLF = value;
        break;
    case kPropOcclusion:
        m_occlusion = value;
        break;
    case kPropOcclusionLFRatio:
        m_occlusionLF = value;
        break;
    case kPropOcclusionRoomRatio:
        m_occlusionRoom = value;
        break;
    // Unknown properties change nothing, so the filters need no update.
    default:
        return;
    }
    ApplyFilters();
}

// Occlusion lowers the direct path and the reverb send; obstruction only the direct path. The LF ratios
// say how much of the level reaches the low frequencies.
void AlBuffer::ApplyFilters()
{
    AlSystem& s = m_device.System();
    // With occlusion -2000, its LF ratio 0.25 and no obstruction, directLF is -500 and directHF is
    // -2000. That gives a gain of about 0.56 and a gainHF of 0.1 / 0.56, about 0.18.
    const float directLF = m_occlusion * m_occlusionLF + m_obstruction * m_obstructionLF;
    const float directHF = m_occlusion + m_obstruction;
    const float gain = std::min(1.0f, std::pow(10.0f, std::min(0.0f, directLF) / 2000.0f));
    // The filter multiplies GAINHF by GAIN, so the overall gain is divided out to leave the high
    // frequencies at the directHF level. The floor of 1e-4 prevents a division by zero when the
    // gain underflows.
    const float gainHF = std::min(1.0f, std::pow(10.0f, std::min(0.0f, directHF) / 2000.0f) / std::max(gain, 1e-4f));
    s.alFilterf(m_directFilter, AL_LOWPASS_GAIN, gain);
    s.alFilterf(m_directFilter, AL_LOWPASS_GAINHF, gainHF);
    // A source copies the filter's settings when it is attached, so it must be attached again
    // after each change.
    alSourcei(m_source, AL_DIRECT_FILTER, ALint(m_directFilter));
    // With occlusion -2000 and a room ratio of 0.5 the send drops by 1000 millibels, to about
    // 0.32.
    const float send = std::min(1.0f, std::pow(10.0f, std::min(0.0f, m_occlusion * m_occlusionRoom) / 2000.0f));
    s.alFilterf(m_sendFilter, AL_LOWPASS_GAIN, send);
    s.alFilterf(m_sendFilter, AL_LOWPASS_GAINHF, 1.0f);
    alSource3i(m_source, AL_AUXILIARY_SEND_FILTER, ALint(m_device.Slot()), 0, ALint(m_sendFilter));
}

// Guards g_factory, which may be set and read from different threads.
std::mutex g_factoryMutex;
DeviceFactory g_factory;

} // namespace

std::unique_ptr<SoundDevice> CreateOpenALDevice(bool withEnvironment)
{
    auto system = AcquireAlSystem();
    if (!system)
        return nullptr;
    return std::make_unique<AlDevice>(std::move(system), withEnvironment);
}

void SetDeviceFactory(DeviceFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

std::unique_ptr<SoundDevice> CreateSoundDevice(bool withEnvironment)
{
    DeviceFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        // The factory is copied under the lock and called outside it, so a slow factory, or one
        // that calls SetDeviceFactory, cannot block on this mutex. An empty one selects OpenAL.
        factory = g_factory;
    }
    return factory ? factory(withEnvironment) : CreateOpenALDevice(withEnvironment);
}

} // namespace audio
