// The sound device stand-in: buffers in millibels with a play cursor and status bits, duplicates sharing
// one sample block, 3D buffers placed in listener space, a listener that stays at the origin, and the
// environment (reverb) and buffer occlusion property sets. Back ends: OpenAL (openal_device.cpp) and a
// recording device for tests (recording.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace audio {

// Status bits of a buffer.
constexpr uint32_t kStatusPlaying = 1;
constexpr uint32_t kStatusBufferLost = 2;
constexpr uint32_t kStatusLooping = 4;

// Buffer flags, with the values the game's tables use.
constexpr uint32_t kFlagPrimary = 0x1;
constexpr uint32_t kFlagCtrl3D = 0x10;
constexpr uint32_t kFlagCtrlFrequency = 0x20;
constexpr uint32_t kFlagCtrlVolume = 0x80;
constexpr uint32_t kFlagLocHardware = 0x4;
constexpr uint32_t kFlagLocSoftware = 0x8;
constexpr uint32_t kFlagMute3DAtMaxDistance = 0x20000;
constexpr uint32_t kFlagLocDefer = 0x40000;

constexpr int32_t kVolumeMin = -10000; // millibels: silence
constexpr int32_t kVolumeMax = 0;

// Buffer occlusion properties (ids as the game numbers them).
enum BufferProperty : uint32_t {
    kPropObstruction = 7,
    kPropObstructionLFRatio = 8,
    kPropOcclusion = 9,
    kPropOcclusionLFRatio = 10,
    kPropOcclusionRoomRatio = 11,
};

struct PcmFormat {
    uint16_t channels = 1;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    uint16_t BlockAlign() const { return uint16_t(bitsPerSample / 8 * channels); }
};

struct BufferDesc {
    uint32_t flags = 0;
    uint32_t bytes = 0;
    PcmFormat format;
};

// One playable buffer. A buffer made with kFlagCtrl3D is positioned in listener space.
class SoundBuffer {
public:
    virtual ~SoundBuffer() = default;
    // Copies the sample data into the buffer (the whole buffer from offset 0); false when it does not fit.
    virtual bool Write(const void* data, uint32_t bytes) = 0;
    virtual void SetVolume(int32_t millibels) = 0;
    virtual int32_t GetVolume() const = 0;
    virtual void SetPan(int32_t pan) = 0;
    // 0 = the buffer's own rate.
    virtual void SetFrequency(uint32_t hz) = 0;
    virtual void SetCurrentPosition(uint32_t byteOffset) = 0;
    // The play cursor in bytes.
    virtual uint32_t GetCurrentPosition() const = 0;
    virtual void Play(bool loop) = 0;
    virtual void Stop() = 0;
    virtual uint32_t GetStatus() const = 0;
    virtual bool Is3D() const = 0;
    virtual void SetPosition(float x, float y, float z) = 0;
    virtual void SetVelocity(float x, float y, float z) = 0;
    virtual void SetMinDistance(float d) = 0;
    virtual void SetMaxDistance(float d) = 0;
    // An occlusion property (BufferProperty); ignored without the environment extension.
    virtual void SetProperty(uint32_t id, float value) = 0;
    virtual const BufferDesc& Desc() const = 0;
};

class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // Null when the buffer cannot be made (a log line says why).
    virtual std::unique_ptr<SoundBuffer> CreateBuffer(const BufferDesc& desc) = 0;
    // A new buffer playing the same sample data, with its own cursor, volume and position.
    virtual std::unique_ptr<SoundBuffer> DuplicateBuffer(const SoundBuffer& source) = 0;
    virtual void SetPrimaryFormat(const PcmFormat& format) = 0;
    // Whether 3D buffers are mixed by hardware (the game then keeps its hardware flags).
    virtual bool Hardware3D() const = 0;
    // Whether the environment and occlusion properties are available.
    virtual bool HasEnvironment() const = 0;
    virtual void SetSpeakerConfig(int option) = 0;
    virtual void SetListenerDistanceFactor(float factor) = 0;
    virtual void SetListenerRolloffFactor(float factor) = 0;
    virtual void SetListenerPosition(float x, float y, float z) = 0;
    virtual void SetListenerOrientation(const float front[3], const float top[3]) = 0;
    // Environment preset 0..25 of the listener's reverb.
    virtual void SetListenerEnvironment(int environment) = 0;
};

// Makes the device; withEnvironment asks for the reverb and occlusion extension. Null when no device opens.
using DeviceFactory = std::function<std::unique_ptr<SoundDevice>(bool withEnvironment)>;
// The OpenAL back end (the default factory).
std::unique_ptr<SoundDevice> CreateOpenALDevice(bool withEnvironment);
// Tests: from the next opening of the OpenAL output on, everything is mixed into memory (OpenAL's loop-back
// device, stereo 32-bit float at `rate`; 0 goes back to the output); false when the library has none.
bool UseOpenALLoopback(int rate);
// Mixes the next `frames` stereo frames of the loop-back device into out; false without one.
bool RenderOpenALLoopback(float* out, int frames);
// Replaces the factory used by CreateSoundDevice (tests install the recording device); null restores OpenAL.
void SetDeviceFactory(DeviceFactory factory);
std::unique_ptr<SoundDevice> CreateSoundDevice(bool withEnvironment);

// Millibels to a linear gain.
float MillibelsToGain(int32_t millibels);

} // namespace audio
