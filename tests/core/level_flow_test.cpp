// The level-load flow: requests, the first call's decision (restore in place, load, no level), comic pages,
// the loading screen's navigation, and the end of a failed load.
#include "../render/render_fixture.h"
#include "core/level_flow.h"
#include "core/load_thread.h"
#include "core/render_frames.h"
#include "menu/menu_sprites.h"
#include "menu/menu_state.h"
#include "persons/hero_position.h"
#include "scoped_test_log.h"
#include "world/level_portals.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Brings the flow back to idle. Its state is global and would otherwise carry over from one test,
// or one case within a test, to the next.
void ResetFlow()
{
    LoadThreadControlBlock& c = LoadThreadControl;
    c.loadPending = c.loadStarted = c.loadDone = c.loadFailed = c.inLoadFlow = c.sameLevel = c.noLoadInfo = 0;
    c.loadFlag = 0;
    // Wait(0) takes a signal that is already set and returns at once, so the loop ends when none
    // is left. A signal left over would look like a new request or a finished load to the next
    // test.
    while (c.loadEvent.Wait(0)) { }
    while (c.loadedEvent.Wait(0)) { }
    // Goes through the addresses of the pointers so that each can be nulled after its release; a
    // second reset then releases nothing twice.
    for (gfx::Texture** t : { &c.comicTexture, &c.clickTexture, &c.clickOverTexture }) {
        if (*t)
            (*t)->Release();
        *t = nullptr;
    }
    c.comicVoice.reset();
    LevelName[0] = 0;
    HasComic = 0;
    ComicPage = 0;
    ComicTexts.clear();
    escapePressed = 0;
    SavedGameLoading = 0;
    PreviousLevelName.clear();
}

} // namespace

TEST(LevelFlowRules, ComicPageFileNames)
{
    // The two characters before the first dot give way to the page number in two digits, and the
    // rest to the new extension. In comics/intro00.dds the dot is at index 14, so page 3
    // overwrites indices 12 and 13 with 03.
    struct Case {
        const char* name;
        int page;
        const char* extension;
        bool ok;
        const char* file;
    } cases[] = {
        { "comics/intro00.dds", 3, ".dds", true, "comics/intro03.dds" },
        { "comics/intro00.dds", 12, ".txt", true, "comics/intro12.txt" },
        { "ab.dds", 1, ".ogg", true, "01.ogg" }, // the dot at index 2: nothing before the number
        { "a.dds", 0, ".dds", false, "" }, // the dot at 1 leaves no room for two digits
        { ".dds", 0, ".dds", false, "" }, { "nodot", 0, ".dds", false, "" },
        { "x.y/intro00.dds", 4, ".wav", false, "" }, // the first dot counts, as in the file names the game writes
    };
    for (const Case& c : cases) {
        char out[64] = "unchanged";
        EXPECT_EQ(ComicPageFileName(c.name, c.page, c.extension, out, sizeof out), c.ok) << c.name;
        if (c.ok) {
            EXPECT_STREQ(out, c.file) << c.name;
        }
    }
    // The result needs 18 characters and a terminator, so a buffer of 8 has to be refused, not
    // filled with a cut name.
    char small[8];
    EXPECT_FALSE(ComicPageFileName("comics/intro00.dds", 0, ".dds", small, sizeof small)) << "does not fit";
}

TEST(LevelFlowRules, ProgressPercentAndPathsFromTheFileDialog)
{
    // Done, total and the expected percentage in whole numbers: 1 of 7 is 100 / 7 = 14, and 6 of 7
    // is 600 / 7 = 85. A full count shows 95, a count beyond the total is not limited, and a total
    // of 0 gives 0 without dividing.
    const int percents[][3] = { { 0, 7, 0 }, { 1, 7, 14 }, { 6, 7, 85 }, { 7, 7, 95 }, { 8, 7, 114 }, { 3, 0, 0 } };
    for (const auto& p : percents)
        EXPECT_EQ(LoadingPercent(p[0], p[1]), p[2]) << p[0] << " of " << p[1];

    // What follows the levels folder is kept, with either separator before it. A path without such
    // a folder comes back whole.
    const std::pair<const char*, const char*> paths[] = {
        { "/home/me/game/levels/sample/sample.txt", "sample/sample.txt" },
        { "data/Levels/l2/l2.txt", "l2/l2.txt" },
        { "LEVELS\\l3.txt", "l3.txt" },
        { "data/LeVeLs/l4.txt", "data/LeVeLs/l4.txt" }, // any other mix of capitals: the whole path
        { "sample.txt", "sample.txt" },
    };
    for (const auto& [chosen, level] : paths)
        EXPECT_EQ(LevelPathFromChosenFile(chosen), level) << chosen;
}

