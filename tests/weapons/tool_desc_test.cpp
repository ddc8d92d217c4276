/*
 * Tests how tool descriptions get from files on disk into the global tables that the rest of the
 * game asks by tool id. Each fixture test builds its input in memory, writes it to the data
 * folder, scans with EnumerateTools or reads the mapping, then loads and compares fields and
 * accessor results. The input files must be in place before the scan, and the scan must run before
 * LoadTool or LoadToolTexts. A test that deletes a file refreshes the path index before loading
 * again. The tables are process-wide, so the fixture empties them before and after each test.
 */
#include "core/text_tables.h"
#include "effects/smoke_emitters.h"
#include "person_fixture.h"
#include "weapons/ItemBelt.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_start.h"
#include "weapons/person_shots.h"
#include "weapons/person_weapon_events.h"
#include "weapons/tool_desc.h"
#include "weapons/tool_loading.h"
#include "weapons/tool_names.h"
#include "weapons/world_tools.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// A tool file laid out by hand from the field table: int32 n, n record bytes, int32 m, two m-byte blocks.
struct TolFile {
    std::vector<uint8_t> record = std::vector<uint8_t>(1692, 0);
    std::vector<uint8_t> modeA = std::vector<uint8_t>(616, 0);
    std::vector<uint8_t> modeB = std::vector<uint8_t>(616, 0);

