// Level and world globals the developer console reaches, and the waypoint debug command.
#pragma once

#include <cstdint>
#include <string>

extern uint8_t DrawNakModelsEnabled; // "drawnakmd": level dynamic objects are updated and drawn
extern int32_t DrawWorld; // "DrawWorld": the map is drawn
extern uint8_t PortalsEnabled; // "portals": occluder and portal tests of the culling
extern uint8_t UseAo; // "useao": a flag of the map loader
extern uint8_t PathDebug; // waypoint debug drawing near the hero
extern float PathDebugDistSq; // its radius, squared

// "pdebug": a non-zero distance switches the waypoint drawing on with that radius; 0 or nothing off.
float PdebugCommand(const char* name, const std::string& args);