TEST(LevelFlowRules, CaptionPulseTurnsAtBothEnds)
{
    // A rising step from 0.99 passes 1, is cut to exactly 1 and turns the direction. The next step
    // falls by 0.025 to 0.975.
    CaptionPulse = 0.99f;
    CaptionPulseFalling = 0;
    StepCaptionPulse();
    EXPECT_EQ(CaptionPulse, 1.0f);
    EXPECT_EQ(CaptionPulseFalling, 1);
    StepCaptionPulse();
    EXPECT_NEAR(CaptionPulse, 0.975f, 1e-6);
    // The pulse is still falling from the steps above, so 0.01 - 0.025 drops below 0, is cut to 0
    // and turns it upward again.
    CaptionPulse = 0.01f;
    StepCaptionPulse();
    EXPECT_EQ(CaptionPulse, 0.0f);
    EXPECT_EQ(CaptionPulseFalling, 0);
}

TEST(LevelFlowRules, StartLevelLoadKeepsPathsBelowTheBufferOnly)
{
    ScopedTestLog log;
    ResetFlow();
    LoadThreadControlBlock& c = LoadThreadControl;
    // Fills the buffer with a visible letter, so that the check of its last byte shows that the
    // whole rest was zeroed and not only the terminator written.
    std::memset(c.levelPath, 'x', sizeof c.levelPath);
    StartLevelLoad("levels/a.txt", 0);
    EXPECT_EQ(c.loadPending, 1);
    EXPECT_EQ(c.loadStarted, 0);
    EXPECT_STREQ(c.levelPath, "levels/a.txt");
    EXPECT_EQ(c.levelPath[sizeof c.levelPath - 1], 0) << "zero-filled behind the text";

    // 511 characters and the terminator are the most that is accepted.
    const std::string longest(511, 'p');
    StartLevelLoad(longest.c_str(), 1);
    EXPECT_EQ(std::string(c.levelPath), longest);
    EXPECT_EQ(c.loadFlag, 1);

    // Cleared by hand because the accepted request above set it; only so can the next check show
    // that a refused path raises no request. The earlier path stays in the buffer.
    c.loadPending = 0;
    StartLevelLoad(std::string(512, 'q').c_str(), 0);
    EXPECT_EQ(c.loadPending, 0) << "a path that does not fit is refused";
    EXPECT_EQ(std::string(c.levelPath), longest);
    EXPECT_NE(log.Text().find("512 characters is refused"), std::string::npos);
}

// Adds to the render fixture what a loading screen needs: two comic pages, the button images, a
// text file for the second page and the dialog table it refers to. The screen is fixed at 1024 x
// 768, and the globals changed here are put back in TearDown.
class LevelFlowTest : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        ResetFlow();
        MenuState = 0;
        m_screen[0] = ScreenWidth;
        m_screen[1] = ScreenHeight;
        ScreenWidth = 1024;
        ScreenHeight = 768;
        // Only pages 0 and 1 exist, and only page 1 gets a text file, so the tests can ask for a
        // missing page and for a page without texts.
        for (int page = 0; page < 2; ++page)
            WriteImage("comics/intro0" + std::to_string(page) + ".dds", Solid(8, 8, 0xFF102030u + page));
        WriteImage("textures/Interface/comics/click.dds", Solid(64, 32, 0xFFFFFFFFu));
        WriteImage("textures/Interface/comics/click1.dds", Solid(64, 32, 0xFFFF0000u));
        // A good line holds the number of a dialog line, x, y, width and a hexadecimal colour. The
        // middle line is malformed on purpose, to show that it does not stop the one after it.
        testing_support::WriteFile(m_data / "comics/intro01.txt",
            "LOADTXT 3 100 200 300 ff8000\r\nLOADTXT 3 bad line\r\nLOADTXT 9 1 2 3 10\r\n");
        WriteTable("txt/dialogs.txt", u"3 Night falls on the docks.\r\n9 A second line.\r\n");
        // The files above were written after the fixture started, so the path index is rebuilt to
        // include them.
        os::RefreshPathIndex();
    }

    void TearDown() override
    {
        // Releases the textures while the render fixture is still up, hence before its TearDown.
        ResetFlow();
        MenuState = 1;
        ScreenWidth = m_screen[0];
        ScreenHeight = m_screen[1];
        RenderFixture::TearDown();
    }

    // Writes the table as UTF-16 with its byte order mark, low byte first: the letter N, 0x004E,
    // becomes the bytes 4E 00.
    void WriteTable(const std::string& name, const std::u16string& text)
    {
        std::string bytes = "\xFF\xFE";
        for (char16_t ch : text) {
            bytes += char(ch & 0xFF);
            bytes += char(ch >> 8);
        }
        testing_support::WriteFile(m_data / name, bytes);
    }

    // The hot rectangles of the two page buttons as the first call sets them on a 1024 x 768 screen.
    void SetButtons()
    {
        // Arguments are index, left, top, right and bottom. 230 is the back button and 231 the
        // forward one, so the tests' clicks at (220, 690) and (760, 690) hit one each.
        SetMenuHotRect(230, 210, 680, 274, 712);
        SetMenuHotRect(231, 750, 680, 814, 712);
    }

    ScopedTestLog m_log;
    float m_screen[2] = {};
};

