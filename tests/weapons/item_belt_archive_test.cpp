// The belt carried to the next level in "wp.tmp" and the belt block of a saved game: a file written byte by byte,
// round trips, and damaged files and blocks.
#include "belt_fixture.h"
#include "menu/user_data_dir.h"
#include "platform/os/os.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_start.h"
#include "weapons/power_ups.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// The library's binary archive: its header, then the items in its encoding.
struct ArchiveBytes {
    std::string b;
    // Every archive opens with 40 bytes: an 8-byte length, the 22 characters it counts and 10 more
    // bytes. The tests below add this 40 to the offsets they patch, so a change here moves all of
    // them.
    ArchiveBytes()
    {
        U64(22);
        b += "serialization::archive";
        for (int v : { 0x12, 0x00, 0x04, 0x08, 0x04, 0x08, 0x01, 0x00, 0x00, 0x00 })
            b += char(v);
    }
    ArchiveBytes& U8(uint8_t v)
    {
        b += char(v);
        return *this;
    }
    // Goes through uint32_t so that negative values shift as plain bits. The lowest byte comes
    // first: 250.5f, whose bits are 0x437A8000, ends up as 00 80 7A 43 when F32 passes it on.
    ArchiveBytes& I32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b += char(uint32_t(v) >> (8 * i));
        return *this;
    }
    ArchiveBytes& U64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b += char(v >> (8 * i));
        return *this;
    }
    ArchiveBytes& F32(float f)
    {
        // Copies the bit pattern; a numeric conversion would drop the fraction and write other
        // bytes.
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return I32(int32_t(v));
    }
    ArchiveBytes& Str(const std::string& s)
    {
        // The length takes 8 bytes and no terminator follows the characters, so "knife" fills 13
        // bytes and an empty name is 8 zero bytes.
        U64(s.size());
        b += s;
        return *this;
    }
    // A list of entries written first in the archive: the list's class information (tracking byte, version),
    // its count, the item version, then the entry class's information before the first entry.
    ArchiveBytes& Entries(const std::vector<SpecObjSlot>& entries)
    {
        U8(0).I32(0).U64(entries.size()).I32(0);
        for (size_t i = 0; i < entries.size(); ++i) {
            // The entry class's information appears once per archive. Repeating it would shift
            // each later entry by 5 bytes, and an empty list has none at all.
            if (i == 0)
                U8(0).I32(0);
            I32(entries[i].count).Str(entries[i].name);
        }
        return *this;
    }
};

// The wp.tmp of a hero with 250.5 in cash and the pistol in hand, carrying two med-kits and a mine.
std::string CarriedFile(int32_t set = BeltSet::Weapon)
{
    ArchiveBytes a;
    // Cash sits at offset 40, the set at 44 and the first name's length at 48. The third name is
    // the one that comes back as weaponName.
    a.F32(250.5f).I32(set).Str("knife").Str("knife").Str("pistol").Str("");
    a.Entries({ { 1, "nothing" }, { 2, "health" }, { 1, "mine" } });
    // Three single bytes close the file and bring it to 174 bytes in all.
    a.U8(1).U8(0).U8(0);
    return a.b;
}

