// The PDA's state file "pda.tmp" and its part of a saved game: files written byte by byte, damaged files, the
// level change through the HUD's PDA, and the saved-game record inside a larger archive.
#include "core/guarded_archive.h"
#include "menu/game_menu.h"
#include "menu/level_start.h"
#include "pda_fixture.h"

#include <boost/archive/binary_oarchive.hpp>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace {

// A file built field by field: the archive library's own header, then little-endian fields.
struct Bytes {
    Bytes()
    {
        std::ostringstream header(std::ios::binary);
        {
            boost::archive::binary_oarchive ar(header);
        }
        s = header.str();
    }
    Bytes& u8(uint8_t v)
    {
        s += char(v);
        return *this;
    }
    Bytes& le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            s += char((v >> (8 * i)) & 0xFF);
        return *this;
    }
    Bytes& i32(int32_t v) { return le(uint32_t(v), 4); }
    Bytes& f32(float v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        return le(bits, 4);
    }
    // A list of names as the library writes it: its class header (tracking byte, version), the count, the
    // item version, then each name as its length and its bytes.
    Bytes& names(const std::vector<std::string>& list)
    {
        u8(0).i32(0).le(list.size(), 8).i32(0);
        for (const std::string& n : list) {
            le(n.size(), 8);
            s += n;
        }
        return *this;
    }
    std::string s;
};

// Fields 1 to 14 of a built PDA: open on the notes page in reading mode, with three note files.
Bytes BuiltRecord(const std::vector<std::string>& notes)
{
    Bytes b;
    b.u8(1).u8(1).f32(0.75f).i32(3).f32(5000.0f).f32(0.5f).i32(2).u8(1);
    b.names(notes);
    b.i32(1).u8(0).u8(1).f32(4.5f).u8(0);
    return b;
}

} // namespace

class PdaStateTest : public PdaTest {
protected:
    std::string TempPath() { return GetUserDataDir() + "pda.tmp"; }
    void WriteFile(const std::string& path, const std::string& bytes) { testing_support::WriteFile(path, bytes); }
};

TEST_F(PdaStateTest, ReadsAFileWrittenFieldByField)
{
    WriteNote("notes/a.txt", u"#Door code#1234");
    WriteNote("notes/b.txt", u"#Door code#1234"); // the same text as a.txt
    WriteNote("notes/c.txt", u"no title");
    auto pda = MakePda();
    WriteFile(
        TempPath(), BuiltRecord({ "notes/a.txt", "notes/missing.txt", "notes/b.txt", "notes/c.txt" }).u8(1).u8(1).s);

    ASSERT_TRUE(pda->Load(TempPath()));
    const PdaRecord r = pda->Record();
    EXPECT_TRUE(r.built);
    EXPECT_TRUE(pda->IsOpen());
    EXPECT_FLOAT_EQ(r.toggleTime, 0.75f);
    EXPECT_EQ(r.page, 3);
    EXPECT_FLOAT_EQ(r.searchRadius, 5000.0f);
    EXPECT_FLOAT_EQ(r.wifiLevel, 0.5f);
    EXPECT_EQ(r.menuSelection, 2);
    EXPECT_TRUE(r.infoSet);
    EXPECT_EQ(r.notesMode, 1);
    EXPECT_FALSE(r.notesReload);
    EXPECT_TRUE(r.inputDisabled);
    EXPECT_FLOAT_EQ(r.menuHighlight, 4.5f);
    EXPECT_FALSE(r.addressedByTerminal);
    // Each note is read again: the missing file and the repeated text drop out, a note without a title stays.
    EXPECT_EQ(pda->NoteFiles(), (std::vector<std::string> { "notes/a.txt", "notes/c.txt" }));
    ASSERT_EQ(pda->NoteTexts().size(), 2u);
    EXPECT_EQ(pda->NoteTexts()[0], u"#Door code#1234");
    EXPECT_EQ(FlashlightAvailable, 1);
    EXPECT_EQ(FlashlightOn, 1);
    // The file does not carry the info text.
    EXPECT_TRUE(r.infoFile.empty());
}

