/*
 * Holds the map-build and converter settings as globals and moves them between memory, a 40-byte
 * binary file and a text file of sky colour presets. The dialogs write into these globals;
 * ApplyRadiositySetup then saves them and makes the adjustments that a build with ambient
 * occlusion needs. RunRadiositySetup drives the whole sequence, and CurrentMapBuildSettings hands
 * a part of the result on as a plain struct. The converter's half is a pair of lookups, from name
 * to list index and from index to texture format.
 */
#include "devtools/tool_settings.h"

#include "core/LogMgr.h"
#include "platform/gfx/gfx_types.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "world/console_vars.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace devtools {

// These defaults stand until a settings file is accepted; a missing or damaged file leaves them
// alone.
float RadiosityFov = 120.0f;
float RadiosityDistance = 1500.0f;
int32_t RadiosityPassCount = 2;
int32_t EnableBuildWarnings = 1;
uint8_t SoftShadows = 1;
int32_t AmbientPresetIndex = 0;
uint8_t LightmapAntialiasing = 0;
uint8_t LightmapQuality = 0;
int32_t BuildAmbientOcclusion = 0;
int32_t MinAoColour = 64;
int32_t AoFogStart = 20;
int32_t NoRadiosityPass = 0;
uint32_t SkyTopColour = 0, SkyBottomColour = 0;
std::vector<AmbientPreset> AmbientPresets;
// Matches entry 0 of the converter dialog, which is the one shown when it opens.
int32_t ConverterTextureFormat = int32_t(gfx::FMT_DXT1);

namespace {

// Field offsets of the settings file (packed, little-endian; the int32 at 13 is unaligned).
constexpr size_t kFov = 0, kDistance = 4, kPasses = 8, kPortals = 12, kWarnings = 13, kSoft = 17, kPreset = 18,
                 kAntialiasing = 22, kQuality = 23, kAmbientOcclusion = 24, kMinAo = 28, kFogStart = 32,
                 kNoRadiosity = 36;
// The fields follow one another without gaps and the last ends at 36 + 4 = 40, so a new or resized
// field must keep the offsets and the size in step.
static_assert(kNoRadiosity + 4 == kMapBuildSettingsSize);

// Copies byte by byte because the int32 fields at 13 and 18 are unaligned, and reading them
// through a cast pointer would be undefined behaviour.
template <typename T> T SettingGet(const uint8_t* b, size_t offset)
{
    T v;
    std::memcpy(&v, b + offset, sizeof v);
    return v;
}

template <typename T> void SettingPut(uint8_t* b, size_t offset, T v)
{
    std::memcpy(b + offset, &v, sizeof v);
}

// Drops each carriage return and line feed, so presets from files with either line ending get the
// same name.
void StripLineEnd(std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n')
            out += c;
    s = out;
}

} // namespace

// All or nothing: the checks are finished before the first global is assigned, so a rejected file
// cannot leave a mixture of old and new settings.
bool LoadMapBuildSettings(const std::string& path)
{
    FILE* f = os::OpenFile(path, "rb");
    if (!f)
        return false;
    // The extra byte reveals a file that is too long: reading 41 bytes means there is more than
    // the format allows.
    uint8_t b[kMapBuildSettingsSize + 1];
    const size_t got = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    const char* damage = nullptr;
    if (got != kMapBuildSettingsSize)
        damage = got < kMapBuildSettingsSize ? "shorter than 40 bytes" : "longer than 40 bytes";
    else if (!std::isfinite(SettingGet<float>(b, kFov)) || !std::isfinite(SettingGet<float>(b, kDistance)))
        damage = "the view's field of view or distance is not a number";
    else if (b[kAntialiasing] > 3 || b[kQuality] > 2)
        damage = "an antialiasing or lightmap quality entry outside its list";
    if (damage) {
        LOG_ERROR("LoadMapBuildSettings(%s): damaged settings file (%s); the settings stay as they were", path.c_str(),
            damage);
        return false;
    }
    RadiosityFov = SettingGet<float>(b, kFov);
    RadiosityDistance = SettingGet<float>(b, kDistance);
    RadiosityPassCount = SettingGet<int32_t>(b, kPasses);
    PortalsEnabled = b[kPortals];
    EnableBuildWarnings = SettingGet<int32_t>(b, kWarnings);
    SoftShadows = b[kSoft];
    // Not range-checked here, since the preset list may not be loaded yet; TakePresetColours
    // checks it on use.
    AmbientPresetIndex = SettingGet<int32_t>(b, kPreset);
    LightmapAntialiasing = b[kAntialiasing];
    LightmapQuality = b[kQuality];
    BuildAmbientOcclusion = SettingGet<int32_t>(b, kAmbientOcclusion);
    MinAoColour = SettingGet<int32_t>(b, kMinAo);
    AoFogStart = SettingGet<int32_t>(b, kFogStart);
    NoRadiosityPass = SettingGet<int32_t>(b, kNoRadiosity);
    return true;
}

