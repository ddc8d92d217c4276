// Operations by name: every failure path with its log row, and the creating operations.
#include "core/console_vars.h"
#include "gui_fixture.h"

#include <functional>

namespace {

// Checks the GUI manager's operations that find their target by name, along with the image and
// panel builders that read XML descriptions. The fixture fills the manager with one sprite and
// elements of several kinds, so a test can aim an operation at an absent name, an empty name or an
// element of the wrong kind. Rows isolates the log text that a single operation adds, which lets
// the failure table check both the returned value and the logging. The later tests use the plain
// GuiTest fixture and make their own files, on a 1024 x 768 screen that turns description pixels
// into fractions.
class OpsTest : public GuiTest {
protected:
    void SetUp() override
    {
        // The base SetUp creates the manager and must run before anything is added to it.
        GuiTest::SetUp();
        WriteTexture("textures/ops.dds", 16, 16);
        ASSERT_EQ(gui->addSprite("spr", "textures/ops.dds", 0, 0, 16, 16), 1);
        ASSERT_EQ(gui->addStaticImage("img", "spr", ""), 1);
        // The set is left without sprites, which is why index 0 counts as out of range in the
        // failure table.
        ASSERT_EQ(gui->addImageSet("set", ""), 1);
        ASSERT_EQ(gui->addDigitCounter("cnt", 2, "", 0, 0, 0.2f, 0.1f), 1);
        ASSERT_EQ(gui->addElementByKind("chk", kSICheck, ""), 1);
        ASSERT_EQ(gui->addElementByKind("btn", kSIButton, ""), 1);
        ASSERT_EQ(gui->addTextEdit("edit", ""), 1);
        ASSERT_EQ(gui->addStaticTextFromUniFile("txt", "", 0), 1);
    }

    // Runs op and returns the rows it added to the log.
    std::string Rows(const std::function<void()>& op)
    {
        // Remembering the length and cutting there leaves out rows from SetUp and from earlier
        // cases; it relies on the log only being appended to.
        const size_t before = LogText().size();
        op();
        return LogText().substr(before);
    }
};

} // namespace

