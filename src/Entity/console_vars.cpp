/*
 * Holds the entity debug switches and the update distance as plain globals that console commands
 * overwrite. The switch commands share one helper and answer 1, whichever way the flag goes.
 */
#include "Entity/console_vars.h"

#include <cfloat>
#include <cstdlib>

uint8_t EntityDebug = 0;
uint8_t AiDebug = 0;
uint8_t DrawEntityHp = 0;
uint8_t DrawEntityName = 0;
uint8_t PlayerUnvisible = 0;
// In effect no distance limit until the command sets one.
float AiDistance = FLT_MAX;

namespace {
float SetSwitch(uint8_t& flag, const std::string& args)
{
    // atoi gives 0 for text without a leading number, so "on" switches off, while "2" is stored as
    // 1.
    flag = std::atoi(args.c_str()) != 0;
    return 1.0f;
}
} // namespace

float EdebugCommand(const char*, const std::string& args)
{
    return SetSwitch(EntityDebug, args);
}
float AidebugCommand(const char*, const std::string& args)
{
    return SetSwitch(AiDebug, args);
}
float DrawHpCommand(const char*, const std::string& args)
{
    return SetSwitch(DrawEntityHp, args);
}
float DrawNameCommand(const char*, const std::string& args)
{
    return SetSwitch(DrawEntityName, args);
}
float UnvisibleCommand(const char*, const std::string& args)
{
    return SetSwitch(PlayerUnvisible, args);
}

float AidistanceCommand(const char*, const std::string& args)
{
    if (args.empty())
        return 0.0f;
    AiDistance = float(std::atof(args.c_str()));
    return 1.0f;
}
