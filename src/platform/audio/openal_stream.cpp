// Streams over OpenAL: each stream queues a few short buffers on its own source; one feeder thread per
// device refills them. Every public operation takes the stream's lock.
#include "platform/audio/al_private.h"
#include "platform/audio/decoder.h"
#include "platform/audio/stream.h"
#include "platform/os/log_sink.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <list>
#include <thread>

namespace audio {
namespace {

// Four buffers of 100 ms keep up to 400 ms of sound queued, well above the feeder's 20 ms wait.
constexpr int kQueueBuffers = 4;
constexpr int kBufferMs = 100;

// One decoded stream on its own source. Buffers circulate between m_free and m_queue: FillLocked
// decodes into free ones and queues them, and Service takes back those already played. Methods
// ending in Locked expect m_mutex to be held, and it is not recursive, so they must not call the
// public ones.
class AlStream final : public OutputStream {
public:
    AlStream(std::shared_ptr<AlSystem> system, std::unique_ptr<Decoder> decoder)
        : m_system(std::move(system))
        , m_decoder(std::move(decoder))
    {
        alGenSources(1, &m_source);
        alGenBuffers(kQueueBuffers, m_buffers);
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
        // Straight ahead at distance 1, the same point that setPan gives for 0.
        alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, -1.0f);
        m_format = m_decoder->Channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        // At 44100 Hz this is 4410 frames per buffer.
        m_chunkFrames = size_t(m_decoder->SampleRate()) * kBufferMs / 1000;
        m_scratch.resize(m_chunkFrames * size_t(m_decoder->Channels()));
    }
    ~AlStream() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        alSourceStop(m_source);
        // The queue must be detached before its buffers can be deleted.
        alSourcei(m_source, AL_BUFFER, 0);
        alDeleteSources(1, &m_source);
        alDeleteBuffers(kQueueBuffers, m_buffers);
    }

    void play() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_playing)
            return;
        m_playing = true;
        FillLocked();
        alSourcePlay(m_source);
    }
    void stop() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_playing)
            return;
        // The position has to be read before the queue is cleared, since it comes from the queue.
        // The decoder has read ahead of what was heard, so it is moved back for play to continue
        // from the same frame.
        const uint64_t at = PositionLocked();
        ClearQueueLocked();
        m_decoder->Seek(at);
        m_decoded = at;
        m_playing = false;
    }
    bool isPlaying() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_playing;
    }
    void setRepeat(bool repeat) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_repeat = repeat;
    }
    bool getRepeat() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_repeat;
    }
    void setVolume(float volume) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_volume = std::clamp(volume, 0.0f, 1.0f);
        alSourcef(m_source, AL_GAIN, m_volume);
    }
    float getVolume() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_volume;
    }
    void setPan(float pan) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pan = std::clamp(pan, -1.0f, 1.0f);
        alSource3f(m_source, AL_POSITION, m_pan, 0.0f, -std::sqrt(1.0f - m_pan * m_pan));
    }
    float getPan() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pan;
    }
    void setPosition(int frames) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Negative positions become 0 and those past the end become the length.
        const uint64_t at = std::min<uint64_t>(uint64_t(std::max(frames, 0)), m_decoder->Length());
        ClearQueueLocked();
        m_decoder->Seek(at);
        m_decoded = at;
        // A stopped stream only moves its decoder; the next play fills the queue from there.
        if (m_playing) {
            FillLocked();
            alSourcePlay(m_source);
        }
    }
    int getPosition() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(PositionLocked());
    }
    int getLength() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_decoder->Length());
    }

    // Feeder thread: give back played buffers, queue new ones, restart after an underrun.
    void Service()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_playing)
            return;
        ALint processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        // OpenAL returns buffers in the order they were queued, so dropping the front entry keeps
        // m_queue in step with the source.
        while (processed-- > 0 && !m_queue.empty()) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m_source, 1, &buffer);
            m_free.push_back(buffer);
            m_queue.pop_front();
        }
        FillLocked();
        ALint state = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        // A source stops by itself when it runs out of buffers. If there is data in the queue the
        // feeder was late and playback restarts; if the queue is empty even after the refill, the
        // sound is over.
        if (state != AL_PLAYING) {
            if (m_queue.empty()) {
                // Played to the end without repeat.
                m_playing = false;
                m_decoder->Seek(0);
                m_decoded = 0;
                alSourceRewind(m_source);
            } else {
                alSourcePlay(m_source);
            }
        }
    }

