// The weapon configuration store as scripts use it: values by name, the text file written and read back, files
// written byte by byte, damaged and refused files, and the calls without a file name.
#include "LUA/WeaponCfg.h"
#include "script_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class WeaponCfgTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WeaponConfig = WeaponCfg(); // the store as the program starts with it
        ASSERT_TRUE(Run("user_dir = '" + UserDir() + "'"));
    }
    void TearDown() override
    {
        WeaponConfig = WeaponCfg();
        ScriptFixture::TearDown();
    }
    // Scripts write in the user data folder only.
    std::string UserDir() const { return m_user.path() + "Zandar/Quorvel/"; }
    std::string Saved(const std::string& name) const { return testing_support::ReadFile(UserDir() + name); }
    void WriteUser(const std::string& name, const std::string& text)
    {
        testing_support::WriteFile(UserDir() + name, text);
    }
    size_t LogCount(const std::string& what) const { return Count(log.Text(), what); }
};

const char kFreshFile[] = "max_attack_radius 1\n"
                          "min_attack_radius 1\n"
                          "projectile_energy 1\n"
                          "projectile_speed 1\n"
                          "rnd_projectile_energy 1\n"
                          "rnd_projectile_speed 1\n"
                          "scatter 1\n";

TEST_F(WeaponCfgTest, ValuesByName)
{
    EXPECT_EQ(Number("weaponConfigGetValue('scatter')"), 1.0);
    EXPECT_EQ(Number("weaponConfigGetValue('nope')"), -1.0);
    EXPECT_EQ(LogCount("Weapon config with name nope is not found"), 1u);

    EXPECT_FALSE(Truth("weaponConfigRegValue('scatter', 5)"));
    EXPECT_EQ(Number("weaponConfigGetValue('scatter')"), 1.0);
    EXPECT_TRUE(Truth("weaponConfigRegValue('', 7)")); // an empty name is a name like any other
    EXPECT_EQ(Number("weaponConfigGetValue('')"), 7.0);

    EXPECT_EQ(Number("weaponConfigIncValue('scatter', 0.5)"), 1.5);
    EXPECT_EQ(Number("weaponConfigGetValue('scatter')"), 1.5);
    ASSERT_TRUE(Run("weaponConfigSetValue('scatter', -3)"));
    EXPECT_EQ(Number("weaponConfigGetValue('scatter')"), -3.0);

    ASSERT_TRUE(Run("weaponConfigSetValue('nope', 2)"));
    EXPECT_EQ(Number("weaponConfigIncValue('nope', 2)"), -1.0);
    EXPECT_EQ(LogCount("Weapon config with name nope is not found"), 3u);
    EXPECT_EQ(WeaponConfig.Values().count("nope"), 0u);
}

TEST_F(WeaponCfgTest, FreshStoreSavesSevenLinesInNameOrderAndReadsThemBack)
{
    WriteUser("cfg/readme.txt", "weapon settings"); // the folder; saving makes no folders
    ASSERT_TRUE(Truth("weaponConfigSave(user_dir .. 'cfg/fresh.txt')"));
    EXPECT_EQ(Saved("cfg/fresh.txt"), kFreshFile);

    // Six significant digits, as a stream writes a float.
    ASSERT_TRUE(Run("weaponConfigSetValue('scatter', 0.125) weaponConfigSetValue('projectile_speed', 1234567)"
                    " weaponConfigRegValue('zoom', -2.5)"));
    ASSERT_TRUE(Truth("weaponConfigSave(user_dir .. 'cfg/tuned.txt')"));
    const std::string tuned = Saved("cfg/tuned.txt");
    EXPECT_NE(tuned.find("\nprojectile_speed 1.23457e+06\n"), std::string::npos) << tuned;
    EXPECT_NE(tuned.find("\nscatter 0.125\nzoom -2.5\n"), std::string::npos) << tuned;

    WeaponConfig = WeaponCfg();
    ASSERT_TRUE(Truth("weaponConfigLoad(user_dir .. 'CFG/Tuned.TXT')")); // names resolve without regard to case
    EXPECT_EQ(Number("weaponConfigGetValue('projectile_speed')"), 1234570.0);
    EXPECT_EQ(Number("weaponConfigGetValue('zoom')"), -2.5);
    EXPECT_EQ(WeaponConfig.Values().size(), 8u);
    EXPECT_EQ(WeaponConfig.CurrentFileName(), ""); // loading by name does not change it
}

TEST_F(WeaponCfgTest, ReadsBlankSeparatedPairsOfAHandWrittenFile)
{
    // Line ends are not significant, tabs and carriage returns are blanks, a later pair wins, and the final line
    // end adds nothing.
    Write("w.cfg", "b 2.5\na\t1e3   c\r\n-0.25\nb +3\n\n");
    ASSERT_TRUE(Truth("weaponConfigLoad('w.cfg')"));
    EXPECT_EQ(WeaponConfig.Values().size(), 3u);
    EXPECT_EQ(Number("weaponConfigGetValue('a')"), 1000.0);
    EXPECT_EQ(Number("weaponConfigGetValue('b')"), 3.0);
    EXPECT_EQ(Number("weaponConfigGetValue('c')"), -0.25);
    // The defaults the file lacks are gone.
    EXPECT_EQ(Number("weaponConfigGetValue('scatter')"), -1.0);

    Write("empty.cfg", "");
    ASSERT_TRUE(Truth("weaponConfigLoad('empty.cfg')"));
    EXPECT_TRUE(WeaponConfig.Values().empty());
}

