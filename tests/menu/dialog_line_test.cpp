// The help line and the voiced dialog line: durations, speakers, voices and the end of a line.
#include "../sound/sound_fixture.h"
#include "core/render_frames.h"
#include "menu/dialog_line.h"
#include "menu/frame_layer.h"
#include "menu/level_start.h"
#include "menu/trigger_screens.h"
#include "persons/person.h"
#include "persons/persons.h"

#include <string>

class DialogLineTest : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        SoundActive = 1;
        DialogSubtitles = 1;
        HelpLine = TimedText();
        DialogLine = DialogLineState();
        FireKeyBlocked = 0;
        std::u16string help
            = u"1 Short help\r\n2 " + std::u16string(99, u'h') + u"\r\n3 " + std::u16string(100, u'h') + u"\r\n";
        WriteTable("txt/levels_help.txt", help);
        WriteTable("txt/dialogs.txt",
            u"7 " + std::u16string(40, u'd') + u"\r\n8 " + std::u16string(60, u'd') + u"\r\n9 Radio check\r\n");
        // Speaker 0 alive, 1 dead, 2 switched off; heads at x 100, 200, 300.
        for (int i = 0; i < 3; ++i) {
            Person* p = AllocPerson(i);
            p->inUse = p->enabled = p->draw = 1;
            p->headPosition = vector3 { 100.0f * float(i + 1), 50, 0 };
        }
        GetPerson(1)->isDead = 1;
        GetPerson(2)->enabled = 0;
        PersonCount = 3;
    }
    void TearDown() override
    {
        ClearDialogState();
        ReleasePersons();
        PersonCount = 0;
        SoundTest::TearDown();
    }

    void WriteTable(const std::string& name, const std::u16string& text)
    {
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
        }
        testing_support::WriteFile(m_dir / name, bytes);
        os::RefreshPathIndex();
    }
    void Frame(float advance)
    {
        GameTime += advance;
        DrawHudTexts();
    }
};

TEST_F(DialogLineTest, DurationsFollowTheTextLength)
{
    const struct {
        int line;
        bool table; // the help table (0.05 s a character) or a dialog line (0.1 s)
        float seconds;
    } cases[] = {
        { 1, true, 4.0f }, // short texts get 4 s
        { 2, true, 4.0f }, // 99 characters: 4.95 s is under 5 s
        { 3, true, 5.0f },
        { 7, false, 4.0f },
        { 8, false, 6.0f },
    };
    for (const auto& c : cases) {
        if (c.table) {
            EXPECT_TRUE(ShowLevelHelpTextLine(c.line));
            EXPECT_FLOAT_EQ(HelpLine.duration, c.seconds) << c.line;
        } else {
            EXPECT_TRUE(PlayDialogLine(c.line, -1));
            EXPECT_FLOAT_EQ(DialogLine.duration, c.seconds) << c.line;
        }
    }
    ShowLevelHelpText(std::u16string(60, u'x').c_str());
    EXPECT_FLOAT_EQ(HelpLine.duration, 6.0f);
    // Lines too long for the buffer are cut to 1023 units.
    ShowLevelHelpText(std::u16string(3000, u'x').c_str());
    EXPECT_EQ(std::u16string(HelpLine.text).size(), 1023u);
    EXPECT_FLOAT_EQ(HelpLine.duration, 102.3f);
    // A missing line hides the help line.
    EXPECT_FALSE(ShowLevelHelpTextLine(55));
    EXPECT_EQ(HelpLine.shown, 0);
}

TEST_F(DialogLineTest, HelpLineEndsAfterItsDuration)
{
    ASSERT_TRUE(ShowLevelHelpTextLine(1));
    Frame(3.9f);
    EXPECT_EQ(HelpLine.shown, 1);
    MenuState = 1; // nothing is drawn or ended while a menu is up
    Frame(1.0f);
    EXPECT_EQ(HelpLine.shown, 1);
    MenuState = 0;
    Frame(0.0f);
    EXPECT_EQ(HelpLine.shown, 0);
}

