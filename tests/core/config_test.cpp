#include "core/action_input.h"
#include "core/config.h"
#include "core/file_system.h"
#include "menu/user_data_dir.h"
#include "test_support.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// The file layout as a table of (offset, width), written down independently of the loader.
struct FieldLayout {
    int offset;
    int width;
};
const std::vector<FieldLayout>& Layout()
{
    static const std::vector<FieldLayout> layout = [] {
        const int widths[84] = { 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
            4, 4, 4, 1, 4, 4, 4, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 128, 1, 4, 4, 32, 32, 4, 4, 1, 1, 1, 1, 1, 1, 1, 4, 1,
            4, 4, 1, 1, 1, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
        std::vector<FieldLayout> out;
        int offset = 0;
        for (int w : widths) {
            out.push_back({ offset, w });
            offset += w;
        }
        return out;
    }();
    return layout;
}

// A file image with a distinct value in every field that survives loading unchanged: forced fields
// already hold their forced value, the checked ones hold valid values.
std::vector<uint8_t> DistinctImage()
{
    std::vector<uint8_t> bytes(kConfigFileSize, 0);
    auto put32 = [&](int field, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[Layout()[field - 1].offset + i] = uint8_t(v >> (8 * i));
    };
    auto putFloat = [&](int field, float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        put32(field, v);
    };
    for (int field = 1; field <= 84; ++field) {
        const FieldLayout& layout = Layout()[field - 1];
        if (layout.width == 4)
            put32(field, 1000u + uint32_t(field));
        else if (layout.width == 1)
            bytes[layout.offset] = uint8_t(field);
    }
    const int forcedOne[] = { 1, 2, 5, 7, 8, 18, 19, 40, 54 };
    for (int f : forcedOne)
        put32(f, 1);
    put32(15, 0);
    put32(20, 0);
    put32(24, 0);
    put32(25, 25);
    put32(41, 0);
    put32(42, 3);
    put32(63, 7); // HDR quality set: HdrMode is forced to 2
    bytes[Layout()[55].offset] = 2; // field 56
    bytes[Layout()[58].offset] = 1; // field 59
    bytes[Layout()[61].offset] = 1; // field 62
    for (int i = 0; i < 128; ++i)
        bytes[Layout()[47].offset + i] = uint8_t(i + 1); // field 48: every action bound
    bytes[Layout()[48].offset] = 1; // field 49, as SaveConfig(1) writes it
    putFloat(50, 2.5f);
    const char name[] = "Player One";
    std::memcpy(&bytes[Layout()[51].offset], name, sizeof(name));
    const char second[] = "Second";
    std::memcpy(&bytes[Layout()[52].offset], second, sizeof(second));
    putFloat(65, 1920.0f);
    putFloat(66, 1080.0f);
    return bytes;
}

std::string AsString(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetUserDataDirForTests();
        SetConfigDefaults();
        GetFileSystem()->UsePacks() = 1;
    }
    void TearDown() override { ResetUserDataDirForTests(); }

    testing_support::ScopedUserDataDir m_userDir;
    testing_support::TempDir m_installDir;
    testing_support::ScopedCurrentDir m_cwd { m_installDir.path() };
};

} // namespace

TEST(ConfigLayout, OffsetsMatchTheFileTable)
{
    for (int field = 1; field <= 84; ++field)
        EXPECT_EQ(ConfigFieldOffset(field), Layout()[field - 1].offset) << "field " << field;
    EXPECT_EQ(ConfigFieldOffset(85), kConfigFileSize);
}

