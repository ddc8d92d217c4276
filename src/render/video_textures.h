// The video player's state and the AVI texture records (video.h has the calls the frames make).
#pragma once

#include "platform/gfx/device.h"
#include "render/video.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace video {
class Clip;
}

// 1 from a successful StartPlayVideo until the video stops.
extern uint8_t VideoPlaying;
// StartPlayVideo calls in this run: the end of the first video starts the second logo video.
extern int32_t VideoPlayCount;

// One animated texture: a clip decoded frame by frame into a texture of the clip's size.
struct AviTexture {
    uint8_t active = 0; // the file is open
    char fileName[259] = {};
    int32_t nameLength = 0;
    float framePosition = 0; // frames
    float lastDecodedFrame = -1;
    int32_t rate = 0; // frames per second = rate / scale
    int32_t scale = 1;
    int32_t frameCount = 0;
    float lengthMs = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t elapsedMs = 0;
    int32_t startTimeMs = 0;
    float msPerFrame = 0;
    gfx::Texture* texture = nullptr; // owned
    uint8_t inUpdate = 0;
    uint8_t restartClock = 0; // the clock restarts at the next update
    uint8_t decoded = 0; // this frame
    uint8_t copied = 0; // this frame
    uint8_t mode = 0; // 0: the stream's frame rate per drawn frame; else real time
    uint8_t used = 0; // bound at least once
    uint8_t flag = 0; // CreateAviTexture's third argument, stored only
    std::unique_ptr<video::Clip> clip;
    std::vector<uint32_t> pixels; // the last decoded frame, top-down rows

    AviTexture() = default;
    ~AviTexture();
    AviTexture(const AviTexture&) = delete;
    AviTexture& operator=(const AviTexture&) = delete;
    // Opens the file (through the file system) and makes the texture; false (logged) leaves it inactive.
    bool Open(const char* name);
    void Close();
    // Advances the frame (at most once per frame), decodes it, and copies it into the texture unless decodeOnly.
    void Update(bool decodeOnly);
};

// Indices are the AVI texture numbers that mesh subsets keep.
extern std::vector<std::unique_ptr<AviTexture>> AviTextures;

// Subtitles and the end of the media; called by DrawVideoFrame.
void UpdateVideo();
// The texture the video frames are copied into; null while no video plays.
gfx::Texture* CurrentVideoTexture();
