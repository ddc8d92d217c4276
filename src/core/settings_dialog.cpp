// The start-up settings window. One procedure serves every layout of the window; this build shows the layout
// below, and the procedure still reads the controls the other layouts have: those read as 0 here, which is why
// several settings are cleared by OK.
#include "core/settings_dialog.h"

#include "core/app_window.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/file_system.h"
#include "core/game_variant.h"
#include "core/string_utils.h"
#include "core/text_tables.h"
#include "platform/dialog/dialog.h"
#include "weapons/console_vars.h"

#include <cstdio>

// Cleared at the start of each run and set by Cancel alone. Both buttons end the window with 0, so
// this flag is what tells them apart.
uint8_t SettingsCancelled = 0;
uint8_t SettingsHardwareTnL = 1;
// Follows ShadowQuality whenever OnSliders runs; until then it keeps this default.
int32_t DialogShadowMapSize = 256;

namespace {

using dlg::ControlKind;

constexpr const char* kInitTexts = "txt/init.txt";

// Device capability bits the window checks besides hardware transform and lighting.
constexpr uint32_t kDevCapsPureDevice = 0x100000;
constexpr uint32_t kDevCapsNPatches = 0x1000000;
constexpr uint32_t kShaderVersion11 = 0x101;

// Control numbers of the window (and of the other layouts that the procedure still addresses).
enum : int {
    kOk = 1,
    kCancel = 1076,
    kDisplayMode = 1031,
    kViewDistance = 1032,
    kTextureFilter = 1033,
    kAnisotropy = 1034,
    kGraphicsQuality = 1035,
    kTextureQuality = 1038,
    kLightmapQuality = 1039,
    kBumpQuality = 1040,
    kRefreshRate = 1066,
    kGamma = 1045,
    kMusicVolume = 1057,
    kNPatchDetail = 1059,
    kShadowQuality = 1060,
    kDynamicMusicVolume = 1071,
    kSoundVolume = 1072,
    kSoundOn = 1051,
    kEax = 1052,
    kHardwareSound = 1055,
    kMusicOn = 1056,
    kWindowed = 1080,
    kVideo = 1098,
    kUsePacks = 1101,
};

// The captions here are fallbacks: OnInit overwrites those listed in its text table wherever the
// table has a line. The bare control numbers, such as 1081, are repeated there and must stay in
// step.
dlg::DialogDesc SettingsTemplate()
{
    dlg::DialogDesc d;
    d.width = 344;
    d.height = 245;
    d.controls = {
        { 1081, ControlKind::Static, 26, 7, 123, 8, "Konfiguracja grafiki" },
        { kOk, ControlKind::DefaultButton, 144, 214, 42, 14, "OK" },
        // The resolution and refresh rate boxes are wide enough for "1920x1080" and "Default" in the font the
        // window is drawn with; the refresh rate's caption stands over its box.
        { kDisplayMode, ControlKind::Combo, 7, 23, 70, 96, "" },
        { 1082, ControlKind::Static, 10, 14, 34, 8, "Resolution" },
        { 1085, ControlKind::Static, 105, 65, 69, 8, "Draw distance" },
        { kViewDistance, ControlKind::Combo, 7, 63, 95, 89, "" },
        { 1086, ControlKind::Static, 105, 80, 72, 8, "Texture filtering" },
        { kTextureFilter, ControlKind::Combo, 7, 78, 95, 69, "" },
        { kTextureQuality, ControlKind::Combo, 7, 93, 95, 84, "" },
        { kGamma, ControlKind::Trackbar, 0, 181, 337, 24, "" },
        { 1084, ControlKind::Static, 144, 172, 109, 8, "Korekcja gamma" },
        { 1092, ControlKind::GroupBox, 193, 7, 137, 113, "Konfiguracja dzwieku" },
        { kSoundOn, ControlKind::CheckBox, 198, 16, 113, 10, "Dzwiek WL." },
        { kEax, ControlKind::CheckBox, 198, 41, 98, 10, "Wlacz EAX" },
        { kHardwareSound, ControlKind::CheckBox, 198, 28, 117, 10, "Akceleracja sprzetowa" },
        { kMusicOn, ControlKind::CheckBox, 198, 61, 102, 10, "Muzyka WL." },
        { kMusicVolume, ControlKind::Trackbar, 200, 80, 125, 10, "" },
        { 1093, ControlKind::Static, 208, 73, 103, 8, "Glosnosc muzyki" },
        { kRefreshRate, ControlKind::Combo, 82, 22, 52, 96, "" },
        { 65535, ControlKind::Static, 82, 14, 34, 8, "Frequency" },
        { kSoundVolume, ControlKind::Trackbar, 200, 101, 125, 10, "" },
        { 1095, ControlKind::Static, 206, 91, 112, 8, "Glosnosc dzwieku" },
        { kCancel, ControlKind::Button, 294, 214, 44, 14, "Cancel" },
        { kWindowed, ControlKind::CheckBox, 7, 130, 99, 10, "Оконный режим" },
        { kVideo, ControlKind::CheckBox, 7, 143, 106, 10, "Enable Video" },
        { 1088, ControlKind::Static, 105, 95, 82, 8, "Texture quality" },
        { kUsePacks, ControlKind::CheckBox, 7, 157, 73, 10, "Load from archive", true },
        { 1089, ControlKind::Static, 105, 51, 69, 8, "graphics quality" },
        { kGraphicsQuality, ControlKind::Combo, 7, 48, 95, 89, "" },
    };
    return d;
}

// The buffer starts zero-filled, so if nothing is written into it the result is empty, which
// PutText takes as "keep the caption". The reader is given no length, so kUniTextLength has to
// cover the longest line it can write.
std::string InitText(int line)
{
    std::u16string text(kUniTextLength, u'\0');
    textFromUniFile(kInitTexts, line, text.data());
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return WideToString(text);
}

// A line of the text table replaces the template's caption; a missing table or line keeps the caption.
void PutText(dlg::Dialog& d, int id, int line)
{
    const std::string text = InitText(line);
    if (!text.empty())
        d.SetText(id, text);
}

// Ties a combo box to the global behind it, in both directions: OnInit selects from the global,
// SettingsProcedure stores the new selection in it. The globals hold list positions, so reordering
// the items in OnInit changes what a stored value means.
struct ComboSetting {
    int id;
    int32_t* setting;
};

// The combo boxes of every layout and their settings; those this layout lacks never report.
const ComboSetting kComboSettings[] = {
    { kAnisotropy, &AnisotropyIndex },
    { kDisplayMode, &DisplayModeIndex },
    { kRefreshRate, &RefreshRateIndex },
    { kViewDistance, &ViewDistance },
    { kTextureFilter, &TextureFilter },
    { kTextureQuality, &TextureQuality },
    { kLightmapQuality, &LightmapQuality },
    { kBumpQuality, &BumpMapQuality },
    { kGraphicsQuality, &GraphicsQuality },
};

// One choice for no anisotropy plus one for each power of two up to the device's maximum: 16 gives
// 2, 4, 8 and 16, so 5 choices. The cap of 9 also ends the loop before level could double past 32
// bits and wrap to 0.
int AnisotropyChoices(uint32_t maxAnisotropy)
{
    int choices = 1;
    for (uint32_t level = 2; level <= maxAnisotropy && choices < 9; level *= 2)
        ++choices;
    return choices;
}

// Switches off what the device cannot do; only PixelShaderFlag is also switched on. It changes the
// globals directly, so the result holds even if the window is cancelled. OnOk writes some of these
// settings again afterwards, while SettingsHardwareTnL, PureDevice and PixelShaderFlag keep the
// value given here.
void AdjustToHardware()
{
    // Only the low 16 bits hold the version number. A type tag in the upper half, as Direct3D 9
    // puts there, would otherwise let every device pass the comparison with 0x101.
    const uint32_t ps = DeviceCaps.pixelShaderVersion & 0xFFFF;
    const uint32_t vs = DeviceCaps.vertexShaderVersion & 0xFFFF;
    if (MaxSimultaneousTextures < 2)
        SkyProjection = 0;
    if (ps < kShaderVersion11) {
        PixelShaderFlag = 0;
        BumpEnabled = 0;
        LevelBumpEnabled = 0;
    } else {
        PixelShaderFlag = 1;
    }
    if (!(DeviceCaps.devCaps & gfx::DEVCAPS_HWTRANSFORMANDLIGHT)) {
        SettingsHardwareTnL = 0;
        HardwareVertexProcessing = 0;
    }
    if (!(DeviceCaps.devCaps & kDevCapsPureDevice))
        PureDevice = 0;
    // Stricter than the sky test above: a device with exactly two simultaneous textures keeps
    // SkyProjection but loses render targets.
    if (MaxSimultaneousTextures <= 2)
        RenderTargetsEnabled = 0;
    if (!(DeviceCaps.devCaps & kDevCapsNPatches))
        NPatches = 0;
    if (vs < kShaderVersion11)
        GrassAnimation = 0;
}

// Fills the window from the globals. The lists have to be complete before the selections are set,
// because a selection is a position in its list.
void OnInit(dlg::Dialog& d)
{
    static const int kTexts[][2] = { { 1081, 1 }, { 1082, 2 }, { 65535, 3 }, { 1084, 18 }, { 1085, 19 }, { 1086, 20 },
        { 1088, 22 }, { 1089, 23 }, { 1092, 26 }, { kSoundOn, 27 }, { kHardwareSound, 28 }, { kEax, 29 },
        { kMusicOn, 30 }, { 1093, 31 }, { 1095, 33 }, { kWindowed, 34 }, { kVideo, 39 }, { 1089, 43 } };
    for (const auto& t : kTexts)
        PutText(d, t[0], t[1]);
    PutText(d, kGraphicsQuality, 9);

    // A missing line is still passed on as an empty item, so the entries after it keep their
    // positions and the stored quality keeps its meaning.
    for (int line = 100; line <= 104; ++line)
        d.AddItem(kGraphicsQuality, InitText(line));
    for (const char* item : { "Maximum", "Medium", "Low" })
        d.AddItem(kTextureQuality, item);
    for (const char* item : { "Trilinear", "Anisotropic" })
        d.AddItem(kTextureFilter, item);
    // The pair's second number is printed first: { 1080, 1920 } reads "1920x1080". Two 32-bit
    // numbers need at most 22 characters with the "x" and the terminator, so the buffer cannot cut
    // them.
    for (const auto& mode : DisplayModes) {
        char text[32];
        std::snprintf(text, sizeof text, "%ux%u", mode.second, mode.first);
        d.AddItem(kDisplayMode, text);
    }
    for (const char* item : { "Default", "60", "75", "85", "100", "120", "140" })
        d.AddItem(kRefreshRate, item);
    for (const char* item : { "Far", "Medium", "Near" })
        d.AddItem(kViewDistance, item);

    // Lowers a setting loaded for a more capable device, and must come before the loop below that
    // selects from the same global.
    const int anisotropyChoices = AnisotropyChoices(MaxAnisotropy);
    if (AnisotropyIndex > anisotropyChoices)
        AnisotropyIndex = anisotropyChoices;

    const std::pair<int, int32_t> sliders[]
        = { { kGamma, Gamma }, { kMusicVolume, MusicVolume }, { kSoundVolume, SoundVolume } };
    for (const auto& [id, value] : sliders) {
        d.SetRange(id, 0, 100);
        d.SetPosition(id, value);
    }
    for (const ComboSetting& c : kComboSettings)
        d.SetSelection(c.id, *c.setting);

    AdjustToHardware();

    const std::pair<int, int> boxes[]
        = { { kSoundOn, SoundOn }, { kEax, EaxEnabled }, { kHardwareSound, HardwareSoundAccel }, { kMusicOn, MusicOn },
              { kWindowed, Windowed }, { kVideo, VideoEnabled } };
    for (const auto& [id, value] : boxes)
        d.SetChecked(id, value != 0);
    // The pack switch belongs to the file system object, not to a configuration global; without
    // that object the box stays as the template made it.
    if (FileSystem* fs = GetFileSystem())
        d.SetChecked(kUsePacks, fs->UsePacks() != 0);
}

// Any notification rereads every slider, whichever one moved, straight into the globals, so Cancel
// does not take a change back. Sliders this layout lacks read 0: ShadowQuality becomes 0 and the
// shadow map size 64.
void OnSliders(const dlg::Dialog& d)
{
    Gamma = d.Position(kGamma);
    MusicVolume = d.Position(kMusicVolume);
    NPatchDetail = d.Position(kNPatchDetail);
    ShadowQuality = d.Position(kShadowQuality);
    DynamicMusicVolume = d.Position(kDynamicMusicVolume);
    SoundVolume = d.Position(kSoundVolume);
    static const int32_t kShadowMapSizes[] = { 64, 128, 256, 512 };
    // Guards the table index; a value outside 0 to 3 leaves the previous size in place.
    if (ShadowQuality >= 0 && ShadowQuality <= 3)
        DialogShadowMapSize = kShadowMapSizes[ShadowQuality];
}

// Check boxes reach the globals only here, unlike combo boxes and sliders, which are stored as
// they change. The order matters where a setting is written more than once, since the last write
// counts.
void OnOk(const dlg::Dialog& d)
{
    TextureCompression = d.Checked(1035); // a list in this layout: reads 0
    Color32Bit = 1;
    CharacterShadows = d.Checked(1027);
    CharacterShadows = d.Checked(1037);
    TripleBuffering = d.Checked(1012);
    LegacySecondTarget = d.Checked(1003);
    MirrorsEnabled = d.Checked(1027);
    RenderTargetsEnabled = 1;
    HardwareVertexProcessing = d.Checked(1013);
    SkyProjection = d.Checked(1041);
    ObjectShadows = d.Checked(1074);
    BumpEnabled = d.Checked(1043);
    LevelBumpEnabled = d.Checked(1053);
    DetailTextures = d.Checked(1047);
    GrassEnabled = d.Checked(1048);
    SoundOn = d.Checked(kSoundOn);
    EaxEnabled = d.Checked(kEax);
    HardwareSoundAccel = d.Checked(kHardwareSound);
    MusicOn = d.Checked(kMusicOn);
    NPatches = uint8_t(d.Checked(1058));
    // The day-map and trigger cursor modes (boxes 1061 and 1065 of other layouts) are still 0 before any level.
    DisableAi = d.Checked(1063);
    InfiniteBullets = uint8_t(d.Checked(1073));
    SelfShadeEnabled = d.Checked(1014);
    GrassAnimation = d.Checked(1067);
    OcclusionQueries = d.Checked(1042);
    SmoothShadows = d.Checked(1075);
    HdrMode = uint8_t(d.Checked(1078));
    HdrQuality = d.Checked(1100);
    if (HdrMode && HdrQuality)
        HdrMode = 2;
    ParallaxEnabled = d.Checked(1079);
    Windowed = uint8_t(d.Checked(kWindowed));
    PhysXOption = uint8_t(d.Checked(1096));
    // Any variant other than 0 forces the option to 1, whatever box 1096 reads.
    if (GameVariant != 0)
        PhysXOption = 1;
    LegacyHdrTarget = uint8_t(d.Checked(1097));
    VideoEnabled = uint8_t(d.Checked(kVideo));
    RendererMode = uint8_t(d.Checked(1099));
    AmbientOcclusion = uint8_t(d.Checked(1083));
    // UsePacks() hands out the flag itself, so this assignment changes the file system's own
    // switch.
    if (FileSystem* fs = GetFileSystem())
        fs->UsePacks() = uint8_t(d.Checked(kUsePacks));
    // These fixed values come last on purpose of order: they override the boxes read above, so
    // HdrMode leaves here as 1 even when both HDR boxes gave 2.
    BumpEnabled = 1;
    HdrMode = 1;
    LevelBumpEnabled = 1;
}

// Init fills the window once, Notify carries slider movement, and Command carries combo boxes and
// buttons. Check boxes need no case of their own because OnOk reads them all together.
void SettingsProcedure(dlg::Dialog& d, dlg::DialogEvent event, int id)
{
    switch (event) {
    case dlg::DialogEvent::Init:
        OnInit(d);
        break;
    case dlg::DialogEvent::Notify:
        OnSliders(d);
        break;
    case dlg::DialogEvent::Command:
        // Button numbers match no entry and fall through to the tests below. A combo box missing
        // from this layout sends no command, so its setting keeps the loaded value instead of
        // being cleared as a missing check box's is.
        for (const ComboSetting& c : kComboSettings)
            if (c.id == id)
                *c.setting = d.Selection(id);
        if (id == kOk) {
            OnOk(d);
            d.End(0);
        } else if (id == kCancel) {
            SettingsCancelled = 1;
            d.End(0);
        }
        break;
    }
}

} // namespace

// Blocks until the window ends; the outcome is in the globals, not in a return value.
// SettingsHardwareTnL is not reset here, so once cleared it stays 0 for a later run.
void RunSettingsDialog()
{
    SettingsCancelled = 0;
    // Without a display nobody can answer the window: the settings stay as loaded, as after a clean exit.
    dlg::RunModal(SettingsTemplate(), SettingsProcedure);
}
