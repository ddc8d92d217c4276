// Scene files of levels through the scene load the level load uses: the file read through the file system, its
// tables, the Nak models with their joint section and the persons placed in it; then what the level builds from
// them: route queries over the waypoint graph, and the AI objects and patrol paths made from the Nak models
// and their links. The working folder holds the navigation marker mesh, so that navigation points are made.
#include "Entity/Misc/AIObjectManager.h"
#include "Entity/Misc/PatrolPaths.h"
#include "Entity/Misc/ai_services.h"
#include "core/GameMgr.h"
#include "core/file_system.h"
#include "fuzz_support.h"
#include "msh_writer.h"
#include "persons/anim_files.h"
#include "persons/persons.h"
#include "platform/os/paths.h"
#include "recording_device.h"
#include "render/mesh.h"
#include "world/level_portals.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"
#include "world/scene_file.h"
#include "world/trigger_table.h"
#include "world/waypoints.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    GetFileSystem()->UsePacks() = 0;
    fuzz::InstallRecordingDevice();
    const std::vector<uint8_t> marker = meshgen::Write(meshgen::SampleNavigationMarker());
    fuzz::WriteFile("models/nav/route.msh", marker.data(), marker.size());
    ResetPersonTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzz::WriteFile("levels/f/f.scn", data, size))
        return 0;
    os::RefreshPathIndex();
    if (LoadScene("levels/f/f.scn")) {
        const int32_t count = int32_t(Waypoints.size());
        if (count > 0) {
            (void)GetNextWaypoint(0, count - 1);
            (void)GetNextWaypoint(count - 1, 0);
        }
        game.m_pAIObjects = new AIObjectManager();
        RebuildPatrolPaths();
        if (PatrolPaths* paths = GetPatrolPaths())
            if (PatrolPath* path = paths->Find("models\\nav\\route.msh"))
                if (AIObjNavigation* point = path->Nearest(0.0f, 0.0f, 0.0f))
                    (void)PatrolPath::Neighbour(point, true);
        DestroyPatrolPaths();
        delete game.m_pAIObjects;
        game.m_pAIObjects = nullptr;
    }
    Waypoints.clear();
    LevelPortals.clear();
    Triggers.clear();
    PVolumes.clear();
    ReleaseNakModels();
    ReleasePersons();
    ReleaseAnimations();
    // The meshes loaded (only the marker exists) stay in the mesh table for the next input, as between levels.
    MainHeroIndex = -1;
    return 0;
}
