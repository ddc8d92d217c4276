// The defaults files of the option pages, the key capture and the gamma level.
#include "core/action_input.h"
#include "core/app_window.h"
#include "menu_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A file of config.cfg's layout with the given bytes at their offsets, cut to size.
std::string ConfigBytes(size_t size, std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> fields)
{
    // The loop below writes without a bounds check, so a field must end within these 435 bytes.
    // The last one used, 12 bytes at 422, ends at 434.
    std::string bytes(435, '\0');
    for (const auto& [offset, value] : fields)
        for (size_t i = 0; i < value.size(); ++i)
            bytes[offset + i] = char(value[i]);
    // Cutting comes last, so a file can end in the middle of a field: size 300 keeps only the
    // first 118 bytes of a 128-byte table at 182.
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> Int(int32_t v)
{
    // Lowest byte first: 61 becomes 3D 00 00 00.
    return { uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) };
}

std::vector<uint8_t> Float(float f)
{
    uint32_t u;
    // Copies the bit pattern instead of converting the number, so NaN and infinity reach the file
    // unchanged; 0.25f is stored as 00 00 80 3E.
    std::memcpy(&u, &f, 4);
    return Int(int32_t(u));
}

// Runs each test inside a temporary work folder where "saves" is a real, empty folder and
// everything else links to the repository's data. The tests can then write or remove defaults
// files without touching the repository.
class MenuSettingsTest : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        // A data folder of our own for the defaults files, the rest from the repository.
        m_work = m_tmp / "work";
        std::filesystem::create_directories(m_work + "/saves");
        for (const auto& entry : std::filesystem::directory_iterator(testing_support::RepoDataDir()))
            if (entry.path().filename() != "saves")
                std::filesystem::create_symlink(entry.path(), std::filesystem::path(m_work) / entry.path().filename());
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_work);
        // Dropped after the change of folder, so the next GetFileSystem() call makes one that
        // starts out in the work folder.
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        MakeCurrentPlayer("Anna");
    }
    void TearDown() override
    {
        // Undone in reverse: the menu and the file system go while the work folder is still
        // current, and the old folder is back before the base fixture cleans up.
        CGameMenu::DestroyForTests();
        DestroyFileSystem();
        m_cwd.reset();
        MenuTest::TearDown();
    }
    void WriteDefaults(const std::string& name, const std::string& bytes)
    {
        testing_support::WriteFile(m_work + "/saves/" + name, bytes);
        // The path index has to be refreshed after every change in "saves"; the test that removes
        // a defaults file by hand makes the same call.
        os::RefreshPathIndex();
    }

    // Members are destroyed in reverse order, so declaring this first keeps the temporary folder
    // alive longer than m_cwd, which stands in it.
    testing_support::TempDir m_tmp;
    std::string m_work;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
};

} // namespace

TEST_F(MenuSettingsTest, VideoDefaultsReadEveryFieldAndRefreshTheControls)
{
    WriteDefaults("configVideo.cfg",
        ConfigBytes(435,
            { { 40, Int(3) }, { 48, Int(1) }, { 52, Int(1) }, { 80, Int(40) }, { 124, Int(61) }, { 133, Int(2) },
                { 170, Int(33) }, { 174, Int(44) }, { 412, { 1 } }, { 413, { 0 } }, { 414, Int(0) }, { 418, Int(2) },
                { 422, { 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1 } } }));
    CGameMenu& m = Menu();
    m.ShowVideoMenu();
    Click("default");
    EXPECT_EQ(DisplayModeIndex, 0); // always the first mode
    EXPECT_EQ(TextureFilter, 1);
    EXPECT_EQ(TextureQuality, 1);
    EXPECT_EQ(Gamma, 40);
    EXPECT_EQ(MusicVolume, 61);
    EXPECT_EQ(ShadowQuality, 2);
    EXPECT_EQ(DynamicMusicVolume, 33);
    EXPECT_EQ(SoundVolume, 44);
    EXPECT_EQ(BloodEnabled, 1);
    EXPECT_EQ(DeadBodies, 0);
    EXPECT_EQ(SoundActive, 0);
    EXPECT_EQ(GraphicsQuality, 2);
    // Listed in the order of the bytes from offset 422. The stored flags alternate, so a reader
    // that is one byte off fails.
    const uint8_t graphics[12] = { MenuSsao, MenuParallax, MenuSunrays, MenuBump, MenuMBlur, MenuVolRays, MenuLoShadows,
        MenuHdr, MenuSpecular, MenuLightsNearClip, MenuGrass, MenuDof };
    const uint8_t expected[12] = { 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1 };
    EXPECT_EQ(std::vector<uint8_t>(graphics, graphics + 12), std::vector<uint8_t>(expected, expected + 12));
    EXPECT_EQ(RendererMode, 1);
    // None of the fields written above holds 25, so this value does not come from the file.
    EXPECT_EQ(VegetationClipDistance, 25);
    EXPECT_EQ(PixelShaderVersion, 3);
    // The controls show the new values; the restart notice shows.
    EXPECT_NEAR(static_cast<SIBar*>(gui->findElement("MenuBar_sound_music"))->getValue(), 0.6f, 0.06f);
    // Both checks show the opposite of the stored value: BloodEnabled 1 leaves its check clear,
    // and SoundActive 0 sets the mute check.
    EXPECT_FALSE(static_cast<SICheck*>(gui->findElement("MenuCheck_blood"))->m_checked);
    EXPECT_TRUE(static_cast<SICheck*>(gui->findElement("MenuCheck_sound_mute"))->m_checked);
    EXPECT_EQ(*static_cast<SISwitcher*>(gui->findElement("MenuSwitcher_filter_texture"))->getCurrent(), 1);
    EXPECT_TRUE(Visible("MenuText_need_restart"));
}