TEST_F(OpsTest, FailuresAnswerTheirValueAndWriteOneRow)
{
    ScripInterfaceManager& g = *gui;
    // One dummy serves as all four output arguments, since the failing calls are judged by their
    // return value alone.
    float f = 0;
    struct Case {
        const char* what;
        // Integer, float and size results all pass through double, so one table can hold
        // operations with different return types.
        std::function<double()> op;
        // The value depends on the operation, so take it from the code when adding a case:
        // creating an element fails with 0, the counter getters with 255, and many others with -1.
        // fadeInElement even tells an empty name (-1) from an absent one (0).
        double failure;
        // The text is searched for literally, including the two spaces in "not  digit counter
        // class".
        const char* row; // null: no row
    } cases[] = {
        { "visible, empty", [&] { return g.isElementVisible(""); }, -1, "wrong element name" },
        { "visible, absent", [&] { return g.isElementVisible("nope"); }, -1, "element with name [nope] not found" },
        { "case differs", [&] { return g.showElement("IMG"); }, -1, "element with name [IMG] not found" },
        { "position", [&] { return g.getElementPosition("nope", &f, &f, &f, &f); }, -1,
            "element with name [nope] not found" },
        { "flash ttl", [&] { return g.getElementFlashingTTL("nope"); }, -1.0, "element with name [nope] not found" },
        { "rotation", [&] { return g.getElementRotation("nope"); }, -1.0, "element with name [nope] not found" },
        { "color",
            [&] {
                // The four components are summed to fit the single number a case returns; an
                // absent element is expected to give 0.
                const ARGBColor c = g.getElementColor("nope");
                return c.a + c.r + c.g + c.b;
            },
            0, "element with name [nope] not found" },
        { "parent, empty", [&] { return g.setElementParent("", "img"); }, -1, "wrong element name or parent name" },
        { "parent, absent", [&] { return g.setElementParent("img", "nope"); }, -1,
            "parent element with name [nope] not found" },
        { "on top, empty", [&] { return g.isElementOnTop(""); }, -1, "wrong element name or parent name" },
        { "typed, empty", [&] { return g.findElementOfType("", 2) ? 1 : 0; }, 0, "wrong SIInterfaceElement name []" },
        { "typed, kind", [&] { return g.findElementOfType("img", 2) ? 1 : 0; }, 0,
            "Find interface element with name: [img] type: [2] not exist" },
        { "set sprite, no sprite", [&] { return g.addImageSetSprite("set", "none"); }, -1,
            "sprite with name [none] not found" },
        { "set sprite, kind", [&] { return g.addImageSetSprite("img", "spr"); }, -1,
            "element with name [img] not image set class" },
        { "set index, out of range", [&] { return g.setImageSetCurrent("set", 0); }, -1, nullptr },
        { "set name, no match", [&] { return g.setImageSetCurrentName("set", "x"); }, -1, nullptr },
        { "counter sprite, kind", [&] { return g.addDigitCounterSprite("img", "spr"); }, -1,
            "element with name [img] not  digit counter class" },
        { "counter getter, kind", [&] { return g.getDigitCounterAlphaTest("img"); }, 255,
            "element with name [img] not digit counter class" },
        { "counter colour, absent", [&] { return g.getDigitCounterColor("nope", &f, &f, &f, &f); }, 255,
            "element with name [nope] not found" },
        { "enable a check box", [&] { return g.enableButton("chk", 1); }, -1,
            "element with name [chk] not a button class" },
        { "check a check box", [&] { return g.checkButton("chk", 1); }, -1,
            "element with name [chk] not a button class" },
        { "font 16", [&] { return g.setStaticTextFont("nope", 16); }, -1, "wrong font number" },
        { "empty font slot", [&] { return g.setStaticTextFont("txt", 3); }, -1, "wrong font number" },
        { "row size on an edit", [&] { return g.setStaticTextRowSize("edit", 1, 1); }, -1,
            "element with name [edit] not static text" },
        { "text on an image", [&] { return g.setStaticTextText("img", "x"); }, -1, "element with name [img] not text" },
        { "wide text, absent", [&] { return double(g.getStaticTextWText("nope").size()); }, 0, nullptr },
        { "wide text, kind", [&] { return double(g.getStaticTextWText("img").size()); }, 0,
            "element with name [img] not text element" },
        { "fade, empty", [&] { return g.fadeInElement("", 1); }, -1, nullptr },
        { "fade, absent", [&] { return g.fadeInElement("nope", 1); }, 0, nullptr },
        { "list box, absent", [&] { return g.addListBoxRow("nope", u"x"); }, 0,
            "Find interface element with name: [nope] type: [8] not exist" },
        { "list box, empty", [&] { return g.addListBox("", ""); }, 0, "wrong ListBox name" },
        { "panel, empty", [&] { return g.addElementPanel("", "x.xml", ""); }, 0, "wrong image set name" },
        { "button, parent", [&] { return g.addButton("b2", "x.xml", "nope", 0); }, 0,
            "parent interface element with name [nope] not found" },
        { "by kind, taken", [&] { return g.addElementByKind("img", kSIButton, ""); }, 0,
            "element with name [img] is exist" },
        { "by kind, kind 7", [&] { return g.addElementByKind("t7", kSIStaticText, ""); }, 0, nullptr },
        { "image, empty", [&] { return g.addStaticImage("", "spr", ""); }, 0,
            "wrong static image name or sprite name" },
        { "image, parent", [&] { return g.addStaticImage("i2", "spr", "nope"); }, 0,
            "parent interface element with name [nope] not found" },
        { "text edit, empty", [&] { return g.addTextEdit("", ""); }, 0, "wrong TextEdit name" },
        { "text, empty", [&] { return g.addStaticTextFromUniFile("", "f", 1); }, 0,
            "wrong StaticText name or fileName" },
    };
    for (const Case& c : cases) {
        double result = 0;
        const std::string rows = Rows([&] { result = c.op(); });
        EXPECT_DOUBLE_EQ(result, c.failure) << c.what;
        if (c.row) {
            EXPECT_NE(rows.find(c.row), std::string::npos) << c.what << ": " << rows;
            // The inner find locates the first row and the outer one looks for another from one
            // character further on. With one row at offset 0, the second search starts at 1 and
            // must find nothing.
            EXPECT_EQ(rows.find("<tr", rows.find("<tr") + 1), std::string::npos) << c.what << ": one row";
        } else {
            EXPECT_EQ(rows.find("<tr"), std::string::npos) << c.what << ": " << rows;
        }
    }
    // These are the failed creations that had a usable new name, so a half-made element would be
    // found under it.
    EXPECT_EQ(g.m_elements.count("b2") + g.m_elements.count("t7") + g.m_elements.count("i2"), 0u);
}

