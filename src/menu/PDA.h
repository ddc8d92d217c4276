// The PDA held by the HUD: notes, info entries and the terminal in range.
#pragma once

#include <string>

class CPDA {
public:
    void EnableInput(bool on);
    void AddNote(const std::string& text);
    void ChangeInfo(const std::string& text, int number);
    // The kind of the interactive object the PDA is connected to (1 bet terminal, 3 hack terminal); 0 for none.
    [[nodiscard]] int TerminalKind() const;
};