// Gives each test its own user data directory and helpers that push bytes through either the
// carried file or the saved block.
class ItemBeltArchiveTest : public BeltFixture {
protected:
    void SetUp() override
    {
        BeltFixture::SetUp();
        ResetUserDataDirForTests();
        m_user = std::make_unique<testing_support::ScopedUserDataDir>();
        ResetUserDataDirForTests();
        WriteSampleFiles();
        // Built last, because the path has to come from the directory that is in force for this
        // test.
        m_temp = GetUserDataDir() + "wp.tmp";
    }
    void TearDown() override
    {
        // The flag is a global that one test raises; clearing it here keeps a failed load from
        // leaving it set for later tests.
        HeroSwitchPending = 0;
        m_user.reset();
        ResetUserDataDirForTests();
        BeltFixture::TearDown();
    }
    static std::vector<std::pair<int32_t, std::string>> Entries(const ItemBelt& b)
    {
        // Pairs of count and name compare with ==, so a whole belt can be checked against a
        // literal list in one expectation.
        std::vector<std::pair<int32_t, std::string>> out;
        for (const SpecObjSlot& e : b.entries)
            out.emplace_back(e.count, e.name);
        return out;
    }
    // The belt a level load builds from the carried file, which it deletes.
    ItemBelt* LoadCarried(const std::string& bytes, bool expectLoaded)
    {
        testing_support::WriteFile(m_temp, bytes);
        // The belt is released first so that nothing from the previous one can pass for loaded
        // data. Pointers taken earlier are stale after this; callers go on with the returned one.
        ReleaseItemBelt();
        EXPECT_EQ(LoadItemBeltTemp(m_temp.c_str()), expectLoaded);
        // Holds for accepted and refused files alike, so a damaged file cannot be read again at
        // the next level.
        EXPECT_FALSE(os::FileExists(m_temp));
        return GetItemBelt();
    }
    void ExpectFreshBelt(const ItemBelt& b)
    {
        // A fresh belt is not an empty one: its list holds a single "nothing" entry with a count
        // of 1.
        EXPECT_EQ(b.getCash(), 0);
        EXPECT_EQ(b.activeSet, BeltSet::NoWeapon);
        EXPECT_TRUE(b.weaponName.empty());
        EXPECT_EQ(Entries(b), (std::vector<std::pair<int32_t, std::string>> { { 1, "nothing" } }));
    }
    // A belt with something in every stored part: an installer, power-ups of several kinds, entries, subjects.
    static void Fill(ItemBelt& b)
    {
        b.activeSet = BeltSet::Item;
        b.weaponName = "rifle";
        b.itemName = "mine";
        b.itemUsesLeft = 2;
        b.beltClock = 12.5f;
        b.throwDirection[2] = 1.0f;
        b.toolCandidate = 2;
        b.useAnimStarted = 1;
        auto* installer = new CMineInstallPowerUp();
        installer->pose[13] = 40.0f;
        installer->elapsed = 0.5f;
        // Kept apart from activePowerUps and through a base pointer, hence the kind check and the
        // cast after loading.
        b.mineInstaller = installer;
        b.minePose[12] = 7.0f;
        b.highlightSign = 1;
        b.mineTargetKind = 2;
        b.mineTargetIndex = 4;
        b.collectedNames = { "key" };
        b.selectorState = 2;
        b.selectorAlpha = 255.0f;
        b.entries = { { 1, "nothing" }, { 3, "health" } };
        // The three indices agree with the two entries: the cursor is on the last, nothing follows
        // it and entry 0 precedes it. Indices outside the list would come back as -1 and spoil the
        // round trip.
        b.selected = 1;
        b.nextIndex = -1;
        b.prevIndex = 0;
        auto* vision = new CNightVision();
        vision->charge = 3.0f;
        vision->texts[1] = "mask";
        vision->values[3] = 0.25f;
        auto* finder = new CToolsFinder();
        finder->charge = 17.0f;
        finder->name = "finder";
        auto* regenerator = new CHealthRegenerator();
        regenerator->amount = 9.0f;
        // The order matters, since the round trip looks for each kind at its own position.
        b.activePowerUps = { vision, finder, regenerator };
        b.heroCash = 99.0f;
        b.minePlacementValid = 1;
        b.ambientTo[1] = 0.5f;
        b.ambientFadeEnd = 3.0f;
        b.zoomFov = 55.0f;
    }
    std::string SaveBlock(const ItemBelt& b)
    {
        std::ostringstream out(std::ios::binary);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(b.saveToArchive(out));
        return out.str();
    }
    bool LoadBlock(const std::string& bytes)
    {
        // Replaces the current belt, so the bytes must be taken from it before this call and the
        // belt fetched again afterwards.
        ReleaseItemBelt();
        std::istringstream in(bytes, std::ios::binary);
        return GetItemBelt()->loadFromArchive(in);
    }

