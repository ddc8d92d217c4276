// The interface-element functions as scripts call them: the elements they make and change in the GUI
// manager's tables, the values they answer, and the failure value with its log row for every bad name.
#include "../gui/gui_fixture.h"
#include "LUA/bind/bind.h"
#include "LUA/cursors.h"
#include "LUA/script_api.h"
#include "msh_writer.h"
#include "persons/mesh_table.h"
#include "render/mesh.h"
#include "script_fixture.h"

#include <cmath>
#include <cstring>
#include <lua.hpp>
#include <set>
#include <string>

namespace {

// Runs the interface functions in a small Lua state of its own, next to the GUI manager that
// GuiTest supplies. SetUp builds a fixed set of elements that the tests refer to by name: sprites
// spr and spr2, image img, image set set below img, text label and button btn. Tests that count
// entries or check parents rely on exactly this set.
class InterfaceApiTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        L = luaL_newstate();
        // The standard libraries must be open before the scripts below run, since those use Lua's
        // assert.
        luaL_openlibs(L);
        luab::Module m(L);
        RegisterScriptValueClasses(m);
        RegisterInterfaceFunctions(m);
        // Neither 100 nor 40 is a power of two, which the whole-image sprite test depends on.
        WriteTexture("textures/hud.dds", 100, 40);
        Write("scripts/interface/panel.xml", "<panel/>");
        // Each row starts with its own number. Number 1 is left out on purpose of the lookup: text
        // 2 is the second row, so finding it shows that the number is used and not the position.
        WriteTable("txt/label.txt", u"0 Label\r\n2 Line two\r\n");
        Write("scripts/interface/label.xml",
            "<text text_file=\"txt/label.txt\" text_line_num=\"0\" position=\"0 0 100 20\"/>");
        // The order follows the dependencies: the image needs its sprite, and the set needs the
        // image as its parent. The assert in the script turns a failure value into an error, which
        // exec then reports.
        exec("assert(addScriptSprite('spr', 'textures/hud.dds', 0, 0, 16, 16) == 1)");
        exec("assert(addScriptSprite('spr2', 'textures/hud.dds', 16, 0, 16, 16) == 1)");
        exec("assert(addStaticImage('img', 'spr', '') == 1)");
        exec("assert(addImageSet('set', 'img') == 1)");
        exec("assert(addStaticText('label', 'scripts/interface/label.xml') == 1)");
        // The button is made through the manager directly, because the script functions include
        // none that creates one.
        ASSERT_EQ(gui->addElementByKind("btn", kSIButton, ""), 1);
    }
    void TearDown() override
    {
        // The Lua state is closed first, while the GUI manager still stands, and the cursor table
        // is cleared before the base fixture goes down.
        lua_close(L);
        ClearCursorTable();
        GuiTest::TearDown();
    }

    // Empties the stack before running the code, so the results start at index 1 and lua_gettop
    // gives their number. They stay there until the next run, and num, str and the tests read them
    // from the stack. On failure the message is kept in error and the stack is emptied. An error
    // value that is not a string gives an empty message.
    bool run(const std::string& code)
    {
        lua_settop(L, 0);
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            lua_settop(L, 0);
            return false;
        }
        return true;
    }
    // The ASSERT leaves exec alone, not the calling test, so the lines after a failed exec still
    // run.
    void exec(const std::string& code) { ASSERT_TRUE(run(code)) << code << ": " << error; }
    // Evaluates an expression and takes its first result, which for getters with several results
    // is the status. The type is tested exactly, so a boolean, nil or numeric string is a failure
    // instead of being converted. NAN is returned then because it equals nothing, so the caller's
    // comparison fails as well.
    double num(const std::string& expr)
    {
        if (!run("return " + expr) || lua_type(L, 1) != LUA_TNUMBER) {
            ADD_FAILURE() << expr << ": " << error;
            return NAN;
        }
        return lua_tonumber(L, 1);
    }
    // The string counterpart of num. Its empty fallback could equal an expected empty string, so
    // it is the recorded failure that makes the test fail in that case.
    std::string str(const std::string& expr)
    {
        if (!run("return " + expr) || lua_type(L, 1) != LUA_TSTRING) {
            ADD_FAILURE() << expr << ": " << error;
            return {};
        }
        return lua_tostring(L, 1);
    }
    // Looks the element up afresh on each call, so the answer follows a deletion.
    SIInterfaceElement* E(const std::string& name) { return gui->findElement(name); }

    lua_State* L = nullptr;
    std::string error;
};

} // namespace

