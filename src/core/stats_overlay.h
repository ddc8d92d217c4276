// The developer statistics overlay that both frames draw at the end of their 2D layer while the console
// variables "fps" or "debug" are set: frame rate lines, the laser-aim line, the debug lines and, with
// "debug" 2, the bounds of the level and the persons as red wire ellipsoids.
#pragma once

#include "core/frame_timing.h"
#include "effects/lights.h"
#include "persons/person_stats.h"
#include "sound/sound_stats.h"
#include "world/level_stats.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kOverlayTextColor = 0xFFFFFF00; // opaque yellow

// Small: the size-10 font of the font table (entry 1); Large: its first font (entry 0).
enum class OverlayFont { Small, Large };

struct OverlayLine {
    OverlayFont font = OverlayFont::Small;
    float y = 0.0f; // every line starts at x = 0
    std::string text;
};

// Everything the lines print, read once per frame.
struct StatsOverlayValues {
    uint8_t fps = 0; // "fps"
    uint8_t debug = 0; // "debug"
    bool legacyRenderer = false;
    FrameTimingState timing;
    FrameStatsCounters stats;
    float hdrCoeff = 0.0f;
    float slowMult = 0.0f;
    float damageReduction = 0.0f;
    float playerLightLevel = 0.0f; // 0 without a player entity
    bool laserLine = false; // "laser_edit" with a hero tool that has a laser sight
    float laserAim[3] = {};
    uint64_t takts = 0; // time-stamp ticks since the frame started
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t colorBits = 0;
    int32_t stencilBits = 0;
    int32_t backBuffers = 0;
    int32_t freeTextureMemory = 0;
    int32_t personCount = 0;
    int32_t meshCount = 0;
    int32_t modelTextureCount = 0;
    int32_t staticModels = 0;
    int32_t pointerX = 0;
    int32_t pointerY = 0;
    float gameTime = 0.0f;
    int32_t clicks[3] = {}; // left, right, middle: went down this frame
    int32_t latches[3] = {}; // held
    float zfar = 0.0f;
    int32_t fog = 0;
    int32_t textureFilter = 0;
    int32_t anisotropy = 0;
    int32_t allocationCounter = 0; // "Mall": kept by no part of the game
    int32_t hitCounter = 0; // "QuibHits": kept by no part of the game
    float rayOrigin[3] = {};
    float rayDirection[3] = {};
    LevelStats level;
    PersonStats persons;
    SoundDeviceStats sound;
    DeferredLightCounts lights;
};

// The lines for these values, in drawing order.
std::vector<OverlayLine> BuildStatisticsLines(const StatsOverlayValues& values);

// Reads the values from the game; legacyRenderer selects the one-line "fps" variant.
StatsOverlayValues GatherStatisticsValues(bool legacyRenderer);

// Frame start, while "debug" is set: remembers the time-stamp counter for the "Takts" value.
void ReadFrameStartTimestamp();

// "debug" 2: the level's map bounds and the persons' boxes as red wire ellipsoids of the unit sphere; a
// person's box is lowered to 0.75 of its height unless it uses its alternate bounds.
void DrawBoundsEllipsoids(const LevelStats& level, const std::vector<PersonDebugBox>& persons);

// Draws one line of text; the frames hand in the game fonts' DrawTextA.
using OverlayTextFunction = void (*)(OverlayFont font, float x, float y, uint32_t color, const char* text);

// The frame-rate statistics' overlay, after UpdateFpsStatistics and before EndScene. Main thread.
void DrawStatisticsOverlay(bool legacyRenderer, OverlayTextFunction drawText);
