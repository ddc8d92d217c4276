// Hint description files, hint timing and the hint panel's elements.
#include "../gui/gui_fixture.h"
#include "core/action_input.h"
#include "core/text_tables.h"
#include "menu/HintManager.h"

#include <cstring>

// Each test starts with a small text table, five key names and two bound actions, then writes its
// own hint files and builds the manager itself. The bindings and key names are global state, so
// both are set in SetUp and cleared again in TearDown.
class HintManagerTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        WriteTable("txt/tutorial.txt", u"3 Open the door\r\n4 Hold it open until it clicks\r\n");
        WriteTable("txt/key_tokens.txt", u"18 E\r\n46 C\r\n240 LMB\r\n241 RMB\r\n254 Wheel\r\n");
        // Has to follow the write of key_tokens.txt, because the names come from that table.
        LoadKeyTokens();
        // Zeroing the whole table leaves every action but the two set below unbound, which the
        // "unbinded" case of the key word test relies on.
        std::memset(ActionKeyTable, 0, sizeof ActionKeyTable);
        // Two lookups lead to a key name: the word "Use" stands for action 8, this table gives
        // code 18, and key_tokens.txt names 18 "E".
        ActionKeyTable[8] = 18; // use
        ActionKeyTable[50] = 46; // PDA
    }
    void TearDown() override
    {
        std::memset(ActionKeyTable, 0, sizeof ActionKeyTable);
        // The manager takes its elements out of the GUI when it is destroyed, so it must go while
        // the base fixture's GUI still exists.
        hints.reset();
        WriteTable("txt/key_tokens.txt", u""); // leaves no names of this fixture behind
        LoadKeyTokens();
        GuiTest::TearDown();
    }

    // Not part of SetUp, because construction already creates the panel elements: a test that
    // wants the background must write the panel texture before calling this.
    void Make() { hints = std::make_unique<HintManager>(); }
    // Gives null both for a missing element and for one of another type, so the cast is reached
    // only after the type check.
    SIStaticText* Text(const char* name)
    {
        SIInterfaceElement* e = gui->findElement(name);
        return e && e->type() == kSIStaticText ? static_cast<SIStaticText*>(e) : nullptr;
    }

    std::unique_ptr<HintManager> hints;
};

TEST_F(HintManagerTest, DescriptionFileFillsTheHintAndBadValuesKeepDefaults)
{
    Write("hints/door.xml",
        "<hint name=\"door\" life_time=\"6.5 extra\" back_pos=\"10 20 300 120\" action_text=\"txt/tutorial.txt 3\""
        " action_text_pos=\"20 30 200 50\" action_key=\"Use\" action_key_pos=\"210 30 280 50\""
        " hint_text=\"txt/tutorial.txt 4\" hint_text_pos=\"20 60 290 110\"/>");
    // Wrong token counts, a missing table line and a key word in the wrong case leave the defaults.
    Write("hints/odd.xml",
        "<hint name=\"odd\" back_pos=\"1 2 3\" hint_text_pos=\"1 2 3 4 5\" action_text=\"txt/tutorial.txt\""
        " hint_text=\"txt/tutorial.txt 99\" action_key=\"use\"/>");
    Make();
    hints->CreateHint("hints/door.xml");
    hints->CreateHint("hints/odd.xml");
    // Both files count: a bad attribute value costs only that attribute, not the whole hint.
    ASSERT_EQ(hints->hints().size(), 2u);

    const Hint* door = hints->findHint("door");
    ASSERT_TRUE(door);
    // The leading number of "6.5 extra" is taken and the rest of the value ignored.
    EXPECT_FLOAT_EQ(door->lifeTime, 6.5f);
    EXPECT_EQ(door->actionText, u"Open the door");
    EXPECT_EQ(door->hintText, u"Hold it open until it clicks");
    EXPECT_EQ(door->actionKey, u"E");
    const float back[4] = { 10, 20, 300, 120 }, key[4] = { 210, 30, 280, 50 };
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(door->backPos[i], back[i]);
        EXPECT_FLOAT_EQ(door->actionKeyPos[i], key[i]);
    }
    // Loading a hint does not show it; that takes a ShowHint call.
    EXPECT_FALSE(door->visible);

    const Hint* odd = hints->findHint("odd");
    ASSERT_TRUE(odd);
    EXPECT_FLOAT_EQ(odd->lifeTime, 0.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(odd->backPos[i], 0.0f);
        EXPECT_FLOAT_EQ(odd->hintTextPos[i], 0.0f);
    }
    EXPECT_TRUE(odd->actionText.empty());
    EXPECT_TRUE(odd->hintText.empty());
    EXPECT_TRUE(odd->actionKey.empty());
}

