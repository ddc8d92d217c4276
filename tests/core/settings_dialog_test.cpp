// The start-up settings window, driven offscreen as a user would: every control's choice reaches config.cfg,
// Cancel keeps the loaded settings, the hardware adjustments apply whatever the user does, and the drawn window
// shows the whole texts of its resolution and refresh rate boxes.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/settings_dialog.h"
#include "menu/user_data_dir.h"
#include "platform/dialog/dialog.h"
#include "platform/gfx/gfx_types.h"
#include "test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint32_t kPureDevice = 0x100000, kNPatches = 0x1000000;

uint32_t FieldAt(const std::string& bytes, size_t offset, size_t width)
{
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= uint32_t(uint8_t(bytes.at(offset + i))) << (8 * i);
    return v;
}

class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetUserDataDirForTests();
        SetConfigDefaults();
        GetFileSystem()->UsePacks() = 1;
        DisplayModes = { { 768, 1024 }, { 1080, 1920 } };
        DeviceCaps = gfx::Caps();
        DeviceCaps.pixelShaderVersion = 0xFFFF0300;
        DeviceCaps.vertexShaderVersion = 0xFFFE0300;
        DeviceCaps.devCaps = gfx::DEVCAPS_HWTRANSFORMANDLIGHT | kPureDevice | kNPatches;
        MaxSimultaneousTextures = 8;
        MaxAnisotropy = 16;
        SettingsHardwareTnL = 1;
    }
    void TearDown() override
    {
        DisplayModes.clear();
        ResetUserDataDirForTests();
        SetConfigDefaults();
        GetFileSystem()->UsePacks() = 1;
    }

    testing_support::ScopedUserDataDir m_userDir;
    testing_support::TempDir m_installDir;
    testing_support::ScopedCurrentDir m_cwd { m_installDir.path() };
};

} // namespace

TEST_F(SettingsDialog, EveryControlReachesConfigFileAndOkClearsWhatThisLayoutLacks)
{
    // The hidden "load from archive" box cannot be used; OK keeps the value it was given.
    GetFileSystem()->UsePacks() = 0;
    dlg::QueueUserActions({
        dlg::Select(1031, 1),
        dlg::Select(1066, 3),
        dlg::Select(1032, 2),
        dlg::Select(1033, 1),
        dlg::Select(1038, 2),
        dlg::Select(1035, 4),
        dlg::Check(1051, false),
        dlg::Check(1052, true),
        dlg::Check(1055, false),
        dlg::Check(1056, false),
        dlg::Check(1080, false),
        dlg::Check(1098, false),
        dlg::Check(1101, true),
        dlg::Slide(1045, 37),
        dlg::Slide(1057, 42),
        dlg::Slide(1072, 101), // past the end of the slider: 100
        dlg::Press(1),
    });
    RunSettingsDialog();
    EXPECT_EQ(dlg::QueuedUserActionCount(), 0u);
    EXPECT_EQ(SettingsCancelled, 0);
    EXPECT_EQ(DialogShadowMapSize, 64);
    ASSERT_TRUE(SaveConfig(0));

    const std::string bytes = testing_support::ReadFile(UserConfigPath());
    ASSERT_EQ(bytes.size(), 435u);
    struct Field {
        size_t offset, width;
        uint32_t value;
        const char* name;
    };
    const Field fields[] = {
        { 40, 4, 1, "display mode" },
        { 142, 4, 3, "refresh rate" },
        { 36, 4, 2, "view distance" },
        { 48, 4, 1, "texture filter" },
        { 52, 4, 2, "texture quality" },
        { 418, 4, 4, "graphics quality" },
        { 100, 4, 0, "sound on" },
        { 104, 4, 1, "environment reverb" },
        { 116, 4, 0, "hardware sound" },
        { 120, 4, 0, "music on" },
        { 393, 1, 0, "windowed" },
        { 396, 1, 0, "video" },
        { 411, 1, 0, "use packs" },
        { 80, 4, 37, "gamma" },
        { 124, 4, 42, "music volume" },
        { 174, 4, 100, "sound volume" },
        // Read from controls this layout lacks.
        { 16, 4, 0, "texture compression" },
        { 20, 4, 0, "mirrors" },
        { 84, 4, 0, "detail textures" },
        { 88, 4, 0, "grass" },
        { 128, 1, 0, "N-patches" },
        { 129, 4, 0, "N-patch detail" },
        { 133, 4, 0, "shadow quality" },
        { 170, 4, 0, "dynamic music volume" },
        { 387, 4, 0, "parallax" },
        { 398, 4, 0, "HDR quality" },
        // Fixed by OK.
        { 0, 4, 1, "32-bit colour" },
        { 24, 4, 1, "render targets" },
        { 72, 4, 1, "bump" },
        { 383, 4, 1, "bump_level" },
        { 391, 1, 1, "HDR mode" },
    };
    for (const Field& f : fields)
        EXPECT_EQ(FieldAt(bytes, f.offset, f.width), f.value) << f.name;

    // The next start reads the choices back.
    SetConfigDefaults();
    LoadConfig();
    EXPECT_EQ(DisplayModeIndex, 1);
    EXPECT_EQ(GraphicsQuality, 4);
    EXPECT_EQ(EaxEnabled, 1);
    EXPECT_EQ(SoundVolume, 100);
    EXPECT_EQ(Windowed, 0);
}