TEST_F(InterfaceApiTest, CreationFillsTheManagerTables)
{
    ASSERT_NE(gui->findSprite("spr"), nullptr);
    EXPECT_EQ(gui->findSprite("spr2")->left, 16);
    EXPECT_EQ(E("set")->parent(), E("img"));
    EXPECT_EQ(E("label")->type(), kSIStaticText);
    // An element made with an empty parent name is entered among the roots.
    EXPECT_EQ(gui->m_roots.count("img"), 1u);

    // A sprite of the whole image: the region rounds the file's size up to powers of two.
    EXPECT_EQ(num("addScriptSprite('whole', 'textures/hud.dds', -1, -1, -1, -1)"), 1);
    // The four -1 values ask for the whole image. 100 goes up to 128 and 40 to 64, so the region
    // is larger than the picture in the file.
    EXPECT_EQ(gui->findSprite("whole")->right, 128);
    EXPECT_EQ(gui->findSprite("whole")->bottom, 64);

    EXPECT_EQ(num("addElementPanel('panel', 'scripts/interface/panel.xml', '')"), 1);
    EXPECT_EQ(num("addElementPanel('sub', 'scripts/interface/panel.xml', 'panel')"), 1);
    EXPECT_EQ(gui->m_roots.count("panel"), 1u);
    EXPECT_EQ(E("sub")->parent(), E("panel"));
    // The last argument is the number written at the start of the row, here 2.
    EXPECT_EQ(num("addStaticTextFromUniFile('line', 'txt/label.txt', 2)"), 1);
    EXPECT_EQ(E("line")->type(), kSIStaticText);
    EXPECT_EQ(gui->getStaticTextWText("line"), u"Line two");
    EXPECT_EQ(gui->getStaticTextWText("label"), u"Label");

    // Every row must be refused. The element names are shared by all kinds: img is an image, yet
    // neither an image set nor a text may take its name. The failure value differs by cause in
    // addStaticText: empty arguments answer -1, while a missing or unsuitable file answers 0.
    struct Case {
        const char* call;
        double result;
        const char* row; // null: no row of its own
    } cases[] = {
        { "addScriptSprite('spr', 'textures/hud.dds', 0, 0, 1, 1)", 0, "creating sprite [spr] failed" },
        { "addScriptSprite('', 'textures/hud.dds', 0, 0, 1, 1)", 0, "wrong sprite name or texture name" },
        { "addScriptSprite('x', 'textures/none.dds', 0, 0, 1, 1)", 0, "createTextureFromFile [textures/none.dds]" },
        { "addStaticImage('img', 'spr', '')", 0, nullptr },
        { "addStaticImage('', 'spr', '')", 0, "wrong static image name or sprite name" },
        { "addImageSet('', '')", 0, "wrong image set name" },
        { "addImageSet('img', '')", 0, nullptr },
        { "addStaticImage('img2', 'nope', '')", 0, "sprite with name [nope] not found" },
        { "addStaticImage('img2', 'spr', 'nope')", 0, "parent interface element with name [nope] not found" },
        { "addImageSet('set2', 'nope')", 0, "parent interface element with name [nope] not found" },
        { "addElementPanel('panel', 'scripts/interface/panel.xml', '')", 0, nullptr },
        { "addElementPanel('p2', 'scripts/interface/panel.xml', 'nope')", 0,
            "parent interface element with name [nope] not found" },
        { "addStaticText('', 'scripts/interface/label.xml')", -1, "wrong StaticText name or xmlName" },
        { "addStaticText('t2', '')", -1, "wrong StaticText name or xmlName" },
        { "addStaticTextFromUniFile('', 'txt/label.txt', 0)", 0, "wrong StaticText name or fileName" },
        { "addStaticTextFromUniFile('img', 'txt/label.txt', 0)", 0, nullptr },
        { "addStaticText('t2', 'scripts/interface/none.xml')", 0, "scripts/interface/none.xml" },
        { "addStaticText('t2', 'scripts/interface/panel.xml')", 0, "wrong StaticText name or xmlName" },
    };
    for (const Case& c : cases) {
        // The log's length before the call marks where the search starts, so a row left by an
        // earlier case cannot satisfy this one.
        const size_t before = LogText().size();
        const size_t elements = gui->m_elements.size(), sprites = gui->m_sprites.size();
        EXPECT_EQ(num(c.call), c.result) << c.call;
        // A refused creation must leave both tables at their old size, with no half-made entry
        // behind.
        EXPECT_EQ(gui->m_elements.size(), elements) << c.call;
        EXPECT_EQ(gui->m_sprites.size(), sprites) << c.call;
        if (c.row) {
            EXPECT_NE(LogText().find(c.row, before), std::string::npos) << c.call;
        }
    }
    EXPECT_EQ(E("img")->type(), kSIStaticImage) << "a refused creation leaves the existing element alone";
}