private:
    // Records which frames of the sound a queued buffer holds, which OpenAL does not know.
    struct Queued {
        ALuint buffer;
        uint64_t firstFrame;
        size_t frames;
    };

    uint64_t PositionLocked()
    {
        if (m_queue.empty())
            return m_decoded;
        // The offset counts from the start of the oldest queued buffer. If that buffer begins at
        // frame 8820 and the offset is 1000, the position is 9820. Buffers played but not yet
        // taken back can push the offset past the head, so it is capped at the head's length.
        ALint offset = 0;
        alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
        const Queued& head = m_queue.front();
        return head.firstFrame + std::min<uint64_t>(uint64_t(std::max(offset, 0)), head.frames);
    }

    void ClearQueueLocked()
    {
        // The source must be stopped before its queue can be detached; after that all buffers are
        // free again.
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);
        m_queue.clear();
        m_free.assign(m_buffers, m_buffers + kQueueBuffers);
    }

    void FillLocked()
    {
        // True on the first fill, when no buffer has been handed out yet.
        if (m_free.empty() && m_queue.empty())
            m_free.assign(m_buffers, m_buffers + kQueueBuffers);
        while (!m_free.empty()) {
            size_t got = m_decoder->Read(m_scratch.data(), m_chunkFrames);
            uint64_t first = m_decoded;
            // The end shows as a read of 0 frames. A short last chunk is queued as it is, and the
            // next read wraps to the start. An empty sound is not retried.
            if (got == 0 && m_repeat && m_decoder->Length() > 0) {
                m_decoder->Seek(0);
                m_decoded = first = 0;
                got = m_decoder->Read(m_scratch.data(), m_chunkFrames);
            }
            if (got == 0)
                return;
            const ALuint buffer = m_free.front();
            m_free.pop_front();
            // Two bytes for each 16-bit sample.
            alBufferData(buffer, m_format, m_scratch.data(), ALsizei(got * size_t(m_decoder->Channels()) * 2),
                ALsizei(m_decoder->SampleRate()));
            alSourceQueueBuffers(m_source, 1, &buffer);
            m_queue.push_back({ buffer, first, got });
            m_decoded = first + got;
        }
    }

    std::shared_ptr<AlSystem> m_system;
    std::unique_ptr<Decoder> m_decoder;
    std::mutex m_mutex;
    ALuint m_source = 0;
    ALuint m_buffers[kQueueBuffers] = {};
    std::deque<ALuint> m_free;
    std::deque<Queued> m_queue;
    std::vector<int16_t> m_scratch;
    ALenum m_format = AL_FORMAT_MONO16;
    size_t m_chunkFrames = 4410;
    // The frame the decoder will deliver next, ahead of what is being heard; each Seek must update
    // it too.
    uint64_t m_decoded = 0;
    bool m_playing = false;
    bool m_repeat = false;
    float m_volume = 1.0f;
    float m_pan = 0.0f;
};

// Opens streams and runs the thread that feeds them. It holds them only weakly, so a stream lives
// as long as its user keeps it.
class AlStreamDevice final : public StreamDevice, public std::enable_shared_from_this<AlStreamDevice> {
public:
    explicit AlStreamDevice(std::shared_ptr<AlSystem> system)
        : m_system(std::move(system))
    {
        m_thread = std::thread([this] { Feed(); });
    }
    ~AlStreamDevice() override
    {
        {
            // The lock is released before the join, because the feeder needs it to leave its wait
            // and see m_quit.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    StreamRef OpenSound(std::vector<uint8_t> bytes, StreamFormat format, const std::string& name) override
    {
        // Decoding is set up before the lock is taken, so a slow open does not hold up the feeder.
        auto decoder = OpenDecoder(std::move(bytes), format, name);
        if (!decoder)
            return nullptr;
        auto stream = std::make_shared<AlStream>(m_system, std::move(decoder));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streams.push_back(stream);
        return stream;
    }

private:
    void Feed()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            m_wake.wait_for(lock, std::chrono::milliseconds(20));
            std::vector<std::shared_ptr<AlStream>> live;
            for (auto it = m_streams.begin(); it != m_streams.end();) {
                // The strong reference keeps the stream alive while it is serviced; entries whose
                // stream is gone are removed on the way.
                if (auto s = it->lock()) {
                    live.push_back(std::move(s));
                    ++it;
                } else {
                    it = m_streams.erase(it);
                }
            }
            // Servicing decodes audio, so the list is unlocked meanwhile and OpenSound need not
            // wait.
            lock.unlock();
            for (auto& s : live)
                s->Service();
            // This may drop the last reference and destroy a stream, so it happens before the lock
            // is taken again.
            live.clear();
            lock.lock();
        }
    }

    std::shared_ptr<AlSystem> m_system;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<std::weak_ptr<AlStream>> m_streams;
    bool m_quit = false;
    std::thread m_thread;
};

std::mutex g_factoryMutex;
std::function<std::shared_ptr<StreamDevice>()> g_factory;

} // namespace

std::shared_ptr<StreamDevice> CreateOpenALStreamDevice()
{
    auto system = AcquireAlSystem();
    if (!system)
        return nullptr;
    return std::make_shared<AlStreamDevice>(std::move(system));
}

void SetStreamDeviceFactory(std::function<std::shared_ptr<StreamDevice>()> factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

std::shared_ptr<StreamDevice> OpenStreamDevice()
{
    std::function<std::shared_ptr<StreamDevice>()> factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        // Copied under the lock and called outside it, so the factory may take its time or set a
        // new one.
        factory = g_factory;
    }
    return factory ? factory() : CreateOpenALStreamDevice();
}

} // namespace audio
