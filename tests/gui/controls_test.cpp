// Buttons, check boxes, switchers, bars and text edits driven by the mouse and the keyboard.
#include "LUA/lua_runtime.h"
#include "gui_fixture.h"

#include <lua.hpp>

namespace {

// One vector serves all tests, so SetUp empties it, and tests clear it again between phases to
// compare just the codes of the next steps.
std::vector<int32_t> g_codes;
void Record(SIInterfaceElement*, int32_t code)
{
    g_codes.push_back(code);
}

class ControlsTest : public GuiTest {
protected:
    // Runs before each test. The 128 x 64 texture is cut into four 64 x 32 quarters: active top
    // left, unactive bottom left, disabled top right, check bottom right.
    void SetUp() override
    {
        GuiTest::SetUp();
        g_codes.clear();
        WriteTexture("textures/btn.dds", 128, 64);
        // The position gives just the left top corner in pixels of a 1024 x 768 screen. The size
        // comes from the active sprite, 64 x 32, so the button covers 512..576 by 384..416.
        Write("scripts/interface/ok.xml",
            "<button texture_name=\"textures/btn.dds\" active_sprite_texture_coord=\"0 0 64 32\""
            " unactive_sprite_texture_coord=\"0 32 64 64\" disabled_sprite_texture_coord=\"64 0 128 32\""
            " check_sprite_texture_coord=\"64 32 128 64\" position=\"512 384\""
            " script='dofile(\"scripts/click.lua\")'/>");
        Write("scripts/click.lua", "x = 1\n");
    }

    // One frame with the cursor at (x, y) pixels.
    void At(float x, float y, bool held)
    {
        // The mouse state has to be set before render, because the elements react to it while the
        // frame is drawn.
        Mouse(x, y, held);
        gui->render(0.02f);
    }

    // The button keeps its pictures in a child image set named after it. The tests see index 0 at
    // rest, 1 under the cursor and 2 when disabled.
    int32_t Picture(const std::string& button) { return gui->getImageSetCurrent(button + "imageSet"); }
};

} // namespace

TEST_F(ControlsTest, ButtonHoverPressClickAndLeave)
{
    ASSERT_EQ(gui->addButton("ok", "scripts/interface/ok.xml", "", 0), 1);
    SIInterfaceElement* ok = gui->findElement("ok");
    EXPECT_FLOAT_EQ(ok->m_rect.left, 0.5f);
    EXPECT_FLOAT_EQ(ok->m_rect.right, 576.0f / 1024);
    EXPECT_FLOAT_EQ(ok->m_rect.bottom, 416.0f / 768);
    // Setting the callback calls it at once with code 12, so tests clear g_codes after
    // registering.
    ASSERT_TRUE(gui->setElementCallback("ok", Record));
    EXPECT_EQ(g_codes, std::vector<int32_t> { 12 });
    g_codes.clear();

    ASSERT_NE(GetLuaState(), nullptr);
    // With x set to nil first, a later value of 1 can come only from the click script.
    lua_pushnil(LuaState);
    lua_setglobal(LuaState, "x");
    // (10, 10) lies outside the button and (520, 390) inside it, so the frames below enter, press,
    // hold, release and leave.
    At(10, 10, false);
    EXPECT_EQ(Picture("ok"), 0);
    At(520, 390, false);
    EXPECT_EQ(Picture("ok"), 1);
    At(520, 390, true);
    At(520, 390, true);
    At(520, 390, false); // released over it: a click, and the click script
    At(10, 10, false);
    // One code for each step: 10 on entering, 1 for each of the two held frames, 3 on release, 11
    // on leaving. The first frame, outside, gives none.
    EXPECT_EQ(g_codes, (std::vector<int32_t> { 10, 1, 1, 3, 11 }));
    lua_getglobal(LuaState, "x"); // the click script ran
    EXPECT_EQ(lua_tonumber(LuaState, -1), 1.0);
    // lua_getglobal pushed the value, so it is popped to leave the shared Lua stack as it was.
    lua_pop(LuaState, 1);

    // A quick second press over the button is a double press.
    At(520, 390, true);
    At(520, 390, false);
    // The first press and its release are dropped here. The second press then reports the plain
    // press 1 and the double press 4 in the same frame.
    g_codes.clear();
    At(520, 390, true);
    EXPECT_EQ(g_codes, (std::vector<int32_t> { 1, 4 }));
    At(520, 390, false);

    // Disabled: the disabled picture and no reaction, even to a click.
    gui->enableButton("ok", 0);
    g_codes.clear();
    At(10, 10, false);
    At(520, 390, true);
    At(520, 390, false);
    EXPECT_TRUE(g_codes.empty());
    // The disabled picture stays even after the cursor has been over the button and pressed it.
    EXPECT_EQ(Picture("ok"), 2);
}