TEST_F(InterfaceApiTest, PropertiesReachTheElement)
{
    SIInterfaceElement* img = E("img");
    exec("assert(siElementSetPosition('img', 0.1, 0.2, 0.5, 0.6) == 1)");
    EXPECT_FLOAT_EQ(img->m_rect.left, 0.1f);
    // The fourth argument lands in the bottom edge unchanged, so the last two numbers are edges
    // and not a width and height.
    EXPECT_FLOAT_EQ(img->m_rect.bottom, 0.6f);
    ASSERT_TRUE(run("return siElementGetPosition('img')"));
    // The status comes first, so index 3 is the second coordinate and index 4 the third.
    ASSERT_EQ(lua_gettop(L), 5) << "the status and four floats";
    EXPECT_EQ(lua_tonumber(L, 1), 1);
    EXPECT_FLOAT_EQ(float(lua_tonumber(L, 3)), 0.2f);
    EXPECT_FLOAT_EQ(float(lua_tonumber(L, 4)), 0.5f);

    // The rectangle set above has its centre at x (0.1 + 0.5) / 2 = 0.3 and y (0.2 + 0.6) / 2 =
    // 0.4, so reading 0.5 twice shows that it really moved.
    exec("assert(siElementSetCenterPos('img', 0.5, 0.5) == 1)");
    ASSERT_TRUE(run("return siElementGetCenterPos('img')"));
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_FLOAT_EQ(float(lua_tonumber(L, 2)), 0.5f);
    EXPECT_FLOAT_EQ(float(lua_tonumber(L, 3)), 0.5f);

    exec("assert(siElementSetVisible('img', false) == 1)");
    // The field is checked next to the getter, so an error that the setter and getter share would
    // still show.
    EXPECT_FALSE(img->m_visible);
    EXPECT_EQ(num("siElementIsVisible('img')"), 0);
    exec("assert(siElementShow('img') == 1)");
    EXPECT_TRUE(img->m_visible);
    exec("assert(siElementHide('img') == 1)");
    EXPECT_FALSE(img->m_visible);

    exec("assert(siElementSetRotation('img', 1.5) == 1)");
    EXPECT_FLOAT_EQ(float(num("siElementGetRotation('img')")), 1.5f);

    exec("c = ARGBColor(); c.a, c.r, c.g, c.b = 200, 10, 20, 30; assert(siElementSetColor('img', c) == 1)");
    // The channels are stored on the script's own scale, 10 staying 10, and are not divided by
    // 255.
    EXPECT_FLOAT_EQ(img->m_color.r, 10.0f);
    EXPECT_EQ(num("siElementGetColor('img').b"), 30);
    // The Lua colour c is used again with just its red changed. The lerp gets 250 as its target.
    exec("c.r = 250; assert(siElementSetColorLerpParam('img', c, 2) == 1)");
    EXPECT_TRUE(img->m_colorLerpActive);
    EXPECT_FLOAT_EQ(img->m_colorLerpTo.r, 250.0f);

    // These three properties share one pattern, so the function names are put together from the
    // property name. They keep one byte: 257 is 256 + 1 and reads back as 1.
    for (const char* which : { "BlendType", "AlphaTest", "ZOrder" }) {
        const std::string set = std::string("siElementSet") + which, get = std::string("siElementGet") + which;
        EXPECT_EQ(num(set + "('img', 7)"), 1) << which;
        EXPECT_EQ(num(get + "('img')"), 7) << which;
        EXPECT_EQ(num(set + "('img', 257)"), 1) << which << " takes a byte";
        EXPECT_EQ(num(get + "('img')"), 1) << which;
    }
    EXPECT_EQ(img->m_zOrder, 1);

    // The render queue is limited instead of cut: 31 is the highest stored value, so 32 and 40
    // both become 31. The call still answers 1, so a script is not told of the change. The field
    // is read because there is no script getter for it.
    for (const auto& [queue, stored] : { std::pair { 5, 5 }, { 31, 31 }, { 32, 31 }, { 40, 31 } }) {
        EXPECT_EQ(num("siElementSetRenderQueue('img', " + std::to_string(queue) + ")"), 1);
        EXPECT_EQ(img->m_renderQueue, stored) << queue;
    }

    exec("assert(siElementSetMetrics('img', MetricsMode.Absolute) == 1)");
    EXPECT_EQ(num("siElementGetMetrics('img')"), Absolute);
    exec("assert(siElementSetSizeMode('img', SizeMode.KeepSpriteProportion) == 1)");
    EXPECT_EQ(img->m_sizeMode, KeepSpriteProportion);
    EXPECT_EQ(num("siElementGetSizeMode('img')"), KeepSpriteProportion);

    exec("assert(siElementSetOnTop('img', true) == 1)");
    EXPECT_TRUE(img->m_onTop);
    EXPECT_EQ(num("siElementIsOnTop('img')"), 1);

    exec("assert(siElementSetFlashingParam('img', true, 0.25) == 1)");
    EXPECT_TRUE(img->m_flashing);
    // The timer starts at twice the given time: 0.25 gives 0.5, and the 0.5 set below gives 1.0.
    EXPECT_FLOAT_EQ(img->m_flashTimer, 0.5f);
    exec("assert(siElementSetFlashingTTL('img', 0.5) == 1)");
    EXPECT_FLOAT_EQ(float(num("siElementGetFlashingTTL('img')")), 0.5f);
    EXPECT_FLOAT_EQ(img->m_flashTimer, 1.0f);
    exec("assert(siElementSetFlashing('img', false) == 1)");
    EXPECT_EQ(num("siElementIsFlashing('img')"), 0);

    // The offset is made non-zero by hand to show that new scroll parameters start the scrolling
    // from 0 again.
    img->m_scrollOffset[0] = 0.3f;
    exec("assert(siElementSetScrollParams('img', 0.1, 0.2, 3) == 1)");
    EXPECT_EQ(img->m_scrollOffset[0], 0.0f);
    ASSERT_TRUE(run("return siElementGetScrollParams('img')"));
    // The status is followed by the three parameters in the order in which they were set.
    ASSERT_EQ(lua_gettop(L), 4);
    EXPECT_FLOAT_EQ(float(lua_tonumber(L, 3)), 0.2f);
    EXPECT_FLOAT_EQ(float(lua_tonumber(L, 4)), 3.0f);
}