TEST_F(HintManagerTest, KeyWordsNameTheBoundControl)
{
    // The last two rows differ on purpose: a known word whose action has no key gives "unbinded",
    // while an unknown word leaves the key text empty. Words are matched exactly as spelled here.
    const struct {
        const char* word;
        const char16_t* name;
    } cases[] = {
        { "Use", u"E" },
        { "PDA", u"C" },
        { "LetfMouse", u"LMB" },
        { "RightMouse", u"RMB" },
        { "MouseWheel", u"Wheel" },
        { "Attack", u"unbinded" }, // action 6 is bound to no named control here
        { "Jump", u"" },
    };
    Make();
    int n = 0;
    for (const auto& c : cases) {
        // Every case needs its own hint name (k0, k1 and so on), since a second hint of the same
        // name would be dropped and the lookup would return the first.
        const std::string name = "k" + std::to_string(n++);
        Write(name + ".xml", "<hint name=\"" + name + "\" action_key=\"" + c.word + "\"/>");
        hints->CreateHint(name + ".xml");
        const Hint* h = hints->findHint(name);
        ASSERT_TRUE(h) << c.word;
        EXPECT_EQ(h->actionKey, c.name) << c.word;
    }
}

TEST_F(HintManagerTest, UnreadableNamelessOrRepeatedFilesAddNothing)
{
    // The life times 1 and 9 tell the two files apart, so the check below can see that the first
    // one loaded wins.
    Write("a.xml", "<hint name=\"same\" life_time=\"1\"/>");
    Write("b.xml", "<hint name=\"same\" life_time=\"9\"/>");
    Write("c.xml", "<hint name=\"Same\"/>");
    Write("nameless.xml", "<hint life_time=\"3\"/>");
    Write("empty_name.xml", "<hint name=\"\"/>");
    // The tag is never closed. Its name could still be read, yet no hint called "broken" may
    // appear.
    Write("damaged.xml", "<hint name=\"broken\" life_time=\"3\"");
    Write("empty.xml", "");
    Make();
    for (const char* f :
        { "a.xml", "b.xml", "c.xml", "nameless.xml", "empty_name.xml", "damaged.xml", "empty.xml", "missing.xml", "" })
        hints->CreateHint(f);
    ASSERT_EQ(hints->hints().size(), 2u); // "same" from a.xml and "Same": names compare case-sensitively
    EXPECT_FLOAT_EQ(hints->findHint("same")->lifeTime, 1.0f);
    EXPECT_TRUE(hints->findHint("Same"));
    EXPECT_FALSE(hints->findHint("broken"));
    EXPECT_FALSE(hints->findHint(""));
    const std::string log = LogText();
    EXPECT_NE(log.find("damaged.xml"), std::string::npos);
    EXPECT_NE(log.find("nameless.xml"), std::string::npos);
    EXPECT_NE(log.find("missing.xml"), std::string::npos);
}