// Writes the same offsets that LoadMapBuildSettings reads; the two must change together.
bool SaveMapBuildSettings(const std::string& path)
{
    uint8_t b[kMapBuildSettingsSize] = {};
    SettingPut(b, kFov, RadiosityFov);
    SettingPut(b, kDistance, RadiosityDistance);
    SettingPut(b, kPasses, RadiosityPassCount);
    b[kPortals] = PortalsEnabled;
    SettingPut(b, kWarnings, EnableBuildWarnings);
    b[kSoft] = SoftShadows;
    SettingPut(b, kPreset, AmbientPresetIndex);
    b[kAntialiasing] = LightmapAntialiasing;
    b[kQuality] = LightmapQuality;
    SettingPut(b, kAmbientOcclusion, BuildAmbientOcclusion);
    SettingPut(b, kMinAo, MinAoColour);
    SettingPut(b, kFogStart, AoFogStart);
    SettingPut(b, kNoRadiosity, NoRadiosityPass);
    if (!os::ReplaceFileContents(path, b, sizeof b)) {
        LOG_ERROR("SaveMapBuildSettings(%s): the file cannot be written", path.c_str());
        return false;
    }
    return true;
}

// Reads blocks made of a line with a number and a name, followed by six lines of a word and a
// value. The old list is cleared first, so a missing file leaves no presets.
void LoadRadiosityPresets(const std::string& path)
{
    AmbientPresets.clear();
    FILE* f = os::OpenFile(path, "rt");
    if (!f)
        return;
    char line[256];
    bool warned = false;
    while (std::fgets(line, sizeof line, f)) {
        int number = -1;
        char word[256];
        // Blank lines and lines that do not start with a number are skipped until the next block
        // begins.
        if (std::sscanf(line, "%d %255s", &number, word) < 1 || number == -1)
            continue;
        AmbientPreset preset;
        // The name follows a one-digit number and a blank.
        preset.name = std::strlen(line) > 2 ? std::string(line + 2) : std::string();
        StripLineEnd(preset.name);
        int values[6] = {};
        int found = 0;
        // Lines that do not fit are skipped without being counted. If the file ends early, the
        // remaining values stay 0.
        while (found < 6 && std::fgets(line, sizeof line, f)) {
            int v = -1;
            if (std::sscanf(line, "%255s %d", word, &v) == 2 && v != -1)
                values[found++] = v;
        }
        // The first three values make the top colour and the last three the bottom one: 16, 32, 48
        // pack to 0x102030.
        preset.top = (uint32_t(values[0]) << 16) | (uint32_t(values[1]) << 8) | uint32_t(values[2]);
        preset.bottom = (uint32_t(values[3]) << 16) | (uint32_t(values[4]) << 8) | uint32_t(values[5]);
        // Tested after the six values are read, so a surplus preset is consumed whole and reading
        // goes on at the next one.
        if (int(AmbientPresets.size()) >= kMaxAmbientPresets) {
            if (!warned)
                LOG_WARNING(
                    "LoadRadiosityPresets(%s): only the first %d presets are kept", path.c_str(), kMaxAmbientPresets);
            warned = true;
            continue;
        }
        AmbientPresets.push_back(preset);
    }
    std::fclose(f);
}

