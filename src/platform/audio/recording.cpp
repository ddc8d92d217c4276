/*
 * Imitates sound output in memory, so that code using the audio interfaces can run and be checked
 * without hardware. Device calls become text lines through Format and are stored by Log, while
 * buffers point back to their device and adjust its live count when built and destroyed. The
 * device's mutex is not recursive, so it must be released before Log is called or a buffer is
 * built or destroyed. Streams stand apart from that device: each has its own mutex, and its
 * position moves only through Advance or setPosition.
 */
#include "platform/audio/recording.h"

#include "platform/audio/decoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace audio {

namespace {
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...)
{
    char text[256];
    va_list args;
    va_start(args, fmt);
    // vsnprintf never writes past the array: a line longer than 255 characters is cut and still
    // terminated.
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    return text;
}
} // namespace

std::unique_ptr<SoundBuffer> RecordingDevice::CreateBuffer(const BufferDesc& desc)
{
    Log(Format("CreateBuffer flags=0x%X bytes=%u ch=%u rate=%u bits=%u", unsigned(desc.flags), unsigned(desc.bytes),
        unsigned(desc.format.channels), unsigned(desc.format.sampleRate), unsigned(desc.format.bitsPerSample)));
    {
        // This block ends before the buffer is made, because the RecordingBuffer constructor locks
        // the same mutex. The refusal count is tested first, so a primary request uses up a
        // refusal too: after FailNextBuffers(2), the next two calls return null whatever their
        // flags.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failBuffers > 0) {
            --m_failBuffers;
            return nullptr;
        }
        if (desc.flags & kFlagPrimary)
            return nullptr;
        ++m_blocks;
    }
    return std::make_unique<RecordingBuffer>(*this, desc, std::make_shared<std::vector<uint8_t>>());
}

std::unique_ptr<SoundBuffer> RecordingDevice::DuplicateBuffer(const SoundBuffer& source)
{
    const auto* rec = dynamic_cast<const RecordingBuffer*>(&source);
    if (!rec)
        return nullptr;
    Log("DuplicateBuffer");
    // The duplicate shares the source's sample block, so m_blocks stays as it is and a later Write
    // through either shows in both. Volume, pan, cursor and play state start from their defaults.
    return std::make_unique<RecordingBuffer>(*this, rec->Desc(), rec->Data());
}

void RecordingDevice::SetPrimaryFormat(const PcmFormat& f)
{
    Log(Format("SetPrimaryFormat ch=%u rate=%u bits=%u", unsigned(f.channels), unsigned(f.sampleRate),
        unsigned(f.bitsPerSample)));
}
void RecordingDevice::SetSpeakerConfig(int option)
{
    Log(Format("SetSpeakerConfig %d", option));
}
void RecordingDevice::SetListenerDistanceFactor(float f)
{
    // %g drops trailing zeros: 1.0f is logged as "SetDistanceFactor 1", 0.5f as "SetDistanceFactor
    // 0.5".
    Log(Format("SetDistanceFactor %g", double(f)));
}
void RecordingDevice::SetListenerRolloffFactor(float f)
{
    Log(Format("SetRolloffFactor %g", double(f)));
}
void RecordingDevice::SetListenerPosition(float x, float y, float z)
{
    Log(Format("SetListenerPosition %g %g %g", double(x), double(y), double(z)));
}
void RecordingDevice::SetListenerOrientation(const float f[3], const float t[3])
{
    Log(Format("SetListenerOrientation %g %g %g %g %g %g", double(f[0]), double(f[1]), double(f[2]), double(t[0]),
        double(t[1]), double(t[2])));
}
void RecordingDevice::SetListenerEnvironment(int environment)
{
    Log(Format("SetEnvironment %d", environment));
}

void RecordingDevice::Log(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.push_back(line);
}

std::vector<std::string> RecordingDevice::CallLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

void RecordingDevice::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

int RecordingDevice::LiveBuffers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_live;
}

RecordingBuffer::RecordingBuffer(
    RecordingDevice& device, const BufferDesc& desc, std::shared_ptr<std::vector<uint8_t>> data)
    : m_device(device)
    , m_desc(desc)
    , m_data(std::move(data))
{
    std::lock_guard<std::mutex> lock(m_device.m_mutex);
    ++m_device.m_live;
}