TEST_F(InterfaceApiTest, ParentsAndDeletion)
{
    // An element without a parent answers the text NULL. An unknown element name answers an empty
    // string instead, so a script can tell the two apart.
    EXPECT_EQ(str("siElementGetParent('img')"), "NULL");
    EXPECT_EQ(str("siElementGetParent('set')"), "img");
    EXPECT_EQ(num("siElementSetParent('label', 'img')"), 1);
    EXPECT_EQ(E("label")->parent(), E("img"));

    // Naming the element as its own parent answers 0 and leaves it without one. This differs from
    // the -1 of the refusals below.
    EXPECT_EQ(num("siElementSetParent('img', 'img')"), 0);
    EXPECT_EQ(E("img")->parent(), nullptr);
    // The set hangs below img, so accepting it as the parent would close a circle with no root.
    EXPECT_EQ(num("siElementSetParent('img', 'set')"), -1) << "a parent below the element would cut it off";
    EXPECT_EQ(num("siElementSetParent('img', 'nope')"), -1);
    EXPECT_NE(LogText().find("parent element with name [nope] not found"), std::string::npos);

    exec("siElementDelete('img')");
    EXPECT_NE(E("img"), nullptr) << "deletion waits for the manager's update";
    // The update carries out the deletion that was asked for above. Pointers to the element or its
    // children must not be used after it.
    gui->update(0.02f);
    EXPECT_EQ(gui->m_elements.count("img"), 0u);
    EXPECT_EQ(gui->m_elements.count("set"), 0u) << "children go with their parent";
    // Unknown and empty names must raise no script error, and the update that follows must cope
    // with them too.
    exec("siElementDelete('nope'); siElementDelete('')");
    gui->update(0.02f);
}