TEST_F(ControlsTest, EscapeClicksAnEscapeButtonEveryFrameItIsHeld)
{
    // An escape_key value of 0 still makes this an escape button.
    Write("scripts/interface/back.xml",
        "<button texture_name=\"textures/btn.dds\" active_sprite_texture_coord=\"0 0 64 32\" position=\"0 0 64 32\""
        " escape_key=\"0\"/>");
    ASSERT_EQ(gui->addButton("back", "scripts/interface/back.xml", "", 0), 1);
    gui->setElementCallback("back", Record);
    g_codes.clear();
    // The key state is a global array, so the key is released again below. The cursor is far
    // outside the 64 x 32 button, so the clicks can come only from the key: two held frames give
    // two codes 3, the released one none.
    KeyboardState[1] = 0x80;
    At(900, 700, false);
    At(900, 700, false);
    KeyboardState[1] = 0;
    At(900, 700, false);
    EXPECT_EQ(g_codes, (std::vector<int32_t> { 3, 3 }));
}

TEST_F(ControlsTest, ClickScriptsNeedAQuotedFileThatExists)
{
    // Not deleted here: once registered, the element is left to gui.
    auto* ok = new SIButton("b");
    gui->registerElement(ok);
    // This script has no quoted path to take a file name from, so the call just has to return. The
    // next one has a path, but the file does not exist and the log names it.
    ok->m_script = "print(1)";
    ok->runScript();
    ok->m_script = "dofile(\"scripts/missing.lua\")";
    ok->runScript();
    EXPECT_NE(LogText().find("not found filescripts/missing.lua"), std::string::npos);
}

TEST_F(ControlsTest, CheckBoxTogglesOnlyOnItsBox)
{
    WriteTexture("textures/check.dds", 32, 16);
    WriteTable("txt/labels.txt", u"1 Subtitles\r\n");
    // The text attribute names a row and a table file, here row 1, "Subtitles". The element is 256
    // px wide, a quarter of the screen.
    Write("scripts/interface/check_subs.xml",
        "<check texture_name=\"textures/btn.dds\" active_sprite_texture_coord=\"0 0 64 32\""
        " position=\"0 0 256 96\" texture_check=\"textures/check.dds\" check_sprite_coord=\"0 0 16 16\""
        " uncheck_sprite_coord=\"16 0 32 16\" text=\"1 txt/labels.txt\"/>");
    ASSERT_EQ(gui->addElementByKind("subs", kSICheck, "scripts/interface/check_subs.xml"), 1);
    auto* check = static_cast<SICheck*>(gui->findElement("subs"));
    // The hit rectangle is in fractions of the element: 0.5 of 256 px puts the edge of the box at
    // x = 128. The label child starts just right of it, at 0.51.
    EXPECT_FLOAT_EQ(check->m_hitRect.right, 0.5f);
    float l = 0, t = 0, r = 0, b = 0;
    ASSERT_EQ(gui->getElementPosition("subs_text", &l, &t, &r, &b), 1);
    EXPECT_FLOAT_EQ(l, 0.51f);
    EXPECT_EQ(gui->getStaticTextWText("subs_text"), u"Subtitles");
    gui->setElementCallback("subs", Record);
    g_codes.clear();

    // The element spans 0..256 x 0..96 pixels; its box is the left half.
    At(200, 50, true);
    At(200, 50, false);
    EXPECT_FALSE(check->m_checked);
    At(60, 50, true);
    // Clearing between press and release leaves the codes of the release alone: the click 3, then
    // the toggle 50.
    g_codes.clear();
    At(60, 50, false);
    EXPECT_TRUE(check->m_checked);
    EXPECT_EQ(g_codes, (std::vector<int32_t> { 3, 50 }));
    EXPECT_EQ(gui->getImageSetCurrent("subs_check_image_set"), 1);
}

