// The set-up windows of the level-build and texture-converter modes over the platform's dialog windows.
#include "core/c_locale.h"
#include "devtools/tool_settings.h"
#include "platform/dialog/dialog.h"
#include "world/console_vars.h"

#include <cstdlib>
#include <string>

namespace devtools {

namespace {

using dlg::ControlKind;

// Captions and the group box share this id, as the dialog procedures never address them.
constexpr int kLabel = 65535;

// The ids tie the templates to the procedures below, so a control's id must agree in both.
// kPresets and kFormat have the same value, which does no harm because they belong to different
// dialogs.
enum : int {
    kOk = 1,
    kFov = 1039,
    kDistance = 1040,
    kPortals = 1041,
    kPasses = 1042,
    kWarnings = 1043,
    kAmbientOcclusion = 1044,
    kMinAo = 1045,
    kFogStart = 1046,
    kNoRadiosity = 1047,
    kPresets = 1068,
    kSoftShadows = 1075,
    kAntialiasing = 1077,
    kQuality = 1078,
    kFormat = 1068,
};

// Builds the layout alone. Combos and edit fields start empty here and get their contents from
// RadiosityOpen when the Init event arrives.
dlg::DialogDesc RadiosityTemplate()
{
    dlg::DialogDesc d;
    d.title = "Radiosity setup";
    d.width = 231;
    d.height = 175;
    d.controls = {
        { kOk, ControlKind::DefaultButton, 88, 161, 50, 14, "OK" },
        { kLabel, ControlKind::Static, 2, 13, 14, 8, "Fov" },
        { kFov, ControlKind::Edit, 17, 11, 40, 12, "", false, true },
        { kLabel, ControlKind::Static, 2, 34, 14, 8, "Dist" },
        { kDistance, ControlKind::Edit, 17, 32, 40, 12, "", false, true },
        { kPortals, ControlKind::CheckBox, 0, 51, 80, 10, "Enable Portals" },
        { kLabel, ControlKind::Static, 0, 67, 48, 8, "Radiosity Pass" },
        { kPasses, ControlKind::Edit, 49, 65, 30, 12, "", false, true },
        { kWarnings, ControlKind::CheckBox, 0, 85, 80, 10, "Enable Warnings" },
        { kPresets, ControlKind::Combo, 99, 14, 125, 100, "" },
        { kLabel, ControlKind::Static, 98, 33, 60, 8, "antialiasing" },
        { kAntialiasing, ControlKind::Combo, 98, 42, 60, 60, "" },
        { kLabel, ControlKind::Static, 96, 58, 100, 8, "Качество лайтмапов" },
        { kQuality, ControlKind::Combo, 96, 67, 60, 60, "" },
        { kSoftShadows, ControlKind::CheckBox, 118, 86, 80, 10, "мягкие тени" },
        { kLabel, ControlKind::GroupBox, 2, 98, 226, 60, "For deferred shade options" },
        { kAmbientOcclusion, ControlKind::CheckBox, 8, 108, 150, 10, "Build ambient occlusion lightmap" },
        { kLabel, ControlKind::Static, 8, 124, 50, 8, "Min AO color" },
        { kMinAo, ControlKind::Edit, 60, 122, 30, 12, "", false, true },
        { kLabel, ControlKind::Static, 110, 124, 50, 8, "Fog start dist" },
        { kFogStart, ControlKind::Edit, 162, 122, 30, 12, "", false, true },
        { kNoRadiosity, ControlKind::CheckBox, 8, 140, 150, 10, "No radiosity pass (quick calc)" },
    };
    return d;
}

// Text that does not start with a number gives 0, so clearing a field stores 0; "12abc" gives 12.
int IntegerText(const std::string& text)
{
    return std::atoi(text.c_str());
}

// Serves the two float settings, so a typed "90.5" keeps its fraction in the stored value.
float FractionText(const std::string& text)
{
    return float(CLocaleStrtod(text.c_str(), nullptr));
}

// Fills the controls from the settings globals. Each combo gets its items before its selection is
// set, since the selection is an index into them.
void RadiosityOpen(dlg::Dialog& d)
{
    // The result is not needed: when the file is missing or damaged, the globals keep their values
    // and those are shown.
    LoadMapBuildSettings();
    // The index of an entry is what is stored, 0 to 3, and LoadMapBuildSettings rejects a file
    // with a larger one. A change to this list needs the same change there and in
    // ApplyRadiositySetup.
    for (const char* item : { "None", "2x2", "3x3", "4x4" })
        d.AddItem(kAntialiasing, item);
    d.SetSelection(kAntialiasing, LightmapAntialiasing);
    // Stored by index as well, 0 to 2, so the order of the entries is part of the file format.
    for (const char* item : { "Нормальное", "Высокое", "Низкое" })
        d.AddItem(kQuality, item);
    d.SetSelection(kQuality, LightmapQuality);
    // Must run before the loop below, which lists the presets in file order so that
    // AmbientPresetIndex picks the right one.
    LoadRadiosityPresets();
    for (const AmbientPreset& p : AmbientPresets)
        d.AddItem(kPresets, p.name);
    d.SetSelection(kPresets, AmbientPresetIndex);
    // The view's angle and distance are shown as whole numbers; what is stored stays as typed.
    d.SetText(kFov, std::to_string(int(RadiosityFov)));
    d.SetText(kDistance, std::to_string(int(RadiosityDistance)));
    d.SetText(kPasses, std::to_string(RadiosityPassCount));
    d.SetText(kMinAo, std::to_string(MinAoColour));
    d.SetText(kFogStart, std::to_string(AoFogStart));
    d.SetChecked(kPortals, PortalsEnabled != 0);
    d.SetChecked(kWarnings, EnableBuildWarnings != 0);
    d.SetChecked(kSoftShadows, SoftShadows != 0);
    d.SetChecked(kAmbientOcclusion, BuildAmbientOcclusion != 0);
    d.SetChecked(kNoRadiosity, NoRadiosityPass != 0);
}

// Edit fields and check boxes go into the globals as each command arrives, without waiting for OK.
// The three combos and the write to the settings file wait for OK.
void RadiosityProcedure(dlg::Dialog& d, dlg::DialogEvent event, int id)
{
    if (event == dlg::DialogEvent::Init) {
        RadiosityOpen(d);
        return;
    }
    if (event != dlg::DialogEvent::Command)
        return;
    switch (id) {
    case kFov:
        RadiosityFov = FractionText(d.Text(id));
        break;
    case kDistance:
        RadiosityDistance = FractionText(d.Text(id));
        break;
    case kPasses:
        RadiosityPassCount = IntegerText(d.Text(id));
        break;
    case kMinAo:
        MinAoColour = IntegerText(d.Text(id));
        break;
    case kFogStart:
        AoFogStart = IntegerText(d.Text(id));
        break;
    case kPortals:
        PortalsEnabled = uint8_t(d.Checked(id));
        break;
    case kWarnings:
        EnableBuildWarnings = d.Checked(id);
        break;
    case kSoftShadows:
        SoftShadows = uint8_t(d.Checked(id));
        break;
    case kAmbientOcclusion:
        BuildAmbientOcclusion = d.Checked(id);
        break;
    case kNoRadiosity:
        NoRadiosityPass = d.Checked(id);
        break;
    case kOk:
        // The combos are read here and nowhere else. ApplyRadiositySetup checks the antialiasing
        // and quality indices, stores all three, takes the preset's sky colours and saves the file
        // before the dialog ends.
        ApplyRadiositySetup(d.Selection(kPresets), d.Selection(kAntialiasing), d.Selection(kQuality));
        d.End(1);
        break;
    default:
        break;
    }
}

dlg::DialogDesc ConverterTemplate()
{
    dlg::DialogDesc d;
    d.title = "Texture Converter Setup";
    d.width = 186;
    d.height = 116;
    d.controls = {
        { kOk, ControlKind::DefaultButton, 65, 102, 50, 14, "OK" },
        { kLabel, ControlKind::Static, 10, 15, 46, 8, "Output Format" },
        { kFormat, ControlKind::Combo, 58, 13, 80, 80, "" },
    };
    return d;
}

} // namespace

// RunRadiositySetup relies on the result: on false it applies the settings in memory without
// saving them.
bool RadiositySetupDialogProc()
{
    return dlg::RunModal(RadiosityTemplate(), RadiosityProcedure);
}

// The pick is held in a local that the callback captures by reference, which works because the
// local outlives the modal run. RunToolMode falls back on the format from the command line when
// this returns false.
bool TextureConverterDialogProc()
{
    int chosen = -1; // the entry last picked; none keeps the initial format
    return dlg::RunModal(ConverterTemplate(), [&chosen](dlg::Dialog& d, dlg::DialogEvent event, int id) {
        if (event == dlg::DialogEvent::Init) {
            // The order must match the cases of ConverterFormatForSelection: picking "DXT5" gives
            // index 2 and so FMT_DXT5.
            for (const char* item : { "DXT1", "DXT3", "DXT5", "32 bit", "16 bit" })
                d.AddItem(kFormat, item);
            d.SetSelection(kFormat, 0);
        } else if (event == dlg::DialogEvent::Command && id == kFormat) {
            chosen = d.Selection(kFormat);
        } else if (event == dlg::DialogEvent::Command && id == kOk) {
            // If nothing was picked, chosen is still -1, the lookup returns -1 and
            // ConverterTextureFormat keeps its value, even though the list shows its first entry.
            if (const int32_t format = ConverterFormatForSelection(chosen); format >= 0)
                ConverterTextureFormat = format;
            d.End(1);
        }
    });
}

} // namespace devtools
