// Music and ambience streams with the global fader, the level music and ambience tracks, and the sound
// zones with their stream occlusion.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The device side (start-up, voices, per-frame update) that the callers of the music operations use too.
#include "sound/sound.h"

namespace audio {
class StreamDevice;
class OutputStream;
} // namespace audio

constexpr int kMusicNameCapacity = 256;

// A streamed track. Its saved form is a 412-byte little-endian record (SaveLevelMusic).
struct MusicTrack {
    char name[kMusicNameCapacity] = {};
    int32_t nameLength = 0;
    float faderFactor = 0.0f; // used by MusicFader only
    uint8_t faderState = 0;
    float faderSpeed = 0.0f;
    std::shared_ptr<audio::OutputStream> stream;
    float fadeFactor = 1.0f;
    float volume = 1.0f;
    uint8_t fadeState = 0; // 0 none, 1 down, 2 up
    float fadeSpeed = 0.0f;
    uint8_t started = 0;
    uint8_t paused = 0;
    int32_t occlusionTarget = 0;
    float occlusionTargetLF = 0.0f;
    float occlusionTargetRoom = 0.0f;
    int32_t occluderMaterial = -1;
    uint8_t occlusionInterpolating = 0;
    float interpolationStart = 0.0f;
    float interpolationDuration = 0.0f;
    int32_t interpolationStartLevel = 0;
    float interpolationStartLF = 0.0f;
    float interpolationStartRoom = 0.0f;
    int32_t occlusionCurrent = 0;
    float occlusionCurrentLF = 0.0f;
    float occlusionCurrentRoom = 0.0f;
    uint8_t occlusionTraceOff = 0;
    float occlusionFactor = 1.0f;
    float distanceFactor = 1.0f;
    uint8_t positional = 0;
    float position[3] = {};
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    uint8_t savedPlaying = 0;
    int32_t savedPosition = 0;
    uint8_t savedRepeat = 0;
    float savedVolume = 0.0f;
    uint8_t hadStream = 0;

    void Play();
    void Pause();
    void Stop();
    void SetVolume(float volume);
    void Rewind();
    void SetRepeat(bool repeat);
    bool IsPlaying() const;
    void FadeDown(float speed);
    void FadeUp(float speed);
    void SetFadeFactor(float factor);
    void Update3D();
    void TraceOcclusion();
    void UpdateOcclusion();
};

constexpr int kMusicTrackRecordSize = 412;
void WriteMusicTrackRecord(const MusicTrack& track, uint8_t out[kMusicTrackRecordSize]);
// Reads the stored fields (the stream is not opened).
void ReadMusicTrackRecord(const uint8_t in[kMusicTrackRecordSize], MusicTrack& track);

// Stream device and global streams.
extern std::shared_ptr<audio::StreamDevice> StreamDevice;
extern int32_t StreamsUnavailable;
extern std::shared_ptr<audio::OutputStream> MusicStream;
extern std::shared_ptr<audio::OutputStream> AmbientStream;
extern char MenuMusicName[kMusicNameCapacity];
extern char OpenedMusicName[kMusicNameCapacity];
extern char WantedMusicName[kMusicNameCapacity];
extern char WantedAmbientName[kMusicNameCapacity];
extern char LevelMusicName[kMusicNameCapacity];
extern char LevelAmbientName[kMusicNameCapacity];
extern int32_t SavedMusicPosition;
extern int32_t SavedAmbientPosition;
extern int32_t MusicSkipFlag;
extern int32_t AmbientSkipFlag;
extern MusicTrack MusicFader;
extern int32_t& MusicEnabled;

void InitStreamDevice();
// Drops the device (shut-down and tests).
void ReleaseStreamDevice();
void UpdateMusicFade();
void startPlayMusic();
void UpdateAmbientStream();
void StartMusicFade(uint8_t direction, float speed);
void StopMusicAndAmbient();
void StopMusic();
void StopAmbient();
void PlayMusic();
void PlayAmbient();
void SetMusicVolume(int percent);
void SetAmbientVolume(int percent);
void SaveMusicPosition();
void SaveAmbientPosition();
void RestoreMusicPosition();
void RestoreAmbientPosition();
// Opens a file as a stream with the given format; null when it cannot be opened.
std::shared_ptr<audio::OutputStream> OpenMusicStream(const char* name, bool wav);

// Level music and ambience tracks.
extern std::vector<std::unique_ptr<MusicTrack>> LevelMusicTracks;
extern std::vector<std::unique_ptr<MusicTrack>> AmbienceTracks;
[[nodiscard]] MusicTrack* GetLevelMusicTrack(int index);
[[nodiscard]] MusicTrack* GetAmbienceTrack(int index);
int AddLevelMusicTrack(const char* name);
int Add3DLevelMusicTrack(const char* name, const float* position, float minDistance, float maxDistance);
int AddAmbienceTrack(const char* name, uint8_t repeat, float volume);
void UpdateLevelMusic();
// Writes the level music section; false when the file could not be written.
bool SaveLevelMusic(FILE* file);
// Reads the level music section; false (tracks released, nothing kept) when it is damaged.
bool LoadLevelMusic(FILE* file);
void ResumeLevelMusic();
void ReleaseLevelMusic();
void ReleaseAmbienceTracks();

// Sound zones.
struct EaxZone {
    uint8_t active = 0;
    uint8_t off = 0;
    float centre[3] = {};
    float halfSize[3] = {};
    float yaw = 0.0f; // degrees
    int32_t environment = 0;
    uint32_t priority = 0;
    uint8_t ambient = 0;
    char loopName[131] = {};
    int32_t loopLevel = 0;
    char variantName[128] = {};
    int32_t variantLevel = 0;
    uint32_t basePause = 0;
    uint32_t pauseSpread = 0;
    int32_t loopTrack = -1;
    int32_t variantTracks[4] = { -1, -1, -1, -1 };
    float matrix[16] = {};
    float boxMin[3] = {};
    float boxMax[3] = {};
};
constexpr int kEaxZoneRecordSize = 456;
// Reads one record of the scene file's zone section (the fields set at load are recomputed by InitEaxZones).
void ReadEaxZoneRecord(const uint8_t in[kEaxZoneRecordSize], EaxZone& zone);
void WriteEaxZoneRecord(const EaxZone& zone, uint8_t out[kEaxZoneRecordSize]);

extern std::vector<EaxZone> EaxZones;
extern int32_t CurrentAmbientZone;
extern int32_t PreviousAmbientZone;
extern uint8_t HeroUnderwaterFlag; // set by the level while the camera is under water
void InitEaxZones();
void SelectEaxZone();

// The menu music name (menu pages, credits, loading): "" empties the level music name instead, as the
// window procedure does when it opens the menu from the game.
void SetCurrentMusicName(const char* name);
const char* CurrentMusicName();
