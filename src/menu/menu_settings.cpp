// The settings behind the option and control pages: the key-binding buttons and the key capture, the
// values shown by the sliders and check boxes, the two files of defaults and the gamma ramp.
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/file_system.h"
#include "menu/game_menu.h"
#include "menu/menu_private.h"
#include "platform/gfx/device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace menu_detail;

namespace menu_detail {

// Moves settings between the global variables, the GUI controls of the option pages and the files
// of defaults. Rebinding a key spans several frames: OnKeyButtonClick finds the action,
// BeginKeyCapture stores it in m_keyCaptureAction, and FinishKeyCapture waits for a key and
// updates ActionKeyTable. This table ties a button's name suffix to its index in ActionKeyTable
// and to its label line. The two LoadDefault methods overwrite the globals first and rebuild the
// controls afterwards.
const KeyButton kKeyButtons[kKeyButtonCount] = { { "forward", 0, 101 }, { "backward", 1, 102 }, { "left", 2, 103 },
    { "right", 3, 104 }, { "attack", 6, 107 }, { "use", 8, 109 }, { "running", 35, 125 }, { "block", 48, 149 },
    { "PDA", 50, 141 }, { "nextSubject", 85, 110 }, { "prevSubject", 86, 111 }, { "whistle", 15, 91 },
    { "flashlight", 44, 142 }, { "first_aid", 38, 95 }, { "first_aid_big", 39, 96 }, { "heat_visor", 37, 128 },
    { "mine", 42, 93 }, { "regenerator", 41, 94 }, { "armor", 40, 11 }, { "useTools", 46, 92 },
    { "quickSave", 24, 216 }, { "quickLoad", 25, 217 }, { "screenshoot", 12, 122 },
    // The hero's jump and crouch, which the sample asks of the player as well.
    { "jump", 5, 150 }, { "crouch", 4, 151 } };

// Controls that do not exist are skipped, because Find returns null for them, so this also works
// while only some pages are built.
void ApplyCheckValues(CGameMenu& menuRef)
{
    CGameMenu* menu = &menuRef;
    auto bar = [menu](const char* name, float value) {
        if (auto* b = Find<SIBar>(menu->m_barPrefix + name, kSIBar))
            b->setValue(value);
    };
    // The stored levels are percentages and the bars take fractions: a Gamma of 50 sets the bar to
    // 0.5.
    bar("gamma", float(Gamma) * 0.01f);
    bar("sound_music", float(MusicVolume) * 0.01f);
    bar("sound_effects", float(SoundVolume) * 0.01f);
    bar("sound_speech", float(DynamicMusicVolume) * 0.01f);
    bar("mouse_speed", MouseSensitivity * 100.0f);

    auto check = [menu](const std::string& name, bool on) {
        if (auto* c = Find<SICheck>(menu->m_checkPrefix + name, kSICheck))
            c->setChecked(on);
    };
    // These three boxes are checked when the feature is off, so the stored value is inverted.
    check("blood", BloodEnabled == 0);
    check("dead_body", DeadBodies == 0);
    check("sound_mute", SoundActive == 0);
    // The order must match m_checks from index 3 on: MenuSsao belongs to m_checks[3] and MenuDof
    // to m_checks[14]. The loop also stops early when m_checks is shorter.
    const uint8_t graphics[12] = { MenuSsao, MenuParallax, MenuSunrays, MenuBump, MenuMBlur, MenuVolRays, MenuLoShadows,
        MenuHdr, MenuSpecular, MenuLightsNearClip, MenuGrass, MenuDof };
    for (int i = 0; i < 12 && size_t(3 + i) < menu->m_checks.size(); ++i)
        check(menu->m_checks[size_t(3 + i)], graphics[i] != 0);
    check("mouseInverse", InvertMouse != 0);
    check("drawDialogText", DialogSubtitles != 0);
    static const char* const kBoxes[3] = { "difficulties_easy", "difficulties_fair", "difficulties_hard" };
    // The range test guards the index into kBoxes; any other difficulty checks no box.
    if (Difficulty >= 0 && Difficulty <= 2)
        check(kBoxes[Difficulty], true);
}

// The first step of the menu's frame: a pending key capture takes the control pressed in this frame.
void FinishKeyCapture(CGameMenu& menu)
{
    // 128 in m_keyCaptureAction means that no capture is waiting.
    if (menu.m_keyCaptureAction == 128)
        return;
    const uint8_t k = GetPressedKeyCode();
    // Nothing was pressed in this frame; the capture stays pending for the next one.
    if (k == 0)
        return;
    ScripInterfaceManager* gui = Gui();
    // Gives the name of the caption on an action's button, or an empty string for an action
    // without an entry in kKeyButtons.
    auto keyText = [&menu](int action) -> std::string {
        for (const KeyButton& b : kKeyButtons)
            if (b.action == action)
                return menu.m_buttonPrefix + b.name + "_text";
        return {};
    };
    // A key serves one action at a time, so every action holding it is unbound before the new
    // binding is written. If key 30 belongs to action 0 and is pressed for action 2, action 0
    // becomes 0 and shows "...", then action 2 gets 30. Writing the new binding first would let
    // this loop erase it.
    for (int i = 0; i < kActionCount; ++i) {
        if (ActionKeyTable[i] != k)
            continue;
        ActionKeyTable[i] = 0;
        const std::string text = keyText(i);
        if (!text.empty() && gui && gui->setStaticTextText(text, "...") == 1)
            menu.CenterText(text);
    }
    const int action = menu.m_keyCaptureAction;
    if (action >= 0 && action < kActionCount)
        ActionKeyTable[action] = k;
    if (const std::string text = keyText(action); !text.empty() && gui && FindAny(text)) {
        gui->setStaticTextFromUniFile(text, kKeyTokens, k);
        // Back to white from the red that OnKeyButtonClick gave the caption.
        gui->setElementColor(text, 255, 255, 255, 255);
        menu.CenterText(text);
    }
    // The capture ends even when the action has no caption to update; otherwise the next key press
    // would be taken as well.
    menu.m_keyCaptureAction = 128;
    SaveConfig(0);
    Hide("text_click_key");
}

} // namespace menu_detail

