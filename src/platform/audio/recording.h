// Recording back ends for tests: buffers and streams keep their state in memory and every device call is
// appended to a log that tests read. Nothing is heard; a test ends a sound with Finish().
#pragma once

#include "platform/audio/audio.h"
#include "platform/audio/stream.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace audio {

class RecordingBuffer;

class RecordingDevice final : public SoundDevice {
public:
    struct Options {
        bool hardware3D = true;
        bool environment = true;
    };
    RecordingDevice() = default;
    explicit RecordingDevice(Options options)
        : m_options(options)
    { }
    std::unique_ptr<SoundBuffer> CreateBuffer(const BufferDesc& desc) override;
    std::unique_ptr<SoundBuffer> DuplicateBuffer(const SoundBuffer& source) override;
    void SetPrimaryFormat(const PcmFormat& format) override;
    bool Hardware3D() const override { return m_options.hardware3D; }
    bool HasEnvironment() const override { return m_options.environment; }
    void SetSpeakerConfig(int option) override;
    void SetListenerDistanceFactor(float factor) override;
    void SetListenerRolloffFactor(float factor) override;
    void SetListenerPosition(float x, float y, float z) override;
    void SetListenerOrientation(const float front[3], const float top[3]) override;
    void SetListenerEnvironment(int environment) override;

    void Log(const std::string& line);
    std::vector<std::string> CallLog();
    void ClearLog();
    // Buffers made so far (duplicates included) that still exist.
    int LiveBuffers();
    // Sample blocks loaded (duplicates share one).
    int BlocksCreated() const { return m_blocks; }
    // Refuse the next n CreateBuffer calls.
    void FailNextBuffers(int n) { m_failBuffers = n; }

private:
    friend class RecordingBuffer;
    Options m_options;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
    int m_live = 0;
    int m_blocks = 0;
    int m_failBuffers = 0;
};

class RecordingBuffer final : public SoundBuffer {
public:
    RecordingBuffer(RecordingDevice& device, const BufferDesc& desc, std::shared_ptr<std::vector<uint8_t>> data);
    ~RecordingBuffer() override;
    bool Write(const void* data, uint32_t bytes) override;
    void SetVolume(int32_t millibels) override;
    int32_t GetVolume() const override { return m_volume; }
    void SetPan(int32_t pan) override { m_pan = pan; }
    void SetFrequency(uint32_t hz) override { m_frequency = hz; }
    void SetCurrentPosition(uint32_t offset) override { m_cursor = offset; }
    uint32_t GetCurrentPosition() const override { return m_cursor; }
    void Play(bool loop) override;
    void Stop() override;
    uint32_t GetStatus() const override;
    bool Is3D() const override { return (m_desc.flags & kFlagCtrl3D) != 0; }
    void SetPosition(float x, float y, float z) override;
    void SetVelocity(float x, float y, float z) override;
    void SetMinDistance(float d) override { m_minDistance = d; }
    void SetMaxDistance(float d) override { m_maxDistance = d; }
    void SetProperty(uint32_t id, float value) override;
    const BufferDesc& Desc() const override { return m_desc; }

    // Test controls and read-outs.
    void Finish(); // the sound reached its end: stops unless looping
    bool Playing() const { return m_playing; }
    bool Looping() const { return m_looping; }
    uint32_t Frequency() const { return m_frequency; }
    int32_t Pan() const { return m_pan; }
    const float* Position() const { return m_position; }
    float MinDistance() const { return m_minDistance; }
    float MaxDistance() const { return m_maxDistance; }
    // Last value of each property id set.
    std::map<uint32_t, float> properties;
    int playCalls = 0;
    int volumeCalls = 0;
    const std::shared_ptr<std::vector<uint8_t>>& Data() const { return m_data; }

private:
    RecordingDevice& m_device;
    BufferDesc m_desc;
    std::shared_ptr<std::vector<uint8_t>> m_data;
    int32_t m_volume = 0;
    int32_t m_pan = 0;
    uint32_t m_frequency = 0;
    uint32_t m_cursor = 0;
    bool m_playing = false;
    bool m_looping = false;
    float m_position[3] = {};
    float m_minDistance = 1.0f;
    float m_maxDistance = 1000.0f;
};

// Streams that keep play state, repeat, volume, pan and position in memory; the file is still decoded
// far enough to refuse damaged ones.
class RecordingStream final : public OutputStream {
public:
    explicit RecordingStream(int length)
        : m_length(length)
    { }
    void play() override;
    void stop() override;
    bool isPlaying() override;
    void setRepeat(bool repeat) override;
    bool getRepeat() override;
    void setVolume(float volume) override;
    float getVolume() override;
    void setPan(float pan) override;
    float getPan() override;
    void setPosition(int frames) override;
    int getPosition() override;
    int getLength() override { return m_length; }
    // Test control: the stream plays on by frames (wrapping with repeat, stopping at the end without).
    void Advance(int frames);
    int playCalls = 0;
    int volumeCalls = 0;

private:
    std::mutex m_mutex;
    int m_length = 0;
    int m_position = 0;
    bool m_playing = false;
    bool m_repeat = false;
    float m_volume = 1.0f;
    float m_pan = 0.0f;
};

class RecordingStreamDevice final : public StreamDevice {
public:
    StreamRef OpenSound(std::vector<uint8_t> bytes, StreamFormat format, const std::string& name) override;
    // Names opened so far, in order, with the format letter ("o:" or "w:") in front.
    std::vector<std::string> Opened();
    // The last stream opened for that name, or null.
    std::shared_ptr<RecordingStream> Find(const std::string& name);

private:
    std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::vector<std::pair<std::string, std::weak_ptr<RecordingStream>>> m_streams;
};

} // namespace audio
