// The sun of the shader renderer: the level's directional world light drawn in three view-distance ranges
// (10, 1500, 3500, zfar), each with its own shadow map. The ranges are separated in the stencil buffer
// (2 near, 3 middle, 4 far on scene pixels); the casters of each range are found by visibility jobs on the
// ClipThread. One global object, Deferred_Dir_Light.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr int kMaxSunRanges = 8;

class DeferredDirLight {
public:
    uint8_t splitCount = 3;
    uint8_t currentSplit = 0;
    float splitDistances[4] = { 10.0f, 1500.0f, 3500.0f, 0.0f };
    uint8_t lightFlag = 0;
    int32_t lightIndex = -1;
    float farDistance = 0.0f;
    float nearDistance = 0.0f;
    gfx::Matrix shadowTransform;
    int32_t effectSlot = 0;
    float depthBias[4] = {};
    float slopeBias[4] = {};
    // Per static model instance: byte 0 drawn by the last whole-level refresh, byte 1 may be skipped.
    std::vector<std::array<uint8_t, 16>> staticCache;
    uint8_t refreshPending = 0;
    uint8_t refreshStash = 0;
    gfx::Matrix cameraView;
    gfx::Matrix cameraProjection;
    float mainMapMin[3] = {}, mainMapMax[3] = {};
    float environmentMin[3] = {}, environmentMax[3] = {};
    std::vector<std::array<uint8_t, 16>> nakCache;
    // One byte per object of each node of the main map.
    std::vector<std::vector<uint8_t>> mapObjectCaches;
    // Per range visibility of the static model instances and the Nak models (the jobs' results).
    std::vector<std::array<uint8_t, kMaxSunRanges>> staticVisible;
    std::vector<std::array<uint8_t, kMaxSunRanges>> nakVisible;
    // The cloud-shadow scroll (kept across frames).
    float cloudU = 0.0f, cloudV = 0.0f;
    // The jobs were kicked for the sun of this frame.
    uint8_t jobsStarted = 0;
    // The sound update was handed to the ClipThread in this frame's scene pass (by a sun or without one); the
    // frame takes the answer before the present.
    uint8_t soundUpdateKicked = 0;
    // Set by a range's visibility job: the map's batches hold that range's casters (the map's job lists), which
    // the range's shadow map then draws in place of the whole map.
    uint8_t rangeCulled[kMaxSunRanges] = {};

    void InitCashe();
    void FreeCashe();
    void ResetSplits();
    void Begin(uint8_t flag, int32_t index);
    // Draws the light with the lighting effect slot; after Begin.
    void Render(int32_t slot);
    // The visibility sets of one range; ClipThread.
    void VisibilityJob(unsigned range);
    void StencilSplit();
    void DrawSplitLighting();
};

extern DeferredDirLight Deferred_Dir_Light;

// The whole-level refresh covers the main map with square tiles of this size in x and z, from its minimum.
constexpr float kSunRefreshTile = 10000.0f;
// Tiles along one axis of the map's extent: enough to cover it, at least one.
[[nodiscard]] int SunRefreshTileCount(float extent);

// Sun casters dropped by size against distance: a static model instance of radius o at distance l, and a Nak
// model whose box diagonal has the squared length c at distance w. True when the caster is kept.
[[nodiscard]] bool SunStaticCasterKept(float radius, float distance);
[[nodiscard]] bool SunNakCasterKept(float diagonalSq, float distance);

// The scene function's start of the sun's visibility jobs (ranges 2, 1, 0 on the ClipThread) while the
// G-buffer is drawn; nothing without a usable map sun, the shader renderer, or on one processor.
void StartSunVisibilityJobs();
// Takes the done signal of the visibility jobs started this frame (once; nothing when none were started). Every
// command given to the ClipThread is awaited exactly once, also when it has already finished. True when no job is
// running any more; false when they did not finish within SunJobsWaitMs: the worker may still be writing the
// casters' visibility, so the sun is skipped this frame and the jobs stay owed to SettleSunVisibilityJobs.
bool AwaitSunVisibilityJobs();
// Before the ClipThread gets another command: takes the done signal of sun jobs still owed from a frame whose wait
// gave up (nothing when none are owed).
void SettleSunVisibilityJobs();
// How long a frame waits for the sun's visibility jobs (milliseconds).
extern uint32_t SunJobsWaitMs;
// The sun is drawn this frame: not disabled, hero not in a sunless zone, a usable map sun.
[[nodiscard]] bool MapSunUsable();
