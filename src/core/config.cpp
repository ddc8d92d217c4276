/*
 * Loads, checks and saves the settings, which live in plain globals. A table of widths and a list
 * of addresses, both in file order, drive reading and writing alike, so a field's offset is simply
 * the sum of the widths before it. Loading picks between the user and install copies by file time,
 * reads the fields over whatever the globals hold, then applies checks, forced values and key
 * bindings in that order. SetConfigDefaults has to run before LoadConfig, because a short or
 * absent file leaves the remaining globals untouched.
 */
#include "core/config.h"

#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/file_system.h"
#include "menu/user_data_dir.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

int32_t Color32Bit, TripleBuffering, CharacterShadows, LegacySecondTarget, TextureCompression, MirrorsEnabled,
    RenderTargetsEnabled, HardwareVertexProcessing, PureDevice, ViewDistance, DisplayModeIndex, AnisotropyIndex,
    TextureFilter, TextureQuality, LightmapQuality, BumpMapQuality, SkyProjection, PixelShaderFlag, BumpEnabled,
    AntialiasIndex, Gamma, DetailTextures, GrassEnabled, VegetationDensity, VegetationClipDistance, SoundOn, EaxEnabled,
    SpeakerConfig, Virtualization3D, HardwareSoundAccel, MusicOn, MusicVolume;
uint8_t NPatches;
int32_t NPatchDetail, ShadowQuality, CurrentSaveSlot;
uint8_t CharacterClass;
int32_t RefreshRateIndex, SelfShadeEnabled, GrassAnimation, OcclusionQueries, PixelShaderVersion, VertexShaderVersion,
    SmoothShadows, DynamicMusicVolume, SoundVolume, ObjectShadows;
uint8_t SavedOnExit;
float MouseSensitivity;
int32_t InvertMouse;
char PlayerName[32];
char SecondName[32];
int32_t LevelBumpEnabled, ParallaxEnabled;
uint8_t HdrMode, ConfigReserved, Windowed, PhysXOption, LegacyHdrTarget, VideoEnabled, RendererMode;
int32_t HdrQuality;
uint8_t AmbientOcclusion;
float ScreenWidth, ScreenHeight;
uint8_t BloodEnabled, DeadBodies;
int32_t SoundActive, GraphicsQuality;
uint8_t MenuSsao, MenuParallax, MenuSunrays, MenuBump, MenuMBlur, MenuVolRays, MenuLoShadows, MenuHdr, MenuSpecular,
    MenuLightsNearClip, MenuGrass, MenuDof, DialogSubtitles;