TEST_F(InterfaceApiTest, ImageSetsButtonsAndTexts)
{
    // The unchecked casts in this test hold because SetUp created each of these names with a known
    // kind.
    auto* set = static_cast<SIImageSet*>(E("set"));
    EXPECT_EQ(num("imageSetGetCurrent('set')"), -1) << "an empty set has no current image";
    EXPECT_EQ(num("imageSetAddSprite('set', 'spr')"), 1);
    EXPECT_EQ(num("imageSetAddSprite('set', 'spr2')"), 1);
    EXPECT_EQ(set->m_spriteList.size(), 2u);
    // Images are counted from 0 in the order they were added, so 1 is spr2.
    EXPECT_EQ(num("imageSetSetCurrent('set', 1)"), 1);
    EXPECT_EQ(num("imageSetGetCurrent('set')"), 1);
    EXPECT_EQ(str("imageSetGetCurrentName('set')"), "spr2");
    EXPECT_EQ(num("imageSetSetCurrentName('set', 'spr')"), 1);
    EXPECT_EQ(set->m_current, 0);
    // With two images the valid indices are 0 and 1. A refused index must leave the current image
    // as it was.
    for (const char* index : { "2", "-1" }) {
        EXPECT_EQ(num(std::string("imageSetSetCurrent('set', ") + index + ")"), -1) << index;
        EXPECT_EQ(set->m_current, 0) << index;
    }

    auto* button = static_cast<SIButton*>(E("btn"));
    EXPECT_EQ(num("buttonEnable('btn', false)"), 1);
    EXPECT_FALSE(button->m_enabled);
    EXPECT_EQ(num("buttonCheck('btn', true)"), 1);
    EXPECT_TRUE(button->m_showCheck);

    auto* label = static_cast<SIStaticText*>(E("label"));
    EXPECT_EQ(num("staticTextSetText('label', 'Hello')"), 1);
    EXPECT_EQ(label->getText(), u"Hello");
    // The text is held in 16-bit characters, and the length counts the five letters of Hello.
    EXPECT_EQ(num("staticTextGetOriginalLen('label')"), 5);
    // Limiting the shown characters to 3 is a separate setting, read back by its own getter.
    EXPECT_EQ(num("staticTextSetNumSimbols('label', 3)"), 1);
    EXPECT_EQ(num("staticTextGetNumSimbols('label')"), 3);
    EXPECT_EQ(num("staticTextSetRowWidthHeight('label', 300, 18)"), 1);
    EXPECT_FLOAT_EQ(label->m_rowWidth, 300.0f);
    EXPECT_FLOAT_EQ(label->m_rowHeight, 18.0f);

    const int32_t font = MakeFont();
    ASSERT_GE(font, 0);
    EXPECT_EQ(num("staticTextSetFont('label', " + std::to_string(font) + ")"), 1);
    EXPECT_EQ(label->m_fontIndex, font);
    // None of these three slots may replace the font that was just set. The font number is checked
    // after each refusal for that reason.
    for (const char* slot : { "15", "16", "-1" }) {
        EXPECT_EQ(num(std::string("staticTextSetFont('label', ") + slot + ")"), -1) << slot;
        EXPECT_EQ(label->m_fontIndex, font) << slot;
    }
}

