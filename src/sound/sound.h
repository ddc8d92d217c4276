// The sound device, the cached sample voices, the entity sound sources with their loader thread, the
// per-frame sound update with occlusion, the sound sets and the buffer occlusion properties.
// Everything here runs on the main thread (or the game tick that stands in for it) unless said otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {
class SoundDevice;
class SoundBuffer;
} // namespace audio

// Sound options: the configuration fields under the names the sound code uses.
extern int32_t& SoundEnabled; // 0: every voice and source operation is a no-op
extern int32_t SoundActive; // 1 once the device is set up
extern int32_t& SoundHardwareOption;
extern int32_t& EaxOption;
extern int32_t& SpeakerConfigOption;
extern int32_t& Sound3DAlgorithmOption;
extern int32_t SoundVolume; // percent

// Device state.
extern std::unique_ptr<audio::SoundDevice> DirectSoundDevice;
extern uint32_t Sample3DBufferFlags;
extern float ListenerMatrix[16]; // row-vector form: world -> listener space
extern float ListenerRotation[16];
extern int32_t SoundDuplicateCount;

struct EaxMaterialPreset {
    int32_t level = 0; // millibels
    float lfRatio = 0.0f;
    float roomRatio = 0.0f;
};
extern EaxMaterialPreset EaxMaterialPresets[9];

constexpr int kSoundNameCapacity = 128;

// One cached voice.
struct SoundSample {
    char name[kSoundNameCapacity] = {};
    float minDistance = 0.0f;
    float maxDistance = 1000.0f;
    float maxDistanceSquared = 0.0f;
    int32_t baseVolume = 0;
    uint8_t is3D = 0;
    uint8_t loop = 0;
    uint8_t playRequested = 0;
    uint8_t started = 0;
    uint8_t restart = 0;
    float position[3] = {};
    float velocity[3] = {};
    std::unique_ptr<audio::SoundBuffer> buffer;
    bool buffer3D = false; // the buffer is placed in 3D
    bool eaxProps = false; // the buffer carries occlusion properties
    int32_t occluderClass = -1;
    uint8_t occluderKind = 0;
    uint8_t released = 0;
    uint8_t held = 0;
    int32_t nameLength = 0;
    int32_t nameSum = 0;
    uint8_t holdWhenStopped = 0;
    uint8_t traced = 0;
    uint8_t noTrace = 0;
    int32_t occlusionTarget = 0;
    uint8_t spare = 0;
    std::vector<std::pair<int32_t, int32_t>> gaps;
    int32_t savedStatus = 0;
    uint32_t savedPosition = 0;
    uint8_t savedPlayRequested = 0;
    uint8_t savedStarted = 0;
    int32_t savedVolume = 0;
    uint8_t noSlowMotion = 0;
    uint8_t keepVolume = 0;
    uint8_t occlusionFading = 0;
    float fadeStart = 0.0f;
    float fadeDuration = 0.0f;
    int32_t occlusionStart = 0;
    int32_t occlusionCurrent = 0;
};

extern std::vector<std::unique_ptr<SoundSample>> SoundSamples;

// The voice, or null for -1, an index out of range or a voice without a buffer.
[[nodiscard]] SoundSample* GetSoundSample(int index);

// Start-up: stream device, presets, the sound device with its fallbacks, the listener.
void InitDSound();
void ReleaseDirectSound();
// Voice index or -1 (sound off, name shorter than 4 or longer than 127 characters, file missing or damaged).
int LoadSample(const char* name, float minDistance, float maxDistance, int baseVolume, uint8_t is3D,
    const float* position, uint8_t loop, uint8_t held, uint8_t noDuplicate, uint8_t spare, uint8_t wantGaps);
// (Re)loads a file into a voice; false when sound is off, the file is missing or damaged.
bool LoadWaveFile(const char* name, int index, uint8_t wantGaps);
void FindSilenceGaps(const uint8_t* data, uint32_t byteSize, int bits, int channels, int index);
void PlayVoice(int index, int loop, uint8_t restart, float squaredDistance);
void PlayVoice3D(int index, int loop, uint8_t restart, const float* position);
void StopSample(int index);
void HaltSample(int index);
uint32_t GetSampleStatus(int index);
void SetSamplePosition(int index, const float* position);
void ApplySamplePosition(int index);
void ApplySampleDistances(int index);
void SetSampleNoSlowMotion(int index);
int GetVoiceIfSoundOn(int index);
int ScaleSampleVolume(int volume, int percent, int index);
void ApplySampleBaseVolume(int index);
void ReleaseAllSamples();
// Shut-down: voices, then the device.
void ReleaseDSound();

// Distance attenuation in millibels (0 .. -4000) of a voice or source at distance d.
int DistanceAttenuation(float d, float minDistance, float maxDistance);
// The listener matrices from the camera.
void UpdateListenerMatrices();
// Position through ListenerMatrix, direction through ListenerRotation.
void TransformToListener(const float* in, float* out);
void RotateToListener(const float* in, float* out);

