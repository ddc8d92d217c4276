// The credits roll: the lines of "txt/credits.txt" scrolling upwards, repeated until the roll is left.
#pragma once

#include <string>
#include <vector>

struct CreditsLine {
    bool active = false;
    float y = 0;
    std::u16string text;
};
// One slot per 30 pixels of screen height, at most 100.
extern std::vector<CreditsLine> CreditsLines;

// Sizes and clears the slots, opens the file again from its start and switches to the credits music.
void StartCredits();
// Closes the file and switches back to the menu music.
void StopCredits();
// One frame: the background sprite, the darkened screen, then the roll advanced by the frame factor and its
// lines drawn with the main font.
void DrawCredits();
// The next line (at most 255 characters); after the last line the file starts again. False when the file
// could not be opened.
bool ReadCreditsLine(std::u16string& line);