TEST_F(InterfaceApiTest, BadNamesAnswerTheFailureValueWithARow)
{
    // One bad call per row, covering an empty name, an unknown name and an element of the wrong
    // kind. For the last, img serves throughout, since an image is neither an image set, a button
    // nor a text. Getters that normally answer several values appear here too, and their first
    // result must be -1.
    struct Case {
        const char* call;
        double result;
        const char* row;
    } cases[] = {
        { "siElementIsVisible('')", -1, "wrong element name" },
        { "siElementIsVisible('nope')", -1, "element with name [nope] not found" },
        { "siElementSetVisible('nope', true)", -1, "element with name [nope] not found" },
        { "siElementShow('nope')", -1, "element with name [nope] not found" },
        { "siElementHide('')", -1, "wrong element name" },
        { "siElementGetPosition('nope')", -1, "element with name [nope] not found" },
        { "siElementSetPosition('nope', 0, 0, 1, 1)", -1, "element with name [nope] not found" },
        { "siElementGetCenterPos('nope')", -1, "element with name [nope] not found" },
        { "siElementSetCenterPos('nope', 0, 0)", -1, "element with name [nope] not found" },
        { "siElementGetRotation('nope')", -1, "element with name [nope] not found" },
        { "siElementSetRotation('nope', 1)", -1, "element with name [nope] not found" },
        { "siElementSetColor('nope', ARGBColor())", -1, "element with name [nope] not found" },
        { "siElementSetColorLerpParam('nope', ARGBColor(), 1)", -1, "element with name [nope] not found" },
        { "siElementGetBlendType('nope')", -1, "element with name [nope] not found" },
        { "siElementSetAlphaTest('nope', 1)", -1, "element with name [nope] not found" },
        { "siElementGetZOrder('')", -1, "wrong element name" },
        { "siElementSetRenderQueue('nope', 40)", -1, "element with name [nope] not found" },
        { "siElementGetMetrics('nope')", -1, "element with name [nope] not found" },
        { "siElementSetSizeMode('nope', 1)", -1, "element with name [nope] not found" },
        { "siElementIsOnTop('')", -1, "wrong element name or parent name" },
        { "siElementSetOnTop('nope', true)", -1, "element with name [nope] not found" },
        { "siElementIsFlashing('nope')", -1, "element with name [nope] not found" },
        { "siElementGetFlashingTTL('nope')", -1, "element with name [nope] not found" },
        { "siElementSetFlashingTTL('nope', 1)", -1, "element with name [nope] not found" },
        { "siElementSetFlashingParam('nope', true, 1)", -1, "element with name [nope] not found" },
        { "siElementGetScrollParams('nope')", -1, "element with name [nope] not found" },
        { "siElementSetScrollParams('nope', 0, 0, 0)", -1, "element with name [nope] not found" },
        { "siElementSetParent('', 'img')", -1, "wrong element name or parent name" },
        { "imageSetAddSprite('img', 'spr')", -1, "element with name [img] not image set class" },
        { "imageSetAddSprite('set', 'nope')", -1, "sprite with name [nope] not found" },
        { "imageSetGetCurrent('nope')", -1, "element with name [nope] not found" },
        { "imageSetSetCurrentName('img', 'spr')", -1, "element with name [img] not image set class" },
        { "buttonEnable('img', true)", -1, "element with name [img] not a button class" },
        { "buttonCheck('nope', true)", -1, "element with name [nope] not found" },
        { "staticTextSetText('img', 'x')", -1, "element with name [img] not text" },
        { "staticTextSetFont('label', 16)", -1, "wrong font number" },
        { "staticTextSetRowWidthHeight('img', 1, 1)", -1, "element with name [img] not static text" },
        { "staticTextGetNumSimbols('nope')", -1, "element with name [nope] not found" },
        { "staticTextSetNumSimbols('img', 1)", -1, "element with name [img] not static text" },
        { "staticTextGetOriginalLen('')", -1, "wrong element name" },
        { "siElementSetRendetTarget('models/none.msh', 1, 'img')", -1,
            "Render target for models/none.msh 1 not found" },
    };
    for (const Case& c : cases) {
        // As in the creation test, only the log text added by this call is searched. Many rows
        // expect the same message, so without this mark one correct call would cover for the rest.
        const size_t before = LogText().size();
        EXPECT_EQ(num(c.call), c.result) << c.call;
        EXPECT_NE(LogText().find(c.row, before), std::string::npos) << c.call << "\n" << LogText().substr(before);
    }
    // The failed render target call named a real element, which must still have no target.
    EXPECT_EQ(E("img")->m_pRenderTarget, nullptr);

    // Getters of other kinds: an all-zero colour (not the default white) and empty strings.
    EXPECT_EQ(num("siElementGetColor('nope').a + siElementGetColor('').r"), 0);
    // An empty string marks the failure here, as opposed to the NULL text of a real element
    // without a parent.
    EXPECT_EQ(str("siElementGetParent('nope')"), "");
    EXPECT_EQ(str("siElementGetParent('')"), "");
    EXPECT_EQ(str("imageSetGetCurrentName('img')"), "");
}