TEST_F(OpsTest, SettersAndGettersReachTheElement)
{
    ScripInterfaceManager& g = *gui;
    EXPECT_EQ(g.setElementRenderQueue("img", 31), 1);
    EXPECT_EQ(g.findElement("img")->m_renderQueue, 31);
    // 31 is the highest queue that can be stored. The queue already holds 31 here, so the check
    // passes whether a larger value is clamped or ignored.
    for (uint8_t q : { 32, 200, 255 }) {
        g.setElementRenderQueue("img", q);
        EXPECT_EQ(g.findElement("img")->m_renderQueue, 31) << int(q);
    }
    EXPECT_EQ(g.setElementFlashingTTL("img", 0.5f), 1);
    // The timer does not hold the TTL itself: 0.5 given leaves 1.0 in it.
    EXPECT_FLOAT_EQ(g.findElement("img")->m_flashTimer, 1.0f);
    // A non-zero offset is planted first, so the 0 read afterwards shows that setting scroll
    // parameters restarts the scroll.
    g.findElement("img")->m_scrollOffset[0] = 3;
    EXPECT_EQ(g.setElementScrollParams("img", 0.1f, 0.2f, 0.5f), 1);
    EXPECT_FLOAT_EQ(g.findElement("img")->m_scrollOffset[0], 0);
    // 258 is 256 + 2 and comes back as 2: only the low eight bits survive.
    EXPECT_EQ(g.setElementBlendType("img", 258), 1);
    EXPECT_EQ(g.getElementBlendType("img"), 2);
    EXPECT_EQ(g.setElementCenterPos("img", 0.5f, 0.5f), 1);

    // A text edit accepts the static text's setter and getter, although setStaticTextRowSize
    // refuses it in the failure table.
    EXPECT_EQ(g.setStaticTextText("edit", "typed"), 1);
    EXPECT_EQ(g.getStaticTextWText("edit"), u"typed");

    // The counter's colour operations: the digit colour only, or both through the element colour.
    EXPECT_EQ(g.setDigitCounterColor("cnt", 1, 2, 3, 4), 1);
    // The element's own alpha is still 255, so the 1 went to the digit colour only.
    EXPECT_FLOAT_EQ(g.findElement("cnt")->m_color.a, 255);
    EXPECT_EQ(g.setElementColor("cnt", 9, 8, 7, 6), 1);
    // Colour arguments run alpha, red, green, blue: 9 is the alpha and 8 the red.
    EXPECT_FLOAT_EQ(g.findElement("cnt")->m_color.a, 9);
    EXPECT_FLOAT_EQ(g.getElementColor("cnt").r, 8);

    // "set_element_pos" goes through the same operation and answers 1 for any five tokens.
    EXPECT_EQ(SetElementPosCommand("set_element_pos", " img 0.1 0.2 0.3 0.4"), 1.0f);
    // The four numbers are left, top, right and bottom, so the last one ends up in bottom.
    EXPECT_FLOAT_EQ(g.findElement("img")->m_rect.bottom, 0.4f);
    EXPECT_EQ(SetElementPosCommand("set_element_pos", " nope 0.1 0.2 0.3 0.4"), 1.0f);
    // As the command answers 1 even for an unknown name, this row is the only sign that nothing
    // was moved.
    EXPECT_NE(LogText().find("element with name [nope] not found"), std::string::npos);
    // A name and three numbers make four tokens, one too few, so the answer is 0.
    EXPECT_EQ(SetElementPosCommand("set_element_pos", " img 1 2 3"), 0.0f);
    // Unlike the console command, this function does report an absent element.
    EXPECT_FALSE(siElementSetPosition("nope", 0.1f, 0.2f, 0.3f, 0.4f));
}

TEST_F(GuiTest, SpriteImagesFromADescription)
{
    WriteTexture("textures/logo.dds", 64, 64);
    Write("scripts/interface/logo.xml",
        "<image texture_name=\"textures/logo.dds\" sprite_texture_coord=\"0 0 64 32\" position=\"100 50\"/>");
    // Here position comes before sprite_texture_coord. Attributes take effect in the order they
    // are written, so the sprite has no size yet when the rectangle is made.
    Write("scripts/interface/early.xml",
        "<image texture_name=\"textures/logo.dds\" position=\"100 50\" sprite_texture_coord=\"10.9 -3.7 64 32\"/>");
    EXPECT_EQ(gui->addSpriteImageFromConfig("logo", "scripts/interface/logo.xml", ""), 1);
    float l = 0, t = 0, r = 0, b = 0;
    ASSERT_EQ(gui->getElementPosition("logo", &l, &t, &r, &b), 1);
    EXPECT_FLOAT_EQ(l, 100.0f / 1024);
    EXPECT_FLOAT_EQ(t, 50 * 0.0013020834f);
    // The right edge is position plus sprite width, 100 + 64 = 164; the bottom is 50 + 32 = 82,
    // scaled by 0.0013020834, which is about 1 / 768.
    EXPECT_FLOAT_EQ(r, 164.0f / 1024);
    EXPECT_FLOAT_EQ(b, 82 * 0.0013020834f);
    EXPECT_EQ(gui->getElementBlendType("logo"), 1);

    EXPECT_EQ(gui->addSpriteImageFromConfig("early", "scripts/interface/early.xml", ""), 1);
    ASSERT_EQ(gui->getElementPosition("early", &l, &t, &r, &b), 1);
    // The size was still unknown when the position was read, so the width stays 0.
    EXPECT_FLOAT_EQ(r - l, 0);
    // The sprite is stored under the element's name plus "sprite". Its coordinates are cut towards
    // zero: 10.9 gives 10, and -3.7 gives -3 where rounding down would give -4.
    EXPECT_EQ(gui->findSprite("earlysprite")->left, 10);
    EXPECT_EQ(gui->findSprite("earlysprite")->top, -3);

    // A missing description makes this call fail with 0, whereas addElementPanel still answers 1
    // and leaves an empty panel.
    EXPECT_EQ(gui->addSpriteImageFromConfig("none", "scripts/interface/missing.xml", ""), 0);
    EXPECT_NE(LogText().find("scripts/interface/missing.xml"), std::string::npos);
}