// The video page names what each stored value does: texture detail 0 loads the textures whole (the settings
// window's "Maximum") and each step halves them; filter 0 is trilinear, 1 anisotropic.
TEST_F(MenuSettingsTest, TextureSwitchersNameTheStoredValues)
{
    const struct {
        int32_t quality, filter;
        const char16_t *detail, *filtering;
    } cases[]
        = { { 0, 0, u"High", u"Trilinear" }, { 1, 1, u"Medium", u"Anisotropic" }, { 2, 1, u"Low", u"Anisotropic" } };
    // Returns the caption a switcher shows now. The option names are names of text elements, not
    // captions, so the current index leads to a name and the name to the element holding the text.
    const auto shown = [&](const char* name) {
        auto* sw = static_cast<SISwitcher*>(gui->findElement(name));
        // An ASSERT cannot be used in a lambda that returns a value, so the failure is recorded
        // here and the next test returns an empty string.
        EXPECT_NE(sw, nullptr) << name;
        // The cast turns a negative index into a huge one, so this one comparison refuses both
        // ends of the range.
        if (!sw || size_t(*sw->getCurrent()) >= sw->m_optionNames.size())
            return std::u16string();
        auto* text = dynamic_cast<SIStaticText*>(gui->findElement(sw->m_optionNames[size_t(*sw->getCurrent())]));
        return text ? text->getText() : std::u16string();
    };
    for (const auto& c : cases) {
        TextureQuality = c.quality;
        TextureFilter = c.filter;
        // The values are set before the menu is built anew, so the switchers have to start from
        // them without any click.
        CGameMenu::DestroyForTests();
        Menu().ShowVideoMenu();
        EXPECT_TRUE(shown("MenuSwitcher_level_texture") == c.detail) << "texture detail " << c.quality;
        EXPECT_TRUE(shown("MenuSwitcher_filter_texture") == c.filtering) << "filter " << c.filter;
    }
    EXPECT_EQ(static_cast<SISwitcher*>(gui->findElement("MenuSwitcher_filter_texture"))->m_optionNames.size(), 2u);
}

TEST_F(MenuSettingsTest, ShortOrMissingDefaultsKeepTheValuesPastTheirEnd)
{
    // Values other than zero, so a reader that fills absent fields with zeros is caught.
    SoundActive = 1;
    GraphicsQuality = 3;
    MenuDof = 1;
    // The file ends after byte 415. The four bytes at 414 are only half there and the fields from
    // 418 on are missing; a half field must be left alone, not read in part.
    WriteDefaults("configVideo.cfg", ConfigBytes(416, { { 80, Int(20) }, { 412, { 1 } } }));
    CGameMenu& m = Menu();
    // The sound page's default button reads the same configVideo.cfg, gamma included.
    m.ShowSoundMenu();
    Click("default");
    EXPECT_EQ(Gamma, 20);
    EXPECT_EQ(BloodEnabled, 1);
    EXPECT_EQ(SoundActive, 1); // 414..417 lies past the end
    EXPECT_EQ(GraphicsQuality, 3);
    EXPECT_EQ(MenuDof, 1);

    std::filesystem::remove(m_work + "/saves/configVideo.cfg");
    os::RefreshPathIndex();
    Gamma = 33;
    // Set away from 1, so the 1 expected below must come from the click.
    RendererMode = 0;
    Click("default");
    EXPECT_EQ(Gamma, 33);
    EXPECT_EQ(RendererMode, 1); // forced values apply without the file too
}