TEST_F(InterfaceApiTest, WithoutAManagerEveryCallFailsQuietly)
{
    // Destroys the manager while the Lua state and its functions live on, which is the situation
    // scripts meet when there is no GUI.
    gui.reset();
    ASSERT_EQ(GetScripInterfaceManager(), nullptr);
    for (const char* call : { "addScriptSprite('a', 'textures/hud.dds', 0, 0, 1, 1)", "addStaticImage('a', 'b', '')",
             "addStaticText('a', 'b.xml')" })
        EXPECT_EQ(num(call), 0) << call;
    // Without a manager each group keeps its usual failure value: 0 for the creating functions
    // above, -1 for those that work on an element.
    for (const char* call : { "siElementShow('img')", "imageSetGetCurrent('set')", "staticTextSetText('label', 'x')",
             "siElementGetFlashingTTL('img')" })
        EXPECT_EQ(num(call), -1) << call;
    EXPECT_EQ(num("siElementGetColor('img').a"), 0);
    EXPECT_EQ(str("siElementGetParent('img')"), "");
    // Deletion answers nothing, so the check is that it raises no error.
    exec("siElementDelete('img')");
    EXPECT_NE(LogText().find("interface manager does not exist"), std::string::npos);
}

TEST_F(InterfaceApiTest, MouseStateAndAimColours)
{
    GuiMouseState.posX = 512;
    GuiMouseState.posY = 384;
    GuiMouseState.b1Down = true;
    // The script sees the position as a share of a 1024 by 768 screen: 512 / 1024 and 384 / 768
    // both give 0.5.
    EXPECT_DOUBLE_EQ(num("getMouseState().posX"), 0.5);
    EXPECT_DOUBLE_EQ(num("getMouseState().posY"), 0.5);
    EXPECT_TRUE(run("return getMouseState().b1Down") && lua_toboolean(L, 1));
    // The division must not reach the shared state, which still holds 512.
    EXPECT_EQ(GuiMouseState.posX, 512.0f) << "the script gets a copy";

    exec("c = ARGBColor(); c.a, c.r, c.g, c.b = 128, 255.9, 16.5, 1; setAimColor(c)");
    // The channels are packed as alpha, red, green, blue with fractions cut off: 128 is 80, 255.9
    // is FF, 16.5 is 10 and 1 is 01.
    EXPECT_EQ(AimColour, 0x80FF1001u);
    EXPECT_EQ(SelectAimColour, 0xFFFFFFFFu);
    exec("c.a, c.r, c.g, c.b = 255, 0, 200, -5; setSelectAimColor(c)");
    // A channel below zero is held at 0, so the blue of -5 gives 00 instead of wrapping round, and
    // 200 is C8. The other aim colour must keep its value, because the two are set separately.
    EXPECT_EQ(SelectAimColour, 0xFF00C800u);
    EXPECT_EQ(AimColour, 0x80FF1001u);
}

