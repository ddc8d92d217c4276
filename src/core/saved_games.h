// Saved games: slot folders below the player's profile folder, the header file "last.sav", the RLE-packed
// level-state files with their part files, and the restore of a saved game into the level the load builds.
#pragma once

#include "core/math_helpers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int kAutoSaveSlot = 13;
constexpr int kQuickSaveSlot = 14;
constexpr int kWorkSlot = 999;

// "last.sav": the header that LoadGameFromSlot reads, then the body the level-load flow reads.
constexpr std::size_t kLastSavSize = 20927;
constexpr std::size_t kLastSavHeaderSize = 580;

extern float AutoSaveDueTime; // GameTime of the next automatic save; 0 none
extern uint8_t AutoSaveOnLevelStart;

// What the flow applies itself after reading a saved game's body.
struct SavedGameBody {
    int32_t weaponGroup = 0;
    int32_t weaponSlot = 0;
    vector3 heroPosition;
    float heroYaw = 0.0f;
    float heroPitch = 0.0f;
    char musicName[256] = {};
};

// ---- paths ----
// The folder of a slot (0..999) with a trailing slash, below the current player's profile folder; empty (and
// logged) when no player is chosen or the profile folder is not a plain folder of the profiles.
std::string SlotFolder(int slot);
// The level-state file's path inside a slot folder: the level path without a leading "levels/", the extension
// replaced by "sav". Empty for an empty path, an absolute one or one that climbs out with "..".
std::string LevelStatePath(const std::string& slotFolder, const char* levelName);

// ---- RLE packing of the level-state files ----
std::vector<uint8_t> RlePack(const uint8_t* data, std::size_t size);
// False for packets that run past the stated length, a stated length beyond the limit or short input.
bool RleUnpack(const uint8_t* packed, std::size_t size, std::vector<uint8_t>& out);
// Packs a file in place (through a temporary that replaces it); false when it cannot be read or written.
bool RleFilePack(const std::string& path);
// The unpacked contents of a packed file; false when it is missing or damaged.
bool RleFileUnpack(const std::string& path, std::vector<uint8_t>& out);

// ---- slots ----
// Writes a file through a temporary beside it that replaces it once every byte is on the disk.
bool WriteFileReplacing(const std::string& path, const void* data, std::size_t size);
// The function that opens a save file for writing (tests put a full disk behind it); null restores fopen.
using SaveFileOpener = std::FILE* (*)(const char* path, const char* mode);
void SetSaveFileOpener(SaveFileOpener opener);

bool CopySaveSlot(int destination, int source);
// A slot whose save was cut short between its two folder renames takes its old folder back; a left-over new
// folder goes. Nothing happens to a whole slot or a slot without a player.
void RecoverSaveSlot(int slot);
// Replaces a slot by a copy of another, whole or not at all.
bool ReplaceSaveSlot(int destination, int source);
// Saves the running game into the slot: the source slot's files, the level state with its parts, "last.sav"
// and the preview go into a new folder that then takes the slot's place, so the slot is complete or unchanged.
bool SaveGame(int slot, int sourceSlot);
// Writes the running level's state and its parts into the folder (normally that of CurrentSaveSlot).
bool SaveLevelState(const std::string& slotFolder);
bool SaveLevelState();

// "last.sav" of the running game, and the check of one read from a file.
std::vector<uint8_t> BuildLastSav();
bool CheckLastSav(const std::vector<uint8_t>& bytes);
// The level-state file of the running level before packing, and its reader: the parsed tables go back only
// when the whole file read cleanly.
std::vector<uint8_t> BuildLevelState();
bool ApplyLevelState(const std::vector<uint8_t>& bytes, bool restoreFlags);
// Every file of a slot that a restore reads is whole and of this build: "last.sav", each level state and its parts.
bool CheckSaveSlot(int slot);

// ---- restore ----
// Reads a slot's header, puts back the clocks and the player's name and starts loading its level; the open
// file waits for the level-load flow. False (nothing changed) for a missing, damaged or foreign slot.
bool LoadGameFromSlot(int slot);
// Loads the game of a slot: the slot must be whole and of this build before the work slot is replaced by it and
// the load starts from there. False (one log line, the running game and the work slot unchanged) otherwise.
bool RestoreSaveSlot(int slot);
// Restores the running level's saved state from CurrentSaveSlot; clears the first half of the local flags when
// the level has none.
void LoadSavedGame();
// Puts back every dead person whose respawn delay has passed since its death and whose spawn point is free:
// its starting tools and health at the spawn point. Run by LoadSavedGame after the level's state.
void RespawnPersons();
// Reads the rest of "last.sav" from file (positioned after its header) and puts back the hero's belt, weapon
// sets, effects, objectives and view settings; false (nothing changed) when it is short, damaged or foreign.
bool ReadSavedGameBody(FILE* file, SavedGameBody& body);
