/*
 * Defines the world's switches and turns the distance given to pdebug into a flag and a squared
 * radius, 50 giving 2500.
 */
#include "world/console_vars.h"

#include <cstdlib>

uint8_t DrawNakModelsEnabled = 1;
int32_t DrawWorld = 1;
uint8_t PortalsEnabled = 1;
uint8_t UseAo = 0;
uint8_t PathDebug = 0;
float PathDebugDistSq = 0.0f;

float PdebugCommand(const char*, const std::string& args)
{
    // Empty or non-numeric text reads as 0 and so switches the drawing off.
    float distance = float(std::atof(args.c_str()));
    PathDebug = distance != 0.0f;
    PathDebugDistSq = PathDebug ? distance * distance : 0.0f;
    return 1.0f;
}