TEST_F(InterfaceApiTest, RenderTargetsComeFromModelSubsets)
{
    // Subset 0 is drawn into while the game runs, subset 1 is a plain texture.
    WriteTexture("textures/screen.dds", 64, 64);
    WriteTexture("textures/plain.dds", 64, 64);
    meshgen::MeshFile file = meshgen::SampleBox();
    file.version = 258;
    meshgen::Material screen, plain;
    screen.diffuse = "textures/screen.dds";
    // This option is the difference that matters between the two materials. The subset carrying it
    // can serve as a render target, and the plain one is refused.
    screen.loadOption = 1;
    plain.diffuse = "textures/plain.dds";
    // Dividing by 6 before multiplying by 3 keeps the split on a triangle boundary. For example,
    // 36 indices give 18, six whole triangles on each side.
    const size_t half = file.indices.size() / 6 * 3;
    file.subsets = { { { file.indices.begin(), file.indices.begin() + long(half) }, screen },
        { { file.indices.begin() + long(half), file.indices.end() }, plain } };
    testing_support::WriteFile(m_data / "models/tv.msh", meshgen::Write(file));
    // The mesh was written straight into the data folder, so the path index is refreshed before a
    // script asks for the file.
    os::RefreshPathIndex();

    EXPECT_EQ(num("siElementSetRendetTarget('models/tv.msh', 0, 'img')"), 1);
    ASSERT_NE(E("img")->m_pRenderTarget, nullptr);
    // The target refers to its texture by slot, and the name found there shows that it came from
    // subset 0.
    EXPECT_EQ(GetMdlTexture(E("img")->m_pRenderTarget->slot)->name, std::string("textures/screen.dds"));

    // Subset 1 exists but is a plain texture, 2 and -1 lie outside the two subsets, and the last
    // call has no model name. They are tried on label, because img already has a target and could
    // not show that nothing was set.
    for (const char* call : { "siElementSetRendetTarget('models/tv.msh', 1, 'label')",
             "siElementSetRendetTarget('models/tv.msh', 2, 'label')",
             "siElementSetRendetTarget('models/tv.msh', -1, 'label')", "siElementSetRendetTarget('', 0, 'label')" }) {
        const size_t before = LogText().size();
        EXPECT_EQ(num(call), -1) << call;
        EXPECT_NE(LogText().find("Render target for", before), std::string::npos) << call;
    }
    EXPECT_EQ(E("label")->m_pRenderTarget, nullptr);
    // Here the subset is good and the element is the unknown part.
    EXPECT_EQ(num("siElementSetRendetTarget('models/tv.msh', 0, 'nope')"), -1);

    // Going through a set deletes each mesh once even if several entries share a pointer, and
    // deleting a null entry does nothing.
    std::set<Mesh*> meshes(std::begin(Meshes), std::end(Meshes));
    for (Mesh* m : meshes)
        delete m;
    // The table is a global, so the entries and the count are cleared to keep later tests from
    // reaching the deleted meshes.
    std::fill(std::begin(Meshes), std::end(Meshes), nullptr);
    MeshCount = 0;
}

using InterfaceRegistration = ScriptFixture;

TEST_F(InterfaceRegistration, TheGameStateHoldsEveryInterfaceFunction)
{
    // This runs on the state the game itself builds, unlike the tests above, which register the
    // functions on their own. An unregistered name has type nil in Lua, so it fails its own check
    // without stopping the loop.
    for (const char* name :
        { "addScriptSprite", "addStaticImage", "addImageSet", "addElementPanel", "addStaticText",
            "addStaticTextFromUniFile", "siElementDelete", "siElementIsVisible", "siElementSetVisible", "siElementShow",
            "siElementHide", "siElementGetPosition", "siElementSetPosition", "siElementGetCenterPos",
            "siElementSetCenterPos", "siElementGetRotation", "siElementSetRotation", "siElementGetColor",
            "siElementSetColor", "siElementSetColorLerpParam", "siElementGetBlendType", "siElementSetBlendType",
            "siElementGetAlphaTest", "siElementSetAlphaTest", "siElementGetZOrder", "siElementSetZOrder",
            "siElementSetRenderQueue", "siElementGetMetrics", "siElementSetMetrics", "siElementGetSizeMode",
            "siElementSetSizeMode", "siElementGetParent", "siElementSetParent", "siElementIsOnTop", "siElementSetOnTop",
            "siElementIsFlashing", "siElementSetFlashing", "siElementGetFlashingTTL", "siElementSetFlashingTTL",
            "siElementSetFlashingParam", "siElementGetScrollParams", "siElementSetScrollParams",
            "siElementSetRendetTarget", "imageSetAddSprite", "imageSetGetCurrent", "imageSetSetCurrent",
            "imageSetGetCurrentName", "imageSetSetCurrentName", "buttonEnable", "buttonCheck", "staticTextSetText",
            "staticTextSetFont", "staticTextSetRowWidthHeight", "staticTextGetNumSimbols", "staticTextSetNumSimbols",
            "staticTextGetOriginalLen", "getMouseState", "setAimColor", "setSelectAimColor" })
        EXPECT_TRUE(Truth(std::string("type(") + name + ") == 'function'")) << name;
    // Without a GUI manager a call answers its failure value.
    ASSERT_EQ(GetScripInterfaceManager(), nullptr);
    EXPECT_EQ(Number("siElementShow('x')"), -1);
}
