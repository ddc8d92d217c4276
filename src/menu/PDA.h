// The hero's hand-held computer, held by the HUD: its screen is the texture of subset 1 of the hand model, into
// which its GUI elements draw. It shows the WiFi gauge of the nearest bet or hack terminal, the cash and three
// pages (bets, info, notes), and carries its state to the next level in "pda.tmp". Game-tick thread; the level
// load may build it and load its state on the load thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class AIObjInteractive;
class GuardedInputArchive;
namespace boost::archive {
class binary_oarchive;
}

// What "pda.tmp" and the PDA part of a saved game hold.
struct PdaRecord {
    bool built = false;
    bool open = false;
    float toggleTime = 0.0f;
    int32_t page = 0;
    float searchRadius = 20000.0f;
    float wifiLevel = 0.0f;
    int32_t menuSelection = 0;
    bool infoSet = false;
    std::vector<std::string> noteFiles;
    int32_t notesMode = 0;
    bool notesReload = true;
    bool inputDisabled = false;
    float menuHighlight = 0.0f;
    bool addressedByTerminal = false;
    // The saved game's tail: the info text's file and line.
    std::string infoFile;
    int32_t infoLine = -1;
};

class CPDA {
public:
    enum Page : int32_t { MenuPage = 0, BetsPage = 1, InfoPage = 2, NotesPage = 3 };

    // Builds the elements (when the hand model has a screen texture), reads the search radius from
    // "scripts/objects/SpecSubjects/PDA.xml" and starts closed.
    CPDA();
    CPDA(const CPDA&) = delete;
    CPDA& operator=(const CPDA&) = delete;

    // The per-frame update, run by the HUD with the scaled frame time; nothing while unbuilt.
    void Update(float dt);
    // Opens it: only when built, closed and at least 0.5 s after the last toggle.
    void Show();
    // Closes it (once it has been open for half a second); flag 1 also gives the hands back to the item belt.
    void Hide(int flag);
    // True while the hand-held computer is open.
    [[nodiscard]] bool IsOpen() const { return m_open; }
    // The script switch of the PDA key, the wheel and the buttons (the terminal search keeps running).
    void EnableInput(bool on) { m_inputDisabled = !on; }
    // While locked, the player cannot open or close it (an interactive-object use holds it).
    void SetLocked(bool locked) { m_inputDisabled = locked; }
    // Appends the whole UTF-16 text of the file as a note; unreadable, empty and already held texts are skipped.
    void AddNote(const std::string& file);
    // The info page shows that line of that UTF-16 text table.
    void ChangeInfo(const std::string& file, int line);
    // The kind of the current terminal (1 bet terminal, 3 hack terminal); 0 for none.
    [[nodiscard]] int TerminalKind() const;
    // The WiFi level (0, or 0.05..1) of the terminal last found in range, and the current terminal (null when
    // none was found or it no longer exists).
    [[nodiscard]] float SignalStrength() const { return m_wifiLevel; }
    [[nodiscard]] const AIObjInteractive* CurrentTerminal() const;
    // A terminal prompts the player this frame: the gauge flashes.
    void SetTerminalInRange() { m_addressedByTerminal = true; }

    // "pda.tmp": the record and the hero's two flashlight bytes. False (logged, nothing changed) when the file
    // cannot be written, or cannot be read or is damaged.
    bool Save(const std::string& path) const;
    bool Load(const std::string& path);
    // The PDA part of a saved game, in the archive of the hero state. LoadFrom throws the archive's errors
    // (the caller's load fails as a whole); the PDA changes only after the whole part was read.
    void SaveTo(boost::archive::binary_oarchive& ar) const;
    void LoadFrom(GuardedInputArchive& ar);
    // The record of a level without a PDA (written and skipped where no HUD exists), in the same archive.
    static void SaveAbsent(boost::archive::binary_oarchive& ar);
    static void SkipRecord(GuardedInputArchive& ar);

    [[nodiscard]] PdaRecord Record() const;
    [[nodiscard]] bool IsBuilt() const { return m_built; }
    [[nodiscard]] int32_t GetPage() const { return m_page; }
    [[nodiscard]] int32_t MenuSelection() const { return m_menuSelection; }
    [[nodiscard]] int32_t NotesMode() const { return m_notesMode; }
    [[nodiscard]] bool InputDisabled() const { return m_inputDisabled; }
    [[nodiscard]] float SearchRadius() const { return m_searchRadius; }
    [[nodiscard]] const std::vector<std::u16string>& NoteTexts() const { return m_noteTexts; }
    [[nodiscard]] const std::vector<std::string>& NoteFiles() const { return m_noteFiles; }

private:
    void Build();
    void ReadDescription();
    void ApplyRecord(const PdaRecord& r, bool savedGame);
    void ShowMenu(bool on);
    void HideBetTexts();
    void HideNotes();
    void SearchTerminal();
    void UpdateMenuPage();
    void UpdateBetsPage();
    void UpdateInfoPage();
    void UpdateNotesPage();
    void FillNotesList();
    void Layout();
    const std::u16string& BetLine(int line);

    bool m_built = false;
    bool m_open = false;
    float m_toggleTime = 0.0f;
    int32_t m_page = MenuPage;
    float m_searchRadius = 20000.0f;
    float m_wifiLevel = 0.0f;
    int32_t m_terminalId = -1; // the current terminal, found again by its id: the object may go away
    int32_t m_menuSelection = 0;
    bool m_infoSet = false;
    std::vector<std::u16string> m_noteTexts;
    std::vector<std::string> m_noteFiles;
    std::vector<size_t> m_noteRows; // the note of each row of the notes list
    int32_t m_notesMode = 0;
    bool m_notesReload = true;
    bool m_inputDisabled = false;
    float m_menuHighlight = 0.0f;
    bool m_addressedByTerminal = false;
    std::string m_infoFile;
    int32_t m_infoLine = -1;
    std::vector<std::pair<int, std::u16string>> m_betLines;
};