    std::unique_ptr<testing_support::ScopedUserDataDir> m_user;
    std::string m_temp;
};

TEST_F(ItemBeltArchiveTest, AHandWrittenCarriedFileFillsTheNewLevelsBelt)
{
    // Raised beforehand so that the 0 expected below can only come from the load.
    HeroSwitchPending = 1;
    const ItemBelt* belt = LoadCarried(CarriedFile(), true);
    EXPECT_FLOAT_EQ(belt->heroCash, 250.5f);
    EXPECT_EQ(belt->activeSet, BeltSet::Weapon);
    EXPECT_EQ(belt->weaponName, "pistol");
    EXPECT_EQ(belt->noWeaponName, "knife");
    EXPECT_EQ(Entries(*belt),
        (std::vector<std::pair<int32_t, std::string>> { { 1, "nothing" }, { 2, "health" }, { 1, "mine" } }));
    EXPECT_EQ(belt->minePlacementValid, 1);
    EXPECT_EQ(HeroSwitchPending, 0);
    EXPECT_NE(testing_support::ReadFile(GetUserDataDir() + "startup_log.txt").find("CPDA::Load "), std::string::npos);

    // The game writes the same bytes back.
    ASSERT_TRUE(SaveItemBelt(m_temp.c_str()));
    // The load deleted the first file, so these bytes come from the save. Comparing them whole
    // also covers parts without a check of their own, such as the second name.
    EXPECT_EQ(testing_support::ReadFile(m_temp), CarriedFile());
}

TEST_F(ItemBeltArchiveTest, ALevelChangeKeepsCashAndEntriesButNotSubjectsPowerUpsOrACarriedBody)
{
    ItemBelt* belt = GetItemBelt();
    belt->heroCash = 40.0f;
    belt->addEntry("health");
    belt->collectedNames = { "key" };
    belt->activePowerUps.push_back(new CToolsFinder());
    belt->activeSet = BeltSet::Body;
    belt->reservedA = 3;
    ASSERT_TRUE(SaveItemBelt(m_temp.c_str()));
    // The file is read back before LoadCarried writes the same bytes to the same path and builds a
    // new belt from them.
    belt = LoadCarried(testing_support::ReadFile(m_temp), true);
    EXPECT_EQ(belt->getCash(), 40);
    EXPECT_EQ(Entries(*belt), (std::vector<std::pair<int32_t, std::string>> { { 1, "nothing" }, { 1, "health" } }));
    EXPECT_TRUE(belt->collectedNames.empty());
    EXPECT_TRUE(belt->activePowerUps.empty());
    EXPECT_EQ(belt->activeSet, BeltSet::NoWeapon);
    EXPECT_EQ(belt->reservedA, 3);
}

TEST_F(ItemBeltArchiveTest, WithoutACarriedFileTheBeltStaysAsBuilt)
{
    // Nothing has written the file yet in this test's directory, so the load reports false.
    EXPECT_FALSE(LoadItemBeltTemp(m_temp.c_str()));
    ExpectFreshBelt(*GetItemBelt());
    DeleteItemBeltTemp(); // no error for a missing file
    testing_support::WriteFile(m_temp, CarriedFile());
    DeleteItemBeltTemp();
    EXPECT_FALSE(os::FileExists(m_temp));
}

