// The set-up of the tool modes: the map build and radiosity settings kept in "saves/config_map_build.cfg",
// the sky colour presets of "txt/radiosity.txt" and the texture converter's output format. The settings are
// plain globals read by the build steps; they are read and written on the main thread before a tool starts.
#pragma once

#include "devtools/map_build.h"

#include <cstdint>
#include <string>
#include <vector>

namespace devtools {

constexpr const char* kMapBuildSettingsFile = "saves/config_map_build.cfg";
constexpr const char* kRadiosityPresetFile = "txt/radiosity.txt";
constexpr size_t kMapBuildSettingsSize = 40;
constexpr int kMaxAmbientPresets = 32;

extern float RadiosityFov; // degrees
extern float RadiosityDistance; // world units
extern int32_t RadiosityPassCount;
extern int32_t EnableBuildWarnings;
extern uint8_t SoftShadows;
extern int32_t AmbientPresetIndex;
extern uint8_t LightmapAntialiasing; // 0 none, 1 2x2, 2 3x3, 3 4x4
extern uint8_t LightmapQuality; // 0 normal, 1 high, 2 low
extern int32_t BuildAmbientOcclusion;
extern int32_t MinAoColour;
extern int32_t AoFogStart;
extern int32_t NoRadiosityPass;
extern uint32_t SkyTopColour, SkyBottomColour; // 0x00RRGGBB

struct AmbientPreset {
    std::string name;
    uint32_t top = 0, bottom = 0; // 0x00RRGGBB
};
// The presets of the last LoadRadiosityPresets, in file order (at most kMaxAmbientPresets).
extern std::vector<AmbientPreset> AmbientPresets;

// The converter's Direct3D format: the code of DXT1 (initially), DXT3 or DXT5, or 21 (A8R8G8B8) / 23 (R5G6B5).
extern int32_t ConverterTextureFormat;

// Reads the thirteen settings from the file. False, changing nothing, when the file cannot be opened or is
// damaged (wrong size, an index outside its list, a field of the view that is not a number; one log line).
bool LoadMapBuildSettings(const std::string& path = kMapBuildSettingsFile);
// Writes the thirteen settings (40 bytes); false (logged) when the file cannot be created or written, the
// previous file then staying as it was.
bool SaveMapBuildSettings(const std::string& path = kMapBuildSettingsFile);

// Reads the presets of the preset file into AmbientPresets; a missing file gives none.
void LoadRadiosityPresets(const std::string& path = kRadiosityPresetFile);

// The OK of the radiosity set-up: takes the three list selections (the preset's colours become the sky
// colours; no preset selected keeps them black), saves the settings and then, for an ambient-occlusion build,
// turns soft shadows off and makes one radiosity pass for this run only.
void ApplyRadiositySetup(int presetSelection, int antialiasingSelection, int qualitySelection);
// The radiosity set-up as the level-build mode runs it: the settings file and the presets are read, the
// set-up dialog is shown where there is one; without it the stored choices stand (nothing is written).
void RunRadiositySetup();
// The level build's part of the settings.
MapBuildSettings CurrentMapBuildSettings();

// The converter's list entry ("DXT1", "DXT3", "DXT5", "32 bit", "16 bit") to its format; -1 for another index.
int32_t ConverterFormatForSelection(int selection);
// The list index of an entry's name (case and blanks ignored: "dxt5", "32bit"); -1 when it names none.
int ConverterSelectionForName(const std::string& name);

// The set-up dialogs of the two tool modes. False when no dialog could be shown (the settings stay as read).
bool RadiositySetupDialogProc();
bool TextureConverterDialogProc();

} // namespace devtools
