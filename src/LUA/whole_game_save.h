// The whole-game save: the part files beside a level-state file, each written and read by its owner.
#pragma once

#include <string>

// Writes every part next to saveName (a name ending in ".sav"): each part is built whole first and its file
// replaced only afterwards. False (with a log line) when a part could not be made or written.
bool SaveSerializedEntities(const std::string& saveName);
// Reads the parts back in their order; false (with a log line) at the first part that is missing or refused.
// Without withHero the hero's part (his belt, HUD and hand-held computer) is left out: a return to a level keeps
// what the hero carried in.
bool LoadSerializedEntities(const std::string& saveName, bool withHero = true);
// True when the vehicles' part (written with every level state) is there and the scripts', emitters', GUI and
// hero parts, when there, read cleanly; with `runningLevel` (the parts are of the level that runs, whose persons
// and physics they are read over) the physics' and entities' parts as well.
bool CheckSerializedEntities(const std::string& saveName, bool runningLevel = false);