TEST_F(ItemBeltArchiveTest, DamagedCarriedFilesChangeNothingAndAreDropped)
{
    const std::string good = CarriedFile();
    std::vector<std::pair<std::string, std::string>> cases;
    // The cuts leave an empty file, part of the header, the header alone, one byte of the set,
    // "pistol" short of its last letter (87 bytes) and a file lacking only its final byte.
    for (size_t cut : { size_t(0), size_t(10), size_t(40), size_t(45), good.size() / 2, good.size() - 1 })
        cases.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));
    // A name length of 2^40 and one just past the bytes left, an entry count of 2^32 and one just past them.
    const size_t nameAt = 40 + 4 + 4; // header, cash, set
    // Steps back from the first entry's name over its length (8), its count (4), the entry class's
    // information (5) and the item version (4) to the start of the 8-byte list count: 130 - 29 =
    // 101.
    const size_t countAt = good.find("nothing") - 8 - 4 - 5 - 4 - 8;
    // Overwrites 8 bytes in a copy, lowest byte first, so the file keeps its size and only the one
    // number is wrong.
    auto patched = [&](size_t at, uint64_t value) {
        std::string bytes = good;
        for (int i = 0; i < 8; ++i)
            bytes[at + i] = char(value >> (8 * i));
        return bytes;
    };
    cases.emplace_back("huge name length", patched(nameAt, uint64_t(1) << 40));
    // After the length field 174 - 48 - 8 = 118 bytes remain, so this asks for 119, the smallest
    // length that cannot be met.
    cases.emplace_back("name length past the end", patched(nameAt, good.size() - nameAt - 8 + 1));
    // The low 32 bits of this count are zero, so a reader that narrowed it to 32 bits would take
    // the list for an empty one.
    cases.emplace_back("huge entry count", patched(countAt, uint64_t(1) << 32));
    // Claims 174 entries where only 65 bytes follow the count.
    cases.emplace_back("entry count past the end", patched(countAt, good.size()));
    cases.emplace_back("not an archive", std::string(200, 'x'));
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        ExpectFreshBelt(*LoadCarried(bytes, false));
    }
    // Looked for once after the loop, so it shows that damage gets logged but not for which of the
    // cases.
    EXPECT_NE(LogText().find("is damaged"), std::string::npos);
    // The offsets above hit what they mean to: the file itself loads.
    EXPECT_EQ(LoadCarried(patched(countAt, 3), true)->entries.size(), 3u);
}

TEST_F(ItemBeltArchiveTest, ASavedGameBlockRestoresEverythingItStores)
{
    ItemBelt* belt = GetItemBelt();
    Fill(*belt);
    const std::string bytes = SaveBlock(*belt);
    ASSERT_TRUE(LoadBlock(bytes));
    // LoadBlock released the belt that was filled, so the old pointer must not be used from here
    // on.
    belt = GetItemBelt();
    EXPECT_EQ(belt->activeSet, BeltSet::Item);
    EXPECT_EQ(belt->weaponName, "rifle");
    EXPECT_EQ(belt->itemUsesLeft, 2);
    EXPECT_FLOAT_EQ(belt->beltClock, 12.5f);
    EXPECT_EQ(belt->toolCandidate, 2);
    ASSERT_NE(belt->mineInstaller, nullptr);
    EXPECT_EQ(belt->mineInstaller->kind, PowerUpKind::MineInstall);
    EXPECT_FLOAT_EQ(static_cast<CMineInstallPowerUp*>(belt->mineInstaller)->pose[13], 40.0f);
    EXPECT_FLOAT_EQ(belt->mineInstaller->elapsed, 0.5f);
    EXPECT_FLOAT_EQ(belt->minePose[12], 7.0f);
    EXPECT_EQ(belt->collectedNames, std::vector<std::string> { "key" });
    EXPECT_EQ(belt->selected, 1);
    EXPECT_EQ(belt->prevIndex, 0);
    ASSERT_EQ(belt->activePowerUps.size(), 3u);
    auto* vision = dynamic_cast<CNightVision*>(belt->activePowerUps[0]);
    ASSERT_NE(vision, nullptr);
    EXPECT_EQ(vision->texts[1], "mask");
    EXPECT_FLOAT_EQ(vision->values[3], 0.25f);
    auto* finder = dynamic_cast<CToolsFinder*>(belt->activePowerUps[1]);
    ASSERT_NE(finder, nullptr); // a kind without a fixed class number is kept too
    EXPECT_FLOAT_EQ(finder->charge, 17.0f);
    EXPECT_EQ(finder->name, "finder");
    auto* regenerator = dynamic_cast<CHealthRegenerator*>(belt->activePowerUps[2]);
    ASSERT_NE(regenerator, nullptr);
    EXPECT_FLOAT_EQ(regenerator->amount, 9.0f);
    EXPECT_FLOAT_EQ(belt->heroCash, 99.0f);
    EXPECT_FLOAT_EQ(belt->ambientTo[1], 0.5f);
    EXPECT_FLOAT_EQ(belt->zoomFov, 55.0f);
    // Saving again compares everything the block stores, including values not checked one by one
    // above.
    EXPECT_EQ(SaveBlock(*belt), bytes);
}