TEST_F(LevelFlowTest, ComicPageLoadsItsTextureAndTexts)
{
    ASSERT_EQ(LoadComicPage("comics/intro00.dds", 0), 0);
    gfx::Texture* first = LoadThreadControl.comicTexture;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(ComicTexts.empty()) << "page 0 has no text file";

    ASSERT_EQ(LoadComicPage("comics/intro00.dds", 1), 0);
    // The first texture may already be released by now, so its pointer is only compared and not
    // used.
    EXPECT_NE(LoadThreadControl.comicTexture, first);
    ASSERT_EQ(ComicTexts.size(), 2u) << "the malformed line is skipped";
    EXPECT_EQ(ComicTexts[0].text, u"Night falls on the docks.");
    EXPECT_EQ(ComicTexts[0].x, 100);
    EXPECT_EQ(ComicTexts[0].y, 200);
    EXPECT_EQ(ComicTexts[0].width, 300);
    // The colour digits are read as hexadecimal, so the 10 in the last line becomes 0x10 and not
    // ten.
    EXPECT_EQ(ComicTexts[0].colour, 0xFF8000u);
    EXPECT_EQ(ComicTexts[1].colour, 0x10u);

    gfx::Texture* second = LoadThreadControl.comicTexture;
    EXPECT_EQ(LoadComicPage("comics/intro00.dds", 2), -1) << "no page 2";
    EXPECT_EQ(LoadThreadControl.comicTexture, second) << "a missing page keeps the page shown";
    // The dot at index 1 leaves no room for a two-digit page, so the name already fails before any
    // file is looked for.
    EXPECT_EQ(LoadComicPage("c.dds", 0), -1);
}