// The GUI manager must exist when this is called, as it is used here without a test.
void CGameMenu::AddKeyButton(const std::string& name, int action, int labelLine)
{
    ScripInterfaceManager* gui = Gui();
    // A rebuild must not append the name again: other pages address m_buttons by fixed positions.
    if (std::find(m_buttons.begin(), m_buttons.end(), name) == m_buttons.end())
        m_buttons.push_back(name);
    const std::string button = m_buttonPrefix + name;
    const std::string keyText = button + "_text";
    const std::string label = m_textPrefix + name;
    gui->addElementByKind(button, kSIButton, "scripts/interface/button_" + name + ".xml");
    gui->setElementCallback(button, GameMenuElementCallback);
    gui->setElementRenderQueue(button, 15);
    // An action outside the table is treated like one without a key.
    const int32_t key = action >= 0 && action < kActionCount ? ActionKeyTable[action] : 0;
    if (key != 0) {
        gui->addStaticTextFromUniFile(keyText, kKeyTokens, key);
        gui->setStaticTextFromUniFile(keyText, kKeyTokens, key);
    } else {
        // No key bound: the text the key capture shows for an unbound action.
        gui->addStaticTextFromUniFile(keyText, "", 0);
        gui->setStaticTextText(keyText, "...");
    }
    if (FindAny(button) && FindAny(keyText)) {
        // The parent has to be set before centring, because CenterText measures the caption
        // against its parent's width.
        gui->setElementParent(keyText, button);
        CenterText(keyText);
    }
    gui->addStaticTextFromUniFile(label, kSystemText, labelLine);
    if (auto* text = Find<SIStaticText>(label, kSIStaticText)) {
        SIRect r;
        gui->getElementPosition(button, &r.left, &r.top, &r.right, &r.bottom);
        // The label is as large as the button, sits directly to its left and is lowered by a tenth
        // of its height. A button from 0.6 to 0.8 across and 0.5 to 0.6 down gets a label from 0.4
        // to 0.6 and 0.51 to 0.61.
        const float h = (r.bottom - r.top) / 10;
        text->setRect(r.left - (r.right - r.left), r.top + h, r.left, r.bottom + h);
        text->setRenderQueue(15);
    }
}