TEST_F(ConfigTest, AllFieldsRoundTripByteExact)
{
    const std::vector<uint8_t> image = DistinctImage();
    WriteFile(UserConfigPath(), image);
    LoadConfig();

    // Spot checks that each value landed in its own setting, including the unaligned ones.
    EXPECT_EQ(Gamma, 1021);
    EXPECT_EQ(NPatches, 33);
    EXPECT_EQ(NPatchDetail, 1034);
    EXPECT_EQ(CurrentSaveSlot, 1036);
    EXPECT_EQ(CharacterClass, 37);
    EXPECT_EQ(ObjectShadows, 1047);
    EXPECT_EQ(ActionKeyTable[0], 1);
    EXPECT_EQ(ActionKeyTable[127], 128);
    EXPECT_FLOAT_EQ(MouseSensitivity, 2.5f);
    EXPECT_STREQ(PlayerName, "Player One");
    EXPECT_STREQ(SecondName, "Second");
    EXPECT_EQ(HdrMode, 2);
    EXPECT_EQ(ConfigReserved, 57);
    EXPECT_EQ(AmbientOcclusion, 64);
    EXPECT_FLOAT_EQ(ScreenWidth, 1920.0f);
    EXPECT_EQ(GetFileSystem()->UsePacks(), 67);
    EXPECT_EQ(SoundActive, 1070);
    EXPECT_EQ(GraphicsQuality, 1071);
    EXPECT_EQ(DialogSubtitles, 84);

    ASSERT_TRUE(SaveConfig(1));
    EXPECT_EQ(ReadFile(UserConfigPath()), AsString(image));
}

TEST_F(ConfigTest, SaveWritesTheArgumentAndTheForcedRenderer)
{
    PhysXOption = 0;
    RendererMode = 0;
    ASSERT_TRUE(SaveConfig(0));
    const std::string bytes = ReadFile(UserConfigPath());
    ASSERT_EQ(bytes.size(), size_t(kConfigFileSize));
    EXPECT_EQ(bytes[310], 0); // field 49
    EXPECT_EQ(bytes[394], 1); // field 59
    EXPECT_EQ(bytes[397], 1); // field 62
    ASSERT_TRUE(SaveConfig(1));
    EXPECT_EQ(ReadFile(UserConfigPath())[310], 1);
}

TEST_F(ConfigTest, FailedSaveKeepsTheOldFile)
{
    ASSERT_TRUE(SaveConfig(0));
    const std::string before = ReadFile(UserConfigPath());
    std::filesystem::create_directories(UserConfigPath() + ".new"); // the new file cannot be created
    Gamma = 55;
    EXPECT_FALSE(SaveConfig(1));
    EXPECT_EQ(ReadFile(UserConfigPath()), before);
}

TEST_F(ConfigTest, ShortAndDamagedFilesKeepDefaultsBehindTheirEnd)
{
    const std::vector<uint8_t> full = DistinctImage();
    struct Case {
        size_t size;
        int32_t gamma; // field 21 at 80
        int32_t soundActive; // field 70 at 414
        uint8_t usePacks; // field 67 at 411
        uint8_t subtitles; // field 84 at 434
    };
    const Case cases[] = {
        { 0, 0, 0, 1, 1 },
        { 82, 0, 0, 1, 1 }, // cut inside field 21
        { 411, 1021, 0, 1, 1 }, // ends before field 67
        { 414, 1021, 0, 67, 1 }, // an older file without field 70 and later
        { 416, 1021, 0, 67, 1 }, // cut inside field 70
        { 435, 1021, 1070, 67, 84 },
    };
    for (const Case& c : cases) {
        SetConfigDefaults();
        GetFileSystem()->UsePacks() = 1;
        WriteFile(UserConfigPath(), std::vector<uint8_t>(full.begin(), full.begin() + c.size));
        LoadConfig();
        EXPECT_EQ(Gamma, c.gamma) << c.size;
        EXPECT_EQ(SoundActive, c.soundActive) << c.size;
        EXPECT_EQ(GetFileSystem()->UsePacks(), c.usePacks) << c.size;
        EXPECT_EQ(DialogSubtitles, c.subtitles) << c.size;
        EXPECT_EQ(RendererMode, 1) << c.size; // forced values apply to any file
    }
    // A longer file reads its 84 fields and ignores the rest.
    std::vector<uint8_t> longer = full;
    longer.resize(600, 0xEE);
    WriteFile(UserConfigPath(), longer);
    LoadConfig();
    EXPECT_EQ(DialogSubtitles, 84);
}

