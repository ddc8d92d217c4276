/*
 * Checks the readers of numbered UTF-16 text tables, of plain UTF-16 text and of the flag files,
 * each against small files written into a temporary directory. The fixture makes that directory
 * current, so the relative names passed to the loaders resolve there, and it destroys the file
 * system object after each test. Some lookups use other letter case, and one a backslash, than the
 * files were written with, so name matching is tested along the way.
 */
#include "core/file_system.h"
#include "core/text_tables.h"
#include "menu/user_data_dir.h"
#include "test_support.h"
#include "world/game_flags.h"

#include <gtest/gtest.h>

using testing_support::WriteFile;

namespace {

// Writes each unit low byte first (UTF-16LE), whatever the byte order of the machine; the mark FF
// FE is the same order applied to U+FEFF.
std::string Utf16(const std::u16string& text, bool bom)
{
    std::string bytes = bom ? std::string("\xFF\xFE") : std::string();
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

class TextTablesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetUserDataDirForTests(); }
    void TearDown() override
    {
        // Runs before the members are destroyed, so the file system object is gone before the
        // temporary directory is.
        DestroyFileSystem();
        ResetUserDataDirForTests();
    }

    std::u16string Entry(const std::string& table, int number)
    {
        char16_t out[kUniTextLength];
        // A marker, so that an entry that is not found passes as empty only if textFromUniFile
        // writes the terminator itself.
        out[0] = u'?';
        textFromUniFile(table, number, out);
        return out;
    }

    testing_support::ScopedUserDataDir user;
    testing_support::TempDir work;
    // Built from work and therefore declared after it; destruction runs in reverse, so cwd ends
    // before work does.
    testing_support::ScopedCurrentDir cwd { work.path() };
};

} // namespace

TEST_F(TextTablesTest, EntriesAreFoundByNumber)
{
    const std::u16string table = u"title line without number\r\n"
                                 u"1 Start game\r\n"
                                 u"7 \x00AB"
                                 u"Quoted\x00BB and \x2013 then\x2026\r\n"
                                 u"3\r\n"
                                 u"4  two blanks\r\n"
                                 u"1 Second one\r\n"
                                 u"  12 indented\r\n"
                                 u"-2 negative\r\n"
                                 u"9 last line without end";
    WriteFile(work / "txt/System.txt", Utf16(table, true));
    struct Case {
        int number;
        std::u16string text;
    };
    const Case cases[] = {
        { 1, u"Start game" }, // the first of two lines with the number wins
        { 7, u"\"Quoted\" and - then." }, // guillemets, dash and ellipsis made plain
        { 3, u"" }, // number alone
        { 4, u" two blanks" },
        { 12, u"12 indented" }, // the text starts after the first blank behind the first character
        { -2, u"negative" }, { 9, u"last line without end" }, { 5, u"" }, // no such entry
    };
    for (const Case& c : cases)
        EXPECT_EQ(Entry("TXT\\system.txt", c.number), c.text) << c.number;
    EXPECT_EQ(Entry("txt/missing.txt", 1), u"");
}

TEST_F(TextTablesTest, TablesWithoutByteOrderMarkAndOverlongEntries)
{
    WriteFile(work / "txt/plain.txt", Utf16(u"1 first\r\n2 second\r\n", false));
    // If two bytes were skipped as a mark in every file, the digit 1 would be lost here.
    EXPECT_EQ(Entry("txt/plain.txt", 1), u"first");
    EXPECT_EQ(Entry("txt/plain.txt", 2), u"second");

    const std::u16string longText(6000, u'x');
    WriteFile(work / "txt/long.txt", Utf16(u"5 " + longText + u"\r\n", true));
    EXPECT_EQ(Entry("txt/long.txt", 5), longText.substr(0, kUniTextLength - 1));
}

TEST_F(TextTablesTest, TablesComeFromDiskEvenWithPacks)
{
    // Packs are in use, but the tables are read from disk by force: the disk copy answers.
    WriteFile(work / "txt/menu.txt", Utf16(u"1 disk\r\n", true));
    GetFileSystem()->UsePacks() = 1;
    EXPECT_EQ(Entry("txt/menu.txt", 1), u"disk");
}

TEST_F(TextTablesTest, ReadUnicodeTextFileGivesLinesWithLineFeeds)
{
    WriteFile(work / "Credits.txt", Utf16(u"One\r\nTwo \x00E9\r\n\r\nlast", true));
    std::vector<std::u16string> lines;
    ASSERT_TRUE(ReadUnicodeTextFile("credits.txt", lines));
    EXPECT_EQ(lines, (std::vector<std::u16string> { u"One\n", u"Two \x00E9\n", u"\n", u"last" }));

    WriteFile(work / "bom_only.txt", "\xFF\xFE");
    WriteFile(work / "empty.txt", "");
    // With the mark this makes 131072 units, or 262144 bytes, and is refused; one unit less is
    // still read.
    WriteFile(work / "huge.txt", Utf16(std::u16string(131071, u'a'), true));
    WriteFile(work / "largest.txt", Utf16(std::u16string(131070, u'a'), true));
    std::vector<std::u16string> none;
    EXPECT_FALSE(ReadUnicodeTextFile("bom_only.txt", none));
    EXPECT_FALSE(ReadUnicodeTextFile("empty.txt", none));
    EXPECT_FALSE(ReadUnicodeTextFile("huge.txt", none));
    EXPECT_FALSE(ReadUnicodeTextFile("missing.txt", none));
    EXPECT_TRUE(none.empty());
    ASSERT_TRUE(ReadUnicodeTextFile("largest.txt", none));
    ASSERT_EQ(none.size(), 2u); // a line longer than the reader's buffer comes in pieces
    EXPECT_EQ(none[0].size(), 65535u);
    EXPECT_EQ(none[1].size(), 65535u);
}

TEST_F(TextTablesTest, FlagFilesSetOnlyValidEntries)
{
    for (int i = 0; i < kGameFlagCount; ++i) {
        // Both tables are filled with known values, so an entry the loader must leave alone can be
        // told from one it sets.
        LocalFlags[i] = 1;
        LevelCounters[i] = 2;
    }
    // Indices 3000 and -1 lie outside the table, 6 has no value and abc no number, so these lines
    // set nothing; 2047 after them proves that reading goes on.
    WriteFile(work / "Flags/Local.txt", "5 7\n3000 1\n-1 4\n6\nabc\n2047 9\n");
    WriteFile(work / "Flags/GLOBAL.txt", "0 -3\r\n10 11\n");
    ResetGameFlagsLoadedForTests();
    LoadGameFlags();
    EXPECT_EQ(LocalFlags[5], 7);
    EXPECT_EQ(LocalFlags[6], 1);
    EXPECT_EQ(LocalFlags[2047], 9);
    EXPECT_EQ(LocalFlags[4], 1);
    EXPECT_EQ(LevelCounters[0], -3);
    EXPECT_EQ(LevelCounters[10], 11);
    EXPECT_EQ(LevelCounters[1], 2);

    // Missing files leave the tables alone.
    testing_support::TempDir empty;
    testing_support::ScopedCurrentDir elsewhere(empty.path());
    LoadGameFlags();
    EXPECT_EQ(LocalFlags[5], 7);
    EXPECT_EQ(LevelCounters[0], -3);
}
