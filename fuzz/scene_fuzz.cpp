// Scene files of levels through the scene reader the level load uses.
#include "fuzz_support.h"
#include "world/level_portals.h"
#include "world/pvolumes.h"
#include "world/scene_file.h"
#include "world/trigger_table.h"
#include "world/waypoints.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (LoadSceneFromMemory(data, size)) {
        // What the level does with a scene once it is in: route queries over the waypoint graph.
        const int32_t count = int32_t(Waypoints.size());
        if (count > 0) {
            (void)GetNextWaypoint(0, count - 1);
            (void)GetNextWaypoint(count - 1, 0);
        }
    }
    Waypoints.clear();
    LevelPortals.clear();
    Triggers.clear();
    PVolumes.clear();
    return 0;
}