TEST_F(ControlsTest, SwitcherStepsThroughItsOptions)
{
    WriteTable("txt/opts.txt", u"1 Low\r\n2 High\r\n4 Default\r\n");
    // The child's pixels are taken as shares of a 1024 x 768 parent: 102.4 / 1024 is the left
    // tenth of the switcher, at full height. The next button likewise gets 0.9..1.0.
    Write("scripts/interface/prev.xml",
        "<button texture_name=\"textures/btn.dds\" active_sprite_texture_coord=\"0 0 64 32\""
        " position=\"0 0 102.4 768\"/>");
    Write("scripts/interface/next.xml",
        "<button texture_name=\"textures/btn.dds\" active_sprite_texture_coord=\"0 0 64 32\""
        " position=\"921.6 0 1024 768\"/>");
    // addSwitch is a list of row and file pairs. The trailing 3 has no file and the x of
    // addSwitch2 is no pair, so neither adds an option and just two names are made.
    Write("scripts/interface/switcher_quality.xml",
        "<switcher buttonPrevious=\"scripts/interface/prev.xml\" buttonNext=\"scripts/interface/next.xml\""
        " addSwitch=\"1 txt/opts.txt 2 txt/opts.txt 3\" default=\"4 txt/opts.txt\""
        " addSwitch2=\"x\" position=\"0.25 0.5 0.75 0.55\"/>");
    ASSERT_EQ(gui->addSwitcher("q", "scripts/interface/switcher_quality.xml"), 1);
    auto* s = static_cast<SISwitcher*>(gui->findElement("q"));
    ASSERT_EQ(s->m_optionNames, (std::vector<std::string> { "q_static_0", "q_static_1" }));
    gui->setElementCallback("q", Record);
    g_codes.clear();

    // Stepping stops at the ends and does not wrap: two steps on end at 1, two steps back at 0.
    // Code 40 is sent for each call, even when the index cannot move.
    s->next();
    s->next();
    EXPECT_EQ(s->m_current, 1);
    s->prev();
    s->prev();
    EXPECT_EQ(s->m_current, 0);
    EXPECT_EQ(g_codes, (std::vector<int32_t> { 40, 40, 40, 40 }));
    // An index of -1 shows the default text and leaves m_current at 0. An index past the end, 7,
    // is limited to the last option, 1, and hides the default again.
    s->setCurrent(-1);
    EXPECT_EQ(gui->isElementVisible("q_defaultSwitch"), 1);
    EXPECT_EQ(s->m_current, 0);
    s->setCurrent(7);
    EXPECT_EQ(s->m_current, 1);
    EXPECT_EQ(gui->isElementVisible("q_defaultSwitch"), 0);
    EXPECT_EQ(gui->isElementVisible("q_static_1"), 1);
    EXPECT_EQ(gui->isElementVisible("q_static_0"), 0);

    // A click on the previous button (left tenth of the switcher) steps back.
    g_codes.clear();
    // The switcher covers 256..768 px, so its previous button covers 256..307.2 and x = 270 hits
    // it.
    At(270, 400, true);
    At(270, 400, false);
    EXPECT_EQ(s->m_current, 0);
    EXPECT_EQ(g_codes, std::vector<int32_t> { 40 });
}

TEST_F(ControlsTest, BarDragsItsRollButtonWithinTheTrack)
{
    Write("scripts/interface/prev.xml",
        "<button texture_name=\"textures/btn.dds\" active_sprite_texture_coord=\"0 0 64 32\""
        " position=\"0 0 102.4 768\"/>");
    Write("scripts/interface/next.xml",
        "<button texture_name=\"textures/btn.dds\" active_sprite_texture_coord=\"0 0 64 32\""
        " position=\"921.6 0 1024 768\"/>");
    Write("scripts/interface/roll.xml",
        "<button texture_name=\"textures/btn.dds\" active_sprite_texture_coord=\"0 0 64 32\""
        " position=\"102.4 0 204.8 768\"/>");
    Write("scripts/interface/bar_volume.xml",
        "<bar buttonPrevious=\"scripts/interface/prev.xml\" buttonNext=\"scripts/interface/next.xml\""
        " roll_button=\"scripts/interface/roll.xml\" position=\"0.25 0.5 0.75 0.55\"/>");
    ASSERT_EQ(gui->addElementByKind("vol", kSIBar, "scripts/interface/bar_volume.xml"), 1);
    auto* bar = static_cast<SIBar*>(gui->findElement("vol"));
    // The roll button starts at the right edge of the previous button, 0.1 of the bar, which is
    // the zero of the track.
    EXPECT_NEAR(bar->getValue(), 0.0f, 1e-5f);
    gui->setElementCallback("vol", Record);
    g_codes.clear();
    // One step is a tenth of the value, not of the bar's width, and reports 32.
    bar->next();
    EXPECT_NEAR(bar->getValue(), 0.1f, 1e-5f);
    EXPECT_EQ(g_codes, std::vector<int32_t> { 32 });
    // Back to zero, so that the pixel positions below start from a known place.
    bar->setValue(0);

    // The roll button spans 0.1..0.2 of the bar (307.2..358.4 px); the bar is 512 px wide at y 384..422.
    g_codes.clear();
    At(320, 400, false);
    At(320, 400, true); // held over the roll button: the drag starts
    At(371, 400, true); // 51 px of the bar's 512: the roll button moves by 51 / 512 of the bar
    // The track runs from 0.1 to 0.9 and the roll button is 0.1 wide, which leaves a travel of
    // 0.7. A move of 51 / 512, about 0.0996, is therefore a value of about 0.142.
    EXPECT_NEAR(bar->getValue(), (51.0f / 512) / 0.7f, 1e-5f);
    At(700, 400, true); // past the right end: stopped at the end of the track
    // The cursor has moved 380 px since the press, about 0.742 of the bar. That is more than the
    // travel of 0.7, so the value stops at 1.
    EXPECT_NEAR(bar->getValue(), 1.0f, 1e-5f);
    At(700, 400, false);
    EXPECT_FALSE(bar->m_dragging);
    // Just the ends of the list are compared: the drag opens with 31 and the release closes it
    // with 30.
    EXPECT_EQ(g_codes.front(), 31);
    EXPECT_EQ(g_codes.back(), 30);

    // A roll button as wide as the track has no travel: logged, read as 0.
    gui->setElementPosition("vol_rollButton", 0.1f, 0, 0.9f, 1);
    // The button is now 0.8 wide, the same as the track, so the travel is zero and cannot serve as
    // a divisor.
    EXPECT_EQ(bar->getValue(), 0.0f);
    EXPECT_NE(LogText().find("has no travel"), std::string::npos);
}