TEST_F(ConfigTest, BrokenValuesAreMadeSafe)
{
    auto withFloat = [](std::vector<uint8_t> bytes, int offset, float value) {
        std::memcpy(&bytes[offset], &value, 4); // little-endian host
        return bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float sensitivity, width, height;
        float wantSensitivity, wantWidth, wantHeight;
    };
    const Case cases[] = {
        { 12.5f, 800, 600, 0.005f, 800, 600 },
        { 10.0f, 800, 600, 10.0f, 800, 600 },
        { 0.0f, 800, 600, 0.005f, 800, 600 },
        { -1.0f, 800, 600, 0.005f, 800, 600 },
        { nan, 800, 600, 0.005f, 800, 600 },
        { 1.0f, 0, 0, 1.0f, 640, 480 },
        { 1.0f, -5, 300, 1.0f, 640, 480 },
        { 1.0f, nan, 600, 1.0f, 640, 480 },
        { 1.0f, 1024, inf, 1.0f, 640, 480 },
        { 1.0f, 1e30f, 600, 1.0f, 16384, 600 }, // would overflow every integer size made from it
        { 1.0f, 800, 3e9f, 1.0f, 800, 16384 },
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = DistinctImage();
        bytes = withFloat(bytes, 311, c.sensitivity);
        bytes = withFloat(bytes, 403, c.width);
        bytes = withFloat(bytes, 407, c.height);
        WriteFile(UserConfigPath(), bytes);
        LoadConfig();
        EXPECT_FLOAT_EQ(MouseSensitivity, c.wantSensitivity);
        EXPECT_FLOAT_EQ(ScreenWidth, c.wantWidth);
        EXPECT_FLOAT_EQ(ScreenHeight, c.wantHeight);
    }

    // A name filling its whole field is cut to 31 characters instead of running into the next field.
    std::vector<uint8_t> bytes = DistinctImage();
    std::memset(&bytes[319], 'A', 32);
    std::memset(&bytes[351], 'B', 32);
    WriteFile(UserConfigPath(), bytes);
    LoadConfig();
    EXPECT_EQ(std::strlen(PlayerName), 31u);
    EXPECT_EQ(std::strlen(SecondName), 31u);
}

TEST_F(ConfigTest, ForcedValuesWinOverTheFile)
{
    std::vector<uint8_t> bytes(kConfigFileSize, 0);
    std::memset(bytes.data(), 0x07, 182); // every int field before the key table reads 0x07070707
    WriteFile(UserConfigPath(), bytes);
    LoadConfig();
    EXPECT_EQ(RendererMode, 1);
    EXPECT_EQ(PhysXOption, 1);
    EXPECT_EQ(AntialiasIndex, 0);
    EXPECT_EQ(VegetationDensity, 0);
    EXPECT_EQ(VegetationClipDistance, 25);
    EXPECT_EQ(Color32Bit, 1);
    EXPECT_EQ(TripleBuffering, 1);
    EXPECT_EQ(TextureCompression, 1);
    EXPECT_EQ(RenderTargetsEnabled, 1);
    EXPECT_EQ(HardwareVertexProcessing, 1);
    EXPECT_EQ(LightmapQuality, 0);
    EXPECT_EQ(PixelShaderFlag, 1);
    EXPECT_EQ(BumpEnabled, 1);
    EXPECT_EQ(GrassAnimation, 1);
    EXPECT_EQ(OcclusionQueries, 0);
    EXPECT_EQ(PixelShaderVersion, 3);
    EXPECT_EQ(LevelBumpEnabled, 1);
    EXPECT_EQ(HdrMode, 1); // HDR quality 0 in this file
    EXPECT_EQ(Gamma, 0x07070707); // not forced, kept as stored
}

TEST_F(ConfigTest, DefaultBindingsFillAnUnboundTable)
{
    // First three actions unbound: the full default table for 0..27, other bound actions kept.
    std::vector<uint8_t> bytes = DistinctImage();
    std::memset(&bytes[182], 0, 128);
    bytes[182 + 10] = 0x30;
    bytes[182 + 40] = 0x31;
    WriteFile(UserConfigPath(), bytes);
    LoadConfig();
    const uint8_t expected[28] = { 0xC8, 0xD0, 0xCB, 0xCD, 0x9D, 0xF1, 0xF0, 0xF2, 0x1C, 0x1A, 0x30, 0x16, 0xD2, 0x2E,
        0x2F, 0x13, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x3F, 0x43, 0xEF, 0xEE };
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(ActionKeyTable[i], expected[i]) << "action " << i;
    EXPECT_EQ(ActionKeyTable[40], 0x31);
    EXPECT_EQ(ActionKeyTable[28], 0);

    // Action 0 bound: the table stays as read, action 5 unbound.
    std::memset(&bytes[182], 0, 128);
    bytes[182] = 0x11;
    WriteFile(UserConfigPath(), bytes);
    LoadConfig();
    EXPECT_EQ(ActionKeyTable[0], 0x11);
    EXPECT_EQ(ActionKeyTable[1], 0);
    EXPECT_EQ(ActionKeyTable[5], 0);

    // No file at all: the start-up bindings stay, so 5, 6, 7, 23, 24 and 25 are unbound.
    std::filesystem::remove(UserConfigPath());
    SetConfigDefaults();
    LoadConfig();
    EXPECT_EQ(ActionKeyTable[0], 0xC8);
    EXPECT_EQ(ActionKeyTable[22], 0x08);
    for (int action : { 5, 6, 7, 23, 24, 25 })
        EXPECT_EQ(ActionKeyTable[action], 0) << action;
}