TEST_F(HintManagerTest, ShownHintLastsItsLifeTime)
{
    Write("long.xml", "<hint name=\"long\" life_time=\"1.0\" hint_text=\"txt/tutorial.txt 4\"/>");
    Write("other.xml", "<hint name=\"other\" life_time=\"5\"/>");
    Write("zero.xml", "<hint name=\"zero\" hint_text=\"txt/tutorial.txt 4\"/>");
    Make();
    for (const char* f : { "long.xml", "other.xml", "zero.xml" })
        hints->CreateHint(f);
    // Fetched after the last CreateHint, so no later addition to the collection can move the hints
    // these pointers refer to.
    Hint* longHint = hints->findHint("long");
    Hint* other = hints->findHint("other");
    Hint* zero = hints->findHint("zero");

    // Each step: an action, then one update of dt; the visibility of the three hints afterwards.
    const struct {
        const char* show;
        const char* hide;
        float dt;
        bool longVisible, otherVisible, zeroVisible;
    } steps[] = {
        { "long", nullptr, 0.6f, true, false, false },
        { "long", nullptr, 0.6f, true, false, false }, // showing again restarts its time
        { nullptr, nullptr, 0.5f, false, false, false }, // 1.1 s after the restart
        { "zero", nullptr, 0.01f, false, false, false }, // no life time: gone in its first update
        { "long", nullptr, 0.0f, true, false, false },
        { "other", nullptr, 0.1f, false, true, false }, // showing one hides the others
        { nullptr, "other", 0.0f, false, false, false },
        { "nobody", "nobody", 0.1f, false, false, false },
    };
    int i = 0;
    for (const auto& s : steps) {
        // A null name skips the call. The "nobody" step passes an unknown name to both calls,
        // which must change nothing.
        if (s.show)
            hints->ShowHint(s.show);
        if (s.hide)
            hints->HideHint(s.hide);
        hints->update(s.dt);
        EXPECT_EQ(longHint->visible, s.longVisible) << "step " << i;
        EXPECT_EQ(other->visible, s.otherVisible) << "step " << i;
        EXPECT_EQ(zero->visible, s.zeroVisible) << "step " << i;
        // In the third step the long hint has 1.0 - 0.6 = 0.4 s left and loses 0.5 s; the
        // remainder has to stop at 0 instead of becoming -0.1.
        EXPECT_GE(longHint->timeLeft, 0.0f);
        ++i;
    }
}

TEST_F(HintManagerTest, PanelShowsTheVisibleHintAndFadesWhatIsUnused)
{
    // Written before Make, since without this picture the manager creates no background element.
    WriteTexture("textures/interface/hint_panel.dds", 256, 256);
    ScreenWidth = 2048; // twice the layout width, one and a half times its height
    ScreenHeight = 1152;
    Write("door.xml",
        "<hint name=\"door\" life_time=\"5\" back_pos=\"10 20 300 120\" action_key=\"Use\""
        " action_key_pos=\"210 30 280 50\" hint_text=\"txt/tutorial.txt 4\" hint_text_pos=\"20 60 290 110\"/>");
    Write("bare.xml", "<hint name=\"bare\" life_time=\"5\" back_pos=\"100 100 200 200\"/>");
    Make();
    for (const char* name : { kHintBackName, kHintActionTextName, kHintActionKeyName, kHintTextName }) {
        SIInterfaceElement* e = gui->findElement(name);
        ASSERT_TRUE(e) << name;
        EXPECT_FALSE(e->m_visible) << name;
        EXPECT_EQ(e->m_metricsMode, Absolute) << name;
        EXPECT_EQ(e->m_blendType, 1) << name;
    }
    hints->CreateHint("door.xml");
    hints->CreateHint("bare.xml");
    hints->ShowHint("door");
    hints->update(0.1f);

    SIStaticText* key = Text(kHintActionKeyName);
    SIStaticText* text = Text(kHintTextName);
    ASSERT_TRUE(key && text);
    EXPECT_EQ(key->getText(), u"E");
    EXPECT_TRUE(key->m_visible);
    EXPECT_EQ(key->m_fadeOut, 0);
    // Positions scale from the layout to the screen: left is 210 * 2 = 420 and top is 30 * 1.5 =
    // 45.
    EXPECT_FLOAT_EQ(key->m_rect.left, 420.0f);
    EXPECT_FLOAT_EQ(key->m_rect.top, 45.0f);
    EXPECT_FLOAT_EQ(key->m_rowWidth, 140.0f);
    // The row width is scaled, (280 - 210) * 2 = 140, but the row height stays in layout units: 50
    // - 30 = 20, not 30.
    EXPECT_FLOAT_EQ(key->m_rowHeight, 20.0f);
    EXPECT_FLOAT_EQ(key->m_color.b, 0.0f); // the key name is yellow
    EXPECT_EQ(text->getText(), u"Hold it open until it clicks");
    EXPECT_EQ(Text(kHintActionTextName)->m_fadeOut, 1); // no action text: its element fades
    SIInterfaceElement* back = gui->findElement(kHintBackName);
    EXPECT_TRUE(back->m_visible);
    EXPECT_EQ(back->m_fadeOut, 0);
    // The same scaling gives 300 * 2 = 600 for the right edge and 120 * 1.5 = 180 for the bottom.
    EXPECT_FLOAT_EQ(back->m_rect.right, 600.0f);
    EXPECT_FLOAT_EQ(back->m_rect.bottom, 180.0f);

    // A visible hint without texts moves the background but lets it fade out.
    hints->ShowHint("bare");
    hints->update(0.1f);
    EXPECT_FLOAT_EQ(back->m_rect.left, 200.0f);
    EXPECT_EQ(back->m_fadeOut, 1);
    EXPECT_EQ(key->m_fadeOut, 1);
    EXPECT_EQ(text->m_fadeOut, 1);
}

