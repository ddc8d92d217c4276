// AI debug switches and the person path-test choice, set from the developer console.
#pragma once

#include <cstdint>
#include <string>

extern uint8_t WebDebug; // "webdebug": interactive-object behaviour debug output
extern uint8_t TraceDebug; // "tracedebug": AI and melee traces drawn
extern uint8_t KillerMode; // "killer": damage the player deals to others becomes 100,000
extern uint8_t NewTrace; // "newtrace": path test of person movement

// The switch commands: a non-zero number switches on, 0 or nothing switches off.
float WebdebugCommand(const char* name, const std::string& args);
float TracedebugCommand(const char* name, const std::string& args);
float KillerCommand(const char* name, const std::string& args);