RecordingBuffer::~RecordingBuffer()
{
    // The count lives in the device, so the device must outlive its buffers.
    std::lock_guard<std::mutex> lock(m_device.m_mutex);
    --m_device.m_live;
}

bool RecordingBuffer::Write(const void* data, uint32_t bytes)
{
    if (bytes > m_desc.bytes)
        return false;
    // assign also sets the block's length: with m_desc.bytes at 1000, writing 600 bytes leaves
    // 600, and writing 1001 is refused with the old contents kept.
    m_data->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    return true;
}

void RecordingBuffer::SetVolume(int32_t mb)
{
    m_volume = std::clamp(mb, kVolumeMin, kVolumeMax);
    ++volumeCalls;
}

void RecordingBuffer::Play(bool loop)
{
    m_playing = true;
    m_looping = loop;
    ++playCalls;
}

void RecordingBuffer::Stop()
{
    m_playing = false;
}

uint32_t RecordingBuffer::GetStatus() const
{
    // Stop leaves m_looping set, so the looping bit is reported only together with playing.
    return m_playing ? (kStatusPlaying | (m_looping ? kStatusLooping : 0)) : 0;
}

void RecordingBuffer::SetPosition(float x, float y, float z)
{
    m_position[0] = x;
    m_position[1] = y;
    m_position[2] = z;
}

void RecordingBuffer::SetVelocity(float, float, float) { }

void RecordingBuffer::SetProperty(uint32_t id, float value)
{
    if (m_device.HasEnvironment())
        properties[id] = value;
}

void RecordingBuffer::Finish()
{
    if (!m_looping) {
        m_playing = false;
        m_cursor = 0;
    }
}

void RecordingStream::play()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_playing = true;
    ++playCalls;
}
void RecordingStream::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_playing = false;
}
bool RecordingStream::isPlaying()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playing;
}
void RecordingStream::setRepeat(bool repeat)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_repeat = repeat;
}
bool RecordingStream::getRepeat()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_repeat;
}
void RecordingStream::setVolume(float volume)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    ++volumeCalls;
}
float RecordingStream::getVolume()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_volume;
}
void RecordingStream::setPan(float pan)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pan = std::clamp(pan, -1.0f, 1.0f);
}
float RecordingStream::getPan()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pan;
}
void RecordingStream::setPosition(int frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_position = std::clamp(frames, 0, m_length);
}
int RecordingStream::getPosition()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_position;
}
void RecordingStream::Advance(int frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_playing)
        return;
    // With length 100 and position 90, Advance(30) reaches 120: repeat wraps it to 20, otherwise
    // the stream rewinds to 0 and stops. The m_length test keeps an empty stream from dividing by
    // zero.
    m_position += frames;
    if (m_position >= m_length) {
        if (m_repeat && m_length > 0) {
            m_position %= m_length;
        } else {
            m_position = 0;
            m_playing = false;
        }
    }
}

StreamRef RecordingStreamDevice::OpenSound(std::vector<uint8_t> bytes, StreamFormat format, const std::string& name)
{
    // Decoding runs before the lock is taken, so a long file does not hold up Opened or Find.
    auto decoder = OpenDecoder(std::move(bytes), format, name);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The name is noted before the null test, so failed opens are listed as well.
    m_opened.push_back((format == StreamFormat::kWav ? "w:" : "o:") + name);
    if (!decoder)
        return nullptr;
    auto stream = std::make_shared<RecordingStream>(int(decoder->Length()));
    // Only a weak reference is kept, so the stream dies with the last reference its callers hold.
    m_streams.emplace_back(name, stream);
    return stream;
}

std::vector<std::string> RecordingStreamDevice::Opened()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened;
}

std::shared_ptr<RecordingStream> RecordingStreamDevice::Find(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Searching from the back finds the newest entry for a reopened name. If that stream is gone,
    // lock gives null and older ones are not tried.
    for (auto it = m_streams.rbegin(); it != m_streams.rend(); ++it)
        if (it->first == name)
            return it->second.lock();
    return nullptr;
}

} // namespace audio
