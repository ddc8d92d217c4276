// Names that come from scripts and level files reach files through the one file system: whatever their
// form, they never open a file above the working (data) folder.
#include "core/file_system.h"
#include "core/text_tables.h"
#include "core/xml_tree.h"
#include "menu/user_data_dir.h"
#include "render/game_font.h"
#include "scoped_test_log.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using testing_support::WriteFile;

namespace {

// Lays out a temporary root in which outside.txt and outside.xml lie directly in root, while the
// data folder below it holds sub/inside.txt and inside.xml and is the working folder. A name that
// climbs just one level therefore meets a real file, so a null result means a refusal and not
// merely a missing file.
class HostileNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The user data path is cached for the run, so it has to be forgotten here before
        // GetUserDataDir can pick up the folder that the user member set up.
        ResetUserDataDirForTests();
        WriteFile(root / "outside.txt", "secret");
        WriteFile(root / "outside.xml", "<secret/>");
        WriteFile(root / "data/sub/inside.txt", "inside");
        WriteFile(root / "data/inside.xml", "<inside/>");
    }
    void TearDown() override
    {
        DestroyFileSystem();
        ResetUserDataDirForTests();
    }
    // Creates the folder before handing its name on. It runs from the initialiser of cwd, that is
    // during construction, when SetUp has not yet written anything below data.
    static std::string Made(const std::string& dir)
    {
        std::filesystem::create_directories(dir);
        return dir;
    }

    // The order of these members matters: cwd is built from root, and destruction in reverse order
    // ends cwd before the folder it lies in.
    testing_support::ScopedUserDataDir user;
    testing_support::TempDir root;
    testing_support::ScopedCurrentDir cwd { Made(root / "data") };
};

} // namespace

TEST_F(HostileNamesTest, NamesClimbingOutOfTheDataFolderAreRefused)
{
    for (int usePacks : { 0, 1 }) {
        FileSystem fs;
        fs.UsePacks() = uint8_t(usePacks);
        // Each name ends above data: sub/../../outside.txt goes one folder down and two up. The
        // others vary the separators, double them or change the capitals, and a bare .. names the
        // parent folder itself.
        for (const char* name : { "../outside.txt", "..\\outside.txt", "sub/../../outside.txt", "./../outside.txt",
                 "sub\\..\\..\\outside.txt", "sub//..//..//OUTSIDE.TXT", ".." }) {
            for (bool forceDisk : { false, true }) {
                FsFile* f = fs.Open(name, forceDisk);
                EXPECT_EQ(f, nullptr) << name << " packs " << usePacks << " force " << forceDisk;
                // Open is expected to give null here, so Close has to accept null.
                fs.Close(f);
            }
            EXPECT_FALSE(fs.Exists(name)) << name;
        }
        // ".." that stays inside is an ordinary name, and so is a name that only looks like it.
        for (const char* name : { "sub/../sub/inside.txt", "sub/./inside.txt", "SUB\\INSIDE.TXT" }) {
            // The depth of sub/../sub/inside.txt runs 1, 0, 1 and never drops below the data
            // folder, so the name has to open.
            FsFile* f = fs.Open(name, true);
            EXPECT_NE(f, nullptr) << name;
            fs.Close(f);
        }
        EXPECT_EQ(fs.Open("..inside.txt"), nullptr); // no such file, but no refusal either
    }
}

TEST_F(HostileNamesTest, AbsoluteNamesReachOnlyTheDataAndUserDataFolders)
{
    const std::string userDir = GetUserDataDir();
    // The path from GetUserDataDir already ends in a separator, which is why names are appended to
    // it directly.
    WriteFile(userDir + "saves/mine.txt", "mine");
    WriteFile(root / "database/x.txt", "beside");
    // Takes the name by value, so the caller's string keeps its forward slashes.
    auto backslashed = [](std::string name) {
        for (char& c : name)
            if (c == '/')
                c = '\\';
        return name;
    };
    const std::string outside = root / "outside.txt", inside = root / "data/sub/inside.txt";
    // Pairs a full path with whether it may open. The sibling folder database begins with the same
    // letters as data, so comparing bare text prefixes would let it through; the match has to end
    // at a folder boundary.
    const struct {
        std::string name;
        bool opens;
    } cases[] = {
        { outside, false },
        { backslashed(outside), false },
        { "/etc/passwd", false },
        { "//etc//passwd", false },
        { root / "data/../outside.txt", false }, // inside the data folder's prefix, climbing out of it
        { root / "database/x.txt", false }, // a sibling folder sharing the prefix
        { userDir + "../outside.txt", false },
        { inside, true },
        { backslashed(inside), true },
        { root / "DATA/SUB/INSIDE.TXT", true },
        { root / "data/sub/../sub/inside.txt", true },
        { userDir + "saves/mine.txt", true },
    };
    for (int usePacks : { 0, 1 }) {
        FileSystem fs;
        fs.UsePacks() = uint8_t(usePacks);
        // Twelve cases, each opened with packs on and off and with the disk forced or not, make 48
        // opens. Exists has to give the same answer as Open.
        for (const auto& c : cases) {
            for (bool forceDisk : { false, true }) {
                FsFile* f = fs.Open(c.name, forceDisk);
                EXPECT_EQ(f != nullptr, c.opens) << c.name << " packs " << usePacks << " force " << forceDisk;
                fs.Close(f);
            }
            EXPECT_EQ(fs.Exists(c.name), c.opens) << c.name;
        }
    }
    // Both files are well-formed and both names are absolute, so only their place can make the two
    // results differ.
    EXPECT_EQ(LoadXmlFile(root / "outside.xml"), nullptr);
    EXPECT_NE(LoadXmlFile(root / "data/inside.xml"), nullptr);
}

