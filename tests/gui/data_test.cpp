// The interface descriptions shipped in data/ load with every texture, text and child they name.
#include "gui_fixture.h"

namespace {

// Moves the fixture from its own files to the repository's data directory, so the tests read the
// real descriptions.
class ShippedDataTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The directory changes first. The file system is then destroyed so that the next
        // GetFileSystem call starts afresh from there, with packs off so that loose files are
        // read, and the path index is rebuilt last.
        m_repo = std::make_unique<testing_support::ScopedCurrentDir>(testing_support::RepoDataDir());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
    }
    void TearDown() override
    {
        // The gui goes first, while the file system and directory it loaded from are still in
        // place. The old directory is back before the base cleans up.
        gui.reset();
        DestroyFileSystem();
        m_repo.reset();
        GuiTest::TearDown();
    }

    // Rows of the error level (3) and above written since the test began.
    int ErrorRows() const
    {
        // Counts matches of the words, not lines: a row holding two of them adds two. The test
        // needs only zero or not zero.
        const std::string log = LogText();
        int rows = 0;
        for (const char* word : { "not found", "failed", "wrong", "cannot be read", "needs", "no box", "no travel" })
            for (size_t at = log.find(word); at != std::string::npos; at = log.find(word, at + 1))
                ++rows;
        return rows;
    }

    // Holds the changed current directory until it is reset.
    std::unique_ptr<testing_support::ScopedCurrentDir> m_repo;
};

} // namespace

TEST_F(ShippedDataTest, SamplePanelAndOptionElementsLoadCleanly)
{
    // ASSERT stops the test if an element is missing, so the casts below do not meet a null
    // pointer.
    ASSERT_EQ(gui->addElementPanel("Sample", "scripts/interface/panel_sample.xml", ""), 1);
    ASSERT_EQ(gui->addElementByKind("subs", kSICheck, "scripts/interface/check_subtitles.xml"), 1);
    ASSERT_EQ(gui->addSwitcher("quality", "scripts/interface/switcher_quality.xml"), 1);
    ASSERT_EQ(gui->addElementByKind("volume", kSIBar, "scripts/interface/bar_volume.xml"), 1);
    ASSERT_EQ(gui->addTextEdit("player", "scripts/interface/edit_name.xml"), 1);
    EXPECT_EQ(ErrorRows(), 0) << LogText();

    // Children of the panel carry its name as a suffix, while those of the other elements start
    // with the element's own name.
    for (const char* name : { "ok_Sample", "back_Sample", "title_Sample", "hint_Sample", "logo_Sample", "SampleMouse",
             "caption_ok_Sample", "caption_back_Sample", "subs_text", "quality_static_2", "quality_defaultSwitch",
             "volume_rollButton", "player_background" })
        EXPECT_NE(gui->findElement(name), nullptr) << name;
    EXPECT_EQ(gui->getStaticTextWText("caption_ok_Sample"), u"OK");
    EXPECT_EQ(gui->getStaticTextWText("player"), u"Player name");
    EXPECT_EQ(gui->getStaticTextWText("hint_Sample"), u"Press OK to go on.\nPress Back or Esc to return.");
    EXPECT_NEAR(static_cast<SIBar*>(gui->findElement("volume"))->getValue(), 0.0f, 1e-5f);
    EXPECT_TRUE(static_cast<SIButton*>(gui->findElement("back_Sample"))->m_escapeKey);

    // Every sprite found its texture.
    for (const auto& [name, sprite] : gui->m_sprites)
        EXPECT_NE(SlotTexture(sprite->slot), nullptr) << name;
    // Drawing can log errors that loading did not, so the rows are counted again after a frame.
    Frame();
    EXPECT_EQ(ErrorRows(), 0) << LogText();
}
