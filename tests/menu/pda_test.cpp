// The hand-held computer: its elements in the hand model's screen, the PDA key, the terminal search and its
// gauge, and the menu, info and notes pages driven by the wheel and the buttons.
#include "../Entity/entity_fixture.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Brain/BetBrains.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/AIObjects.h"
#include "core/GameMgr.h"
#include "nak_level.h"
#include "pda_fixture.h"
#include "persons/person.h"
#include "persons/persons.h"

#include <filesystem>

namespace {

// Drives a CPDA frame by frame and checks what it leaves in the GUI manager: which elements are
// visible, their texts and the gauge's rectangle, besides its own page and selection. Input
// travels through globals: Frame fills the keyboard and mouse state, runs one Update and clears
// them again. The files a test needs at construction, such as the search radius, are written
// before the PDA is made. The hero, the terminals and the bets come from the entity and person
// code, and the PDA finds them through the game's global pointers.
constexpr const char* kGauge = "CPC_WiFiLevelIcon";
// Shown and hidden together with the menu page. The wallpaper is left out because it stays visible
// while the PDA is closed.
constexpr const char* kMenuElements[] = { "CPC_BetsMenuIcon", "PDA_bets_caption", "CPC_InfoMenuIcon",
    "PDA_info_caption", "CPC_NotesMenuIcon", "PDA_notes_caption", "PDA_cash_text", "PDA_CashCountIcon" };

} // namespace

class PdaBehaviourTest : public PdaTest {
protected:
    void SetUp() override
    {
        PdaTest::SetUp();
        // Binds the PDA action to key 46, the one Frame presses. The table is global, so the old
        // binding is kept for TearDown.
        m_savedKey = ActionKeyTable[50];
        ActionKeyTable[50] = 46;
        GuiMouseState = MouseEvent();
        // The PDA's captions and messages, looked up by number; the texts expected in the tests
        // come from here, for example 806 for the bets caption and 810 for the page without a bet.
        WriteTable("txt/system.txt",
            u"805 Cash\r\n806 Bets\r\n810 No bet is running.\r\n830 Finishing moves\r\n831 Unharmed\r\n"
            u"832 Against the clock\r\n833 Head shots\r\n834 Kills left\r\n835 Time left\r\n");
    }
    void TearDown() override
    {
        KeyboardState[46] = 0;
        ActionKeyTable[50] = m_savedKey;
        GuiMouseState = MouseEvent();
        // The global pointers are cleared before the objects behind them are destroyed, here for
        // the terminals and below for the hero, so that nothing can reach a dead object through
        // them.
        game.m_pAIObjects = nullptr;
        m_objects.reset();
        Models[0] = nullptr;
        PersonCount = 0;
        m_hero.reset();
        PdaTest::TearDown();
    }

    // One update with the PDA key held or not and the mouse events of this frame.
    void Frame(CPDA& pda, float dt, bool key = false, int wheel = 0, bool left = false, bool right = false)
    {
        // The high bit marks the key as held.
        KeyboardState[46] = key ? 0x80 : 0;
        GuiMouseState = MouseEvent();
        // Only the sign of wheel counts: positive is one notch down, negative one notch up,
        // whatever the size.
        GuiMouseState.wheelDown = wheel > 0 ? 1 : 0;
        GuiMouseState.wheelUp = wheel < 0 ? 1 : 0;
        GuiMouseState.b1Click = left;
        GuiMouseState.b2Click = right;
        pda.Update(dt);
        // Key and mouse are released after the update, so a key held over several frames must be
        // passed to each Frame call.
        KeyboardState[46] = 0;
        GuiMouseState = MouseEvent();
    }

    // An open PDA on its menu page.
    std::unique_ptr<CPDA> OpenPda()
    {
        auto pda = MakePda();
        // One second is past the half-second wait between toggles, so this first key press opens
        // the PDA.
        Frame(*pda, 1.0f, true);
        EXPECT_TRUE(pda->IsOpen());
        return pda;
    }