TEST_F(PdaStateTest, AnUnbuiltPdaLeavesTheNextOneInertAndStillCarriesTheFlashlight)
{
    // The file of a PDA that could not be built: one byte 0 after the header.
    auto pda = MakePda();
    pda->EnableInput(false);
    WriteFile(TempPath(), Bytes().u8(0).s);
    FlashlightAvailable = 1;
    ASSERT_TRUE(pda->Load(TempPath()));
    EXPECT_FALSE(pda->IsBuilt());
    EXPECT_TRUE(pda->InputDisabled()); // the other fields are untouched
    EXPECT_EQ(FlashlightAvailable, 1); // nothing said about the flashlight

    // An unbuilt PDA's own file carries the flashlight bytes after its single byte, and a built record read by
    // an unbuilt PDA changes nothing of it but the flashlight.
    FlashlightAvailable = 1;
    FlashlightOn = 1;
    ASSERT_TRUE(pda->Save(TempPath()));
    EXPECT_EQ(testing_support::ReadFile(TempPath()), Bytes().u8(0).u8(1).u8(1).s);
    FlashlightAvailable = FlashlightOn = 0;
    ASSERT_TRUE(pda->Load(TempPath()));
    EXPECT_EQ(FlashlightAvailable, 1);
    EXPECT_EQ(FlashlightOn, 1);

    WriteFile(TempPath(), BuiltRecord({}).u8(0).u8(0).s);
    ASSERT_TRUE(pda->Load(TempPath()));
    EXPECT_FALSE(pda->IsBuilt());
    EXPECT_FALSE(pda->IsOpen());
    EXPECT_EQ(FlashlightOn, 0);
}

TEST_F(PdaStateTest, ADamagedFileIsRefusedAndChangesNothing)
{
    WriteNote("notes/a.txt", u"#A#text");
    const std::string good = BuiltRecord({ "notes/a.txt" }).u8(1).u8(1).s;
    // Fields 1 to 8, then the list's class header.
    auto listStart = [] { return Bytes().u8(1).u8(1).f32(0).i32(0).f32(1).f32(0).i32(0).u8(0).u8(0).i32(0); };
    const std::string hugeList = listStart().le(uint64_t(1) << 40, 8).i32(0).s;
    const std::string hugeName = listStart().le(1, 8).i32(0).le(~0ull >> 1, 8).s;
    std::string badSignature = good;
    badSignature[10] = 'X';
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "empty", "" },
        { "header only", Bytes().s },
        { "cut in the header", Bytes().s.substr(0, 20) },
        { "cut after field 4", Bytes().u8(1).u8(1).f32(1).i32(2).s },
        { "cut inside the note list", good.substr(0, good.size() - 20) },
        { "cut before the flashlight", good.substr(0, good.size() - 2) },
        { "list count far beyond the file", hugeList },
        { "name length far beyond the file", hugeName },
        { "wrong signature", badSignature },
        { "page out of range",
            Bytes()
                .u8(1)
                .u8(1)
                .f32(0)
                .i32(7)
                .f32(1)
                .f32(0)
                .i32(0)
                .u8(0)
                .names({})
                .i32(0)
                .u8(0)
                .u8(0)
                .f32(0)
                .u8(0)
                .u8(1)
                .u8(0)
                .s },
        { "menu selection out of range",
            Bytes()
                .u8(1)
                .u8(1)
                .f32(0)
                .i32(0)
                .f32(1)
                .f32(0)
                .i32(-3)
                .u8(0)
                .names({})
                .i32(0)
                .u8(0)
                .u8(0)
                .f32(0)
                .u8(0)
                .u8(1)
                .u8(0)
                .s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Hud::Release();
        WriteHandModel();
        Hud* hud = Hud::Get();
        ASSERT_NE(hud, nullptr);
        CPDA* pda = hud->GetPDA();
        ASSERT_TRUE(pda->IsBuilt());
        pda->AddNote("notes/a.txt");
        pda->EnableInput(false);
        FlashlightAvailable = 1;
        FlashlightOn = 0;
        WriteFile(TempPath(), c.bytes);
        const size_t logBefore = LogText().size();

        EXPECT_FALSE(LoadPdaTemp(TempPath().c_str()));
        EXPECT_NE(LogText().find("pda.tmp", logBefore), std::string::npos);
        EXPECT_TRUE(pda->IsBuilt());
        EXPECT_TRUE(pda->InputDisabled());
        EXPECT_EQ(pda->NoteFiles(), std::vector<std::string> { "notes/a.txt" });
        EXPECT_FALSE(pda->IsOpen());
        EXPECT_EQ(FlashlightAvailable, 1);
        EXPECT_EQ(FlashlightOn, 0);
        EXPECT_FALSE(std::filesystem::exists(TempPath())); // consumed even so
    }
    // No file: nothing happens.
    EXPECT_FALSE(LoadPdaTemp(TempPath().c_str()));
    EXPECT_TRUE(Hud::Get()->GetPDA()->IsBuilt());
}

