// The tools' set-up windows driven offscreen as a user would: the radiosity set-up edits and saves every
// setting of the map build, the converter's window picks the output format.
#include "devtools/tool_settings.h"
#include "platform/dialog/dialog.h"
#include "platform/gfx/gfx_types.h"
#include "platform/os/paths.h"
#include "test_support.h"
#include "tool_folder.h"
#include "world/console_vars.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

using namespace devtools;

namespace {

class ToolDialogs : public ToolFolder {
protected:
    void SetUp() override
    {
        ToolFolder::SetUp();
        testing_support::WriteFile(m_dir / "txt/radiosity.txt",
            std::string("0 Day\nr 1\ng 2\nb 3\nr 4\ng 5\nb 6\n1 Dusk\nr 200\ng 220\nb 255\nr 40\ng 40\nb 60\n"));
        testing_support::WriteFile(m_dir / "saves/keep.txt", std::string());
        os::RefreshPathIndex();
    }
};

template <typename T> T At(const std::string& b, size_t offset)
{
    T v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

} // namespace

TEST_F(ToolDialogs, RadiositySetupStoresEveryControlAndTheRunTakesTheAmbientOcclusionLimits)
{
    dlg::QueueUserActions({
        dlg::Type(1039, "95.5"),
        dlg::Type(1040, "1800"),
        dlg::Type(1042, "3"),
        dlg::Type(1045, "90"),
        dlg::Type(1046, "far"), // not a number: 0
        dlg::Check(1041, false),
        dlg::Check(1043, false),
        dlg::Check(1044, true),
        dlg::Check(1047, true),
        dlg::Select(1068, 1),
        dlg::Select(1077, 3),
        dlg::Select(1078, 2),
        dlg::Press(2), // not a control of the window: nothing happens
        dlg::Press(1),
    });
    ASSERT_TRUE(RadiositySetupDialogProc());
    EXPECT_EQ(dlg::QueuedUserActionCount(), 0u);

    const std::string file = testing_support::ReadFile(m_dir / "saves/config_map_build.cfg");
    ASSERT_EQ(file.size(), 40u);
    EXPECT_EQ(At<float>(file, 0), 95.5f);
    EXPECT_EQ(At<float>(file, 4), 1800.0f);
    EXPECT_EQ(At<int32_t>(file, 8), 3); // as typed; the run makes one pass
    EXPECT_EQ(file[12], 0);
    EXPECT_EQ(At<int32_t>(file, 13), 0);
    EXPECT_EQ(file[17], 1); // soft shadows as shown; the run has none
    EXPECT_EQ(At<int32_t>(file, 18), 1);
    EXPECT_EQ(file[22], 3);
    EXPECT_EQ(file[23], 2);
    EXPECT_EQ(At<int32_t>(file, 24), 1);
    EXPECT_EQ(At<int32_t>(file, 28), 90);
    EXPECT_EQ(At<int32_t>(file, 32), 0);
    EXPECT_EQ(At<int32_t>(file, 36), 1);
    EXPECT_EQ(SoftShadows, 0);
    EXPECT_EQ(RadiosityPassCount, 1);
    EXPECT_EQ(SkyTopColour, 0x00C8DCFFu);
    EXPECT_EQ(SkyBottomColour, 0x0028283Cu);

    // Opened again, the window shows the angle as a whole number but keeps what was typed.
    dlg::QueueUserActions({ dlg::Press(1) });
    ASSERT_TRUE(RadiositySetupDialogProc());
    EXPECT_EQ(RadiosityFov, 95.5f);
    EXPECT_EQ(testing_support::ReadFile(m_dir / "saves/config_map_build.cfg"), file);
}

TEST_F(ToolDialogs, ConverterSetupPicksTheOutputFormat)
{
    struct Case {
        int selection; // -1: OK without a change
        int32_t format;
    };
    const Case cases[] = { { -1, int32_t(gfx::FMT_DXT1) }, { 1, int32_t(gfx::FMT_DXT3) }, { 2, int32_t(gfx::FMT_DXT5) },
        { 3, 21 }, { 4, 23 } };
    for (const Case& c : cases) {
        ConverterTextureFormat = int32_t(gfx::FMT_DXT1);
        if (c.selection >= 0)
            dlg::QueueUserActions({ dlg::Select(1068, c.selection) });
        dlg::QueueUserActions({ dlg::Press(1) });
        ASSERT_TRUE(TextureConverterDialogProc());
        EXPECT_EQ(ConverterTextureFormat, c.format) << c.selection;
    }
}

TEST_F(ToolDialogs, WithoutDisplayOrUserTheStoredChoicesStand)
{
    EXPECT_FALSE(RadiositySetupDialogProc());
    EXPECT_FALSE(TextureConverterDialogProc());
    EXPECT_EQ(ConverterTextureFormat, int32_t(gfx::FMT_DXT1));
    EXPECT_EQ(testing_support::ReadFile(m_dir / "saves/config_map_build.cfg"), "");
}