// Entity sound sources (one side of the loader thread hand-over below).
class SoundSource {
public:
    char name[kSoundNameCapacity] = {};
    float minDistance = 0.0f;
    float maxDistance = 1000.0f;
    float maxDistanceSquared = 0.0f;
    float volumeFactor = 1.0f;
    uint8_t is3D = 0;
    uint8_t loop = 0;
    uint8_t exclusive = 0;
    float position[3] = {};
    std::unique_ptr<audio::SoundBuffer> buffer;
    bool buffer3D = false;
    bool eaxProps = false;
    int32_t occluderClass = -1;
    uint8_t occluderKind = 0;
    int32_t nameLength = 0;
    int32_t nameSum = 0;
    uint8_t traced = 0;
    uint8_t noTrace = 0;
    int32_t occlusionTarget = 0;
    int32_t savedStatus = 0;
    uint32_t savedPosition = 0;
    int32_t savedVolume = 0;
    uint8_t releaseWhenDone = 0;
    int32_t sharedFrom = -1;
    float length = 0.0f;
    uint8_t noSlowMotion = 0;
    uint8_t occlusionFading = 0;
    float fadeStart = 0.0f;
    float fadeDuration = 0.0f;
    int32_t occlusionStart = 0;
    int32_t occlusionCurrent = 0;
    uint8_t occlusionOff = 0;
    int32_t ownerPerson = -1;
    int32_t ownerBone = -1;
    std::atomic<uint8_t> queued { 0 };
    std::atomic<uint8_t> loadState { 0 };
    uint8_t stopRequested = 0;
    uint8_t playPending = 0;
    uint8_t pendingLoop = 0;
    uint8_t pendingRestart = 0;
    uint8_t pendingExclusive = 0;
    uint8_t persistent = 0;
    // A caller holds this source: its slot is never given to another caller.
    uint8_t handedOut = 0;
    // A finished duplicate keeps the name of the file it shares, so that its owner's next play can
    // take a fresh duplicate instead of playing nothing.
    char sharedName[kSoundNameCapacity] = {};

    void SetPositionAndRange(const float* position, float minDistance, float maxDistance, float volumeFactor);
    void SetOwner(int person, int bone);
    void Play(uint8_t loop, uint8_t restart, uint8_t exclusive, uint8_t occlusion);
    void Stop();
    void StopNow();
    void ApplyPosition();
    int ComputeVolume(int attenuation, int percent) const;
    void ResetEax();
    void TraceOcclusion(uint8_t forced);
    void UpdateOcclusionFade();
    bool Ready() const { return loadState.load() == 0 && !queued.load(); }
};

// The table owns every source; callers keep plain pointers and never delete them.
extern std::vector<std::unique_ptr<SoundSource>> SoundSources;

struct SoundLoaderBlock {
    std::atomic<uint8_t> busy { 0 };
    std::atomic<int> pending { 0 };
};
extern SoundLoaderBlock SoundLoader;

int AddSoundSource(const char* name, uint8_t is3D, uint8_t deferred, uint8_t persistent);
SoundSource* CreateSoundSource(const std::string& name, uint8_t is3D, uint8_t deferred, uint8_t persistent);
void UpdateSoundSources();
void UpdateSoundSourcePlayback(bool traceReset);
void ReleaseSoundSources();
// Grows each time ReleaseSoundSources frees every source: a holder of source pointers that saw another
// value must drop them.
extern uint32_t SoundSourceGeneration;
// The loader thread's body: runs until StopSoundLoaderThread.
void SoundLoaderThread();
void StopSoundLoaderThread();
// Waits until the loader is idle (the save code calls it before writing a game); false after a time-out.
bool WaitForSoundLoaderIdle();
bool LoadSourceWaveFile(const char* name, SoundSource* source);

// Per-frame update, occlusion and stored states.
extern uint8_t OcclusionTraceDone;
extern int32_t AppliedEaxEnvironment;
extern int32_t ListenerEaxEnvironment;
extern uint8_t CubeMapRenderFlag; // set while a cube map is rendered: no sound update

// Occluder volumes of the level (filled by the level loader): the fields the traces read.
struct SoundOccluder {
    uint8_t off = 0; // switched off
    int32_t type = 6;
    uint8_t kind = 0;
    uint8_t material = 0; // 0..7 preset, 8 own values, 9 no occlusion
    int32_t level = 0;
    float roomRatio = 0.0f;
    float lfRatio = 0.0f;
    float centre[3] = {};
    float halfSize[3] = {};
    float corners[8][3] = {};
};
extern std::vector<SoundOccluder> SoundOccluders;
// Fills centre, half sizes and corners of an axis-aligned box occluder.
void MakeBoxOccluder(SoundOccluder& o, const float minimum[3], const float maximum[3]);
// Nearest occluder hit on the segment from a to b: index or -1, with the hit distance.
int TraceOccluders(const float* from, const float* to, float* hitDistance);