    // Stores v with its lowest byte first, so 0x01020304 becomes the bytes 04 03 02 01 on any
    // host. There is no range check: the vector must already reach at + 4.
    static void Put(std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    static void PutF(std::vector<uint8_t>& b, size_t at, float v)
    {
        // The bit pattern is copied with memcpy because reading a float through an integer pointer
        // is undefined; 1.0f goes out as 00 00 80 3F.
        uint32_t u;
        std::memcpy(&u, &v, 4);
        Put(b, at, u);
    }
    static void PutText(std::vector<uint8_t>& b, size_t at, const std::string& s)
    {
        // No terminator is written. The text ends because the block is filled with zeros
        // beforehand, so the bytes after it must still be zero.
        std::memcpy(&b[at], s.data(), s.size());
    }
    // Lays out the file with n and m as its two counts. The defaults give 4 + 1692 + 4 + 616 + 616
    // = 2932 bytes. Smaller counts cut the data to match, but larger ones only change the count:
    // Bytes(1693, 616) claims 1693 record bytes and still holds 1692, which the refusal test
    // relies on.
    std::vector<uint8_t> Bytes(size_t n = 1692, size_t m = 616) const
    {
        std::vector<uint8_t> out(4, 0);
        Put(out, 0, uint32_t(n));
        out.insert(out.end(), record.begin(), record.begin() + std::ptrdiff_t(std::min<size_t>(n, 1692)));
        const size_t at = out.size();
        // Put writes into existing bytes, so the vector has to grow by four first; the position is
        // taken before the resize, while size() is still the end of the record.
        out.resize(at + 4);
        Put(out, at, uint32_t(m));
        out.insert(out.end(), modeA.begin(), modeA.begin() + std::ptrdiff_t(std::min<size_t>(m, 616)));
        out.insert(out.end(), modeB.begin(), modeB.begin() + std::ptrdiff_t(std::min<size_t>(m, 616)));
        return out;
    }
};

// A UTF-16LE text with the byte-order mark and CR LF line ends.
std::vector<uint8_t> Utf16(const std::string& text)
{
    // The characters are widened by adding a zero high byte, which is correct for ASCII text: "A"
    // becomes 41 00.
    std::vector<uint8_t> out { 0xFF, 0xFE };
    for (char c : text) {
        // Adds the CR in front and then falls through, so the LF itself is appended by the common
        // code below.
        if (c == '\n') {
            out.insert(out.end(), { '\r', 0 });
        }
        out.push_back(uint8_t(c));
        out.push_back(0);
    }
    return out;
}

// Keeps the low byte of each unit up to the first zero unit, so that ASCII texts can be compared
// with plain strings. The pointer must be non-null and the text terminated.
std::string Narrow(const char16_t* s)
{
    std::string out;
    for (; *s; ++s)
        out += char(*s);
    return out;
}

// Gives each test empty tool tables, no smoke emitters and one sample mesh, and supplies the
// writers for the three kinds of input file.
class ToolDescTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        ClearSmokeEmitters();
        Reset();
        // FullTool names this mesh both as the tool's model and as mode A's flash model, so
        // without the file the checks for a loaded mesh slot would fail.
        Write("models/gun.msh", meshgen::Write(meshgen::SampleBox()));
    }
    void TearDown() override
    {
        Reset();
        ClearSmokeEmitters();
        PersonFixture::TearDown();
    }
    // Empties the id map together with the description table, so that no id still leads to a
    // description that is gone. Files on disk and smoke emitters are left alone, which lets a test
    // call it between cases and keep its text file.
    static void Reset()
    {
        ToolDescTable.clear();
        ToolDescCount = 0;
        std::fill(std::begin(ToolIdMap), std::end(ToolIdMap), 0);
        ToolNameMap.clear();
        ToolShotViews.clear();
    }
    void WriteTol(int id, const std::vector<uint8_t>& bytes) { Write(ToolFileName(id), bytes); }
    void WriteTexts(const std::string& text) { Write("txt/tools.txt", Utf16(text)); }
    // The mapping is written as plain bytes, without a byte-order mark or line-end conversion, so
    // callers spell out their own CR LF.
    void WriteMapping(const std::string& text)
    {
        Write("tools/tools_mapping.txt", std::vector<uint8_t>(text.begin(), text.end()));
    }

    // Every field that the loader reads or converts, with its own value, at its offset.
    static TolFile FullTool()
    {
        TolFile t;
        auto& r = t.record;
        TolFile::PutText(r, 0, "models/gun.msh");
        // This angle and the one at 264 are in degrees in the file and in radians once loaded: 90
        // becomes about 1.5708 and 180 about 3.1416.
        TolFile::PutF(r, 256, 90.0f);
        TolFile::PutF(r, 264, 180.0f);
        TolFile::PutF(r, 268, 7.0f);
        TolFile::Put(r, 288, 12);
        r[292] = 1;
        TolFile::Put(r, 296, 7);
        TolFile::Put(r, 300, 2);
        // Eight consecutive words at 336 to 364 get 100 to 107. The second, the range, is
        // therefore 101, the sixth, damageBase, is 105, and the last is 107; a field read one word
        // off shows up as a wrong number.
        for (uint32_t i = 0; i < 8; ++i)
            TolFile::Put(r, 336 + 4 * i, 100 + i); // bladeStart .. secondaryDamage of mode A
        TolFile::Put(r, 456, 222); // mode B range
        TolFile::Put(r, 544, 41);
        TolFile::Put(r, 548, 42);
        TolFile::Put(r, 552, 43);
        TolFile::Put(r, 708, 500);
        TolFile::Put(r, 728, 3);
        r[732] = 1;
        TolFile::Put(r, 736, 11);
        TolFile::Put(r, 740, 4);
        TolFile::Put(r, 1096, 6);
        r[1093] = 1; // scope zoom
        TolFile::Put(r, 1100, 5); // repeat word
        r[1104] = 1;
        TolFile::Put(r, 1108, 0xFF102030u);
        TolFile::Put(r, 1112, 3);
        TolFile::Put(r, 1116, 250);
        // Bytes over the loaded flag and the texts: the loader keeps its own.
        TolFile::Put(r, 1136, 0);
        TolFile::Put(r, 1140, 0x01020304); // bytes no code reads, copied with the record
        TolFile::PutText(r, 1152, "X\0Y\0");
        TolFile::Put(r, 1664, 0x05060708);
        TolFile::Put(r, 1672, 0x090A0B0C);
        TolFile::Put(r, 1684, 0x0D0E0F10);
        // The last word of the record, bytes 1688 to 1691.
        TolFile::Put(r, 1688, 77);
        auto& a = t.modeA;
        TolFile::Put(a, 0, 2);
        a[4] = 1;
        // The name starts right after the single byte at 4, at an odd offset, so the block has no
        // padding there. A block of five bytes therefore ends just before the name.
        TolFile::PutText(a, 5, "models/gun.msh");
        // Offsets are scaled by 0.1 on loading, so 10 and 20 here are expected as 1 and 2.
        TolFile::PutF(a, 392, 10.0f);
        TolFile::PutF(a, 396, 20.0f);
        TolFile::PutF(a, 404, 45.0f); // rotation stays in degrees
        TolFile::PutF(a, 416, 5.0f); // aim stays unscaled
        TolFile::Put(a, 428, 99); // load-time slots in the file are not taken
        TolFile::Put(a, 436, 99);
        TolFile::PutF(a, 468, 30.0f);
        TolFile::PutF(a, 532, 40.0f); // emitterAim2.y
        a[541] = 2;
        a[542] = 1;
        TolFile::PutF(a, 572, 8.0f); // laser points stay unscaled
        TolFile::Put(a, 608, 1);
        TolFile::Put(t.modeB, 428, 99); // mode B has no effects
        return t;
    }
};

