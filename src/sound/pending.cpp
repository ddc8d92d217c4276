// Sound operations whose owner is not built yet; each answers its failure value.
#include "core/LogMgr.h"
#include "sound/console_vars.h"

float clear_snd_cashe(const char*, const std::string&)
{
    LOG_WARNING("%s", "clear_snd_cashe: sound is not available");
    return 0.0f;
}

float get_snd_stats(const char*, const std::string&)
{
    LOG_WARNING("%s", "get_snd_stats: sound is not available");
    return 0.0f;
}

bool PlayVoice3D(int, const float*, bool, bool)
{
    return false;
}
