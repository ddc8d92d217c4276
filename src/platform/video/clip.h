// The video stand-in: a clip (AVI or any container FFmpeg reads) held in memory, decoded frame by frame into
// 32-bit blue-green-red-x pixels, and its sound decoded whole into 16-bit PCM. Any thread may own a clip; one
// clip is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace video {

struct ClipInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rate = 0; // frames per second = rate / scale
    int32_t scale = 1;
    int32_t frameCount = 0;
    double lengthMs = 0; // time of the frame after the last
    bool hasAudio = false;
};

// 16-bit interleaved PCM of a clip's sound track (at most two channels).
struct ClipAudio {
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    std::vector<int16_t> samples;
};

class Clip {
public:
    // Opens the clip's bytes (kept by the clip); null and a log line naming `name` when there is no decodable
    // video stream.
    static std::unique_ptr<Clip> Open(std::vector<uint8_t> bytes, const std::string& name);
    ~Clip();
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    const ClipInfo& Info() const;
    // Decodes the next frame into `pixels` (rows of `pitch` bytes, blue, green, red, x; a negative pitch with
    // pixels at the last row writes bottom-up). Its frame number goes to *index. False at the end of the
    // stream or when the stream is damaged beyond it (logged once).
    bool NextFrame(uint8_t* pixels, int32_t pitch, int32_t* index);
    // Decodes frame `index` (0 .. frameCount-1), seeking when it is not the next one; false as NextFrame.
    bool FrameAt(int32_t index, uint8_t* pixels, int32_t pitch);
    // The frame number the next NextFrame call is expected to give.
    int32_t NextIndex() const;
    // The whole sound track; false (and nothing in out) without one or when it cannot be decoded.
    bool DecodeAudio(ClipAudio& out) const;

private:
    struct Impl;
    explicit Clip(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace video
