/*
 * Holds the AI debug switches and sets three of them from the number given to a console command.
 */
#include "Entity/Behavior/console_vars.h"

#include <cstdlib>

uint8_t WebDebug = 0;
uint8_t TraceDebug = 0;
uint8_t KillerMode = 0;
uint8_t NewTrace = 1;

namespace {
float SetSwitch(uint8_t& flag, const std::string& args)
{
    // atoi gives 0 for empty or non-numeric text, so "on" switches off, while "2" stores 1.
    flag = std::atoi(args.c_str()) != 0;
    return 1.0f;
}
} // namespace

float WebdebugCommand(const char*, const std::string& args)
{
    return SetSwitch(WebDebug, args);
}
float TracedebugCommand(const char*, const std::string& args)
{
    return SetSwitch(TraceDebug, args);
}
float KillerCommand(const char*, const std::string& args)
{
    return SetSwitch(KillerMode, args);
}
