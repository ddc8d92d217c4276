// The running level's numbers that the developer statistics print.
#include "world/level_stats.h"

#include "core/level_flow.h"
#include "render/map_scene.h"
#include "world/grass.h"
#include "world/level_map.h"
#include "world/nak_motion.h"
#include "world/timed_events.h"

LevelStats GetLevelStats()
{
    LevelStats s;
    const LevelMap& map = LevelMaps[0];
    s.totalPolygons = int32_t(MapTotalPolygons);
    s.mapPolygons = int32_t(MapTotalPolygons);
    s.mapTextures = map.texturedMaterialCount;
    s.lightmaps = map.lightmapCount;
    s.materials = map.materialCount;
    s.grassCount = LevelGrassCount;
    // The portal and update passes keep no counters of their own: both lines print 0.
    s.heroNakModel = GetHeroGroundNak();
    s.activeNakModel = ActiveNakModel;
    s.clockHour = int32_t(GameClock.hour);
    s.clockMinute = int32_t(GameClock.minute);
    s.clockSecond = int32_t(GameClock.seconds);
    s.levelName = LevelName;
    s.hasMap = map.loaded != 0;
    if (s.hasMap) {
        for (int i = 0; i < 3; ++i) {
            s.mapMin[i] = map.boxMin[i];
            s.mapMax[i] = map.boxMax[i];
        }
    }
    return s;
}