namespace {

// Width in bytes of each field, in file order.
constexpr std::array<uint8_t, kConfigFieldCount> kFieldWidths = {
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, // 1..10
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, // 11..20
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, // 21..30
    4, 4, 1, 4, 4, 4, 1, 4, 4, 4, // 31..40
    4, 4, 4, 4, 4, 4, 4, 128, 1, 4, // 41..50
    4, 32, 32, 4, 4, 1, 1, 1, 1, 1, // 51..60
    1, 1, 4, 1, 4, 4, 1, 1, 1, 4, // 61..70
    4, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 71..80
    1, 1, 1, 1, // 81..84
};

// Fields count from 1, array entries from 0. Field 34 follows 32 four-byte fields and one single
// byte, so its offset is 32 * 4 + 1 = 129. One past the last field gives the size of the whole
// file.
constexpr int FieldOffset(int field)
{
    int offset = 0;
    for (int i = 0; i < field - 1; ++i)
        offset += kFieldWidths[i];
    return offset;
}

// A width changed, added or dropped by mistake shifts this total and stops the build.
static_assert(FieldOffset(kConfigFieldCount + 1) == kConfigFileSize, "config.cfg is 435 bytes");
// Offsets inside the file are pinned as well, because two wrong widths can cancel out and still
// give the right total.
static_assert(FieldOffset(34) == 129 && FieldOffset(48) == 182 && FieldOffset(49) == 310 && FieldOffset(52) == 319
    && FieldOffset(56) == 391 && FieldOffset(63) == 398 && FieldOffset(65) == 403 && FieldOffset(70) == 414
    && FieldOffset(84) == 434);

constexpr int kSoundActiveField = 70;
constexpr float kDefaultMouseSensitivity = 0.005f;
constexpr float kMaxScreenSize = 16384.0f;

// The memory behind each field, in file order; field 67 is the given use-packs byte.
std::array<void*, kConfigFieldCount> FieldAddresses(uint8_t* usePacks)
{
    // ReadFields and ConfigFileImage pair this list with kFieldWidths by index. The pointers are
    // untyped, so the compiler can't notice two swapped entries; a new field needs its address and
    // its width at the same position in both.
    return { &Color32Bit, &TripleBuffering, &CharacterShadows, &LegacySecondTarget, &TextureCompression,
        &MirrorsEnabled, &RenderTargetsEnabled, &HardwareVertexProcessing, &PureDevice, &ViewDistance,
        &DisplayModeIndex, &AnisotropyIndex, &TextureFilter, &TextureQuality, &LightmapQuality, &BumpMapQuality,
        &SkyProjection, &PixelShaderFlag, &BumpEnabled, &AntialiasIndex, &Gamma, &DetailTextures, &GrassEnabled,
        &VegetationDensity, &VegetationClipDistance, &SoundOn, &EaxEnabled, &SpeakerConfig, &Virtualization3D,
        &HardwareSoundAccel, &MusicOn, &MusicVolume, &NPatches, &NPatchDetail, &ShadowQuality, &CurrentSaveSlot,
        &CharacterClass, &RefreshRateIndex, &SelfShadeEnabled, &GrassAnimation, &OcclusionQueries, &PixelShaderVersion,
        &VertexShaderVersion, &SmoothShadows, &DynamicMusicVolume, &SoundVolume, &ObjectShadows, ActionKeyTable,
        &SavedOnExit, &MouseSensitivity, &InvertMouse, PlayerName, SecondName, &LevelBumpEnabled, &ParallaxEnabled,
        &HdrMode, &ConfigReserved, &Windowed, &PhysXOption, &LegacyHdrTarget, &VideoEnabled, &RendererMode, &HdrQuality,
        &AmbientOcclusion, &ScreenWidth, &ScreenHeight, usePacks, &BloodEnabled, &DeadBodies, &SoundActive,
        &GraphicsQuality, &MenuSsao, &MenuParallax, &MenuSunrays, &MenuBump, &MenuMBlur, &MenuVolRays, &MenuLoShadows,
        &MenuHdr, &MenuSpecular, &MenuLightsNearClip, &MenuGrass, &MenuDof, &DialogSubtitles };
}

// Field bytes are little-endian on disk; 4-byte fields are converted, byte arrays copied.
void LoadField(void* address, int width, const uint8_t* bytes)
{
    // Floats take this path too: only their bit pattern is moved. The bytes 19 00 00 00 give the
    // integer 25 on a host of either byte order.
    if (width == 4) {
        uint32_t v = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        std::memcpy(address, &v, 4);
    } else {
        std::memcpy(address, bytes, width);
    }
}

void StoreField(const void* address, int width, uint8_t* bytes)
{
    if (width == 4) {
        uint32_t v;
        std::memcpy(&v, address, 4);
        // Lowest byte first, the reverse of LoadField: 0x12345678 is written as 78 56 34 12.
        for (int i = 0; i < 4; ++i)
            bytes[i] = uint8_t(v >> (8 * i));
    } else {
        std::memcpy(bytes, address, width);
    }
}

// Leaves actions 5 to 7 and 23 to 25 at 0, along with those from 28 up. Because actions 0 to 2 do
// get keys here, ApplyDefaultBindings takes this table as already bound and adds nothing to it.
void SetStartupBindings()
{
    std::memset(ActionKeyTable, 0, kActionCount);
    const uint8_t first[] = { 0xC8, 0xD0, 0xCB, 0xCD, 0x9D };
    std::memcpy(ActionKeyTable, first, sizeof(first));
    const uint8_t middle[] = { 0x1C, 0x1A, 0x1B, 0x16, 0xD2, 0x2E, 0x2F, 0x13 };
    std::memcpy(ActionKeyTable + 8, middle, sizeof(middle));
    // The codes run in step with the actions: action 16 gets 0x02 and action 22 gets 0x08.
    for (int i = 16; i <= 22; ++i)
        ActionKeyTable[i] = uint8_t(0x02 + (i - 16));
    ActionKeyTable[26] = 0xEF;
    ActionKeyTable[27] = 0xEE;
}

void ApplyDefaultBindings()
{
    // One key among the first three actions is enough for the table to count as bound. It is then
    // left exactly as it is, so an action cleared elsewhere in it stays cleared.
    if (ActionKeyTable[0] != 0 || ActionKeyTable[1] != 0 || ActionKeyTable[2] != 0)
        return;
    static const uint8_t defaults[28] = { 0xC8, 0xD0, 0xCB, 0xCD, 0x9D, 0xF1, 0xF0, 0xF2, 0x1C, 0x1A, 0x1B, 0x16, 0xD2,
        0x2E, 0x2F, 0x13, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x3F, 0x43, 0xEF, 0xEE };
    for (int i = 0; i < 3; ++i)
        ActionKeyTable[i] = defaults[i];
    // From action 3 on, a key that is already set wins and only the gaps are filled. The first
    // three need no such test, since the check above found them all 0.
    for (int i = 3; i < 28; ++i)
        if (ActionKeyTable[i] == 0)
            ActionKeyTable[i] = defaults[i];
    // The actions the sample levels ask of the player beyond those: running, the hand-held computer, the two
    // med-kits, the mine and the use of the belt's picked entry (which lays the mine), each on a key no other action
    // takes: left Shift, Tab, H, J, M and G.
    static const std::pair<int, uint8_t> more[]
        = { { 35, 0x2A }, { 50, 0x0F }, { 38, 0x23 }, { 39, 0x24 }, { 42, 0x32 }, { 46, 0x22 } };
    for (const auto& [action, key] : more)
        if (ActionKeyTable[action] == 0)
            ActionKeyTable[action] = key;
}

// Values that would break the program; everything else stays as stored.
void CheckLoadedValues()
{
    // The names are shown and used in paths as C strings: never let them run past their field.
    PlayerName[sizeof(PlayerName) - 1] = 0;
    SecondName[sizeof(SecondName) - 1] = 0;
    // A NaN passes a test for the bad range, so test the good range instead.
    if (!(MouseSensitivity > 0.0f && MouseSensitivity <= 10.0f))
        MouseSensitivity = kDefaultMouseSensitivity;
    // The screen size divides the font scale and sizes the back buffer.
    if (!std::isfinite(ScreenWidth) || !std::isfinite(ScreenHeight)) {
        LOG_WARNING("config.cfg: screen size %f x %f is not a number; using 640 x 480", double(ScreenWidth),
            double(ScreenHeight));
        ScreenWidth = 640.0f;
        ScreenHeight = 480.0f;
    }
    // Relies on the finite check above: a NaN would fail this comparison and go through unchanged.
    if (ScreenWidth < 640.0f)
        ScreenWidth = 640.0f;
    if (ScreenHeight < 480.0f)
        ScreenHeight = 480.0f;
    // The window, the back buffer and the viewport take the size as integers: keep it where they can.
    if (ScreenWidth > kMaxScreenSize || ScreenHeight > kMaxScreenSize) {
        LOG_WARNING("config.cfg: screen size %.0f x %.0f is too large; keeping it within %.0f", double(ScreenWidth),
            double(ScreenHeight), double(kMaxScreenSize));
        // Each side is limited by itself, so the aspect ratio may change: 20000 x 1080 becomes
        // 16384 x 1080.
        ScreenWidth = std::min(ScreenWidth, kMaxScreenSize);
        ScreenHeight = std::min(ScreenHeight, kMaxScreenSize);
    }
}

// Overrides whatever the file or the defaults gave for these fields. The results go into the same
// globals that ConfigFileImage reads, so a later save writes the forced values to disk.
void ApplyForcedValues()
{
    BumpEnabled = 1;
    HdrMode = 1;
    LevelBumpEnabled = 1;
    PixelShaderVersion = 3;
    Color32Bit = 1;
    TripleBuffering = 1;
    TextureCompression = 1;
    RenderTargetsEnabled = 1;
    LightmapQuality = 0;
    PixelShaderFlag = 1;
    PhysXOption = 1;
    // Has to follow both the assignment of 1 above and the loading of HdrQuality. A quality of 0
    // leaves mode 1, and any other value gives mode 2; the stored HdrMode itself plays no part.
    if (HdrQuality != 0)
        HdrMode = 2;
    RendererMode = 1;
    AntialiasIndex = 0;
    VegetationDensity = 0;
    VegetationClipDistance = 25;
    HardwareVertexProcessing = 1;
    GrassAnimation = 1;
    OcclusionQueries = 0;
}

// Stops at the first field that can't be read whole. The fields before it keep what was read and
// those after it keep their earlier values, which is how a shorter file still loads.
void ReadFields(FILE* file)
{
    // Field 67 is loaded straight into the file system's own byte, so reading the file also
    // changes that state.
    std::array<void*, kConfigFieldCount> addresses = FieldAddresses(&GetFileSystem()->UsePacks());
    // Has to hold the widest field, which is field 48 with 128 bytes.
    uint8_t buffer[128];
    bool atEnd = false;
    for (int i = 0; i < kConfigFieldCount && !atEnd; ++i) {
        int width = kFieldWidths[i];
        if (i + 1 == kSoundActiveField) {
            // Files of older versions end before this field.
            int c = std::fgetc(file);
            if (c == EOF)
                break;
            // The byte was taken only to look for the end of the file; without putting it back,
            // this field and those after it would be read one byte late.
            std::ungetc(c, file);
        }
        // Asks for one item of the full width, so a field cut off by the end of the file counts as
        // absent and its global is not touched.
        if (std::fread(buffer, size_t(width), 1, file) != 1) {
            atEnd = true;
            break;
        }
        LoadField(addresses[i], width, buffer);
    }
}

} // namespace