TEST_F(ToolDescTest, ReadsEveryFieldAtItsOffsetAndConvertsTheLoadTimeOnes)
{
    WriteTol(7, FullTool().Bytes());
    WriteTexts("7 gun\nname 1 Test gun\nsound 7 12\nanim 9 4\n");
    // The scan has to come after the tool file is written, because LoadTool answers 0 for an id
    // that the scan did not find.
    EnumerateTools();
    ASSERT_EQ(LoadTool(7, false), 7);
    // Refers to the entry in the table itself, so later loads show through it and it must not be
    // used after Reset().
    const ToolDesc& d = *GetToolDesc(7);
    EXPECT_NEAR(d.rotation[0], 1.5707963f, 1e-5f);
    EXPECT_NEAR(d.rotation[2], 3.1415927f, 1e-5f);
    EXPECT_EQ(d.modelOffset[0], 7.0f);
    EXPECT_EQ(d.clipSizeA, 12u);
    EXPECT_EQ(d.usesAmmoA, 1);
    EXPECT_EQ(d.ammoTypeA, 7);
    EXPECT_EQ(d.ammoPerShotA, 2u);
    EXPECT_EQ(d.shotA.bladeStart, 100);
    EXPECT_EQ(d.shotA.range, 101);
    EXPECT_EQ(d.shotA.secondaryDamage, 107);
    EXPECT_EQ(d.shotB.range, 222);
    EXPECT_EQ(ToolHitImpulse(d), 41);
    EXPECT_EQ(ToolPushForce(d), 42);
    EXPECT_EQ(ToolNoiseRadius(d), 43);
    EXPECT_EQ(d.cashValue, 500);
    EXPECT_EQ(d.clipSizeB, 3u);
    EXPECT_EQ(d.ammoTypeB, 11);
    EXPECT_EQ(d.ammoPerShotB, 4u);
    EXPECT_EQ(d.pelletsPerShot, 6u);
    EXPECT_EQ(d.trailColor, 0xFF102030u);
    EXPECT_EQ(d.trailLength, 250);
    // The loaded flag and the texts come from the loader and the text table, not from the file.
    EXPECT_EQ(d.loaded, 1);
    EXPECT_EQ(Narrow(d.name), "Test gun");
    EXPECT_EQ(d.soundBank, 12);
    EXPECT_EQ(d.animationNumber, 4);
    // The bytes no code reads come with the rest of the record.
    const auto word = [&](size_t at) {
        // Reads by byte offset, which relies on ToolDesc having the same layout in memory as the
        // record in the file. The memcpy avoids any alignment or aliasing trouble.
        uint32_t v = 0;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&d) + at, 4);
        return v;
    };
    EXPECT_EQ(word(1140), 0x01020304u);
    EXPECT_EQ(word(1664), 0x05060708u);
    EXPECT_EQ(word(1672), 0x090A0B0Cu);
    EXPECT_EQ(word(1684), 0x0D0E0F10u);
    // Fire modes: offsets scaled to bone space, meshes loaded, a mode without effects has no slots.
    EXPECT_EQ(d.modeA.attachBone, 2);
    EXPECT_FLOAT_EQ(d.modeA.flashOffset[0], 1.0f);
    EXPECT_FLOAT_EQ(d.modeA.flashOffset[1], 2.0f);
    EXPECT_FLOAT_EQ(d.modeA.flashRotation[0], 45.0f);
    EXPECT_FLOAT_EQ(d.modeA.flashAim[0], 5.0f);
    EXPECT_FLOAT_EQ(d.modeA.emitterOffset1[0], 3.0f);
    EXPECT_FLOAT_EQ(d.modeA.emitterAim2[1], 4.0f);
    EXPECT_FLOAT_EQ(d.modeA.laserStart[0], 8.0f);
    EXPECT_EQ(d.modeA.shellCount, 2);
    EXPECT_EQ(d.modeA.hasLaser, 1u);
    // Slot numbers depend on what was loaded before, so the test asks for a valid slot and not for
    // a fixed number.
    EXPECT_GE(d.modeA.flashModelSlot, 0);
    EXPECT_EQ(d.modeA.emitterSlot1, -1); // no emitter file named
    EXPECT_EQ(d.modeB.flashModelSlot, -1);
    EXPECT_EQ(d.modeB.emitterSlot1, -1);
    EXPECT_EQ(d.effectSoundSample, -1);

    // What the other folders read through the id.
    EXPECT_GE(GetToolModelMesh(7), 0);
    EXPECT_EQ(GetToolModelMesh(7), d.modeA.flashModelSlot); // one mesh, loaded once
    EXPECT_EQ(GetToolMeleeReach(7), 101.0f);
    // This is the push force from offset 548, not the hit impulse of 41 from offset 544.
    EXPECT_EQ(GetToolStrikeImpulse(7), 42);
    EXPECT_TRUE(ToolUsesAmmo(7, false));
    EXPECT_TRUE(ToolUsesAmmo(7, true));
    // The outputs start at -1, so an accessor that returned true without filling them would fail
    // the next two checks.
    int anim = -1, folder = -1;
    EXPECT_TRUE(GetToolAnimationValues(7, &anim, &folder));
    EXPECT_EQ(anim, 4);
    EXPECT_EQ(folder, 12);
    ToolMuzzle muzzle;
    ASSERT_TRUE(GetToolMuzzle(7, &muzzle));
    EXPECT_EQ(muzzle.bone, 2);
    EXPECT_FLOAT_EQ(muzzle.offset[1], 2.0f);
    EXPECT_FLOAT_EQ(muzzle.angles[0], 45.0f);
    const ToolShotView* view = FindToolDesc(7);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->modes[0].clipSize, 12u);
    EXPECT_EQ(view->modes[1].ammoType, 11);
    EXPECT_EQ(view->modes[0].damageBase, 105);
    EXPECT_EQ(view->pelletCount, 6u);
    EXPECT_EQ(view->bullet.colour, 0xFF102030u);
    EXPECT_EQ(view->zoom, 1);
    EXPECT_EQ(GetToolRepeatWord(7), 5);
    EXPECT_EQ(GetToolRepeatWord(8), 0);

    // Unknown ids read as no tool.
    for (int id : { -1, 0, 8, 9999, 10000, INT_MIN }) {
        EXPECT_EQ(GetToolModelMesh(id), -1) << id;
        EXPECT_FALSE(GetToolMuzzle(id, &muzzle)) << id;
        EXPECT_FALSE(GetToolAnimationValues(id, &anim, &folder)) << id;
        EXPECT_EQ(GetToolLoopVoice(id), -1) << id;
    }
}