TEST_F(ControlsTest, TextEditTakesTheFocusAndTypedCharacters)
{
    Write("scripts/interface/edit_name.xml", "<edit position=\"0.1 0.1 0.4 0.15\"/>");
    ASSERT_EQ(gui->addTextEdit("name", "scripts/interface/edit_name.xml"), 1);
    auto* edit = static_cast<SITextEdit*>(gui->findElement("name"));
    edit->setMaxLength(8);
    gui->setElementCallback("name", Record);
    g_codes.clear();

    // The edit covers about 102..410 by 77..115 px. The click reports 3 and then 21, when the edit
    // takes the focus.
    At(200, 100, true);
    At(200, 100, false);
    EXPECT_TRUE(edit->m_editing);
    EXPECT_EQ(TextInputState.active, 1);
    EXPECT_EQ(g_codes, (std::vector<int32_t> { 3, 21 }));

    // Typed characters wait in the text input until the next frame hands them to the edit, so a
    // frame follows each batch. Four accepted characters in one frame give a single code 20.
    for (int c : { int('a'), int('b'), 0x99, int('!'), int('_') }) // 0x99 is no letter of the code page
        TextInputTypeChar(c);
    g_codes.clear();
    At(10, 10, false);
    EXPECT_EQ(edit->getText(), u"ab!_");
    EXPECT_EQ(g_codes, std::vector<int32_t> { 20 });

    TextInputBackspace(); // nothing pending: the edit loses its last character
    At(10, 10, false);
    EXPECT_EQ(edit->getText(), u"ab!");
    // Three characters are there and the limit is 8, so five letters, c to g, fit and the last
    // three are dropped.
    for (char c : std::string("cdefghij"))
        TextInputTypeChar(c);
    At(10, 10, false);
    EXPECT_EQ(edit->getText(), u"ab!cdefg");

    // Letters of other alphabets (the Cyrillic ones of the window's code page) are kept, as the letters they are.
    while (!edit->getText().empty())
        edit->backspace();
    // In Windows-1251, 0xC0..0xFF map in one run to U+0410..U+044F, an offset of 0x350. 0xA8 and
    // 0xB8 lie outside that run and become U+0401 and U+0451, so both cases are covered.
    for (int c : { 0xC0, 0xFF, 0xA8, 0xB8 })
        TextInputTypeChar(c);
    At(10, 10, false);
    EXPECT_EQ(edit->getText(), u"\u0410\u044F\u0401\u0451");

    g_codes.clear();
    // Enter is also handled at the next frame. It ends the editing with 22, without a text change
    // code 20.
    TextInputEnter();
    At(10, 10, false);
    EXPECT_FALSE(edit->m_editing);
    EXPECT_EQ(g_codes, std::vector<int32_t> { 22 });
    EXPECT_FLOAT_EQ(edit->m_colorLerpTo.g, 255.0f);

    // Hidden while editing: the editing ends quietly.
    At(200, 100, true);
    At(200, 100, false);
    ASSERT_TRUE(edit->m_editing);
    g_codes.clear();
    gui->hideElement("name");
    // Drawn directly, because rendering passes over hidden elements and the edit would not get to
    // end its editing.
    edit->draw(0.02f);
    EXPECT_FALSE(edit->m_editing);
    EXPECT_EQ(TextInputState.active, 0);
    EXPECT_TRUE(g_codes.empty());
}
