// Names that come from scripts and level files reach files through the one file system: whatever their
// form, they never open a file above the working (data) folder.
#include "core/file_system.h"
#include "core/xml_tree.h"
#include "menu/user_data_dir.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using testing_support::WriteFile;

namespace {

class HostileNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    static std::string Made(const std::string& dir)
    {
        std::filesystem::create_directories(dir);
        return dir;
    }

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
        for (const char* name : { "../outside.txt", "..\\outside.txt", "sub/../../outside.txt", "./../outside.txt",
                 "sub\\..\\..\\outside.txt", "sub//..//..//OUTSIDE.TXT", ".." }) {
            for (bool forceDisk : { false, true }) {
                FsFile* f = fs.Open(name, forceDisk);
                EXPECT_EQ(f, nullptr) << name << " packs " << usePacks << " force " << forceDisk;
                fs.Close(f);
            }
            EXPECT_FALSE(fs.Exists(name)) << name;
        }
        // ".." that stays inside is an ordinary name, and so is a name that only looks like it.
        for (const char* name : { "sub/../sub/inside.txt", "sub/./inside.txt", "SUB\\INSIDE.TXT" }) {
            FsFile* f = fs.Open(name, true);
            EXPECT_NE(f, nullptr) << name;
            fs.Close(f);
        }
        EXPECT_EQ(fs.Open("..inside.txt"), nullptr); // no such file, but no refusal either
    }
}

TEST_F(HostileNamesTest, VeryLongAndOddNamesAreMissesNotCrashes)
{
    FileSystem fs;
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
    EXPECT_NE(LoadXmlFile("inside.xml"), nullptr);
}