TEST_F(MenuSettingsTest, ControlDefaultsReadTheKeyTableAndTheMouse)
{
    std::vector<uint8_t> keys(128, 0);
    keys[0] = 30;
    keys[44] = 33;
    LoadKeyTokens();
    // The table takes one byte per action, 182 to 309; the mouse speed follows at 311 and the
    // inversion at 315, which ends exactly at the file's size of 319.
    WriteDefaults("configControl.cfg", ConfigBytes(319, { { 182, keys }, { 311, Float(0.25f) }, { 315, Int(1) } }));
    CGameMenu& m = Menu();
    Click("default"); // main page: nothing
    EXPECT_NE(ActionKeyTable[0], 30);
    m.ShowMouseMenu();
    Click("default");
    EXPECT_EQ(ActionKeyTable[0], 30);
    EXPECT_EQ(ActionKeyTable[44], 33);
    EXPECT_FLOAT_EQ(MouseSensitivity, 0.25f);
    EXPECT_EQ(InvertMouse, 1);
    EXPECT_EQ(gui->getStaticTextWText("NameButtonflashlight_text"), GetKeyCodeName(33));
    EXPECT_TRUE(static_cast<SICheck*>(gui->findElement("MenuCheck_mouseInverse"))->m_checked);

    // The table would need 310 bytes. Though 118 of its fives are present, none may be taken:
    // entry 0 stays 30.
    WriteDefaults("configControl.cfg", ConfigBytes(300, { { 182, std::vector<uint8_t>(128, 5) } }));
    MouseSensitivity = 0.5f;
    Click("default");
    EXPECT_EQ(ActionKeyTable[0], 30); // the table does not fit: kept
    EXPECT_FLOAT_EQ(MouseSensitivity, 0.5f);
}

TEST_F(MenuSettingsTest, ControlDefaultsTakeOnlyAMouseSpeedConfigWouldTake)
{
    Menu().ShowMouseMenu();
    // A speed above 0 and up to 10 inclusive is taken, anything else keeps the 0.5 set before the
    // click. NaN compares false with everything, so a check that only rejects "too small" or "too
    // large" would let it through.
    const struct {
        float stored;
        float expected;
    } cases[] = { { std::nanf(""), 0.5f }, { std::numeric_limits<float>::infinity(), 0.5f }, { -1.0f, 0.5f },
        { 0.0f, 0.5f }, { 0.001f, 0.001f }, { 10.0f, 10.0f }, { 10.001f, 0.5f } };
    for (const auto& c : cases) {
        WriteDefaults("configControl.cfg", ConfigBytes(319, { { 311, Float(c.stored) }, { 315, Int(1) } }));
        // Reset each round, or the 10 taken in one round would still be there when 10.001 is
        // refused in the next.
        MouseSensitivity = 0.5f;
        InvertMouse = 0;
        Click("default");
        EXPECT_FLOAT_EQ(MouseSensitivity, c.expected) << c.stored;
        EXPECT_EQ(InvertMouse, 1) << c.stored; // the fields around it are still read
    }
}