// The steps build on each other: page, automatic advance and load state carry over from one call
// to the next, so their order cannot be changed freely.
TEST_F(LevelFlowTest, NavigationThroughTheComicAndFinishing)
{
    LoadThreadControlBlock& c = LoadThreadControl;
    SetButtons();
    HasComic = 1;
    std::snprintf(ComicName, sizeof ComicName, "comics/intro00.dds");
    ASSERT_EQ(LoadComicPage(ComicName, 0), 0);
    // Set first, so that the click on the back button has something to switch off.
    ComicAutoAdvance = 1;

    // Back from the first page stays there and stops the automatic advance.
    EXPECT_EQ(NavigateLoadingScreen(true, 220, 690, false), FlowStep::kContinue);
    EXPECT_EQ(ComicPage, 0);
    EXPECT_EQ(ComicAutoAdvance, 0);
    // Forward turns the page; keys do nothing while loading.
    EXPECT_EQ(NavigateLoadingScreen(true, 760, 690, true), FlowStep::kContinue);
    EXPECT_EQ(ComicPage, 1);
    EXPECT_EQ(ComicAutoAdvance, 1);
    // Forward past the last page while loading stays, and stops the advance.
    EXPECT_EQ(NavigateLoadingScreen(true, 814, 712, false), FlowStep::kContinue) << "edges are inside";
    EXPECT_EQ(ComicPage, 1);
    EXPECT_EQ(ComicAutoAdvance, 0);
    // A click just outside the button does nothing.
    EXPECT_EQ(NavigateLoadingScreen(true, 815, 690, false), FlowStep::kContinue);
    // Esc finishes only once the load is done.
    escapePressed = 1;
    // The same call is made twice with Esc pressed, and only loadDone changes in between.
    EXPECT_EQ(NavigateLoadingScreen(false, 0, 0, false), FlowStep::kContinue);
    c.loadDone = 1;
    EXPECT_EQ(NavigateLoadingScreen(false, 0, 0, false), FlowStep::kFinish);
    escapePressed = 0;
    // After the load: forward on the last page, or any key, finishes.
    EXPECT_EQ(NavigateLoadingScreen(true, 760, 690, false), FlowStep::kFinish);
    EXPECT_EQ(NavigateLoadingScreen(false, 0, 0, true), FlowStep::kFinish);
    // A finished load does not close the screen by itself; without a click or a key it goes on.
    EXPECT_EQ(NavigateLoadingScreen(false, 0, 0, false), FlowStep::kContinue);
}

TEST_F(LevelFlowTest, WithoutComicTheForwardButtonFinishesOnceLoaded)
{
    SetButtons();
    HasComic = 0;
    EXPECT_EQ(NavigateLoadingScreen(true, 760, 690, false), FlowStep::kContinue);
    LoadThreadControl.loadDone = 1;
    EXPECT_EQ(NavigateLoadingScreen(true, 760, 690, false), FlowStep::kFinish);
}

// No load thread runs here. The test plays its part by taking loadEvent, setting the result flags
// and raising loadedEvent, while GameFlowFrame runs in the test's own thread.
TEST_F(LevelFlowTest, FirstCallStartsTheLoadThreadAndAFailedLoadReturnsToTheMenu)
{
    LoadThreadControlBlock& c = LoadThreadControl;
    // The first SCREEN line has a leading separator, backslashes and extra letters after .dds, all
    // of which must be gone from ComicName. The second names another comic that must not replace
    // it.
    testing_support::WriteFile(
        m_data / "levels/l1/l1.txt", "MUSIC x.ogg\r\nSCREEN \\comics\\intro00.ddsXYZ\r\nSCREEN comics/other00.dds\r\n");
    os::RefreshPathIndex();
    StartLevelLoad("levels/l1/l1.txt", 0);
    GameFlowFrame();
    EXPECT_TRUE(c.loadEvent.Wait(0)) << "the load thread is asked to load";
    EXPECT_STREQ(LevelName, "l1/l1.txt");
    EXPECT_EQ(HasComic, 1);
    EXPECT_STREQ(ComicName, "comics/intro00.dds")
        << "named from the data folder, cut after the extension; the first SCREEN line wins";
    EXPECT_NE(c.comicTexture, nullptr);
    EXPECT_NE(c.clickTexture, nullptr);
    EXPECT_EQ(MenuSprites[500].width, 64);
    EXPECT_EQ(MenuHotRects[231].left, 750);
    EXPECT_EQ(MenuHotRects[231].bottom, 712);
    // The first frame only hands the work over, so the request remains pending until the load has
    // ended.
    EXPECT_EQ(c.loadPending, 1);

    // The loader failed: the screen closes by itself and the menu comes back without a level.
    c.loadFailed = 1;
    // The flags are set before the event, so that whoever sees the event also sees the result.
    c.loadDone = 1;
    c.loadedEvent.Set();
    GameFlowFrame();
    EXPECT_EQ(c.loadPending, 0);
    EXPECT_EQ(c.inLoadFlow, 0);
    EXPECT_EQ(MenuState, 1);
    EXPECT_STREQ(LevelName, "");
    EXPECT_EQ(c.clickTexture, nullptr) << "the loading screen's textures are released";
    EXPECT_NE(m_log.Text().find("Level load failed [levels/l1/l1.txt]"), std::string::npos);
}

