/*
 * Checks the text, directory and allocation helpers, mostly at the edges of their contracts:
 * buffers that are too small, ranges outside the text, missing folders and null pointers. Several
 * helpers keep state between calls, such as StrFormat's ring of buffers and the count of live
 * aligned blocks, so earlier results are held and compared again after further calls. Threads are
 * joined right after they start, which fixes the order of the checks.
 */
#include "comma_locale.h"
#include "core/string_utils.h"
#include "test_support.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <thread>

TEST(StrFormat, RingOfSixteenBuffersPerThread)
{
    const char* first = StrFormat("%d", 1);
    for (int i = 2; i <= 16; ++i)
        EXPECT_NE(StrFormat("%d", i), first);
    // The sixteenth call after the first comes round to the same buffer, so a pointer from
    // StrFormat keeps its text for fifteen further calls on that thread.
    const char* seventeenth = StrFormat("%d", 17);
    EXPECT_EQ(seventeenth, first);
    EXPECT_STREQ(first, "17");

    const std::string big(5000, 'x');
    // 5000 characters are cut to 4095, which with the terminator makes 4096 bytes.
    EXPECT_EQ(std::strlen(StrFormat("%s", big.c_str())), 4095u);

    // Another thread has its own ring: its texts never land in ours.
    const char* mine = StrFormat("main %d", 1);
    std::thread other([] {
        for (int i = 0; i < 100; ++i)
            StrFormat("other %d", i);
    });
    other.join();
    EXPECT_STREQ(mine, "main 1");
}

TEST(FormatString, StaysInsideTheCallersBuffer)
{
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The result is the number of characters stored, 5, and not the 10 that snprintf would report
    // for the untruncated text.
    EXPECT_EQ(FormatString(buffer, 6, "%s", "abcdefghij"), 5);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(buffer[6], '#');
    EXPECT_EQ(FormatString(buffer, sizeof buffer, "%d", 42), 2);
    EXPECT_STREQ(buffer, "42");
    EXPECT_EQ(FormatString(buffer, 0, "%d", 42), 0);
}

TEST(FormatString, PrintsInTheCLocale)
{
    ScopedCommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma available";
    char buffer[32];
    FormatString(buffer, sizeof buffer, "%.2f", 1.5);
    EXPECT_STREQ(buffer, "1.50");
    EXPECT_STREQ(StrFormat("%.1f", 2.5), "2.5");
}

TEST(SubString, RangesOutsideTheTextGiveEmpty)
{
    struct Case {
        int from, to;
        const char* result;
    };
    // The start is inclusive and the end exclusive, so 2..4 gives cd and 6..6 is empty. An end
    // past the text is not clamped: 0..7 gives nothing at all.
    const Case cases[]
        = { { 2, 4, "cd" }, { 4, 2, "" }, { 0, 6, "abcdef" }, { 6, 6, "" }, { -1, 2, "" }, { 0, 7, "" } };
    for (const Case& c : cases)
        EXPECT_EQ(SubString("abcdef", c.from, c.to), c.result) << c.from << ".." << c.to;
    EXPECT_EQ(StringLeft("abcdef", 3), "abc");
    EXPECT_EQ(StringLeft("abcdef", 7), "");
    EXPECT_EQ(StringLeft("abcdef", -1), "");

    const std::string& shared = SubString("abcdef", 0, 1);
    std::thread other([] { SubString("zzzz", 0, 4); });
    other.join();
    EXPECT_EQ(shared, "a"); // the other thread wrote its own string
}

TEST(WideText, ConvertsBothWays)
{
    const std::string narrow = "A\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"; // A, e-acute, ellipsis, an emoji
    const std::u16string wide = StringToWide(narrow);
    // Ten bytes become five UTF-16 units, as the emoji needs a surrogate pair.
    EXPECT_EQ(wide, u"A\u00E9\u2026\U0001F600");
    EXPECT_EQ(WideToString(wide), narrow);
    // The literal is split because a hex escape swallows every hex digit after it, and b is one.
    EXPECT_EQ(StringToWide("a\xFF"
                           "b"),
        u"a\u00FF"
        u"b"); // a stray byte is taken as Latin-1

    char16_t* w = NarrowToWideBuffer("hi");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"hi");
    char* n = WideToNarrowBuffer(w);
    EXPECT_STREQ(n, "hi");
    std::free(w);
    std::free(n);
    EXPECT_EQ(NarrowToWideBuffer(nullptr), nullptr);

    std::string mixed = "AbZ\xC3\x89-9";
    ToLowerInPlace(mixed);
    EXPECT_EQ(mixed, "abz\xC3\x89-9");
}

TEST(ListDirectoryFiles, ListsFilesOfOneFolder)
{
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "Levels/b.lvl", "b");
    testing_support::WriteFile(dir / "Levels/a.lvl", "a");
    testing_support::WriteFile(dir / "Levels/sub/c.lvl", "c");
    testing_support::ScopedCurrentDir cwd(dir.path());
    std::vector<std::string> full = { "stale" }, names;
    EXPECT_EQ(ListDirectoryFiles("levels", full, names), 2);
    EXPECT_EQ(names, (std::vector<std::string> { "a.lvl", "b.lvl" }));
    ASSERT_EQ(full.size(), 2u);
    // The path carries the folder's spelling on disk, Levels, and not the levels that was asked
    // for.
    EXPECT_EQ(full[0], dir.path() + "Levels/a.lvl");
    EXPECT_EQ(ListDirectoryFiles("missing", full, names), 0);
    EXPECT_TRUE(full.empty());
}

TEST(AlignedAlloc, CountsLiveBlocks)
{
    // The starting count need not be zero, so only differences from this value are compared.
    const int before = AlignedAllocCount();
    EXPECT_EQ(AlignedAlloc(0, 16), nullptr);
    EXPECT_EQ(AlignedAllocCount(), before);
    void* a = AlignedAlloc(100, 64);
    // An alignment below the pointer size has to work too; posix_memalign alone would refuse 2.
    void* b = AlignedAlloc(3, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
    EXPECT_EQ(AlignedAllocCount(), before + 2);
    AlignedFree(a);
    AlignedFree(nullptr);
    EXPECT_EQ(AlignedAllocCount(), before + 1);
    AlignedFree(b);
    EXPECT_EQ(AlignedAllocCount(), before);
}