// Level sound emitters (filled by the level loader).
struct SoundEmitter {
    uint8_t enable = 1;
    int32_t voice = -1;
    uint32_t maxDelay = 0; // seconds
    float delay = 0.0f;
    float delayStart = 0.0f;
};
extern std::vector<SoundEmitter> SoundEmitters;

void UpdateSound();
void TraceSampleOcclusion(int index, uint8_t forced);
void UpdateSampleOcclusionFade(int index);
void UpdateSoundEmitters();
void StoreSoundStates();
void RestoreSoundStates();
void SetAllSoundsVolume(int volume);
void InitPaths();

// Sound sets, steps and menu sounds.
constexpr int kMenuSoundCount = 64;
extern int32_t MenuSoundTable[kMenuSoundCount];
void LoadMenuSounds();
void PlayMenuSound(int n);
void ApplyMenuSoundsVolume();

// Buffer occlusion properties.
void ResetSampleEax(int index);
void ClearSampleOcclusion(int index);
void ClearSampleObstruction(int index);
void SetSampleOcclusionPreset(int index, int preset);
void SetSampleObstructionPreset(int index, int preset);
void ClearSoundCache();
void PrintSoundStats();
void DrawSoundSourceDebug(const SoundSource& source);

// Level and zone ambience.
struct LevelAmbienceBlock {
    char loopName[256] = {};
    int32_t loopLevel = 0;
    char variantName[256] = {};
    int32_t variantLevel = 0;
    uint32_t basePause = 0;
    uint32_t pauseSpread = 0;
};
extern LevelAmbienceBlock LevelAmbience;
extern int32_t LevelAmbienceLoop;
extern int32_t LevelAmbienceVariants[4];
extern int32_t CurrentAmbienceVariant;
extern float AmbiencePauseStart;
extern float AmbiencePause;
void LoadLevelAmbience();
void UpdateZoneAmbience();
// Writes the four variant names "<stem>NN.wav" of a name whose two characters before the first dot are a
// number; false (and no names) when the name has no dot or the dot comes before the third character.
bool MakeVariantNames(const char* name, std::string out[4]);

// Step path helpers: "<...>/steps/<folder>/" and "<...>/<fileName>" (the person's folder above the step
// folders); false when the path has no "/steps".
bool ReplaceStepFolder(std::string& path, const char* folder);
bool ReplaceFromSteps(std::string& path, const char* fileName);

// Sound sets of a person. They belong in the person records; until those exist the sound code keeps them
// in a table indexed by person.
struct PersonSoundSet {
    int32_t voices[4] = { -1, -1, -1, -1 };
    uint8_t lastVariant = 0;
    uint8_t count = 0;
    int32_t playing = -1; // the voice playing now (person voice and weapon sets)
};
struct PersonSounds {
    int32_t steps[64][8];
    uint8_t lastStepClass = 0;
    uint8_t lastStepVariant = 0;
    PersonSoundSet jump, fall, pain, rand2, rand3, death;
    PersonSoundSet speech[2]; // the two speech sets of the frame sounds (filled by the person code)
    int32_t currentVoice = -1; // the voice the frame sounds started last
    uint8_t stepFlag = 0; // its step table was loaded: step frames sound (never for the hero)
    uint8_t silent = 0; // no frame sounds at all
    PersonSounds();
};
constexpr int kSoundPersonCount = 160;
extern PersonSounds PersonSoundTable[kSoundPersonCount];

// Step sounds of a game material (filled with the level's materials): whether it has step sounds, its step
// class 0..63 and its step folder.
struct StepMaterial {
    uint8_t hasSteps = 0;
    int32_t stepClass = 0;
    char folder[128] = {};
};
constexpr int kStepMaterialCount = 64;
extern StepMaterial StepMaterials[kStepMaterialCount];

// What the hero's update hands to the step sounds each frame.
struct HeroStepInfo {
    int32_t person = -1; // the person of the hero's current weapon, -1 none
    int32_t moveMode = 0; // 0 still, 2 running, 3 slowed, other walking
    uint8_t crouching = 0;
    uint8_t waterStep = 0;
    float position[3] = {};
    int32_t materialBelow = 255; // material under the hero, 64 or more for none
    float stepVolume = 0.0f; // millibels for the present movement state
};
extern HeroStepInfo HeroSteps;

// Loads the step table (per material) and the cry sets of a person from basePath (".../steps/<folder>").
void LoadHeroSounds(int person, int spare, const char* basePath, uint8_t loadSteps);
// kind 0 a step, 1 a step on material 5, 2 the jump.
void PlayHeroStepSound(uint8_t kind);

// The world position of a person's bone: the translation of the bone's current pose plus the person's
// position; false (out untouched) without such a person or bone. The persons code installs it; sound
// sources with an owner follow it while they play.
using PersonBoneLocator = bool (*)(int person, int bone, float out[3]);
extern PersonBoneLocator LocatePersonBone;