int ConfigFieldOffset(int field)
{
    // Also accepts 85, one past the last field, which gives the file size of 435. Anything else
    // outside the range gives -1; field 50 gives 311.
    return field >= 1 && field <= kConfigFieldCount + 1 ? FieldOffset(field) : -1;
}

std::string UserConfigPath()
{
    return GetUserDataDir() + "config.cfg";
}

// Covers every field except 67, the use-packs byte, which belongs to the file system and keeps its
// value.
void SetConfigDefaults()
{
    Color32Bit = TripleBuffering = CharacterShadows = LegacySecondTarget = 0;
    TextureCompression = MirrorsEnabled = RenderTargetsEnabled = HardwareVertexProcessing = 1;
    PureDevice = ViewDistance = DisplayModeIndex = AnisotropyIndex = TextureFilter = TextureQuality = 0;
    LightmapQuality = BumpMapQuality = SkyProjection = PixelShaderFlag = 0;
    BumpEnabled = 1;
    AntialiasIndex = Gamma = 0;
    DetailTextures = GrassEnabled = 1;
    VegetationDensity = VegetationClipDistance = 100;
    SoundOn = 1;
    EaxEnabled = SpeakerConfig = Virtualization3D = 0;
    HardwareSoundAccel = MusicOn = 1;
    MusicVolume = 100;
    NPatches = 1;
    NPatchDetail = 2;
    ShadowQuality = 1;
    CurrentSaveSlot = 0;
    CharacterClass = 0;
    RefreshRateIndex = 0;
    SelfShadeEnabled = 1;
    GrassAnimation = 0;
    OcclusionQueries = 1;
    PixelShaderVersion = VertexShaderVersion = 0;
    SmoothShadows = 1;
    DynamicMusicVolume = 50;
    SoundVolume = 100;
    ObjectShadows = 0;
    SetStartupBindings();
    SavedOnExit = 0;
    MouseSensitivity = kDefaultMouseSensitivity;
    InvertMouse = 0;
    // The whole array is cleared, not just its first character, because all 32 bytes go into the
    // file.
    std::memset(PlayerName, 0, sizeof(PlayerName));
    std::memset(SecondName, 0, sizeof(SecondName));
    std::snprintf(SecondName, sizeof(SecondName), "%s", "Zandar");
    LevelBumpEnabled = ParallaxEnabled = 1;
    HdrMode = ConfigReserved = 0;
    Windowed = 1;
    PhysXOption = LegacyHdrTarget = 0;
    VideoEnabled = 1;
    RendererMode = 0;
    HdrQuality = 0;
    AmbientOcclusion = 0;
    ScreenWidth = 640.0f;
    ScreenHeight = 480.0f;
    BloodEnabled = DeadBodies = 0;
    SoundActive = GraphicsQuality = 0;
    MenuSsao = MenuParallax = MenuSunrays = MenuBump = MenuMBlur = MenuVolRays = MenuLoShadows = MenuHdr = 1;
    MenuSpecular = MenuLightsNearClip = MenuGrass = MenuDof = DialogSubtitles = 1;
}