TEST_F(PdaStateTest, ALevelChangeCarriesTheStateToTheNextLevelsPda)
{
    WriteNote("notes/a.txt", u"#First#one");
    WriteNote("notes/b.txt", u"#Second#two");
    WriteHandModel();
    CPDA* pda = Hud::Get()->GetPDA();
    ASSERT_TRUE(pda->IsBuilt());
    pda->AddNote("notes/a.txt");
    pda->AddNote("notes/b.txt");
    pda->ChangeInfo("notes/a.txt", 1);
    pda->Update(1.0f);
    pda->Show();
    ASSERT_TRUE(pda->IsOpen());
    FlashlightAvailable = 1;
    FlashlightOn = 1;
    const PdaRecord before = pda->Record();

    ASSERT_TRUE(SavePdaState(TempPath().c_str()));
    EXPECT_NE(testing_support::ReadFile(GetUserDataDir() + "startup_log.txt").find("CPDA::Save "), std::string::npos);
    std::filesystem::remove(m_data / "notes/b.txt"); // deleted between the levels
    os::RefreshPathIndex();
    FlashlightAvailable = FlashlightOn = 0;
    Hud::Release();

    ASSERT_TRUE(LoadPdaTemp(TempPath().c_str()));
    EXPECT_FALSE(std::filesystem::exists(TempPath()));
    CPDA* next = Hud::Get()->GetPDA();
    ASSERT_NE(next, nullptr);
    const PdaRecord after = next->Record();
    EXPECT_TRUE(next->IsOpen());
    EXPECT_EQ(after.page, before.page);
    EXPECT_EQ(after.menuSelection, before.menuSelection);
    EXPECT_TRUE(after.infoSet);
    EXPECT_TRUE(after.infoFile.empty()); // the info text waits for a script
    EXPECT_EQ(next->NoteFiles(), std::vector<std::string> { "notes/a.txt" });
    EXPECT_EQ(FlashlightAvailable, 1);
    EXPECT_EQ(FlashlightOn, 1);

    DeletePdaTemp();
    ASSERT_TRUE(SavePdaState(TempPath().c_str()));
    DeletePdaTemp();
    EXPECT_FALSE(std::filesystem::exists(TempPath()));
}

TEST_F(PdaStateTest, ASavedGameRestoresTheInfoTextAndKeepsTheArchiveInStep)
{
    WriteTable("txt/info.txt", u"1 Find the terminal\r\n2 Get out\r\n");
    auto pda = MakePda();
    pda->ChangeInfo("txt/info.txt", 2);

    std::ostringstream out(std::ios::binary);
    {
        boost::archive::binary_oarchive ar(out);
        pda->SaveTo(ar);
        const int32_t after = 4711;
        ar << after;
    }
    auto restored = MakePda();
    std::istringstream in(out.str(), std::ios::binary);
    GuardedInputArchive ar(in, StreamBytesLeft(in));
    restored->LoadFrom(ar);
    int32_t after = 0;
    ar >> after;
    EXPECT_EQ(after, 4711);
    EXPECT_EQ(restored->Record().infoFile, "txt/info.txt");
    EXPECT_EQ(restored->Record().infoLine, 2);
    EXPECT_EQ(gui->getStaticTextWText("PDA_InfoText"), u"Get out");

    // A PDA without its screen reads the whole record of a built one, so what follows in the archive still fits.
    std::filesystem::remove(m_data / "Models/PREDMET/MHEROTOOL/cpc/cpc.msh");
    os::RefreshPathIndex();
    ForgetMeshes();
    CPDA inert;
    ASSERT_FALSE(inert.IsBuilt());
    std::istringstream again(out.str(), std::ios::binary);
    GuardedInputArchive ar2(again, StreamBytesLeft(again));
    inert.LoadFrom(ar2);
    after = 0;
    ar2 >> after;
    EXPECT_EQ(after, 4711);
    EXPECT_FALSE(inert.IsBuilt());
}