TEST_F(ItemBeltArchiveTest, ABlockWhoseTwoEntryListsDifferYieldsTheSecond)
{
    ItemBelt* belt = GetItemBelt();
    belt->addEntry("health");
    std::string bytes = SaveBlock(*belt);
    // The block's 4th item onward: the four names right after the header and the set.
    ASSERT_EQ(bytes.substr(40 + 4 + 8, 5), "knife");
    // The second copy of the entry list is the last "health" of the block: its count is the 4 bytes before
    // the name's length.
    const size_t last = bytes.rfind("health");
    // Were the list stored once, both searches would find the same place and the patch below would
    // not make the two copies differ.
    ASSERT_NE(last, bytes.find("health"));
    // Changes the lowest byte of the count from 1 to 5; the other three are already zero. The
    // first copy still says 1, so the result tells which copy was used.
    bytes[last - 8 - 4] = 5;
    ASSERT_TRUE(LoadBlock(bytes));
    EXPECT_EQ(GetItemBelt()->mineInstaller, nullptr);
    EXPECT_EQ(
        Entries(*GetItemBelt()), (std::vector<std::pair<int32_t, std::string>> { { 1, "nothing" }, { 5, "health" } }));
}

TEST_F(ItemBeltArchiveTest, IndicesOfASavedBlockOutsideTheTablesBecomeNone)
{
    ItemBelt* belt = GetItemBelt();
    Fill(*belt);
    belt->selected = 2; // two entries
    belt->nextIndex = 9;
    belt->prevIndex = -7;
    // One past the last person index, the smallest value that has to be refused.
    belt->carriedBody = kMaxPersons;
    // The control among the bad values: it is in range and must survive, so a load that simply
    // cleared every index would fail.
    belt->bodyCandidate = 3;
    belt->toolCandidate = 1 << 30;
    belt->heroCash = -5.0f;
    ASSERT_TRUE(LoadBlock(SaveBlock(*belt)));
    belt = GetItemBelt();
    EXPECT_EQ(belt->selected, -1);
    EXPECT_EQ(belt->nextIndex, -1);
    EXPECT_EQ(belt->prevIndex, -1);
    EXPECT_EQ(belt->carriedBody, -1);
    EXPECT_EQ(belt->bodyCandidate, 3);
    EXPECT_EQ(belt->toolCandidate, -1);
    EXPECT_EQ(belt->getCash(), 0);
}

TEST_F(ItemBeltArchiveTest, ACutSavedBlockLeavesTheBeltAsBuilt)
{
    ItemBelt* belt = GetItemBelt();
    Fill(*belt);
    const std::string bytes = SaveBlock(*belt);
    // Steps of 7 drift against the 4- and 8-byte fields, so the cuts fall inside numbers and names
    // as well as between them. The full length is never reached, so each piece must be refused.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        SCOPED_TRACE(cut);
        ASSERT_FALSE(LoadBlock(bytes.substr(0, cut)));
        ExpectFreshBelt(*GetItemBelt());
        // The installer and the power-ups are created while reading, so a late cut also shows that
        // none of them stays on the belt after a failure.
        EXPECT_EQ(GetItemBelt()->mineInstaller, nullptr);
        EXPECT_TRUE(GetItemBelt()->activePowerUps.empty());
    }
    // Here the header's length field reads as zero, so the block is refused although it has plenty
    // of bytes.
    EXPECT_FALSE(LoadBlock(std::string(200, '\0')));
}

} // namespace