void SetShippedDefaults()
{
    SetConfigDefaults();
    // Clearing the first three actions gets ApplyDefaultBindings past its early return. It then
    // restores those three and fills the actions the start-up table leaves empty, while the other
    // start-up keys stay.
    std::memset(ActionKeyTable, 0, 3);
    ApplyDefaultBindings();
}

void LoadConfig()
{
    const std::string userPath = UserConfigPath();
    const std::string installPath = os::ResolvePath("saves/config.cfg");
    // The whole file times are compared: a copy older by less than a millisecond is still older.
    std::optional<int64_t> userTime = os::FileTimeNs(userPath);
    std::optional<int64_t> installTime = os::FileTimeNs(installPath);

    FILE* file = nullptr;
    // Only a strictly older user copy is replaced; with equal times the user's settings stay. A
    // failed copy is logged, and the existing user copy is then opened all the same.
    if (userTime && installTime && *userTime < *installTime) {
        if (!os::CopyFileTo(installPath, userPath, true))
            LOG_WARNING("config.cfg: could not refresh %s from %s", userPath.c_str(), installPath.c_str());
        file = os::OpenFile(userPath, "rb");
    } else {
        file = os::OpenFile(userPath, "rb");
        // Reached when the user copy can't be opened, as on a first run. The install copy is put
        // in its place and opened there; if that fails too, file stays null and the values already
        // set remain.
        if (!file && installTime) {
            os::CopyFileTo(installPath, userPath, false);
            file = os::OpenFile(userPath, "rb");
        }
    }
    if (file) {
        ReadFields(file);
        std::fclose(file);
    }
    // These three run even when no file was read. They have to come after ReadFields, which would
    // otherwise overwrite their results, and the bindings depend on the table it loaded.
    CheckLoadedValues();
    ApplyForcedValues();
    ApplyDefaultBindings();
}