TEST_F(HintManagerTest, PanelElementsAreReusedAndRemovedWithTheManager)
{
    Make();
    SIInterfaceElement* text = gui->findElement(kHintTextName);
    ASSERT_TRUE(text);
    EXPECT_FALSE(gui->findElement(kHintBackName)); // no panel picture: no background, and no fault
    hints->Init(); // after a saved GUI was read: the elements there are kept
    // The same pointer shows that a second Init neither replaces nor duplicates an existing
    // element.
    EXPECT_EQ(gui->findElement(kHintTextName), text);
    Write("h.xml", "<hint name=\"h\" life_time=\"2\" hint_text=\"txt/tutorial.txt 3\"/>");
    hints->CreateHint("h.xml");
    hints->ShowHint("h");
    hints->update(0.1f);
    EXPECT_EQ(static_cast<SIStaticText*>(text)->getText(), u"Open the door");
    hints.reset();
    // The background is left out because it was never created here. From the reset on, the pointer
    // in text must not be used.
    for (const char* name : { kHintActionTextName, kHintActionKeyName, kHintTextName })
        EXPECT_FALSE(gui->m_elements.count(name)) << name;
}

// The hints, their panel picture and the text tables shipped in data/ read without faults and name texts that
// exist.
TEST_F(HintManagerTest, ShippedHintsReadTheirTexts)
{
    testing_support::ScopedCurrentDir repo(testing_support::RepoDataDir());
    // The file system is dropped after the directory change so that the next access starts afresh
    // from the shipped data, read as loose files instead of packs. The key names are then
    // reloaded, replacing those of the fixture.
    DestroyFileSystem();
    GetFileSystem()->UsePacks() = 0;
    os::RefreshPathIndex();
    LoadKeyTokens();
    Make();
    EXPECT_TRUE(gui->findElement(kHintBackName)) << "the shipped panel picture gives the hints their background";
    for (const char* file : { "scripts/hints/use_door.xml", "scripts/hints/pda.xml" })
        hints->CreateHint(file);
    for (const char* name : { "use_door", "pda" }) {
        const Hint* h = hints->findHint(name);
        ASSERT_TRUE(h) << name;
        EXPECT_GT(h->lifeTime, 0.0f) << name;
        EXPECT_FALSE(h->actionText.empty()) << name;
        // An unbound action would pass too, as its text is "unbinded"; this catches a key word
        // that is not known.
        EXPECT_FALSE(h->actionKey.empty()) << name;
        EXPECT_FALSE(h->hintText.empty()) << name;
    }
    char16_t line[kUniTextLength];
    for (const char* table : { "txt/objectives.txt", "txt/dialogs.txt", "txt/levels_help.txt" }) {
        textFromUniFile(table, 1, line);
        EXPECT_NE(line[0], 0) << table;
    }
    // The manager and file system are released while the shipped directory is still current; repo
    // ends only with the scope. The reset in TearDown then finds an empty pointer and does
    // nothing.
    hints.reset();
    DestroyFileSystem();
}
