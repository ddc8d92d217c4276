/*
 * Holds two sound switches; sdebug text without a leading number counts as 0.
 */
#include "sound/console_vars.h"

#include <cstdlib>

int32_t WaveTrace = 1;
uint8_t SoundDebug = 0;

float SdebugCommand(const char*, const std::string& args)
{
    SoundDebug = std::atoi(args.c_str()) != 0;
    return 1.0f;
}