// Covers the two outcomes that are settled within the first frame: an error that leads to the
// menu, and a restore that leaves MenuState at 0. In both, loadEvent has to stay unset.
TEST_F(LevelFlowTest, MissingDescriptionAndSameLevelNeverStartTheLoadThread)
{
    LoadThreadControlBlock& c = LoadThreadControl;
    StartLevelLoad("levels/none/none.txt", 0);
    GameFlowFrame();
    EXPECT_FALSE(c.loadEvent.Wait(0));
    EXPECT_EQ(c.loadPending, 0);
    EXPECT_EQ(MenuState, 1);
    EXPECT_NE(m_log.Text().find("[levels/none/none.txt] cannot be opened"), std::string::npos);

    // A saved game of the level already loaded is restored in place.
    MenuState = 0;
    // The loaded level's name equals the requested path, which is what makes the flow choose the
    // restore.
    std::snprintf(LevelName, sizeof LevelName, "l1/l1.txt");
    StartLevelLoad("l1/l1.txt", 0);
    GameFlowFrame();
    EXPECT_FALSE(c.loadEvent.Wait(0));
    EXPECT_EQ(c.sameLevel, 1);
    EXPECT_EQ(c.loadPending, 0);
    EXPECT_EQ(MenuState, 0);
    EXPECT_TRUE(LogHasSequence({ "game()->reset Start", "game()->reset Ok", "game()->reset Start", "game()->reset Ok",
        "LoadSavedGame Start", "LoadSavedGame Ok" }));
}

TEST_F(LevelFlowTest, FinishPlacesTheHeroAtTheExitBackToThePreviousLevel)
{
    LoadThreadControlBlock& c = LoadThreadControl;
    // The portals are global, so they are kept here and put back after the last case.
    const std::vector<LevelPortal> saved = LevelPortals;
    // Each portal gets its own x, so the hero's x alone tells which one was chosen. The disabled
    // exit at 20 stands before the enabled one at 30 with the same target and has to be passed
    // over.
    auto portal = [](uint8_t enabled, uint8_t arrival, const char* target, float x) {
        LevelPortal p;
        p.enabled = enabled;
        p.isArrivalPoint = arrival;
        std::snprintf(p.targetLevel, sizeof p.targetLevel, "%s", target);
        p.position[0] = x;
        return p;
    };
    // Exit targets as level descriptions write them carry the levels folder; level names do not.
    LevelPortals = { portal(1, 1, "", 10.0f), portal(0, 0, "levels/sample/a.txt", 20.0f),
        portal(1, 0, "levels/sample/a.txt", 30.0f), portal(1, 0, "sample/b.txt", 40.0f),
        portal(1, 0, "Levels\\Sample\\D.txt", 50.0f), portal(1, 0, "otherlevels/sample/e.txt", 60.0f) };
    // Names the level the hero comes from, the load flag and the x of the portal where he should
    // appear.
    struct Case {
        const char* previous;
        uint8_t loadFlag;
        float expectedX;
    } cases[] = {
        { "sample/a.txt", 0, 30.0f }, // the first enabled exit leading back
        { "sample/b.txt", 0, 40.0f }, { "sample/d.txt", 0, 50.0f }, // normalised: case and separators
        { "sample/a.tx", 0, 10.0f }, // no exit of that name: the first arrival point
        { "sample/e.txt", 0, 10.0f }, // "otherlevels/" is not the levels folder
        { "", 0, 10.0f },
        { "sample/a.txt", 1, 10.0f }, // a level chosen on the command line starts at its arrival point
    };
    for (const Case& k : cases) {
        ResetFlow();
        CurrentLevelName = "sample/c.txt";
        // Has to follow ResetFlow, which clears the previous level's name.
        PreviousLevelName = k.previous;
        c.loadFlag = k.loadFlag;
        // Puts the flow in the state of a load that has just ended; with loadedEvent set below,
        // FinishLevelLoad finds its signal already there.
        c.loadPending = c.loadStarted = c.loadDone = 1;
        // No portal lies at -1, so a hero who was not moved is noticed.
        HeroPosition = vector3(-1.0f, -1.0f, -1.0f);
        c.loadedEvent.Set();
        FinishLevelLoad();
        EXPECT_EQ(HeroPosition.x, k.expectedX) << "previous level [" << k.previous << "], flag " << int(k.loadFlag);
        EXPECT_STREQ(LevelName, "sample/c.txt");
        EXPECT_EQ(c.loadPending, 0);
    }
    LevelPortals = saved;
}
