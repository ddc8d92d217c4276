// Writes small AVI clips of known content with FFmpeg's encoders: the sample videos and animated textures of
// data/, and the fixtures of the video tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace videogen {

struct ClipSpec {
    int width = 320;
    int height = 240;
    int fps = 15;
    int frames = 30;
    // Frame i: the top half is colours[i % n], the bottom half colours[(i + 1) % n] (0xRRGGBB).
    std::vector<uint32_t> colours { 0xE02020, 0x20E020, 0x2020E0, 0xE0E020 };
    // A sine tone of toneHz as 16-bit mono PCM over the clip's length; 0 = no sound track.
    int audioRate = 22050;
    int toneHz = 440;
};

// The colour of pixel row `y` of frame `frame` (0xRRGGBB).
uint32_t ExpectedColour(const ClipSpec& spec, int frame, int y);
// Sound samples the clip holds (frames x rate / fps).
int ExpectedAudioSamples(const ClipSpec& spec);
// false (and a line on standard error) when the clip cannot be written.
bool WriteClip(const std::string& path, const ClipSpec& spec);

} // namespace videogen