TEST_F(ConfigTest, NewerInstallCopyReplacesTheUserCopy)
{
    namespace fs = std::filesystem;
    std::vector<uint8_t> install = DistinctImage();
    install[80] = 77; // gamma 77 in the install copy
    std::vector<uint8_t> user = DistinctImage();
    user[80] = 33;
    const std::string installPath = m_installDir / "saves/config.cfg";
    const auto now = fs::file_time_type::clock::now();

    struct Case {
        std::chrono::microseconds userAge; // relative to the install copy
        int32_t gamma;
        const char* what;
    };
    const Case cases[] = {
        { std::chrono::seconds(100), 77, "older user copy is replaced" },
        { std::chrono::seconds(-100), 33, "newer user copy is kept" },
        { std::chrono::seconds(0), 33, "equally old user copy is kept" },
        { std::chrono::microseconds(500), 77, "a user copy older by less than a millisecond is replaced" },
    };
    for (const Case& c : cases) {
        WriteFile(installPath, install);
        WriteFile(UserConfigPath(), user);
        fs::last_write_time(installPath, now);
        fs::last_write_time(UserConfigPath(), now - c.userAge);
        SetConfigDefaults();
        LoadConfig();
        EXPECT_EQ(Gamma & 0xFF, c.gamma) << c.what;
        EXPECT_EQ(ReadFile(installPath), AsString(install)) << "the install copy is never written";
    }

    // No user copy: the install copy is copied and read.
    fs::remove(UserConfigPath());
    SetConfigDefaults();
    LoadConfig();
    EXPECT_EQ(Gamma & 0xFF, 77);
    EXPECT_EQ(ReadFile(UserConfigPath()), AsString(install));
}

