// The music stream stand-in: streamed Ogg Vorbis or WAV sounds with play, stop, repeat, volume, pan and a
// position in sample frames. Streams are shared (reference-counted) and every operation is locked
// inside, so the main thread, the game tick and the load thread may call one stream without locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace audio {

// The format is given by the caller, never detected.
enum class StreamFormat { kOggVorbis, kWav };

class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual void play() = 0;
    // Stops; the position is kept.
    virtual void stop() = 0;
    virtual bool isPlaying() = 0;
    virtual void setRepeat(bool repeat) = 0;
    virtual bool getRepeat() = 0;
    // 0..1
    virtual void setVolume(float volume) = 0;
    virtual float getVolume() = 0;
    // -1 (left) .. 1 (right)
    virtual void setPan(float pan) = 0;
    virtual float getPan() = 0;
    // Sample frames from the start; a position past the end is clamped to the length.
    virtual void setPosition(int frames) = 0;
    virtual int getPosition() = 0;
    virtual int getLength() = 0;
};

using StreamRef = std::shared_ptr<OutputStream>;

class StreamDevice {
public:
    virtual ~StreamDevice() = default;
    // Opens a streamed sound from the file's bytes; null (and a log line) when it cannot be decoded.
    virtual StreamRef OpenSound(std::vector<uint8_t> bytes, StreamFormat format, const std::string& name) = 0;
};

// The default device (OpenAL streaming); null when no device opens.
std::shared_ptr<StreamDevice> OpenStreamDevice();
// Replaces the factory of OpenStreamDevice (tests install the recording device); null restores OpenAL.
void SetStreamDeviceFactory(std::function<std::shared_ptr<StreamDevice>()> factory);
std::shared_ptr<StreamDevice> CreateOpenALStreamDevice();

} // namespace audio