TEST_F(ToolDescTest, TimedEffectValuesComeFromTheirOffsets)
{
    TolFile t = FullTool();
    auto& r = t.record;
    r[936] = 1;
    r[937] = 11;
    r[938] = 12;
    // The conversion wraps -7 to 0xFFFFFFF9, the same 32 bits that a signed field reads back as
    // -7.
    TolFile::Put(r, 940, uint32_t(-7)); // kept as an integer
    r[944] = 13;
    TolFile::Put(r, 948, 30); // the three words below become numbers
    r[952] = 14;
    // Above INT_MAX, so the loader must convert it as unsigned; taken as signed it would turn into
    // -294967296. The value fits a float exactly, which is why the check can use plain equality.
    TolFile::Put(r, 956, 4000000000u);
    TolFile::Put(r, 960, 2);
    WriteTol(801, t.Bytes());
    // r refers to t.record, so the second file differs from the first in this one byte alone.
    r[936] = 0;
    WriteTol(802, t.Bytes());
    EnumerateTools();
    ASSERT_EQ(LoadTool(801, false), 801);
    ASSERT_EQ(LoadTool(802, false), 802);
    ToolTimedEffect e;
    ASSERT_TRUE(GetToolTimedEffect(801, &e));
    EXPECT_EQ(e.value16, -7);
    EXPECT_EQ(e.duration, 30.0f);
    EXPECT_EQ(e.value28, 4000000000.0f);
    EXPECT_EQ(e.rate, 2.0f);
    EXPECT_EQ(e.flag36, 11);
    EXPECT_EQ(e.endsAfterDuration, 12);
    EXPECT_EQ(e.endsWhenUsedUp, 13);
    EXPECT_EQ(e.flag39, 14);
    // Without its timed-effect byte, or unknown, a tool starts no timed effect.
    for (int id : { 802, 803, 0, -1, 10000 })
        EXPECT_FALSE(GetToolTimedEffect(id, &e)) << id;
}

