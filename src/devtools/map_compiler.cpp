// The map build driver: opens the export and the outputs, runs the import passes and the build steps in
// their fixed order and writes the map and placement files.
#include "devtools/map_compiler.h"

#include "core/LogMgr.h"
#include "core/game_rand.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace devtools {

namespace {

struct FileCloser {
    FILE* f = nullptr;
    ~FileCloser()
    {
        if (f)
            std::fclose(f);
    }
    bool Close()
    {
        const bool ok = f && std::fclose(f) == 0;
        f = nullptr;
        return ok;
    }
};

// An output written beside its final name ("<name>.part") and put in its place only once the build has written
// it whole; a refused or failed build removes it, leaving an earlier output of the same name as it was.
struct PendingOutput {
    std::string final, temp;
    bool placed = false;
    explicit PendingOutput(const std::string& path)
        : final(path)
        , temp(path + ".part")
    { }
    ~PendingOutput()
    {
        if (!placed)
            os::RemoveFile(temp);
    }
    bool Place()
    {
        std::error_code error;
        std::filesystem::rename(temp, final, error);
        placed = !error;
        if (error)
            LOG_ERROR("Map build: %s cannot replace %s: %s", temp.c_str(), final.c_str(), error.message().c_str());
        return placed;
    }
};

void LogNamesOfBuild(BuildLog& log, uint32_t objects, int frames)
{
    log.Write("движение %d \n ", 0);
    log.Write("объектов %u \n кадров %d \n первый кадр %d \n последний кадр %d \n\n", objects, frames, 0, frames - 1);
}

} // namespace

std::string ReplaceExtension(const std::string& path, const std::string& newExtension)
{
    const size_t sep = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // Cut at the file name's last dot: a dotted folder name must not break the output names.
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return path + newExtension;
    return path.substr(0, dot) + newExtension;
}

bool ImportScene(MapBuildContext& ctx, AseReader& in)
{
    ctx.MaterialRemap.assign(256 * 256, -1);
    if (!CheckExportText(in))
        return false;
    ctx.objectCount = CountObjects(in);
    ctx.MapLightTable.assign(CountLightsAndSmoke(ctx, in), MapLight {});
    SetToolStatus("Find Mirrors, Portals & Static Meshes");
    CountObjectKinds(ctx, in);
    int frames = 1;
    ImportSceneBlock(ctx, in, &frames);
    LogNamesOfBuild(*ctx.log, ctx.objectCount, frames);
    SetToolStatus("Find Materials");
    if (ImportMaterials(ctx, in) == ImportResult::Stop)
        return false;
    SetToolStatus("Find Lights");
    in.Rewind();
    if (ImportLights(ctx, in) == ImportResult::Stop)
        return false;
    in.Rewind();
    SetToolStatus("Find Objects");
    return ImportObjects(ctx, in) == ImportResult::Ok;
}