std::array<uint8_t, kConfigFileSize> ConfigFileImage(uint8_t savedOnExit, uint8_t usePacks)
{
    // The address of the by-value parameter stands in for the file system's byte, so building an
    // image doesn't touch that state. The pointer is good only until this function returns.
    std::array<void*, kConfigFieldCount> addresses = FieldAddresses(&usePacks);
    std::array<uint8_t, kConfigFileSize> bytes {};
    for (int i = 0; i < kConfigFieldCount; ++i) {
        // Field 49 comes from the argument, so the SavedOnExit global keeps the value it was
        // loaded with.
        const void* address = i + 1 == 49 ? &savedOnExit : addresses[i];
        StoreField(address, kFieldWidths[i], bytes.data() + FieldOffset(i + 1));
    }
    return bytes;
}

bool SaveConfig(uint8_t savedOnExit)
{
    // Set before the image is built so that the file holds 1 for both. The running settings change
    // too, and stay changed if the write fails.
    PhysXOption = 1;
    RendererMode = 1;
    const std::array<uint8_t, kConfigFileSize> bytes = ConfigFileImage(savedOnExit, GetFileSystem()->UsePacks());
    // Written beside the user copy and moved over it, so that a failed write never leaves half a file.
    return os::ReplaceFileContents(UserConfigPath(), bytes.data(), bytes.size());
}
