// Placeholders for the level tools still to come.
#include "core/LogMgr.h"
#include "devtools/map_compiler.h"

namespace devtools {

// The GPU radiosity bake comes later: the map keeps the lightmaps of the build.
void RadiosityBaker(const std::string& buildPath)
{
    LOG_WARNING("RadiosityBaker(%s): the radiosity bake is not available; the map keeps its direct lighting",
        buildPath.c_str());
}

} // namespace devtools