void CGameMenu::OnKeyButtonClick(SIInterfaceElement* button)
{
    const std::string& name = button->name();
    // substr throws when its start lies beyond the end of the string, so shorter names are turned
    // away first.
    if (name.size() < m_buttonPrefix.size())
        return;
    const std::string suffix = name.substr(m_buttonPrefix.size());
    bool found = false;
    // Only names from m_firstKeyButton on count as key buttons, which keeps ordinary menu buttons
    // from starting a capture. A negative index starts the search at 0.
    for (size_t i = size_t(std::max(m_firstKeyButton, 0)); i < m_buttons.size() && !found; ++i)
        found = m_buttons[i] == suffix;
    if (!found)
        return;
    int action = kNoAction;
    for (const KeyButton& b : kKeyButtons)
        if (suffix == b.name)
            action = b.action;
    // A button missing from kKeyButtons can still name its action directly.
    if (action == kNoAction)
        action = ActionFromName(suffix);
    if (action == kNoAction)
        return;
    BeginKeyCapture(action);
    if (SIInterfaceElement* text = button->findChild(name + "_text"))
        text->setColor(ARGBColor { 255, 255, 0, 0 });
}

// A second call before a key arrives replaces the waiting action.
void CGameMenu::BeginKeyCapture(int action)
{
    m_keyCaptureAction = action;
    Show("text_click_key");
}

void CGameMenu::CenterText(const std::string& name)
{
    float a = 0;
    auto* text = Find<SIStaticText>(name, kSIStaticText);
    if (text && text->parent() && ScreenWidth > 0) {
        const SIRect& p = text->parent()->m_rect;
        if (p.right - p.left != 0)
            a = text->measureText(text->getText()) / ScreenWidth / (p.right - p.left);
    }
    if (ScripInterfaceManager* gui = Gui())
        gui->setElementPosition(name, 0.5f - a * 0.5f, 0.2f, 1.0f, 1.0f);
}

void SetGamma(unsigned level)
{
    static unsigned lastLevel = 0;
    // Being unsigned, a negative setting converted by the caller arrives as a huge number and also
    // ends at 75. The exponent below therefore stays between 0.25 and 1.
    if (level > 75)
        level = 75;
    Gamma = int32_t(level);
    const float e = 1.0f - float(level) * 0.01f;
    gfx::GammaRamp ramp {};
    for (int i = 0; i < 256; ++i) {
        // Level 0 gives a straight line, with entry 128 at 32768. At level 50 the exponent is 0.5
        // and entry 64 rises from 16384 to about 32700, so dark tones gain the most.
        double v = std::trunc(std::pow(i * 0.0039215689, double(e)) * 255 * 256);
        v = std::clamp(v, 0.0, 65535.0);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(v);
    }
    // The device is called only on a change of level. As lastLevel starts at 0, a first call with
    // level 0 sends no ramp.
    if (level != lastLevel) {
        lastLevel = level;
        if (D3DDevice)
            D3DDevice->SetGammaRamp(0, 0, &ramp);
    }
}