    bool MenuVisible()
    {
        for (const char* name : kMenuElements)
            if (!Visible(name))
                return false;
        return Visible(kGauge);
    }
    // Stricter than the negation of MenuVisible: a menu shown only in part fails both checks.
    bool MenuHidden()
    {
        for (const char* name : kMenuElements)
            if (Visible(name))
                return false;
        return !Visible(kGauge);
    }

    void PlaceHero(float x)
    {
        // The hero is made once and afterwards only moved, so the raw pointer in Models[0] stays
        // valid between calls.
        if (!m_hero) {
            m_hero = std::make_unique<Person>();
            Models[0] = m_hero.get();
            PersonCount = 1;
            MainHeroIndex = 0;
        }
        m_hero->position = vector3(x, 0.0f, 0.0f);
    }

    std::unique_ptr<Person> m_hero;
    std::unique_ptr<AIObjectManager> m_objects;
    uint8_t m_savedKey = 0;
};

TEST_F(PdaBehaviourTest, BuildsItsElementsIntoTheHandModelsScreenOrStaysInert)
{
    // One metre is 100 units, so 35 becomes a radius of 3500.
    Write("scripts/objects/SpecSubjects/PDA.xml", "<PDA search_radius=\"35\"/>");
    auto pda = MakePda();
    EXPECT_FLOAT_EQ(pda->SearchRadius(), 3500.0f); // metres in the file
    ASSERT_NE(Element("PDA_Wallpaper"), nullptr);
    // The wallpaper's render target serves as the reference: each element listed below must draw
    // into this same texture, or it would not appear on the model's screen.
    RenderTargetTexture* screen = Element("PDA_Wallpaper")->m_pRenderTarget;
    ASSERT_NE(screen, nullptr);
    for (const char* name : { "PDA_Wallpaper", "CPC_BetsMenuIcon", "PDA_bets_caption", "CPC_WiFiLevelIcon",
             "CPC_WiFiFrameIcon", "CPC_BetIcon", "CPC_HackIcon", "PDA_cash_text", "PDA_CashCountIcon", "KQ_bet_text",
             "KQ_bet_time_count", "PDA_InfoText", "PDA_Notes_text", "test_ListBox" }) {
        SCOPED_TRACE(name);
        ASSERT_NE(Element(name), nullptr);
        EXPECT_EQ(Element(name)->m_pRenderTarget, screen);
        EXPECT_EQ(Element(name)->m_metricsMode, 1);
    }
    EXPECT_TRUE(Visible("PDA_Wallpaper"));
    EXPECT_TRUE(MenuHidden());
    for (const char* name : { "KQ_bet_text", "KQ_bet_kill", "PDA_InfoText", "PDA_Notes_text", "test_ListBox" })
        EXPECT_FALSE(Visible(name)) << name;
    EXPECT_EQ(gui->getStaticTextWText("PDA_bets_caption"), u"Bets");

    // Without the hand model's screen nothing is built and nothing reacts.
    std::filesystem::remove(m_data / "Models/PREDMET/MHEROTOOL/cpc/cpc.msh");
    os::RefreshPathIndex();
    // The model loaded for the first PDA is still in the mesh table; emptying it makes the next
    // PDA depend on the file, which is gone.
    ForgetMeshes();
    CPDA inert;
    EXPECT_FALSE(inert.IsBuilt());
    Frame(inert, 1.0f, true);
    inert.Show();
    EXPECT_FALSE(inert.IsOpen());
    inert.AddNote("notes/any.txt");
    EXPECT_TRUE(inert.NoteFiles().empty());
}