TEST_F(ToolDescTest, LaserAimValuesAreTheHeldLaserToolsOwn)
{
    TolFile t = FullTool();
    TolFile::PutF(t.modeA, 596, 12.0f); // laserAim.x
    WriteTol(7, t.Bytes());
    TolFile::Put(t.modeA, 608, 0); // no laser sight
    WriteTol(8, t.Bytes());
    EnumerateTools();
    ASSERT_EQ(LoadTool(7, false), 7);
    ASSERT_EQ(LoadTool(8, false), 8);
    EXPECT_EQ(HeroLaserAimValues(), nullptr); // no hero
    Person* hero = AllocPerson(0);
    MainHeroIndex = 0;
    // Three ways to have no laser: an empty hand, a loaded tool whose laser word is 0, and an id
    // without a tool file.
    for (int tool : { 0, 8, 9 }) {
        hero->toolState.toolId = tool;
        EXPECT_EQ(HeroLaserAimValues(), nullptr) << tool;
    }
    hero->toolState.toolId = 7;
    float* aim = HeroLaserAimValues();
    ASSERT_NE(aim, nullptr);
    EXPECT_EQ(aim, GetToolDesc(7)->modeA.laserAim); // the editing keys change the description itself
    EXPECT_EQ(aim[0], 12.0f);
}

TEST_F(ToolDescTest, ShorterRecordsAndBlocksLeaveTheRestZero)
{
    TolFile t = FullTool();
    WriteTol(7, t.Bytes(300, 5)); // up to ammoPerShotA; attachBone and hasEffects of each mode
    EnumerateTools();
    ASSERT_EQ(LoadTool(7, false), 7);
    const ToolDesc& d = *GetToolDesc(7);
    // The record stops after byte 299. ammoTypeA fills 296 to 299 and is still read, while
    // ammoPerShotA starts at 300 and stays 0 although the full tool has 2 there.
    EXPECT_EQ(d.ammoTypeA, 7);
    EXPECT_EQ(d.ammoPerShotA, 0u);
    EXPECT_EQ(d.modeA.attachBone, 2);
    EXPECT_EQ(d.modeA.hasEffects, 1);
    EXPECT_EQ(d.modeA.flashModelSlot, -1); // its file name lies past the block's end
}

TEST_F(ToolDescTest, DamagedFilesAreRefusedAndStayFailedForTheLevel)
{
    const std::vector<uint8_t> good = FullTool().Bytes();
    // Overwrites one of the two counts in a copy of the good file and leaves its length alone, so
    // count and contents disagree.
    auto withCount = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        TolFile::Put(b, at, uint32_t(v));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The second count follows the first count and the full record, at byte 1696.
    const size_t mAt = 4 + 1692;
    std::vector<uint8_t> cut = good;
    cut.pop_back();
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // The wrong sizes lie just past a limit as well as far beyond it: 1693 for 1692, 617 for 616,
    // one byte missing, one byte too many. INT_MAX also catches a length check done in 32 bits,
    // where twice that value wraps to -2 and would look small.
    const Case cases[] = {
        { "empty", {} },
        { "three bytes", { 1, 0, 0 } },
        { "negative record size", withCount(0, -1) },
        { "record size past the fire modes", TolFile().Bytes(1693, 616) },
        { "record size past the file", withCount(0, 100000) },
        { "negative fire-mode size", withCount(mAt, -4) },
        { "fire-mode size over 616", TolFile().Bytes(1692, 617) },
        { "huge fire-mode size", withCount(mAt, INT_MAX) },
        { "second block cut short", cut },
        { "bytes after the second block", longer },
    };
    WriteTexts("7 gun\nname 1 Kept name\n");
    for (const Case& c : cases) {
        // A failed load is remembered for the level, so each case needs fresh tables; otherwise
        // the first failure would answer for all the later ones.
        Reset();
        WriteTol(7, c.bytes);
        EnumerateTools();
        EXPECT_EQ(LoadTool(7, false), -1) << c.what;
        EXPECT_EQ(LoadTool(7, false), -1) << c.what << ": a second call must not report success";
        EXPECT_EQ(GetToolModelMesh(7), -1) << c.what;
        // The description entry outlives the refusal and still gets its texts, so GetToolDesc is
        // non-null here while FindToolDesc returns null. Callers can't take an existing
        // description as proof of a loaded tool.
        EXPECT_EQ(Narrow(GetToolDesc(7)->name), "Kept name") << c.what;
        EXPECT_EQ(FindToolDesc(7), nullptr) << c.what;
    }
    EXPECT_NE(LogText().find("refused"), std::string::npos);
}