TEST_F(GuiTest, PanelBuildsNamedElementsAndShowsThemTogether)
{
    WriteTexture("textures/btn.dds", 64, 64);
    WriteTable("txt/system.txt", u"12 Welcome\r\n");
    Write("scripts/interface/ok.xml",
        "<button texture_name=\"textures/btn.dds\" active_sprite_texture_coord=\"0 0 64 32\" position=\"0 0\"/>");
    Write("scripts/interface/cam.xml", "<camera position=\"512 384\" size=\"256 192\"/>");
    Write("scripts/interface/main.xml",
        "<panel Mouse=\"scripts/interface/ok.xml\"><Buttons ok=\"scripts/interface/ok.xml\""
        " broken=\"scripts/interface/missing.xml\"/>"
        "<StaticTexts hello=\"txt/system.txt;12;100;200;300;40;255;255;255;255\" nine=\"a;1;2;3;4;5;6;7;8\"/>"
        "<Cameras view=\"scripts/interface/cam.xml\"/></panel>");
    ASSERT_EQ(gui->addElementPanel("Main", "scripts/interface/main.xml", ""), 1);
    auto* panel = static_cast<SIElementPanel*>(gui->findElement("Main"));
    // Queues rise from the panel (10) through its buttons (11) and cameras (12) to the mouse
    // element (13).
    EXPECT_EQ(panel->m_renderQueue, 10);
    EXPECT_EQ(gui->findElement("ok_Main")->m_renderQueue, 11);
    EXPECT_EQ(gui->findElement("MainMouse")->m_renderQueue, 13);
    EXPECT_EQ(gui->findElement("view_Main")->m_renderQueue, 12);
    // Children are named after their attribute, an underscore and the panel. The "nine" entry has
    // nine fields where "hello" has ten, so no text is made for it.
    EXPECT_EQ(panel->m_textNames, std::vector<std::string> { "hello_Main" });
    EXPECT_EQ(gui->findElement("nine_Main"), nullptr);
    // The list keeps "broken_Main" although its description file does not exist, so a listed name
    // is no proof that an element stands behind it. Texts have their own list, and the mouse
    // element is in neither.
    EXPECT_EQ(panel->m_elementNames, (std::vector<std::string> { "ok_Main", "broken_Main", "view_Main" }));
    float l = 0, t = 0, r = 0, b = 0;
    gui->getElementPosition("hello_Main", &l, &t, &r, &b);
    EXPECT_FLOAT_EQ(l, 100.0f / 1024);
    EXPECT_FLOAT_EQ(t, 200.0f / 768);
    gui->getElementPosition("view_Main", &l, &t, &r, &b);
    // The camera's position is its top-left corner: (512 + 256) / 1024 = 0.75.
    EXPECT_FLOAT_EQ(r, 0.75f);

    gui->hideElement("Main");
    for (const char* n : { "ok_Main", "hello_Main", "view_Main", "MainMouse" })
        EXPECT_EQ(gui->isElementVisible(n), 0) << n;
    // The panel has to be visible again for the drawing checks that follow.
    gui->showElement("Main");

    // While drawn, the panel's mouse element follows the cursor and the hero cannot fire.
    FireKeyBlocked = 0;
    // Mouse only runs an update, so the separate render call is needed to draw the panel. The
    // cursor at (512, 384) is 0.5 of the screen on both axes.
    Mouse(512, 384, false);
    gui->render(0.02f);
    EXPECT_EQ(FireKeyBlocked, 1);
    gui->getElementPosition("MainMouse", &l, &t, &r, &b);
    EXPECT_FLOAT_EQ(l, 0.5f);
    EXPECT_FLOAT_EQ(t, 0.5f);

    gui->destroyElement("Main");
    // Destroying the panel must take its buttons, texts, camera and mouse element with it.
    EXPECT_TRUE(gui->m_elements.empty());

    // A layout that cannot be read gives an empty panel and a row naming the file.
    ASSERT_EQ(gui->addElementPanel("Empty", "scripts/interface/nothing.xml", ""), 1);
    EXPECT_NE(LogText().find("scripts/interface/nothing.xml"), std::string::npos);
}