// The hand model and pictures shipped in data/: the PDA builds into the model's screen.
TEST_F(PdaTest, TheShippedHandModelGivesThePdaItsScreen)
{
    // The repository's data replaces the fixture's folder until the end of the test. The file
    // system is dropped and the path index rebuilt after the change, so that neither keeps the old
    // folder's paths.
    testing_support::ScopedCurrentDir repo(testing_support::RepoDataDir());
    DestroyFileSystem();
    GetFileSystem()->UsePacks() = 0;
    os::RefreshPathIndex();
    {
        // The inner scope destroys the PDA before ForgetMeshes deletes the hand model it uses.
        CPDA pda;
        EXPECT_TRUE(pda.IsBuilt()) << LogText();
        ASSERT_NE(Element("PDA_Wallpaper"), nullptr);
        EXPECT_NE(Element("PDA_Wallpaper")->m_pRenderTarget, nullptr);
    }
    ForgetMeshes();
    DestroyFileSystem();
}

TEST_F(PdaBehaviourTest, ThePdaKeyTogglesAtMostEveryHalfSecondUnlessInputIsOff)
{
    auto pda = MakePda();
    struct Step {
        const char* what;
        float dt;
        bool key;
        bool enabled;
        bool open;
    };
    // The times add up between toggles: 0.3 + 0.2 reaches the half second and opens, then 0.4 +
    // 0.1 closes although the key was never let go. The last step opens with a time step of 0
    // because the wait since closing is long over, and only the disabled input had held the key
    // back.
    const Step steps[] = {
        { "too soon after the start", 0.3f, true, true, false },
        { "half a second on", 0.2f, true, true, true },
        { "held: too soon to close", 0.4f, true, true, true },
        { "held: closes", 0.1f, true, true, false },
        { "released", 1.0f, false, true, false },
        { "input off", 1.0f, true, false, false },
        { "input on again", 0.0f, true, true, true },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        pda->EnableInput(s.enabled);
        Frame(*pda, s.dt, s.key);
        EXPECT_EQ(pda->IsOpen(), s.open);
        EXPECT_EQ(MenuVisible(), s.open);
    }
    EXPECT_EQ(GetItemBelt()->getActiveSet(), BeltSet::Pda); // the PDA is in the hero's hand
    // A full second with the key held would close the PDA, so staying open is the work of the
    // lock.
    pda->SetLocked(true);
    Frame(*pda, 1.0f, true);
    EXPECT_TRUE(pda->IsOpen());
}

