// Writers of user files keep the previous file when a write fails half-way: the temporary beside the file is
// pointed at /dev/full, so that every write into it fails with "no space left" as on a full disk.
#include "core/config.h"
#include "core/file_system.h"
#include "menu/user_data_dir.h"
#include "platform/os/paths.h"
#include "scoped_test_log.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Makes path + ".new" a link to /dev/full: it opens, and the bytes written into it never land.
void FillDiskFor(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path + ".new", ec);
    std::filesystem::create_symlink("/dev/full", path + ".new");
}

class FailingWritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists("/dev/full"))
            GTEST_SKIP() << "no /dev/full here";
        ResetUserDataDirForTests();
        SetConfigDefaults();
    }
    void TearDown() override
    {
        DestroyFileSystem();
        ResetUserDataDirForTests();
    }

    ScopedTestLog log;
    testing_support::ScopedUserDataDir user;
    testing_support::TempDir work;
    testing_support::ScopedCurrentDir cwd { work.path() };
};

} // namespace

TEST_F(FailingWritesTest, ReplacingAFileOnAFullDiskKeepsTheOldOneAndTheFolderClean)
{
    const std::string path = work / "saves/file.bin";
    WriteFile(path, "previous contents");
    const std::string small(10, 'x'), large(1 << 20, 'y'); // within one buffer, and past many

    for (const std::string* bytes : { &small, &large }) {
        FillDiskFor(path);
        EXPECT_FALSE(os::ReplaceFileContents(path, bytes->data(), bytes->size()));
        EXPECT_EQ(ReadFile(path), "previous contents");
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".new")));
    }
    // A folder that does not exist fails without creating anything; a sound write replaces the file.
    EXPECT_FALSE(os::ReplaceFileContents(work / "nowhere/file.bin", "a", 1));
    EXPECT_FALSE(std::filesystem::exists(work / "nowhere"));
    EXPECT_TRUE(os::ReplaceFileContents(path, large.data(), large.size()));
    EXPECT_EQ(ReadFile(path), large);
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

TEST_F(FailingWritesTest, ConfigSavedOnAFullDiskKeepsThePreviousSettings)
{
    ASSERT_TRUE(SaveConfig(0));
    const std::string before = ReadFile(UserConfigPath());
    FillDiskFor(UserConfigPath());
    Gamma = 55;
    EXPECT_FALSE(SaveConfig(1));
    EXPECT_EQ(ReadFile(UserConfigPath()), before);
    std::filesystem::remove(UserConfigPath() + ".new");
    EXPECT_TRUE(SaveConfig(1));
    EXPECT_NE(ReadFile(UserConfigPath()), before);
}

TEST_F(FailingWritesTest, MissingListSavedOnAFullDiskKeepsThePreviousListAndSaysSo)
{
    const std::string list = GetUserDataDir() + "NotExist.info";
    auto fs = std::make_unique<FileSystem>();
    EXPECT_EQ(fs->Open("first.txt"), nullptr);
    fs.reset();
    const std::string before = ReadFile(list);
    ASSERT_FALSE(before.empty());

    fs = std::make_unique<FileSystem>();
    EXPECT_EQ(fs->Open("second.txt"), nullptr);
    FillDiskFor(list);
    fs.reset();
    EXPECT_EQ(ReadFile(list), before);
    EXPECT_NE(log.Text().find("Could not write the missing list"), std::string::npos);
}