TEST_F(DialogLineTest, SpeakerDecidesWhereTheVoicePlays)
{
    for (int line : { 7, 8, 9 })
        WriteWav("sounds/persons/dialogs/000" + std::to_string(line) + ".wav");
    os::RefreshPathIndex();

    // A dead or switched-off speaker: nothing at all happens.
    for (int person : { 1, 2 }) {
        EXPECT_FALSE(PlayDialogLine(7, person));
        EXPECT_EQ(DialogLine.shown, 0);
        EXPECT_EQ(DialogLine.voice, -1);
        EXPECT_EQ(MusicFader.faderState, 0);
    }

    ASSERT_TRUE(PlayDialogLine(7, 0));
    EXPECT_EQ(DialogLine.shown, 1);
    EXPECT_EQ(MusicFader.faderState, 1); // the music fades down
    const int first = DialogLine.voice;
    ASSERT_TRUE(Buf(first));
    EXPECT_TRUE(Buf(first)->Playing());
    EXPECT_FLOAT_EQ(GetSoundSample(first)->position[0], 100.0f);
    int voice = -2;
    EXPECT_TRUE(GetDialogLineOfSpeaker(0, &voice));
    EXPECT_EQ(voice, first);
    EXPECT_FALSE(GetDialogLineOfSpeaker(1, &voice));

    // The next line stops the voice of the previous one; a radio line plays at the camera without a speaker.
    SetCamera(5, 6, 7);
    DialogLine.radioLock = 0;
    ASSERT_TRUE(PlayDialogLine(9, 0));
    EXPECT_FALSE(Buf(first)->Playing());
    EXPECT_EQ(DialogLine.speaker, -1);
    EXPECT_FALSE(GetDialogLineOfSpeaker(0, &voice));
    ASSERT_TRUE(GetSoundSample(DialogLine.voice));
    EXPECT_FLOAT_EQ(GetSoundSample(DialogLine.voice)->position[0], 5.0f);

    // A person index past the persons in use also plays at the camera.
    DialogLine.radioLock = -1;
    ASSERT_TRUE(PlayDialogLine(8, 40));
    EXPECT_EQ(DialogLine.speaker, -1);
}

TEST_F(DialogLineTest, LineEndsWithItsVoiceOrItsTime)
{
    WriteWav("sounds/persons/dialogs/0007.wav");
    os::RefreshPathIndex();
    ASSERT_TRUE(PlayDialogLine(7, 0));
    const int voice = DialogLine.voice;
    ASSERT_TRUE(Buf(voice));
    Frame(10.0f); // past its 4 s, but the voice still plays: the line follows the voice
    EXPECT_TRUE(IsDialogPlaying());
    Buf(voice)->Finish();
    Frame(0.1f);
    EXPECT_FALSE(IsDialogPlaying());
    EXPECT_EQ(DialogLine.voice, -1);
    EXPECT_EQ(FireKeyBlocked, 1);
    EXPECT_EQ(MusicFader.faderState, 2); // the music comes back

    // Without a voice file the subtitle keeps its timer; with subtitles off the line still ends.
    DialogSubtitles = 0;
    ASSERT_TRUE(PlayDialogLine(8, 0));
    EXPECT_EQ(DialogLine.voice, -1);
    Frame(5.9f);
    EXPECT_TRUE(IsDialogPlaying());
    Frame(0.2f);
    EXPECT_FALSE(IsDialogPlaying());
    EXPECT_EQ(DialogLine.radioLock, -1);

    // A missing text line: no subtitle and no change of the music, but the voice is tried.
    MusicFader.faderState = 0;
    ASSERT_TRUE(PlayDialogLine(70, -1));
    EXPECT_FALSE(IsDialogPlaying());
    EXPECT_EQ(MusicFader.faderState, 0);
}

TEST_F(DialogLineTest, StopAndClearEndTheLine)
{
    WriteWav("sounds/persons/dialogs/0007.wav");
    os::RefreshPathIndex();
    ASSERT_TRUE(PlayDialogLine(7, 0));
    const int voice = DialogLine.voice;
    DialogLine.radioLock = 4;
    StopDialogLine();
    EXPECT_FALSE(IsDialogPlaying());
    EXPECT_FALSE(Buf(voice)->Playing());
    EXPECT_EQ(DialogLine.voice, -1);
    EXPECT_EQ(DialogLine.radioLock, -1);
    EXPECT_EQ(FireKeyBlocked, 1);

    ASSERT_TRUE(PlayDialogLine(7, 0));
    ASSERT_TRUE(ShowLevelHelpTextLine(1));
    ClearDialogState();
    EXPECT_FALSE(IsDialogPlaying());
    EXPECT_EQ(HelpLine.shown, 0);
    EXPECT_EQ(DialogLine.voice, -1);
}