namespace {

// One field of a defaults file at its offset; a field past the end keeps its value.
struct DefaultsFile {
    FsFile* file = nullptr;
    explicit DefaultsFile(const char* name)
        : file(GetFileSystem()->Open(name))
    {
        if (!file)
            LOG_WARNING("settings defaults [%s] not found; values kept", name);
    }
    // The file is closed when the object's scope ends, which is why the loaders use an inner
    // block. Do not copy the object: the copy would close the same file again.
    ~DefaultsFile() { GetFileSystem()->Close(file); }
    bool Read(uint32_t offset, void* out, uint32_t width) const
    {
        // The sum is made in 64 bits so that it cannot wrap. A field must fit entirely: in a file
        // of 424 bytes the byte at 423 is read and the one at 424 is not.
        if (!file || uint64_t(offset) + width > file->size)
            return false;
        // Offsets such as 133 are not aligned for a 4-byte value, so the bytes are copied and not
        // read through a cast pointer.
        std::memcpy(out, file->data + offset, width); // little-endian on disk and in memory
        return true;
    }
};

} // namespace

void CGameMenu::LoadDefaultVideo()
{
    {
        DefaultsFile f("saves/configVideo.cfg");
        if (f.file) {
            // The stored display mode is not used: when the file holds the field, the mode becomes
            // 0, and a shorter file leaves the current one.
            if (f.Read(40, &DisplayModeIndex, 4))
                DisplayModeIndex = 0;
            f.Read(48, &TextureFilter, 4);
            f.Read(52, &TextureQuality, 4);
            f.Read(80, &Gamma, 4);
            f.Read(124, &MusicVolume, 4);
            f.Read(133, &ShadowQuality, 4);
            f.Read(170, &DynamicMusicVolume, 4);
            f.Read(174, &SoundVolume, 4);
            f.Read(412, &BloodEnabled, 1);
            f.Read(413, &DeadBodies, 1);
            f.Read(414, &SoundActive, 4);
            f.Read(418, &GraphicsQuality, 4);
            // One byte each from offset 422 to 433, in the same order as the list in
            // ApplyCheckValues.
            uint8_t* const graphics[12] = { &MenuSsao, &MenuParallax, &MenuSunrays, &MenuBump, &MenuMBlur, &MenuVolRays,
                &MenuLoShadows, &MenuHdr, &MenuSpecular, &MenuLightsNearClip, &MenuGrass, &MenuDof };
            for (uint32_t i = 0; i < 12; ++i)
                f.Read(422 + i, graphics[i], 1);
        }
    }
    // Values every preset of this renderer needs, whatever the file says.
    for (int32_t* field : { &Color32Bit, &TripleBuffering, &TextureCompression, &RenderTargetsEnabled,
             &HardwareVertexProcessing, &PixelShaderFlag, &BumpEnabled, &GrassAnimation, &LevelBumpEnabled })
        *field = 1;
    PixelShaderVersion = 3;
    LightmapQuality = 0;
    OcclusionQueries = 0;
    VegetationDensity = 0;
    VegetationClipDistance = 25;
    HdrMode = 2;
    PhysXOption = 1;
    RendererMode = 1;
    BuildSwitchers();
    BuildBars();
    BuildChecks();
    // This also limits the value read from the file, since SetGamma writes the clamped level back
    // to Gamma.
    SetGamma(unsigned(Gamma));
    Show(kRestartNotice);
}

void CGameMenu::LoadDefaultControls()
{
    {
        DefaultsFile f("saves/configControl.cfg");
        if (f.file) {
            // The key table is read as one block: a file too short for all of it changes no
            // binding.
            f.Read(182, ActionKeyTable, kActionCount);
            // Only a mouse speed config.cfg would accept: a damaged file's NaN would turn the view into NaN.
            float sensitivity = 0;
            if (f.Read(311, &sensitivity, 4)) {
                // NaN fails both comparisons and so takes the warning branch, as do 0 and anything
                // above 10.
                if (sensitivity > 0.0f && sensitivity <= 10.0f)
                    MouseSensitivity = sensitivity;
                else
                    LOG_WARNING("settings defaults [saves/configControl.cfg]: mouse speed %g out of range; kept",
                        double(sensitivity));
            }
            f.Read(315, &InvertMouse, 4);
        }
    }
    BuildButtons();
    BuildBars();
    BuildChecks();
}
