/*
 * Writes pack files with the pack writer and opens them with the game's own FileSystem, so writer
 * and reader are checked against each other. The first test takes a folder through CollectFolder
 * and WritePacks, then reads both files back. The second feeds WritePacks entries it must turn
 * down and checks the reported reason.
 */
#include "core/file_system.h"
#include "menu/user_data_dir.h"
#include "pack_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

using testing_support::WriteFile;

TEST(PackWriter, PacksAFolderTheGameReadsBack)
{
    testing_support::ScopedUserDataDir user;
    ResetUserDataDirForTests();
    testing_support::TempDir source, game;
    WriteFile(source / "Textures/Wall.DDS", std::string(5000, 'w'));
    WriteFile(source / "txt/empty.txt", "");

    std::vector<pack_writer::PackSource> files = pack_writer::CollectFolder(source.path());
    ASSERT_EQ(files.size(), 2u);
    std::string error;
    ASSERT_TRUE(pack_writer::WritePacks(game / "Resourses", files, {}, &error)) << error;
    {
        // FileSystem is given no path, so the current folder must be the pack's folder before it
        // is constructed.
        testing_support::ScopedCurrentDir cwd(game.path());
        FileSystem fs;
        EXPECT_EQ(fs.IndexSize(), 2u);
        FsFile* wall = fs.Open("textures\\wall.dds");
        ASSERT_NE(wall, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(wall->Data()), wall->size), std::string(5000, 'w'));
        // 5000 equal bytes must shrink below 100, which shows that the entry was stored
        // compressed.
        EXPECT_LT(wall->packedSize, 100u);
        fs.Close(wall);
        FsFile* empty = fs.Open("TXT/EMPTY.TXT");
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->size, 0u);
        fs.Close(empty);
    }
    ResetUserDataDirForTests();
}

TEST(PackWriter, RefusesWhatTheReaderCouldNotRead)
{
    testing_support::TempDir out;
    std::string error;
    EXPECT_FALSE(pack_writer::WritePacks(out.path(), { { std::string(512, 'n'), { 1 }, -1 } }, {}, &error));
    EXPECT_NE(error.find("name"), std::string::npos);
    // Offsets are 32 bits: part 8 ends early and part 9 cannot be addressed at all.
    for (int part : { 9, 12 }) {
        // Cleared so that the text found below comes from this part's own failure.
        error.clear();
        EXPECT_FALSE(pack_writer::WritePacks(out.path(), { { "far.txt", { 1, 2, 3 }, part } }, {}, &error)) << part;
        EXPECT_NE(error.find("offset"), std::string::npos) << part;
    }
    EXPECT_EQ(pack_writer::NormalizeName("A\\\\B//c.DDS"), "a/b/c.dds");
}