TEST_F(WeaponCfgTest, DamagedMissingAndOutsideFilesAreRefusedAndKeepTheValues)
{
    struct Case {
        const char* file; // written below the data folder unless null
        const char* bytes;
        const char* name; // as the script names it
        const char* logged;
    };
    const Case cases[] = {
        { "cut.cfg", "scatter 2\nspeed", "cut.cfg", "no number after [speed]" },
        { "word.cfg", "scatter 2\nspeed fast\n", "word.cfg", "no number after [speed]" },
        { "dots.cfg", "scatter 1.5.2\n", "dots.cfg", "no number after [scatter]" },
        { "huge.cfg", "scatter 1e99\n", "huge.cfg", "no number after [scatter]" },
        { nullptr, nullptr, "absent.cfg", "weapon config [absent.cfg] cannot be opened" },
        { nullptr, nullptr, "../outside.cfg", "lies outside the game's folders" },
        { nullptr, nullptr, "/etc/hostname", "lies outside the game's folders" },
    };
    ASSERT_TRUE(Run("weaponConfigSetValue('scatter', 9)"));
    for (const Case& c : cases) {
        if (c.file)
            Write(c.file, c.bytes);
        const size_t before = LogCount(c.logged);
        EXPECT_FALSE(Truth(std::string("weaponConfigLoad('") + c.name + "')")) << c.name;
        EXPECT_EQ(LogCount(c.logged), before + 1) << c.name;
        EXPECT_EQ(WeaponConfig.Values().size(), 7u) << c.name;
        EXPECT_EQ(Number("weaponConfigGetValue('scatter')"), 9.0) << c.name;
    }
}

TEST_F(WeaponCfgTest, SavingRefusesOutsideNamesAndLeavesOutNamesThatCannotBeReadBack)
{
    // The game's own data is never written over, whatever the name.
    Write("scripts/startup/startup.script", "god = 0");
    Write("scripts/sample/weapons.cfg", "scatter 2\n");
    for (const char* name : { "'../outside.cfg'", "'/tmp/weapon_outside.cfg'", "'scripts/startup/startup.script'",
             "'SCRIPTS\\\\Sample\\\\weapons.cfg'", "user_dir .. '../outside.cfg'",
             "user_dir .. 'x/../../outside.cfg'" }) {
        EXPECT_FALSE(Truth(std::string("weaponConfigSave(") + name + ")")) << name;
    }
    EXPECT_EQ(LogCount("lies outside the user data folder: not saved"), 6u);
    EXPECT_TRUE(testing_support::ReadFile(m_data / "../outside.cfg").empty());
    EXPECT_TRUE(Saved("../outside.cfg").empty());
    EXPECT_EQ(testing_support::ReadFile(m_data / "scripts/startup/startup.script"), "god = 0");
    EXPECT_EQ(testing_support::ReadFile(m_data / "scripts/sample/weapons.cfg"), "scatter 2\n");

    // A failed write keeps the previous file.
    WriteUser("kept.cfg", "scatter 4\n");
    WriteUser("kept.cfg.new/blocker", "a folder where the temporary file would go");
    EXPECT_FALSE(Truth("weaponConfigSave(user_dir .. 'kept.cfg')"));
    EXPECT_EQ(LogCount("kept.cfg] cannot be written"), 1u);
    EXPECT_EQ(Saved("kept.cfg"), "scatter 4\n");

    // Such names would come back as other names or shift every pair after them.
    ASSERT_TRUE(Run("weaponConfigRegValue('', 2) weaponConfigRegValue('two words', 3)"));
    EXPECT_FALSE(Truth("weaponConfigSave(user_dir .. 'blank.cfg')"));
    EXPECT_EQ(LogCount("its name is empty or holds blanks"), 2u);
    EXPECT_EQ(Saved("blank.cfg"), kFreshFile);
    EXPECT_TRUE(Truth("weaponConfigLoad(user_dir .. 'blank.cfg')"));
}

TEST_F(WeaponCfgTest, CallsWithoutAFileNameNeedTheCurrentName)
{
    EXPECT_FALSE(Truth("weaponConfigSave()"));
    EXPECT_FALSE(Truth("weaponConfigLoad()"));
    EXPECT_EQ(LogCount("You trying to save weapon config, but filename is unknown"), 1u);
    EXPECT_EQ(LogCount("You trying to load weapon config, but filename is unknown"), 1u);

    ASSERT_TRUE(Run("weaponConfigSetCurrentFileName(user_dir .. 'current.cfg')"));
    ASSERT_TRUE(Run("return weaponConfigGetCurrentFileName()"));
    EXPECT_EQ(std::string(lua_tostring(L, 1)), UserDir() + "current.cfg");
    EXPECT_FALSE(Truth("weaponConfigLoad()")); // nothing is read when the name is set
    ASSERT_TRUE(Run("weaponConfigSetValue('scatter', 6)"));
    EXPECT_TRUE(Truth("weaponConfigSave()"));
    ASSERT_TRUE(Run("weaponConfigSetValue('scatter', 1)"));
    EXPECT_TRUE(Truth("weaponConfigLoad()"));
    EXPECT_EQ(Number("weaponConfigGetValue('scatter')"), 6.0);
}

} // namespace
