// The PDA held by the HUD: notes, info entries and the terminal in range.
#pragma once

#include <string>

class CPDA {
public:
    void EnableInput(bool on);
    // True while the hand-held computer is open.
    [[nodiscard]] bool IsOpen() const;
    // Closes it (once it has been open for half a second); flag 1 also gives the hands back to the item belt.
    void Hide(int flag);
    void AddNote(const std::string& text);
    void ChangeInfo(const std::string& text, int number);
    // The kind of the interactive object the PDA is connected to (1 bet terminal, 3 hack terminal); 0 for none.
    [[nodiscard]] int TerminalKind() const;
    // The strength (0..1) of the signal of the terminal the PDA has chosen, and that terminal (an interactive AI
    // object); 0 and null while none is chosen.
    [[nodiscard]] float SignalStrength() const;
    [[nodiscard]] const void* CurrentTerminal() const;
    // The chosen terminal is in reach this frame.
    void SetTerminalInRange();
};