TEST_F(ToolDescTest, LoadsOncePerLevelAndTakesIdsOnlyInRange)
{
    WriteTol(7, FullTool().Bytes());
    WriteTol(0, FullTool().Bytes());
    EnumerateTools();
    // Two files were written and the count is one more than that. Id 0 is still not loadable, as
    // the loop below checks.
    EXPECT_EQ(ToolDescCount, 3);
    EXPECT_EQ(ToolIdMap[9999], 0);
    // 0 means that there is no such tool, while -1 is kept for a known tool whose file could not
    // be loaded.
    for (int id : { 0, -1, 8, 9999, 10000 })
        EXPECT_EQ(LoadTool(id, false), 0) << id;
    EXPECT_EQ(LoadTool(7, false), 7);
    // Copied as a value, because the reload below writes the same description again.
    const float turned = GetToolDesc(7)->rotation[0];

    // A second load in the same level does not read the changed file.
    TolFile changed = FullTool();
    TolFile::Put(changed.record, 288, 30);
    WriteTol(7, changed.Bytes());
    EXPECT_EQ(LoadTool(7, false), 7);
    EXPECT_EQ(GetToolDesc(7)->clipSizeA, 12u);

    // The next level reads it anew, without turning the angles twice.
    ClearLoadedTools();
    // If the reload converted the old values again, the angle would shrink from 1.5708 to about
    // 0.0274 and the flash offset from 1 to 0.1.
    EXPECT_EQ(LoadTool(7, false), 7);
    EXPECT_EQ(GetToolDesc(7)->clipSizeA, 30u);
    EXPECT_FLOAT_EQ(GetToolDesc(7)->rotation[0], turned);
    EXPECT_FLOAT_EQ(GetToolDesc(7)->modeA.flashOffset[0], 1.0f);

    // A file gone since the start-up scan.
    ClearLoadedTools();
    std::filesystem::remove(m_data / ToolFileName(7));
    os::RefreshPathIndex();
    // The id is still known from the scan, so the missing file gives -1 and not 0.
    EXPECT_EQ(LoadTool(7, false), -1);
}

TEST_F(ToolDescTest, ToolFilePathsGiveTheIdBeforeTheExtension)
{
    WriteTol(7, FullTool().Bytes());
    // A search for the first dot would stop inside "x.y" and find no id; the id has to come from
    // the file name at the end of the path.
    Write("scene/x.y/tool_0007.tol", FullTool().Bytes());
    EnumerateTools();
    const struct {
        const char* path;
        int id;
    } cases[] = {
        { "tools/tool_0007", 0 }, // no extension
        { "tools/tool_abcd.tol", 0 }, { "tools/tool_0008.tol", 0 }, // no tool file was scanned for 8
        { "tools/tool_10000.tol", 0 }, { "scene/x.y/tool_0007.tol", 7 }, // a dot in a folder name does not count
        { "tools/tool_0007.tol", 7 }, // already loaded
    };
    for (const auto& c : cases) {
        // Forgets the loaded tool, so that each path has to load it anew and can't succeed on the
        // previous case's result.
        ClearLoadedTools();
        EXPECT_EQ(LoadToolFile(c.path, false), c.id) << c.path;
    }
    EXPECT_EQ(LoadToolFile(nullptr, false), 0);
    ClearLoadedTools();
    std::filesystem::remove(m_data / ToolFileName(7));
    os::RefreshPathIndex();
    // Unlike LoadTool, which gives -1 for a file that has gone, the path version reports 0.
    EXPECT_EQ(LoadToolFile("tools/tool_0007.tol", false), 0);
}

