// The objectives list that level triggers fill during play, its blinking new-objective sign and its panel.
// Game tick (adding) and main thread (drawing); part of saved games.
#pragma once

#include <cstdint>

struct ObjectiveEntry {
    uint8_t active = 0;
    uint8_t shown = 0; // the player has seen it in the open panel
    int32_t line = 0; // line of "txt/objectives.txt"
    uint8_t kind = 0; // 0 main objective
};

constexpr int kObjectiveCount = 256;
constexpr int kObjectiveOverflow = 255; // once 255 entries exist, every new objective lands here

extern ObjectiveEntry Objectives[kObjectiveCount];
extern int32_t ObjectiveEntryCount; // 0..255
extern int32_t SelectedObjective;
extern uint8_t ObjectiveBlink;
extern float ObjectiveBlinkTime;

// The text line of the objective the open panel shows (the last active main objective); -1 for none.
int32_t NewestObjectiveLine();
// Tests and new games: an empty list.
void ResetObjectives();