namespace {

// The value of every field before any file is read, written down from the settings table (floats as
// their bit patterns, names apart).
struct DefaultField {
    int field;
    uint32_t value;
};
const DefaultField kDefaults[] = {
    { 1, 0 },
    { 2, 0 },
    { 3, 0 },
    { 4, 0 },
    { 5, 1 },
    { 6, 1 },
    { 7, 1 },
    { 8, 1 },
    { 9, 0 },
    { 10, 0 },
    { 11, 0 },
    { 12, 0 },
    { 13, 0 },
    { 14, 0 },
    { 15, 0 },
    { 16, 0 },
    { 17, 0 },
    { 18, 0 },
    { 19, 1 },
    { 20, 0 },
    { 21, 0 },
    { 22, 1 },
    { 23, 1 },
    { 24, 100 },
    { 25, 100 },
    { 26, 1 },
    { 27, 0 },
    { 28, 0 },
    { 29, 0 },
    { 30, 1 },
    { 31, 1 },
    { 32, 100 },
    { 33, 1 },
    { 34, 2 },
    { 35, 1 },
    { 36, 0 },
    { 37, 0 },
    { 38, 0 },
    { 39, 1 },
    { 40, 0 },
    { 41, 1 },
    { 42, 0 },
    { 43, 0 },
    { 44, 1 },
    { 45, 50 },
    { 46, 100 },
    { 47, 0 },
    { 49, 0 },
    { 50, 0x3BA3D70Au /* 0.005 */ },
    { 51, 0 },
    { 54, 1 },
    { 55, 1 },
    { 56, 0 },
    { 57, 0 },
    { 58, 1 },
    { 59, 0 },
    { 60, 0 },
    { 61, 1 },
    { 62, 0 },
    { 63, 0 },
    { 64, 0 },
    { 65, 0x44200000u /* 640 */ },
    { 66, 0x43F00000u /* 480 */ },
    { 67, 1 },
    { 68, 0 },
    { 69, 0 },
    { 70, 0 },
    { 71, 0 },
    { 72, 1 },
    { 73, 1 },
    { 74, 1 },
    { 75, 1 },
    { 76, 1 },
    { 77, 1 },
    { 78, 1 },
    { 79, 1 },
    { 80, 1 },
    { 81, 1 },
    { 82, 1 },
    { 83, 1 },
    { 84, 1 },
};

uint32_t FieldValue(const std::string& bytes, int field)
{
    const FieldLayout& layout = Layout()[field - 1];
    uint32_t v = 0;
    for (int i = 0; i < layout.width && i < 4; ++i)
        v |= uint32_t(uint8_t(bytes[size_t(layout.offset + i)])) << (8 * i);
    return v;
}

// Checks a whole file image against the defaults; `what` names the file in the messages. The start-up table
// leaves the fire buttons, jump, the quick save and load keys and the sample's item keys unbound; the shipped
// files bind them.
void ExpectDefaultImage(const std::string& bytes, const char* what, bool shipped)
{
    ASSERT_EQ(bytes.size(), size_t(kConfigFileSize)) << what;
    for (const DefaultField& d : kDefaults)
        EXPECT_EQ(FieldValue(bytes, d.field), d.value) << what << ": field " << d.field;
    const std::string keys = bytes.substr(size_t(Layout()[47].offset), 128);
    const uint8_t bound[][2] = { { 0, 0xC8 }, { 1, 0xD0 }, { 2, 0xCB }, { 3, 0xCD }, { 4, 0x9D }, { 8, 0x1C },
        { 9, 0x1A }, { 10, 0x1B }, { 11, 0x16 }, { 12, 0xD2 }, { 13, 0x2E }, { 14, 0x2F }, { 15, 0x13 }, { 16, 0x02 },
        { 22, 0x08 }, { 26, 0xEF }, { 27, 0xEE } };
    for (const auto& b : bound)
        EXPECT_EQ(uint8_t(keys[b[0]]), b[1]) << what << ": action " << int(b[0]);
    // Running, the hand-held computer, the two med-kits, the mine and the use of the picked belt entry: left Shift,
    // Tab, H, J, M and G.
    const uint8_t late[][2] = { { 5, 0xF1 }, { 6, 0xF0 }, { 7, 0xF2 }, { 23, 0x09 }, { 24, 0x3F }, { 25, 0x43 },
        { 35, 0x2A }, { 38, 0x23 }, { 39, 0x24 }, { 42, 0x32 }, { 46, 0x22 }, { 50, 0x0F } };
    for (const auto& b : late)
        EXPECT_EQ(uint8_t(keys[b[0]]), shipped ? b[1] : 0) << what << ": action " << int(b[0]);
    for (int action = 28; action < 128; ++action)
        if (action != 35 && action != 38 && action != 39 && action != 42 && action != 46 && action != 50)
            EXPECT_EQ(keys[size_t(action)], 0) << what << ": action " << action;
    EXPECT_EQ(bytes.substr(size_t(Layout()[51].offset), 32), std::string(32, '\0')) << what << ": player name";
    EXPECT_EQ(bytes.substr(size_t(Layout()[52].offset), 7), std::string("Zandar\0", 7)) << what << ": second name";
}

} // namespace

TEST_F(ConfigTest, DefaultsAreTheSettingsTable)
{
    // Set the settings to junk first: the defaults must overwrite every field.
    WriteFile(UserConfigPath(), DistinctImage());
    LoadConfig();
    SetConfigDefaults();
    const auto image = ConfigFileImage(0, 1);
    ExpectDefaultImage(std::string(image.begin(), image.end()), "defaults in memory", false);
}

TEST(ConfigInstallCopy, ShipsWithTheDefaults)
{
    for (const char* name : { "saves/config.cfg", "saves/configControl.cfg", "saves/configVideo.cfg" })
        ExpectDefaultImage(ReadFile(testing_support::RepoDataDir() + "/" + name), name, true);
}