void ComputeMapBox(MapBuildContext& ctx, float mn[3], float mx[3])
{
    for (int i = 0; i < 3; ++i) {
        mn[i] = 10000000.0f;
        mx[i] = -10000000.0f;
    }
    for (const Vector3& p : ctx.scene->triPositions) {
        const float v[3] = { p.x, p.y, p.z };
        for (int i = 0; i < 3; ++i) {
            mn[i] = std::min(mn[i], v[i]);
            mx[i] = std::max(mx[i], v[i]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        ctx.scene->box[i] = mn[i] - 100;
        ctx.scene->box[3 + i] = mx[i] + 100;
    }
}

bool BuildLightmaps(MapBuildContext& ctx, BuildLog& log)
{
    BuildBoundsGrid(ctx);
    AllocateLightmaps(ctx);
    LightLightmaps(ctx);
    return PackLightmaps(ctx, log);
}

MapBuildOutcome MapCompiler(const std::string& exportPath, const MapBuildSettings& settings, gfx::Device* device)
{
    MapBuildOutcome outcome;
    MapBuildScene scene;
    MapBuildContext ctx;
    ctx.scene = &scene;
    ctx.settings = settings;
    ctx.device = device;
    switch (settings.LightmapAntialiasing) {
    case 1:
        ctx.LightmapRaysPerSide = 2;
        break;
    case 2:
        ctx.LightmapRaysPerSide = 3;
        break;
    case 3:
        ctx.LightmapRaysPerSide = 4;
        break;
    default:
        ctx.LightmapRaysPerSide = 1;
        break;
    }
    if (settings.BuildAmbientOcclusion)
        ctx.LightmapRaysPerSide = 1;
    // The tool ran one build per program start; every build starts the random sequence afresh, so the
    // dynamic lights' phases of one export are the same in every build.
    GameSrand(1);

    // The export named on the command line stands in for the open-file dialog, which required an existing file.
    const std::string resolved = os::ResolvePath(exportPath);
    if (!os::FileExists(resolved)) {
        LOG_ERROR("Map build: the export %s does not exist", exportPath.c_str());
        return outcome;
    }
    const size_t sep = resolved.find_last_of('/');
    SetToolTitle(sep == std::string::npos ? resolved : resolved.substr(sep + 1));
    SetToolStatus("Loading File");
    outcome.logPath = ReplaceExtension(resolved, ".txt");
    outcome.mapPath = ReplaceExtension(resolved, ".map");
    outcome.placementPath = ReplaceExtension(resolved, ".mapnak");

    // Declared before their streams: a stream is closed before its unplaced output is removed.
    PendingOutput mapOutput(outcome.mapPath), placementOutput(outcome.placementPath);
    FileCloser exportFile, mapFile, placementFile;
    exportFile.f = os::OpenFile(resolved, "rb");
    if (!exportFile.f) {
        LOG_ERROR("Map build: the export %s cannot be read", resolved.c_str());
        return outcome;
    }
    BuildLog log;
    ctx.log = &log;
    if (!log.Open(outcome.logPath))
        return outcome;
    mapFile.f = os::OpenFile(mapOutput.temp, "wb");
    placementFile.f = os::OpenFile(placementOutput.temp, "wb");
    if (!mapFile.f || !placementFile.f) {
        LOG_ERROR("Map build: %s or %s cannot be created", outcome.mapPath.c_str(), outcome.placementPath.c_str());
        return outcome;
    }

    AseReader in(exportFile.f);
    if (!ImportScene(ctx, in))
        return outcome;
    const uint32_t lights = static_cast<uint32_t>(ctx.MapLightTable.size());

    float mn[3], mx[3];
    ComputeMapBox(ctx, mn, mx);
    log.Write("MinX:%f \n", mn[0]);
    log.Write("MinY:%f \n", mn[1]);
    log.Write("MinZ:%f \n", mn[2]);
    log.Write("MaxX:%f \n", mx[0]);
    log.Write("MaxY:%f \n", mx[1]);
    log.Write("MaxZ:%f \n", mx[2]);
    exportFile.Close();
    const uint32_t t = scene.triangleCount;
    log.Write("общее количество кадров %d \n", 0);

    SetToolStatus("Find n-gons");
    const uint32_t quads = FindNGons(ctx);
    std::vector<Vector3>().swap(scene.vertices);
    std::vector<std::array<float, 2>>().swap(scene.textureVertices);
    std::vector<int32_t>().swap(scene.faces);
    std::vector<int32_t>().swap(scene.textureFaces);
    std::vector<Vector3>().swap(scene.triPositions);
    std::vector<Tex4>().swap(scene.triTexture);
    std::vector<BuildPolygon>().swap(scene.triangles);

    // The game refuses a map whose polygons name a material it does not hold: an export without a textured
    // material (untextured ones make no entry) would build a map that never loads.
    uint32_t homeless = 0;
    for (uint32_t p = 0; p < scene.polygonCount; ++p)
        homeless += scene.polygons[p].material >= ctx.BuildMaterialCount ? 1 : 0;
    if (homeless) {
        BuildMessage("Map build stopped",
            std::to_string(homeless)
                + " polygons have no material the map can hold: the export has no textured material",
            true);
        return outcome;
    }

    SetToolStatus("Calculate Light maps");
    log.Write("**********************************************************\n");
    log.Write("Качество карт освещенности (лучей на точку):%d \n", ctx.LightmapRaysPerSide * ctx.LightmapRaysPerSide);
    PrepareStaticMeshInstances(ctx);
    if (!BuildLightmaps(ctx, log)) {
        LOG_ERROR("Map build: the lightmaps do not fit %d pages; nothing is written", kMaxLightmapPages);
        return outcome;
    }

    log.Write("*************************\n Всего треугольников:%u Точек:%u \n После оптимизации:\nПолигонов:%u\n4-х "
              "угольников:%u \n3-х угольников:%u\nТочек:%u\n",
        t, 3 * t, scene.polygonCount, quads, t - 2 * quads, scene.vertexCountAfterNGons);
    log.Write("Источников света:%u Ambient:%x\n", lights, ctx.MapAmbient);
    log.Write("Динамических источников света:%u \n", ctx.dynamicLightCount);
    log.Write("Источников объемного тумана:%u \n", ctx.volumetricCount);
    log.Write("Источников дыма:%u \n", static_cast<uint32_t>(ctx.smokeEmitters.size()));

    if (!WriteMapFile(ctx, mapFile.f, log) || !mapFile.Close()) {
        LOG_ERROR("Map build: writing %s failed", outcome.mapPath.c_str());
        return outcome;
    }
    if (!WritePlacementFile(ctx, placementFile.f) || !placementFile.Close()) {
        LOG_ERROR("Map build: writing %s failed", outcome.placementPath.c_str());
        return outcome;
    }
    const bool placed = mapOutput.Place() && placementOutput.Place();
    os::RefreshPathIndex();
    if (!placed)
        return outcome;
    outcome.triangles = t;
    outcome.polygons = scene.polygonCount;
    outcome.lumels = static_cast<uint32_t>(ctx.totalLumels);
    outcome.ok = ctx.reportedErrors == 0;
    if (ctx.reportedErrors)
        LOG_ERROR("Map build: %d errors in the export; the map was written without the objects they name",
            ctx.reportedErrors);
    if (!(settings.BuildAmbientOcclusion && settings.NoRadiosityPass))
        RadiosityBaker(outcome.logPath);
    return outcome;
}

} // namespace devtools
