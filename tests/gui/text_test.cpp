// Static texts with a real font, list boxes and digit counters.
#include "gui_fixture.h"

#include <algorithm>
#include <cstring>

namespace {

// Smallest and largest x of the text quads drawn since the recorder was cleared.
std::pair<float, float> InkSpan(gfx::Recorder* r)
{
    // The start values lie far outside the screen, so the first vertex replaces both. If nothing
    // was drawn, the result is 1e9 and -1e9, with lo above hi.
    float lo = 1e9f, hi = -1e9f;
    for (const gfx::RecordedDraw& d : r->Draws()) {
        // Every recorded draw is read as text vertices, so the recorder must hold nothing but text
        // when this is called.
        for (size_t at = 0; at + sizeof(TextVertex) <= d.vertices.size(); at += sizeof(TextVertex)) {
            TextVertex v;
            std::memcpy(&v, d.vertices.data() + at, sizeof v);
            lo = std::min(lo, v.x);
            hi = std::max(hi, v.x);
        }
    }
    return { lo, hi };
}

} // namespace

TEST_F(GuiTest, StaticTextWrapsIntoRowsAndScrolls)
{
    ASSERT_EQ(MakeFont(16), 0);
    // The file holds a backslash and the letter n as two characters. Loading turns them into one
    // line feed and strips the leading line number.
    WriteTable("txt/t.txt", u"5 alpha beta\\ngamma\r\n");
    ASSERT_EQ(gui->addStaticTextFromUniFile("t", "txt/t.txt", 5), 1);
    auto* t = static_cast<SIStaticText*>(gui->findElement("t"));
    EXPECT_EQ(t->getText(), u"alpha beta\ngamma");
    t->setMetricsMode(Absolute);
    t->setRect(100, 100, 400, 150);
    t->updateLayout();
    t->m_rowHeight = 20;

    t->m_rowWidth = 1000; // wide: the line feed alone breaks
    t->draw(0.02f);
    // Drawing rewrites the bottom edge from the number of rows: 100 + 2 * 20 = 140, replacing the
    // 150 set above. With three rows it becomes 160.
    EXPECT_FLOAT_EQ(t->m_rect.bottom, 140);
    t->m_rowWidth = 5; // narrow: every blank breaks too
    t->draw(0.02f);
    EXPECT_FLOAT_EQ(t->m_rect.bottom, 160);

    // Right after a new text, the first scroll call only records the step; the next one moves.
    t->setText(u"one two three four five six");
    t->m_scrollStep = 10;
    EXPECT_TRUE(t->scrollUp(1));
    EXPECT_FLOAT_EQ(t->m_rect.top, 100);
    // The text is already at its start position, so a further step up is refused and the top stays
    // at 100.
    EXPECT_FALSE(t->scrollUp(1));
    EXPECT_FLOAT_EQ(t->m_rect.top, 100);
    t->draw(0.02f);
    // The first step down again returns true without moving. The second one takes the step of 10,
    // from 100 to 90.
    EXPECT_TRUE(t->scrollDown(1));
    EXPECT_FLOAT_EQ(t->m_rect.top, 100);
    EXPECT_TRUE(t->scrollDown(1));
    EXPECT_FLOAT_EQ(t->m_rect.top, 90);

    // The number of characters drawn: 0 draws nothing, too many is cut to the length.
    recorder_ = gfx::GetRecorder(D3DDevice);
    t->m_numSymbols = 0;
    recorder_->Clear();
    t->draw(0.02f);
    EXPECT_EQ(recorder_->DrawCount(), 0u);
    t->m_numSymbols = 500;
    t->draw(0.02f);
    // The text has 22 letters and 5 blanks, and drawing writes the cut count of 27 back to the
    // field.
    EXPECT_EQ(t->m_numSymbols, 27);
}

TEST_F(GuiTest, OneLineCentredTextIsCentredOnItsX)
{
    ASSERT_EQ(MakeFont(16), 0);
    for (const std::u16string text : { u"ab", u"a much longer line of text" }) {
        SIStaticText t;
        t.setFont(0);
        t.setText(text);
        t.m_metricsMode = Absolute;
        t.m_centered = true;
        // The rectangle has no width, so the text has to spread evenly to both sides of x 512
        // whatever its length.
        t.setRect(512, 300, 512, 300);
        t.updateLayout();
        recorder_ = gfx::GetRecorder(D3DDevice);
        recorder_->Clear();
        t.draw(0.02f);
        const auto [lo, hi] = InkSpan(recorder_);
        EXPECT_NEAR((lo + hi) / 2, 512, 3) << std::string(text.begin(), text.end());
    }
}