TEST_F(MenuSettingsTest, KeyCaptureRebindsAnActionAndUnbindsTheOtherUser)
{
    LoadKeyTokens();
    CGameMenu& m = Menu();
    m.ShowMainControlMenu();
    ActionKeyTable[1] = 0x2C; // backward on a key we will press for forward
    Click("forward");
    EXPECT_EQ(m.m_keyCaptureAction, 0);
    EXPECT_TRUE(Visible("text_click_key"));
    EXPECT_FLOAT_EQ(gui->findElement("NameButtonforward_text")->getColor().g, 0); // red while capturing
    m.Update(0.02f); // nothing pressed yet
    EXPECT_EQ(m.m_keyCaptureAction, 0);
    // The high bit marks a key as held. The click only starts the capture; it is Update that looks
    // at the keys.
    KeyboardState[0x2C] = 0x80;
    m.Update(0.02f);
    KeyboardState[0x2C] = 0;
    // 128 means no capture is running: it is one past the last index of the 128-entry key table.
    EXPECT_EQ(m.m_keyCaptureAction, 128);
    EXPECT_EQ(ActionKeyTable[0], 0x2C);
    // A key serves one action only, so the former user falls back to 0, unbound, which its label
    // shows as "...".
    EXPECT_EQ(ActionKeyTable[1], 0);
    EXPECT_EQ(gui->getStaticTextWText("NameButtonbackward_text"), u"...");
    EXPECT_EQ(gui->getStaticTextWText("NameButtonforward_text"), GetKeyCodeName(0x2C));
    EXPECT_FLOAT_EQ(gui->findElement("NameButtonforward_text")->getColor().g, 255);
    EXPECT_FALSE(Visible("text_click_key"));
    EXPECT_TRUE(os::FileExists(UserConfigPath())); // written at once

    Click("options"); // not a key button: no capture
    EXPECT_EQ(m.m_keyCaptureAction, 128);
}

// The screen-size switcher names each mode width first, as players write it; the mode list holds (height, width).
TEST_F(MenuTest, ScreenModesAreNamedWidthByHeight)
{
    const auto saved = DisplayModes;
    // Must be set before Menu() builds the switcher, whose options are made from this list.
    DisplayModes = { { 768, 1024 }, { 1080, 1920 } };
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    auto* modes = static_cast<SISwitcher*>(gui->findElement(m.m_switcherPrefix + "screen_param"));
    ASSERT_NE(modes, nullptr);
    std::vector<std::u16string> shown;
    for (const std::string& option : modes->m_optionNames)
        if (auto* text = dynamic_cast<SIStaticText*>(gui->findElement(option)))
            shown.push_back(text->getText());
    EXPECT_EQ(shown, (std::vector<std::u16string> { u"1024x768", u"1920x1080" }));
    DisplayModes = saved;
}

// The restart notice, shown when a setting needs a restart, covers none of the settings of the video pages.
TEST_F(MenuTest, TheRestartNoticeCoversNoSettingOfTheVideoPages)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    // Elements with Absolute metrics hold pixels of a 1024 x 768 screen. Dividing brings them to
    // fractions like the others, so 512 across becomes 0.5 and all rectangles compare in one unit.
    auto screenRect = [](SIInterfaceElement* e) {
        SIRect r = e->m_screenRect;
        if (e->m_metricsMode == Absolute)
            r = { r.left / 1024, r.top / 768, r.right / 1024, r.bottom / 768 };
        return r;
    };
    for (auto page : { &CGameMenu::ShowVideoMenu, &CGameMenu::ShowAdvancedVideoMenu }) {
        (m.*page)();
        // Shown by hand after the page is opened, since no setting has been changed here that
        // would bring it up.
        gui->showElement("MenuText_need_restart");
        gui->render(0.02f); // lays the elements out
        const SIRect notice = screenRect(gui->findElement("MenuText_need_restart"));
        int checked = 0;
        for (const auto& [name, e] : gui->m_elements) {
            // rfind with position 0 can match only at the start of the name, so this is a prefix
            // test.
            const bool setting = name.rfind("MenuText", 0) == 0 || name.rfind("MenuSwitcher_", 0) == 0
                || name.rfind("MenuBar_", 0) == 0 || name.rfind("MenuCheck_", 0) == 0
                || name.rfind("NameButton", 0) == 0;
            if (!e || !e->m_visible || !setting || name == "MenuText_need_restart")
                continue;
            const SIRect r = screenRect(e);
            ++checked;
            // Two rectangles are apart when one lies wholly to a side of the other; touching edges
            // are allowed.
            EXPECT_TRUE(
                r.right <= notice.left || r.left >= notice.right || r.bottom <= notice.top || r.top >= notice.bottom)
                << name << " at " << r.left << " " << r.top << " " << r.right << " " << r.bottom;
        }
        // Keeps the test from passing with nothing compared, for example if the element names
        // changed their prefixes.
        EXPECT_GT(checked, 10);
    }
}
