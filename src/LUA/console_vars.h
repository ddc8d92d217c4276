// Script-runtime globals the developer console reaches.
#pragma once

#include <cstdint>

extern uint8_t ScriptsUpdate; // "scripts_update": scripts are updated
extern uint8_t ScriptsReload; // "scripts_reload": 1 re-reads the script texts, 2 runs the start-up script again
extern float GameSpeed; // the start-up script's "speed"
extern int32_t GameSpeedPercent; // GameSpeed x 100; GameSpeed is reset from it after every console assignment
