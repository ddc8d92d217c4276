// Helpers shared by the sound files (private to src/sound).
#pragma once

#include "sound/sound.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The camera as the sound code reads it.
const float* SoundCameraPosition();
void SoundCameraDirection(float out[3]);
// Yaw of a direction: minus the angle of (x, z), in [-2 pi, 0); 0 for a vertical direction.
float DirectionYaw(const float* direction);
float SquaredDistanceToCamera(const float* position);

// The look-up key of a name: its length and the sum of its bytes as signed 8-bit values.
void SoundNameKey(const char* name, int32_t& length, int32_t& sum);
// Copies a name that fits the 128-byte field; false (and a log line) when it does not.
bool CopySoundName(char (&field)[kSoundNameCapacity], const char* name);

// A whole file through the file system (disk forced); false when it cannot be opened.
bool ReadSoundFile(const char* name, std::vector<uint8_t>& bytes);

// Reads and checks a WAV file and makes its buffer. is3D may be cleared for a file with more than one
// channel. Returns the buffer (null on failure) and the parsed sample data for the gap search.
struct LoadedWave {
    std::unique_ptr<audio::SoundBuffer> buffer;
    uint16_t channels = 0;
    uint16_t bits = 0;
    uint32_t rate = 0;
    uint32_t dataBytes = 0;
    std::vector<uint8_t> file;
    size_t dataOffset = 0;
};
// 0 ok, 1 file missing (silent), 2 damaged (logged).
int LoadWaveBuffer(const char* name, uint8_t& is3D, uint32_t flags2D, LoadedWave& out);
uint32_t Sample2DBufferFlags();
// The frequency rule of every play call.
void ApplyFrequencyRule(audio::SoundBuffer& buffer, bool noSlowMotion);
// Shared occlusion step of voices and sources: applies a trace result (-1 or 9 for none).
struct OcclusionState {
    int32_t& occluderClass;
    uint8_t& occluderKind;
    int32_t& occlusionTarget;
    uint8_t& occlusionFading;
    float& fadeStart;
    float& fadeDuration;
    int32_t& occlusionStart;
    int32_t& occlusionCurrent;
};
void ApplyOcclusionResult(
    OcclusionState s, int preset, uint8_t kind, bool setCustomFromVolume, const SoundOccluder* volume);
void StepOcclusionFade(OcclusionState s);
// Sends the buffer properties of a source's property set.
void SetBufferEaxDefaults(audio::SoundBuffer& buffer);

// Little-endian fields of the sound records in saved games.
inline void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutF(uint8_t* p, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(p, v);
}
inline float GetF(const uint8_t* p)
{
    const uint32_t v = Get32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