TEST_F(GuiTest, StaticTextFromADescription)
{
    WriteTable("txt/help.txt", u"3 #chapter#Press the key\r\n");
    Write("scripts/interface/help.xml",
        "<text text_file=\"txt/help.txt\" text_line_num=\"3\" position=\"512 384 1024 768\" row_width=\"512\""
        " row_height=\"20\" color=\"255 10 20 30\" ignore_header=\"1\"/>");
    SIInterfaceElement* e = gui->addStaticText("help", "scripts/interface/help.xml");
    ASSERT_NE(e, nullptr);
    auto* t = static_cast<SIStaticText*>(e);
    // ignore_header drops the part between the two # signs, and the line number 3 is not part of
    // the text either.
    EXPECT_EQ(t->getText(), u"Press the key");
    EXPECT_EQ(t->m_metricsMode, Absolute);
    EXPECT_FLOAT_EQ(t->m_rect.left, 512);
    EXPECT_FLOAT_EQ(t->m_rowWidth, 512);
    EXPECT_FLOAT_EQ(t->getColor().b, 30);
    // The name is taken, so the existing element is returned and the second path does not matter.
    EXPECT_EQ(gui->addStaticText("help", "scripts/interface/other.xml"), e);
    EXPECT_EQ(gui->addStaticText("x", "scripts/interface/missing.xml"), nullptr);
    EXPECT_NE(LogText().find("scripts/interface/missing.xml"), std::string::npos);
    // A line that is not in the table does not fail the call: it still returns 1 and only the log
    // tells of it.
    EXPECT_EQ(gui->addStaticTextFromUniFile("line", "txt/help.txt", 9), 1);
    EXPECT_NE(
        LogText().find("addStaticTextFromUniFile(...) file[txt/help.txt] or line [9] not found"), std::string::npos);
}

TEST_F(GuiTest, ListBoxRowsSelectionAndNames)
{
    ASSERT_EQ(gui->addListBox("L", ""), 1);
    auto* box = static_cast<SIListBox*>(gui->findElement("L"));
    box->setRect(0, 0, 0.5f, 0.35f);
    gui->setListBoxRowHeight("L", 0.1f);
    for (const char16_t* row : { u"r0", u"r1", u"r2", u"r3", u"r4", u"r1" })
        gui->addListBoxRow("L", row);
    // Six rows were added, but the second "r1" is refused as a duplicate, so five remain.
    ASSERT_EQ(box->m_rows.size(), 5u);
    EXPECT_EQ(box->m_rows[1], "L_static_1");
    // The lambda captures nothing, so it counts the code 3 calls in the element's own m_zOrder,
    // which is read back after the clicks.
    gui->setElementCallback("L", [](SIInterfaceElement* e, int32_t code) {
        if (code == 3)
            e->m_zOrder++;
    });

    Frame();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(gui->isElementVisible("L_static_" + std::to_string(i)), 1) << i;
    EXPECT_EQ(gui->isElementVisible("L_static_4"), 0);

    // Rows are 0.035 of the screen high: y 69 px lies in the third row's band.
    Mouse(100, 69, true);
    gui->render(0.02f);
    Mouse(100, 69, false);
    gui->render(0.02f);
    EXPECT_EQ(box->m_selected, 2);
    EXPECT_EQ(gui->getListBoxSelectedText("L"), u"r2");
    // The box is 0.35 * 768 = 268.8 pixels high, so this point is inside it but below the last
    // row. The selection stays, yet the callback runs a second time.
    Mouse(100, 250, true);
    gui->render(0.02f);
    Mouse(100, 250, false);
    gui->render(0.02f);
    EXPECT_EQ(box->m_selected, 2);
    EXPECT_EQ(box->m_zOrder, 2);

    // Stepping goes from 2 to 3 to 4 and then stops at the last row; it does not wrap round.
    box->selectNext();
    box->selectNext();
    box->selectNext();
    EXPECT_EQ(box->m_selected, 4);
    // An index out of range selects the first row, not the nearest one.
    box->select(10);
    EXPECT_EQ(box->m_selected, 0);
    gui->removeListBoxRow("L", u"r0");
    gui->addListBoxRow("L", u"again");
    // The new row goes to the end but takes the name freed by "r0", so the number in a row's name
    // does not tell its position.
    EXPECT_EQ(box->m_rows.back(), "L_static_0");
    gui->destroyElement("L");
    // The rows are elements of their own and have to go with the box.
    EXPECT_TRUE(gui->m_elements.empty());
}

