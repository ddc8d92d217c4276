/*
 * Checks how a configuration file becomes sections of keys and values, and how such texts become
 * numbers, vectors and lists. The file tests write a small file or name a missing one, then
 * compare the resulting sections. The value tests pass text straight in, with a default or an old
 * result that shows whether the input was rejected or replaced. Outputs are filled with stale data
 * first where a call has to clear them.
 */
#include "comma_locale.h"
#include "core/key_value.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ParseConfigFile, ReadsSectionsKeysAndValues)
{
    TempDir dir;
    // Mixes both line endings and leaves the last line open. Lines starting with # or @ and the
    // line without a separator give no entry, [] leads back to the unnamed section, and the second
    // [weapons] adds to the first. Of the two speed lines the first wins, so 5 stays.
    WriteFile(dir / "Tools.cfg",
        "top = 1\r\n"
        "# speed = 9\n"
        "@speed = 9\n"
        "\n"
        "[weapons]\r\n"
        "speed = 5\n"
        "speed:6\n"
        "range\t\t30\n"
        "lonely\n"
        "a := b\n"
        "empty =\n"
        "[]\n"
        "second = 2\n"
        "[weapons]\n"
        "later = 7");
    ::chmod((dir / "Tools.cfg").c_str(), 0444); // read-only files load too
    ConfigSections sections;
    sections["stale"]["x"] = "y";
    // The name differs from the file on disk in its capitals. A run of separators counts as one,
    // so a := b gives the value b.
    ParseConfigFile(sections, dir / "tools.CFG", "\t:=", true);

    ASSERT_EQ(sections.size(), 2u);
    const ConfigSection expectedTop = { { "top", "1" }, { "second", "2" } };
    EXPECT_EQ(sections[""], expectedTop);
    const ConfigSection expectedWeapons
        = { { "speed", "5" }, { "range", "30" }, { "a", "b" }, { "empty", "" }, { "later", "7" } };
    EXPECT_EQ(sections["weapons"], expectedWeapons);

    ConfigSections untrimmed;
    ParseConfigFile(untrimmed, dir / "Tools.cfg", "\t:=", false);
    EXPECT_EQ(untrimmed[""].count("top "), 1u);
    EXPECT_EQ(untrimmed[""]["top "], " 1"); // the value starts right after the separators
}

TEST(ParseConfigFile, MissingFileGivesOnlyTheDefaultSection)
{
    ConfigSections sections;
    sections["old"]["k"] = "v";
    ParseConfigFile(sections, "/nonexistent/file.cfg", "\t:=", true);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_TRUE(sections.at("").empty());
}

TEST(ValueParsers, NumbersAreStrictAndFallBackToDefaults)
{
    struct Case {
        const char* text;
        float asFloat;
        int asInt;
    };
    // 7 is the default, so it marks a rejected text. 1.5 is a valid float but no int, and
    // 99999999999 fits a float but overflows an int.
    const Case cases[] = {
        { "1.5", 1.5f, 7 },
        { "-2", -2.0f, -2 },
        { "+3", 3.0f, 3 },
        { "1e2", 100.0f, 7 },
        { ".25", 0.25f, 7 },
        { "abc", 7.0f, 7 },
        { "0x10", 7.0f, 7 },
        { "", 7.0f, 7 },
        { " 2", 7.0f, 7 },
        { "2 ", 7.0f, 7 },
        { "1,5", 7.0f, 7 },
        { "-", 7.0f, 7 },
        { "+-1", 7.0f, 7 },
        { "99999999999", 1e11f, 7 },
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(StringToFloat(c.text, 7.0f), c.asFloat) << '"' << c.text << '"';
        EXPECT_EQ(StringToInt(c.text, 7), c.asInt) << '"' << c.text << '"';
    }
}

TEST(ValueParsers, NumbersIgnoreTheProcessLocale)
{
    ScopedCommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma available";
    EXPECT_FLOAT_EQ(StringToFloat("1.5", 0.0f), 1.5f);
    EXPECT_FLOAT_EQ(StringToVec3("0.5 1.5 2.5").z, 2.5f);
}

TEST(ValueParsers, VectorsNeedTheirExactTokenCount)
{
    vector3 v = StringToVec3("1, 2 ,3");
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
    // Two tokens instead of three give a zero vector, not a partly filled one.
    v = StringToVec3("1 2");
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    v = StringToVec3("1 x 3"); // a bad token is 0
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 3.0f);

    // Runs of commas and blanks separate once and make no empty tokens.
    FloatPair p = StringToFloat2(",,4.5,,  -1 ");
    EXPECT_EQ(p.first, 4.5f);
    EXPECT_EQ(p.second, -1.0f);
    p = StringToFloat2("1 2 3");
    EXPECT_EQ(p.first, 0.0f);
    EXPECT_EQ(p.second, 0.0f);
}

TEST(ValueParsers, SplitListKeepsItemsThatTrimToNothing)
{
    std::vector<std::string> out = { "stale" };
    // Empty pieces are dropped before trimming: the blank between the semicolons survives as an
    // empty item, while ;; adds nothing.
    SplitList("items", "a; ;b", out);
    EXPECT_EQ(out, (std::vector<std::string> { "a", "", "b" }));
    SplitList("items", ";;\t x \r;", out);
    EXPECT_EQ(out, (std::vector<std::string> { "x" }));
    SplitList("", "a;b", out);
    EXPECT_TRUE(out.empty());
    SplitList("items", "", out);
    EXPECT_TRUE(out.empty());
}
