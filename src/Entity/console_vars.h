// Entity debug switches and the update distance, set by developer console commands.
#pragma once

#include <cstdint>
#include <string>

extern uint8_t EntityDebug; // "edebug": frusta, patrol paths, behaviours drawn
extern uint8_t AiDebug; // "aidebug": AI debug output
extern uint8_t DrawEntityHp; // "draw_hp"
extern uint8_t DrawEntityName; // "draw_name"
extern uint8_t PlayerUnvisible; // "unvisible": the player is never seen nor heard
extern float AiDistance; // "aidistance": entities farther than this x 100 are not updated

// The switch commands: a non-zero number switches on, 0 or nothing switches off.
float EdebugCommand(const char* name, const std::string& args);
float AidebugCommand(const char* name, const std::string& args);
float DrawHpCommand(const char* name, const std::string& args);
float DrawNameCommand(const char* name, const std::string& args);
float UnvisibleCommand(const char* name, const std::string& args);
// "aidistance": stores the number; typed alone it changes nothing (0).
float AidistanceCommand(const char* name, const std::string& args);

// Every active entity re-reads its RPG parameters; false when there is no entity manager.
bool ReloadEntityRpgParams();
