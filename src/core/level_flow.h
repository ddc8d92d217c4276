// The level-load flow: every change of level goes through StartLevelLoad and then GameFlowFrame, which
// either restores a saved game inside the level already loaded or shows the loading screen (comic pages,
// caption, progress) while the load thread loads the level. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One text of a comic page, in 1024 x 768 design units; colour RGB (drawn opaque).
struct ComicText {
    std::u16string text;
    int32_t x = 0, y = 0, width = 0;
    uint32_t colour = 0;
};

// The level now loaded, relative to the "levels" folder; empty before the first level.
extern char LevelName[512];
// The level the hero left through a level exit.
extern std::string PreviousLevelName;
extern char ComicName[256];
extern uint8_t HasComic;
extern int32_t ComicPage;
extern uint8_t ComicAutoAdvance;
extern std::vector<ComicText> ComicTexts;
extern std::u16string LoadingCaption;
extern float CaptionPulse;
extern uint8_t CaptionPulseFalling;
// Non-zero while a saved game is being loaded.
extern int32_t SavedGameLoading;
// The open-file dialog's buffers: the chosen file (initially "*.txt"), its title, the initial folder.
extern char LevelFileName[512];
extern char LevelFileTitle[512];
extern char LevelFileDir[512];

// Loads page `page` of the comic whose first page is `name`: 0, or -1 when the page does not exist.
int LoadComicPage(const char* name, int page);
// The file of a comic page: name with the two characters before its first '.' and the rest replaced by the
// page number in two digits and `extension` (".dds", ".txt", ...). False for a name without a '.', with the
// '.' at index 0 or 1, or a result that does not fit out.
bool ComicPageFileName(const char* name, int page, const char* extension, char* out, size_t outSize);
// The percentage the loading screen shows for count of total steps (exactly 100 shows 95).
int LoadingPercent(int32_t count, int32_t total);
// One step of the caption's pulse (0.025 a call, turning at 0 and 1).
void StepCaptionPulse();
// The level path of a file chosen in the open-file dialog: the text 7 characters after the start of the
// word "levels", "Levels" or "LEVELS" when the path holds one of them, else the whole path.
std::string LevelPathFromChosenFile(const std::string& chosen);
// The open-file dialog's stand-in: the level file named on the command line (LevelFileName). False, as
// for a cancelled dialog, when none was named or it does not exist.
bool ChooseLevelFile(std::string& chosen);

// What the loading screen's navigation decides in one frame.
enum class FlowStep { kContinue, kFinish };
// The navigation of the loading screen: back and forward buttons, automatic advance, keys and Esc.
// click is the left button's down edge at pointer (x, y); anyKey a key held in the keyboard state.
FlowStep NavigateLoadingScreen(bool click, int32_t x, int32_t y, bool anyKey);
// Ends the flow: hero placement, the saved game's body, music and game-time base. A failed load returns to
// the menu instead.
void FinishLevelLoad();