TEST_F(GuiTest, DigitCounterShowsLeadingZeros)
{
    WriteTexture("textures/digits.dds", 160, 16);
    auto add = [&](const std::string& counter, int from, int to) {
        for (int d = from; d < to; ++d) {
            const std::string s = "d" + std::to_string(d);
            // The result is not checked, because the second counter asks for sprite names the
            // first one has already made. A repeated name returns 0, and the existing sprite
            // serves both counters.
            gui->addSprite(s, "textures/digits.dds", d * 16, 0, d * 16 + 16, 16);
            ASSERT_EQ(gui->addDigitCounterSprite(counter, s), 1);
        }
    };
    auto shown = [&](const std::string& counter) {
        std::string out;
        // Drops the "d" of the sprite name, so the string reads like the counter. A position
        // without a sprite shows as "-".
        for (SIStaticImage* i : static_cast<SIDigitCounter*>(gui->findElement(counter))->m_digitImages)
            out += i->m_pSprite ? i->m_pSprite->name.substr(1) : "-";
        return out;
    };
    ASSERT_EQ(gui->addDigitCounter("nine", 3, "", 0, 0, 0.3f, 0.1f), 1);
    add("nine", 0, 9);
    gui->setDigitCounterValue("nine", 5);
    EXPECT_EQ(shown("nine"), "---");
    EXPECT_NE(LogText().find("digit counter has no 10 digits"), std::string::npos);

    ASSERT_EQ(gui->addDigitCounter("ammo", 3, "", 0, 0, 0.3f, 0.1f), 1);
    add("ammo", 0, 10);
    gui->setDigitCounterValue("ammo", 7);
    EXPECT_EQ(shown("ammo"), "007");
    // 1000 is logged and leaves the old digits standing, whereas 1234 below shows its last three.
    gui->setDigitCounterValue("ammo", 1000);
    EXPECT_EQ(shown("ammo"), "007");
    EXPECT_NE(LogText().find("Error. your value to digit counter [ammo] is more than setted number of digits"),
        std::string::npos);
    gui->setDigitCounterValue("ammo", 1234);
    EXPECT_EQ(shown("ammo"), "234");
    gui->setDigitCounterValue("ammo", 999);
    EXPECT_EQ(shown("ammo"), "999");
    gui->setDigitCounterValue("ammo", 40);
    EXPECT_EQ(shown("ammo"), "040");

    // An eleventh sprite is reported once; the first ten still serve.
    gui->addSprite("extra", "textures/digits.dds", 0, 0, 1, 1);
    gui->addDigitCounterSprite("ammo", "extra");
    gui->addDigitCounterSprite("ammo", "extra");
    const std::string log = LogText();
    const std::string row = "ERROR, Digit counter vector has a more than 10 digits";
    EXPECT_NE(log.find(row), std::string::npos);
    // The search resumes one character after the first hit, so finding anything would mean a
    // second row in the log.
    EXPECT_EQ(log.find(row, log.find(row) + 1), std::string::npos);
    gui->setDigitCounterValue("ammo", 12);
    EXPECT_EQ(shown("ammo"), "012");

    // A new rectangle moves every position at once.
    gui->findElement("ammo")->setRect(0.5f, 0.5f, 0.8f, 0.6f);
    auto* c = static_cast<SIDigitCounter*>(gui->findElement("ammo"));
    // Each of the three positions is 0.3 / 3 = 0.1 wide, so the third runs from 0.5 + 0.2 = 0.7 to
    // 0.8.
    EXPECT_FLOAT_EQ(c->m_digitImages[2]->m_rect.left, 0.7f);
    EXPECT_FLOAT_EQ(c->m_digitImages[2]->m_rect.right, 0.8f);

    recorder_ = gfx::GetRecorder(D3DDevice);
    recorder_->Clear();
    Frame();
    EXPECT_EQ(recorder_->DrawCount(), 3u); // "nine" shows nothing
}

// A text edit laid out in screen fractions draws what is typed inside its box, from the first letter and the
// first frame on, and a name with a blank stays on the box's one row.
TEST_F(GuiTest, TextEditDrawsTypedTextInsideItsBox)
{
    ASSERT_EQ(MakeFont(16), 0);
    Write("scripts/interface/edit.xml", "<edit position=\"0.26 0.68 0.48 0.73\"/>");
    ASSERT_EQ(gui->addTextEdit("edit", "scripts/interface/edit.xml"), 1);
    auto* edit = static_cast<SITextEdit*>(gui->findElement("edit"));
    edit->setFont(0);
    edit->setVisible(true);
    recorder_ = gfx::GetRecorder(D3DDevice);
    for (const std::u16string text : { u"A", u"Ab", u"Anna Maria" }) {
        edit->setText(text);
        // Cleared for each text, so the limits below are measured on the single frame drawn right
        // after setText.
        recorder_->Clear();
        gui->render(0.02f);
        const auto [lo, hi] = InkSpan(recorder_);
        const std::string shown(text.begin(), text.end());
        // In pixels the box spans x 266.24 to 491.52 and y 522.24 to 560.64; each side gets one
        // pixel of tolerance.
        EXPECT_GE(lo, 0.26f * 1024 - 1) << shown;
        EXPECT_LE(hi, 0.48f * 1024 + 1) << shown;
        float top = 1e9f, bottom = -1e9f;
        for (const gfx::RecordedDraw& d : recorder_->Draws())
            for (size_t at = 0; at + sizeof(TextVertex) <= d.vertices.size(); at += sizeof(TextVertex)) {
                TextVertex v;
                std::memcpy(&v, d.vertices.data() + at, sizeof v);
                top = std::min(top, v.y);
                bottom = std::max(bottom, v.y);
            }
        EXPECT_GE(top, 0.68f * 768 - 1) << shown;
        EXPECT_LE(bottom, 0.73f * 768 + 1) << shown << ": one row";
    }
}