TEST_F(ToolDescTest, TextBlocksEndWhereTheirLinesSay)
{
    // Longer than a description can hold: 127 of the 200 characters are expected to remain.
    const std::string longName(200, 'n');
    // A block opens with the tool's id and ends at an empty line, at the "stop" line or at the
    // next block. So tool 1 does not get animation 99, and tool 2 does not get sound 99. The flag
    // keeps its low byte: 258 - 256 = 2. The last line has no line end and must still be read.
    WriteTexts("1 first\n"
               "name 1 One\n"
               "junk 3\n"
               "junk 6 x\n"
               "sound 7 11\n"
               "\n"
               "anim 9 99\n" // after the empty line: not tool 1's
               "2 second\n"
               "name 1 Two words here\n"
               "description 2 "
        + longName
        + "\n"
          "anim 9 5\n"
          "flag 10 258\n"
          "stop 8\n"
          "sound 7 99\n"
          "3 third\n"
          "name 1\n" // no second space: ignored
          "sound 7 33\n"
          "4 fourth\n"
          "sound 7 99\n"
          "5 fifth\n"
          "anim 9\n" // no value: ignored
          "sound 7 55");
    // Tool 6 has a file but no text block, which shows that the texts then stay empty and the
    // numbers 0.
    for (int id = 1; id <= 6; ++id)
        WriteTol(id, FullTool().Bytes());
    EnumerateTools();
    const struct {
        int id;
        const char* name;
        size_t descriptionLength;
        int sound, anim, flag;
    } cases[] = {
        { 1, "One", 0, 11, 0, 0 }, { 2, "Two words here", 127, 0, 5, 2 }, { 3, "", 0, 33, 0, 0 },
        { 4, "", 0, 99, 0, 0 }, { 5, "", 0, 55, 0, 0 }, { 6, "", 0, 0, 0, 0 }, // no block
    };
    for (const auto& c : cases) {
        LoadToolTexts(c.id);
        const ToolDesc& d = *GetToolDesc(c.id);
        EXPECT_EQ(Narrow(d.name), c.name) << c.id;
        EXPECT_EQ(Narrow(d.description).size(), c.descriptionLength) << c.id;
        EXPECT_EQ(d.soundBank, c.sound) << c.id;
        EXPECT_EQ(d.animationNumber, c.anim) << c.id;
        EXPECT_EQ(d.textFlag, c.flag) << c.id;
    }
    std::filesystem::remove(m_data / "txt/tools.txt");
    os::RefreshPathIndex();
    LoadToolTexts(1);
    // Tool 1 was named "One" by the loop above. Loading again without a text file must clear that
    // name, not keep the old one.
    EXPECT_EQ(Narrow(GetToolDesc(1)->name), "");
}