TEST_F(SettingsDialog, CancelKeepsTheLoadedSettingsButNotTheHardwareAdjustmentsOrWhatWasReported)
{
    struct Case {
        const char* name;
        bool weakHardware;
    };
    for (const Case& c : { Case { "capable device", false }, Case { "weak device", true } }) {
        SCOPED_TRACE(c.name);
        SetConfigDefaults();
        SkyProjection = 1;
        PureDevice = 1;
        AnisotropyIndex = 7;
        GrassAnimation = 1;
        if (c.weakHardware) {
            DeviceCaps.pixelShaderVersion = 0xFFFF0100;
            DeviceCaps.vertexShaderVersion = 0xFFFE0100;
            DeviceCaps.devCaps = 0;
            MaxSimultaneousTextures = 2;
        }
        dlg::QueueUserActions({ dlg::Select(1032, 1), dlg::Check(1051, false), dlg::Press(1076) });
        RunSettingsDialog();
        EXPECT_EQ(SettingsCancelled, 1);
        EXPECT_EQ(ViewDistance, 1); // a list reports when it changes
        EXPECT_EQ(SoundOn, 1); // a box is read by OK only
        EXPECT_EQ(MirrorsEnabled, 1);
        EXPECT_EQ(DynamicMusicVolume, 0); // the sliders report as soon as they are drawn
        EXPECT_EQ(AnisotropyIndex, 5); // five choices up to 16
        EXPECT_EQ(SkyProjection, 1); // two textures are enough for the sky
        EXPECT_EQ(PixelShaderFlag, c.weakHardware ? 0 : 1);
        EXPECT_EQ(BumpEnabled, c.weakHardware ? 0 : 1);
        EXPECT_EQ(LevelBumpEnabled, c.weakHardware ? 0 : 1);
        EXPECT_EQ(SettingsHardwareTnL, c.weakHardware ? 0 : 1);
        EXPECT_EQ(HardwareVertexProcessing, c.weakHardware ? 0 : 1);
        EXPECT_EQ(PureDevice, c.weakHardware ? 0 : 1);
        EXPECT_EQ(RenderTargetsEnabled, c.weakHardware ? 0 : 1);
        EXPECT_EQ(NPatches, c.weakHardware ? 0 : 1);
        EXPECT_EQ(GrassAnimation, c.weakHardware ? 0 : 1);
    }
}

TEST_F(SettingsDialog, WithoutDisplayOrUserTheWindowIsNotShownAndNothingChanges)
{
    ASSERT_EQ(dlg::QueuedUserActionCount(), 0u);
    RunSettingsDialog();
    EXPECT_EQ(SettingsCancelled, 0);
    EXPECT_EQ(MirrorsEnabled, 1);
    EXPECT_EQ(DynamicMusicVolume, 50);
    EXPECT_EQ(PixelShaderFlag, 0);
}

namespace {

// The text shown in each drop-down box of the window's top row (the resolution and the refresh rate), as the
// picture shows it: per box, the gap in pixels between the last column of its letters and its arrow button. A
// text cut off by the box runs up to the button.
std::vector<int> TopRowTextGaps(const dlg::Picture& p)
{
    const auto at = [&p](int x, int y) { return &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4]; };
    const auto white = [](const uint8_t* c) { return c[0] == 255 && c[1] == 255 && c[2] == 255; };
    const auto blue = [](const uint8_t* c) { return c[2] > c[0] + 40; }; // the arrow button
    const auto ink = [](const uint8_t* c) { return c[0] + c[1] + c[2] < 3 * 110; };
    // The boxes' white fields are the only white above the next row of boxes (about 75 pixels down).
    int top = -1, bottom = -1;
    for (int y = 0; y < std::min(p.height, 70); ++y)
        for (int x = 0; x < p.width / 2; ++x)
            if (white(at(x, y))) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
    std::vector<int> gaps;
    if (top < 0)
        return gaps;
    int lastInk = -1;
    bool inBox = false;
    for (int x = 0; x < p.width / 2; ++x) {
        int whites = 0, blues = 0, inks = 0;
        for (int y = top; y <= bottom; ++y) {
            whites += white(at(x, y));
            blues += blue(at(x, y));
            inks += ink(at(x, y));
        }
        if (blues > (bottom - top) / 2) {
            if (inBox)
                gaps.push_back(lastInk < 0 ? 1000 : x - lastInk - 1);
            inBox = false;
        } else if (whites > 0) {
            inBox = true;
            lastInk = inks > 0 ? x : lastInk;
        } else if (!inBox) {
            lastInk = -1;
        }
    }
    return gaps;
}

} // namespace

// Drawn offscreen, the top row's boxes show their whole texts: "1024x768" and the refresh rate's "Default" at the
// start, then the wider "1920x1080" that the user chooses, each ending clear of its box's arrow button.
TEST_F(SettingsDialog, TheTopRowsBoxesShowTheirWholeTexts)
{
    dlg::TakeCaptures();
    dlg::QueueUserActions({ dlg::Capture(), dlg::Select(1031, 1), dlg::Capture(), dlg::Press(1076) });
    RunSettingsDialog();
    EXPECT_EQ(dlg::QueuedUserActionCount(), 0u);
    const std::vector<dlg::Picture> shots = dlg::TakeCaptures();
    ASSERT_EQ(shots.size(), 2u);
    if (shots[0].rgba.empty())
        GTEST_SKIP() << "the dialog cannot be drawn here";
    for (size_t i = 0; i < shots.size(); ++i) {
        const std::vector<int> gaps = TopRowTextGaps(shots[i]);
        ASSERT_EQ(gaps.size(), 2u) << "picture " << i << ": the resolution and refresh rate boxes";
        for (size_t box = 0; box < gaps.size(); ++box)
            EXPECT_GE(gaps[box], 4) << "picture " << i << ", box " << box << ": the text runs into the arrow";
    }
}
