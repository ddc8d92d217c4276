// Relations between the groups of persons: a 64 x 64 matrix read from "txt/group.txt", 1 for one group, below
// 0 hostile. Not saved; read again at every level load.
#pragma once

#include <cstdint>

constexpr int kGroupRelationSize = 64;

// Reads "txt/group.txt" into the matrix; false (the matrix unchanged) when it cannot be opened.
bool LoadGroupRelations();
// The matrix entry of two groups; 0 for a group outside 0..63.
[[nodiscard]] int32_t GetGroupRelation(int32_t groupA, int32_t groupB);
// The relation of person a to person b: 0 for -1 or a missing person, the attitude to the hero where one of
// them is the player (0 while the hero is ignored), 1 within one group, else the matrix entry.
[[nodiscard]] int32_t PersGetRelation(int32_t a, int32_t b);