namespace {

// An index outside the list, such as -1 for no selection or any index when no presets were loaded,
// sets both colours to 0.
void TakePresetColours()
{
    if (AmbientPresetIndex >= 0 && AmbientPresetIndex < int32_t(AmbientPresets.size())) {
        SkyTopColour = AmbientPresets[size_t(AmbientPresetIndex)].top;
        SkyBottomColour = AmbientPresets[size_t(AmbientPresetIndex)].bottom;
    } else {
        SkyTopColour = SkyBottomColour = 0;
    }
}

// Overrides choices in memory, which is why ApplyRadiositySetup calls it after saving.
void AdjustForAmbientOcclusion()
{
    if (BuildAmbientOcclusion) {
        SoftShadows = 0;
        RadiosityPassCount = 1;
    }
}

} // namespace

// The preset index is stored as given, while an antialiasing or quality selection outside its list
// leaves the earlier value in place.
void ApplyRadiositySetup(int presetSelection, int antialiasingSelection, int qualitySelection)
{
    AmbientPresetIndex = presetSelection;
    TakePresetColours();
    if (antialiasingSelection >= 0 && antialiasingSelection <= 3)
        LightmapAntialiasing = uint8_t(antialiasingSelection);
    if (qualitySelection >= 0 && qualitySelection <= 2)
        LightmapQuality = uint8_t(qualitySelection);
    // Saving before the adjustment keeps the user's own choices in the file: with ambient
    // occlusion on and 2 passes set, the file holds 2 while the build uses 1.
    SaveMapBuildSettings();
    AdjustForAmbientOcclusion();
}

void RunRadiositySetup()
{
    LoadMapBuildSettings();
    LoadRadiosityPresets();
    // On true the OK handler has already called ApplyRadiositySetup, so nothing is left to do.
    if (RadiositySetupDialogProc())
        return;
    // Without the dialog the stored choices stand, as if OK had been pressed without a change; the file is
    // left as it is.
    TakePresetColours();
    AdjustForAmbientOcclusion();
}

// Returns a snapshot; later changes to the globals do not reach it.
MapBuildSettings CurrentMapBuildSettings()
{
    MapBuildSettings s;
    s.EnableBuildWarnings = EnableBuildWarnings;
    s.SoftShadows = SoftShadows;
    s.LightmapAntialiasing = LightmapAntialiasing;
    s.LightmapQuality = LightmapQuality;
    s.BuildAmbientOcclusion = BuildAmbientOcclusion;
    s.NoRadiosityPass = NoRadiosityPass;
    return s;
}

// The cases follow the order of the dialog's list and of kNames below. The -1 for other indices
// tells the caller to leave the format alone.
int32_t ConverterFormatForSelection(int selection)
{
    switch (selection) {
    case 0:
        return int32_t(gfx::FMT_DXT1);
    case 1:
        return int32_t(gfx::FMT_DXT3);
    case 2:
        return int32_t(gfx::FMT_DXT5);
    case 3:
        return int32_t(gfx::FMT_A8R8G8B8);
    case 4:
        return int32_t(gfx::FMT_R5G6B5);
    default:
        return -1;
    }
}

int ConverterSelectionForName(const std::string& name)
{
    std::string key;
    // Spaces and case are ignored, so "32 bit" and "32Bit" both become "32bit" and give 3. The
    // cast to uint8_t is needed because tolower is undefined for negative char values.
    for (char c : name)
        if (c != ' ')
            key += char(std::tolower(uint8_t(c)));
    static const char* const kNames[] = { "dxt1", "dxt3", "dxt5", "32bit", "16bit" };
    for (int i = 0; i < 5; ++i)
        if (key == kNames[i])
            return i;
    return -1;
}

} // namespace devtools