TEST_F(HostileNamesTest, ReadersOnDiskRefuseNamesOutsideTheDataFolders)
{
    // Text tables and fonts that scripts and GUI files name are read from disk without the file system.
    const std::string table = std::string("\xFF\xFE") + "a" + '\0' + "\n" + '\0';
    // The same valid table lies on both sides of the border, so a refusal cannot come from its
    // content.
    WriteFile(root / "outside_table.txt", table);
    WriteFile(root / "data/txt/table.txt", table);
    WriteFile(root / "outside.ttf", "not a font either");
    std::string deep;
    // 600 steps make 1800 characters, far more than the depth of the temporary folder.
    for (int i = 0; i < 600; ++i)
        deep += "../";
    for (const std::string& name : { std::string("../outside_table.txt"), std::string("..\\outside_table.txt"),
             std::string("txt/../../outside_table.txt"), root / "outside_table.txt", deep + "outside_table.txt",
             std::string(5000, 'a') }) {
        std::vector<std::u16string> lines;
        EXPECT_FALSE(ReadUnicodeTextFile(name, lines)) << name.substr(0, 60);
        EXPECT_TRUE(lines.empty());
    }
    std::vector<std::u16string> lines;
    EXPECT_TRUE(ReadUnicodeTextFile("TXT\\TABLE.TXT", lines));
    EXPECT_TRUE(ReadUnicodeTextFile(root / "data/txt/table.txt", lines));
    // Fonts are refused before anything is read (this test has no device to make one on either).
    for (const std::string& name :
        { std::string("../outside.ttf"), std::string("..\\outside.ttf"), root / "outside.ttf", deep + "x.ttf" }) {
        // A new log for each name, so that a message found below cannot stem from an earlier one.
        ScopedTestLog log;
        EXPECT_EQ(addGameFont(name.c_str(), 10, false, false, false), -1) << name.substr(0, 60);
        // Without a device -1 alone would prove little; the message shows that the name was the
        // reason.
        EXPECT_NE(log.Text().find("reaches outside the data folders"), std::string::npos) << name.substr(0, 60);
    }
}

TEST_F(HostileNamesTest, VeryLongAndOddNamesAreMissesNotCrashes)
{
    FileSystem fs;
    // These names go past usual path limits: 70000 letters in one name, a folder name of 3000
    // dots, which is no parent step, and 2000 climbs. The list below adds the empty name and names
    // made of separators only.
    const std::string longName(70000, 'a');
    const std::string longDots = std::string(3000, '.') + "/outside.txt";
    std::string deep;
    for (int i = 0; i < 2000; ++i)
        deep += "../";
    deep += "outside.txt";
    for (const std::string& name : { longName, longDots, deep, std::string(), std::string("/"), std::string("\\\\") }) {
        FsFile* f = fs.Open(name, false);
        EXPECT_EQ(f, nullptr) << name.substr(0, 40);
        fs.Close(f);
        EXPECT_FALSE(fs.Exists(name));
    }
}

TEST_F(HostileNamesTest, XmlDescriptionsOutsideTheDataFolderAreNotRead)
{
    EXPECT_EQ(LoadXmlFile("../outside.xml"), nullptr);
    EXPECT_EQ(LoadXmlFile("..\\outside.xml"), nullptr);
    // Shows that the loader does read a relative name, so the two nulls above come from the climb.
    EXPECT_NE(LoadXmlFile("inside.xml"), nullptr);
}