TEST_F(ToolDescTest, MappingNamesTools)
{
    // Entries count only inside a section, which drops "early". Keys are stored in lower case with
    // forward slashes, so "Models\Rifle" is found as "models/rifle", and a colon separates as well
    // as an equals sign. Values that are not whole decimal numbers, are negative or reach 10000
    // are dropped.
    WriteMapping("early = 1\r\n"
                 "[weapons]\r\n"
                 "Pistol = 12;extra\r\n"
                 "Models\\Rifle : 25\r\n"
                 "hex = 0x10\r\n"
                 "word = abc\r\n"
                 "point = .5\r\n"
                 "#gone = 3\r\n"
                 "a//b = 4\r\n"
                 "big = 10000\r\n"
                 "negative = -5\r\n"
                 "none = -1\r\n"
                 "[world]\r\n"
                 "zz = 30\r\n"
                 "aa = 30\r\n"
                 "pistol = 13\r\n");
    LoadToolsMapping();
    const struct {
        const char* name;
        int id;
    } cases[] = {
        { "pistol", 13 }, // a later section's entry replaces the earlier one
        { "Pistol", -1 }, // looked up as given
        { "models/rifle", 25 },
        { "early", -1 },
        { "hex", -1 },
        { "word", -1 },
        { "point", -1 },
        { "#gone", -1 },
        { "a//b", -1 },
        { "big", -1 },
        { "negative", -1 },
        { "none", -1 },
        { "", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToolIdFromName(c.name), c.id) << c.name;
    // Both "zz" and "aa" map to 30. The answer is the alphabetically first name, although "zz"
    // comes first in the file.
    EXPECT_EQ(ToolNameFromId(30), "aa");
    EXPECT_EQ(ToolNameFromId(31), "");

    std::filesystem::remove(m_data / "tools/tools_mapping.txt");
    os::RefreshPathIndex();
    LoadToolsMapping();
    // Loading with the file gone empties the map, so names from an earlier load do not linger.
    EXPECT_EQ(ToolIdFromName("aa"), -1);
}

// Needs no fixture, because the function works on its text alone. The fallback of -99 is not among
// the valid values tested, so a refusal can't be mistaken for a parsed number. Values past either
// end of the int32 range are refused, not clamped: 2147483647 is read and 2147483648 is not.
TEST(ParseToolId, ReadsWholeDecimalInt32Only)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {
        { "12", 12 },
        { "+3", 3 },
        { "-7", -7 },
        { "0", 0 },
        { "2147483647", INT_MAX },
        { "-2147483648", INT_MIN },
        { "2147483648", -99 },
        { "99999999999999999999", -99 },
        { "0x10", -99 },
        { "", -99 },
        { "-", -99 },
        { "1.5", -99 },
        { " 5", -99 },
        { "5 ", -99 },
        { "12a", -99 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseToolId(c.text, -99), c.value) << c.text;
}

// The sample tools of data/ through the start-up scan, the mapping and the loader.
TEST_F(ToolDescTest, SampleToolsLoadFromTheDataTree)
{
    // Switches to the sample data before the scan and the mapping are read, since both look in the
    // current data folder.
    UseRepositoryData();
    EnumerateTools();
    LoadToolsMapping();
    const int knife = ToolIdFromName("knife"), pistol = ToolIdFromName("pistol"), rifle = ToolIdFromName("rifle");
    // An unknown name gives -1 and 0 means no tool, so a usable id is above 0. These are ASSERTs
    // because the rest of the test loads by these ids.
    ASSERT_GT(knife, 0);
    ASSERT_GT(pistol, 0);
    ASSERT_GT(rifle, 0);
    for (int id : { knife, pistol, rifle }) {
        ASSERT_EQ(LoadTool(id, false), id);
        EXPECT_GE(GetToolModelMesh(id), 0) << id;
        EXPECT_FALSE(Narrow(GetToolDesc(id)->name).empty()) << id;
        // The sample texts give each of these tools a sound bank equal to its own id.
        EXPECT_EQ(GetToolDesc(id)->soundBank, id);
    }
    // The knife strikes without ammunition and has no muzzle.
    EXPECT_FALSE(ToolUsesAmmo(knife, false));
    EXPECT_GT(GetToolMeleeReach(knife), 0.0f);
    EXPECT_GT(GetToolStrikeImpulse(knife), 0);
    ToolMuzzle muzzle;
    EXPECT_FALSE(GetToolMuzzle(knife, &muzzle));
    // The guns load their flash and emitters, stopped until a shot starts them.
    for (int id : { pistol, rifle }) {
        const ToolDesc& d = *GetToolDesc(id);
        EXPECT_TRUE(ToolUsesAmmo(id, false)) << id;
        EXPECT_GT(d.clipSizeA, 0u) << id;
        EXPECT_TRUE(GetToolMuzzle(id, &muzzle)) << id;
        EXPECT_GE(d.modeA.flashModelSlot, 0) << id;
        for (int slot : { d.modeA.emitterSlot1, d.modeA.emitterSlot2 }) {
            // Must stop the test on a null emitter, because the next line reads through the
            // pointer.
            ASSERT_NE(GetSmokeEmitter(slot), nullptr) << id;
            EXPECT_EQ(GetSmokeEmitter(slot)->finished, 1) << id;
        }
    }
    EXPECT_EQ(GetToolDesc(rifle)->modeA.hasLaser, 1u);
    EXPECT_EQ(GetToolDesc(rifle)->trail, 1);
    // Reads the pistol's entry from a second text file, looked up by the id that the mapping gave.
    char16_t up[4096];
    textFromUniFile("txt/tools_up.txt", pistol, up);
    EXPECT_FALSE(Narrow(up).empty());
}

} // namespace