TEST_F(PdaBehaviourTest, TheGaugeShowsTheNearestBetOrHackTerminal)
{
    Write("scripts/objects/SpecSubjects/PDA.xml", "<PDA search_radius=\"10\"/>");
    // The use point sits at the object's origin, so distances are measured from where the level
    // places it. Each file shares its base name with the model placed below, which is how the
    // object gets its wifi type.
    for (const char* kind : { "bet", "hack", "shop" })
        Write(std::string("terminals/") + kind + ".xml",
            std::string("<o><use_point tool_name=\"noweapon\" use_point=\"0 0 0\"/><wifi type=\"") + kind + "\"/></o>");
    m_objects = std::make_unique<AIObjectManager>();
    game.m_pAIObjects = m_objects.get();
    NakLevel level(3);
    // The bet and hack terminals are 2000 units apart, twice the search radius, so a hero at 1000
    // is exactly at the limit of both.
    level.Place(0, "terminals\\bet.msh", vector3(0, 0, 0));
    level.Place(1, "terminals\\hack.msh", vector3(2000, 0, 0));
    level.Place(2, "terminals\\shop.msh", vector3(5000, 0, 0));
    for (int n = 0; n < 3; ++n) {
        auto* object = new AIObjInteractive();
        object->BindToNak(n);
        m_objects->Register(object);
    }
    auto pda = MakePda();
    ASSERT_FLOAT_EQ(pda->SearchRadius(), 1000.0f);

    struct Case {
        const char* what;
        float heroX;
        float level;
        int kind; // of the current terminal
        const char* icon; // shown this frame, or null
    };
    // The level is 1 - distance / radius: at 1300 the hack terminal is 700 away, giving 0.3. Near
    // the ends it is adjusted: 0.01 at distance 990 is raised to 0.05, and 0.95 at distance 50
    // becomes 1. The order of the cases matters, because the last two expect the terminal kept
    // from the fourth.
    const Case cases[] = {
        { "near the edge of the radius", 990, 0.05f, 1, "CPC_BetIcon" },
        { "close by", 50, 1.0f, 1, "CPC_BetIcon" },
        { "the hack terminal is nearer", 1300, 0.3f, 3, "CPC_HackIcon" },
        { "both at the radius: the first wins", 1000, 0.05f, 1, "CPC_BetIcon" },
        { "only a shop in range: the last terminal is kept", 5000, 0.0f, 1, nullptr },
        { "nothing in range", 9000, 0.0f, 1, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceHero(c.heroX);
        Frame(*pda, 0.1f);
        EXPECT_NEAR(pda->SignalStrength(), c.level, 1e-5f);
        EXPECT_EQ(pda->TerminalKind(), c.kind);
        // Both icons are checked in every case, so the one not named must be hidden; a null name
        // expects neither.
        EXPECT_EQ(Visible("CPC_BetIcon"), c.icon && std::string(c.icon) == "CPC_BetIcon");
        EXPECT_EQ(Visible("CPC_HackIcon"), c.icon && std::string(c.icon) == "CPC_HackIcon");
        const SIRect& r = Element(kGauge)->m_rect;
        // The bottom edge stays at 418 and the top moves, with 250 as the full height: a level of
        // 0.3 puts the top at 343.
        EXPECT_NEAR(r.top, 418.0f - 250.0f * c.level, 1e-3f); // the gauge fills upwards
        EXPECT_FLOAT_EQ(r.bottom, 418.0f);
    }
    // A terminal that goes away is no longer the current one.
    m_objects->Clear();
    EXPECT_EQ(pda->CurrentTerminal(), nullptr);
    EXPECT_EQ(pda->TerminalKind(), 0);
}

TEST_F(PdaBehaviourTest, TheWheelChoosesAPageTheLeftButtonOpensItTheRightButtonReturns)
{
    WriteTable("txt/info.txt", u"5 Meet the broker\r\n");
    auto pda = OpenPda();
    struct Step {
        const char* what;
        int wheel;
        bool left, right;
        int page, selection;
        bool menu;
    };
    // Selections 0, 1 and 2 stand for bets, info and notes, and a click opens the page numbered
    // one higher, since page 0 is the menu. Returning keeps the selection, so each step relies on
    // the one before it.
    const Step steps[] = {
        { "down", 1, false, false, 0, 1, true },
        { "down", 1, false, false, 0, 2, true },
        { "down at the end", 1, false, false, 0, 2, true },
        { "up", -1, false, false, 0, 1, true },
        { "open the info page", 0, true, false, 2, 1, false },
        { "the wheel scrolls the text", 1, false, false, 2, 1, false },
        { "back", 0, false, true, 0, 1, true },
        { "up", -1, false, false, 0, 0, true },
        { "open the bets page", 0, true, false, 1, 0, false },
        { "back", 0, false, true, 0, 0, true },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Frame(*pda, 0.1f, false, s.wheel, s.left, s.right);
        EXPECT_EQ(pda->GetPage(), s.page);
        EXPECT_EQ(pda->MenuSelection(), s.selection);
        EXPECT_EQ(MenuVisible(), s.menu);
    }
    // The info text shows only once a script gave one.
    Frame(*pda, 0.1f, false, 1);
    // The steps ended on selection 0, so one notch down and a click lead to the info page.
    Frame(*pda, 0.1f, false, 0, true);
    EXPECT_EQ(pda->GetPage(), 2);
    EXPECT_FALSE(Visible("PDA_InfoText"));
    Frame(*pda, 0.1f, false, 0, false, true);
    // Given while the menu page is showing; the text appears when the info page is opened next.
    // The 5 picks the line by its number in the file.
    pda->ChangeInfo("txt/info.txt", 5);
    Frame(*pda, 0.1f, false, 0, true);
    EXPECT_TRUE(Visible("PDA_InfoText"));
    EXPECT_EQ(gui->getStaticTextWText("PDA_InfoText"), u"Meet the broker");
    // The bets page without a running bet.
    Frame(*pda, 0.1f, false, 0, false, true);
    Frame(*pda, 0.1f, false, -1);
    Frame(*pda, 0.1f, false, 0, true);
    // One more frame without input runs on the opened bets page before its texts are checked.
    Frame(*pda, 0.1f);
    EXPECT_EQ(pda->GetPage(), 1);
    EXPECT_TRUE(Visible("KQ_bet_text"));
    EXPECT_EQ(gui->getStaticTextWText("KQ_bet_text"), u"No bet is running.");
    EXPECT_FALSE(Visible("KQ_bet_kill_count"));

    // With input off the wheel and the buttons do nothing.
    Frame(*pda, 0.1f, false, 0, false, true);
    // The PDA is back on the menu with selection 0, so a notch or a click that got through would
    // change the page or the selection checked below.
    pda->EnableInput(false);
    Frame(*pda, 0.1f, false, 1, true);
    EXPECT_EQ(pda->GetPage(), 0);
    EXPECT_EQ(pda->MenuSelection(), 0);
}

TEST_F(PdaBehaviourTest, TheNotesListHoldsTitledNotesAndOpensTheChosenOne)
{
    WriteNote("notes/plain.txt", u"no title here");
    WriteNote("notes/first.txt", u"#First#body one");
    WriteNote("notes/first_copy.txt", u"#First#body one");
    WriteNote("notes/second.txt", u"#Second#body two");
    WriteNote("notes/empty.txt", u"");
    auto pda = OpenPda();
    // Of the eight calls three leave a note. The repeated path, the copy with the same text, the
    // empty file, the missing file and the empty name add nothing, while a note without a title is
    // kept.
    for (const char* file : { "notes/plain.txt", "notes/first.txt", "notes/first.txt", "notes/first_copy.txt",
             "notes/second.txt", "notes/empty.txt", "notes/missing.txt", "" })
        pda->AddNote(file);
    EXPECT_EQ(
        pda->NoteFiles(), (std::vector<std::string> { "notes/plain.txt", "notes/first.txt", "notes/second.txt" }));

    // Two notches down from selection 0 reach the notes entry, and the click opens page 3.
    Frame(*pda, 0.1f, false, 1);
    Frame(*pda, 0.1f, false, 1);
    Frame(*pda, 0.1f, false, 0, true);
    ASSERT_EQ(pda->GetPage(), 3);
    auto* list = dynamic_cast<SIListBox*>(Element("test_ListBox"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->m_visible);
    // Rows and notes are therefore numbered differently: row 1 is the note at index 2, and opening
    // a row has to translate between them.
    ASSERT_EQ(list->rowCount(), 2); // the note without a title has no row
    EXPECT_EQ(list->getRowText(0), u"First");
    EXPECT_EQ(list->getRowText(1), u"Second");

    // The second row is the third note: reading shows that note's body.
    Frame(*pda, 0.1f, false, 1);
    Frame(*pda, 0.1f, false, 1); // clamped at the last row
    EXPECT_EQ(list->m_selected, 1);
    Frame(*pda, 0.1f, false, 0, true);
    EXPECT_EQ(pda->NotesMode(), 1);
    EXPECT_FALSE(Visible("test_ListBox"));
    EXPECT_TRUE(Visible("PDA_Notes_text"));
    EXPECT_EQ(gui->getStaticTextWText("PDA_Notes_text"), u"body two");

    Frame(*pda, 0.1f, false, -1);
    // The right button goes back one level at a time: from the text to the list here, and from the
    // list to the menu only with another click.
    Frame(*pda, 0.1f, false, 0, false, true);
    EXPECT_EQ(pda->NotesMode(), 0);
    EXPECT_TRUE(Visible("test_ListBox"));
    Frame(*pda, 0.1f, false, -1);
    Frame(*pda, 0.1f, false, 0, true);
    EXPECT_EQ(gui->getStaticTextWText("PDA_Notes_text"), u"body one");
    Frame(*pda, 0.1f, false, 0, false, true);
    Frame(*pda, 0.1f, false, 0, false, true);
    EXPECT_EQ(pda->GetPage(), 0);
    EXPECT_TRUE(MenuVisible());
    EXPECT_FALSE(Visible("test_ListBox"));

    // Closing hides every page.
    Frame(*pda, 1.0f, true);
    EXPECT_FALSE(pda->IsOpen());
    EXPECT_TRUE(MenuHidden());
    EXPECT_FALSE(Visible("PDA_Notes_text"));
}

// The bets page shows the first running bet in the order fatality, undamaged, head shot, time, with the kills
// still needed and, against the clock, the time left.
TEST_F(PdaBehaviourTest, TheBetsPageShowsTheRunningBet)
{
    // Supplies the entity manager and a player whose brain ability holds the running bets. It is
    // declared before the PDA and so outlives it.
    const entity_test::LoneHero hero;
    CEntity* player = hero.entities->GetPlayer();
    CBrainAb* brains = player ? player->GetAbility<CBrainAb>(kBrainSlot) : nullptr;
    ASSERT_NE(brains, nullptr);
    auto pda = OpenPda();
    // Bets is the first menu entry, so a click without any wheel movement opens it.
    Frame(*pda, 0.1f, false, 0, true);
    ASSERT_EQ(pda->GetPage(), 1);

    // Five kills within 125 seconds. Count takes one kill off, leaving 4, and 125 seconds read as
    // 02:05; Frame updates only the PDA, so the bet's clock does not run.
    auto* timed = new Bet_TimeKiller_Brain(100, 5, 125);
    timed->Count();
    brains->AddBrain(timed);
    Frame(*pda, 0.1f);
    EXPECT_EQ(gui->getStaticTextWText("KQ_bet_text"), u"Against the clock");
    EXPECT_EQ(gui->getStaticTextWText("KQ_bet_kill_count"), u"4");
    EXPECT_EQ(gui->getStaticTextWText("KQ_bet_time_count"), u"02:05");
    for (const char* name : { "KQ_bet_text", "KQ_bet_kill", "KQ_bet_kill_count", "KQ_bet_time", "KQ_bet_time_count" })
        EXPECT_TRUE(Visible(name)) << name;

    // The timed bet is still running, but head shots rank before it, so the page switches over and
    // the time fields must disappear.
    auto* heads = new Bet_HeadKiller_Brain(50, 3);
    brains->AddBrain(heads);
    Frame(*pda, 0.1f);
    EXPECT_EQ(gui->getStaticTextWText("KQ_bet_text"), u"Head shots");
    EXPECT_EQ(gui->getStaticTextWText("KQ_bet_kill_count"), u"3");
    EXPECT_TRUE(Visible("KQ_bet_kill_count"));
    EXPECT_FALSE(Visible("KQ_bet_time_count"));

    // Highest in the order, so it takes the page from both bets added earlier. Adding them from
    // the lowest rank up shows that rank decides and not the order of adding.
    brains->AddBrain(new Bet_FatalityKiller_Brain(50, 2));
    Frame(*pda, 0.1f);
    EXPECT_EQ(gui->getStaticTextWText("KQ_bet_text"), u"Finishing moves");
    EXPECT_EQ(gui->getStaticTextWText("KQ_bet_kill_count"), u"2");

    // Destroys the PDA while the player and its bets still exist.
    pda.reset();
}
