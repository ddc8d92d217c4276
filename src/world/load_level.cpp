#include "Entity/EntityXmlLoader.h"
#include "Entity/Misc/group_relations.h"
#include "LUA/level_start.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "Vehicles/vehicles.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "core/game_main.h"
#include "core/saved_games.h"
#include "core/text_tables.h"
#include "effects/console_vars.h"
#include "effects/level_start.h"
#include "effects/render_passes.h"
#include "effects/scene_effects.h"
#include "effects/sun_light.h"
#include "menu/game_menu.h"
#include "menu/level_start.h"
#include "menu/user_data_dir.h"
#include "persons/hero_position.h"
#include "persons/level_physics.h"
#include "persons/level_start.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "persons/scene_state.h"
#include "platform/os/os.h"
#include "render/console_vars.h"
#include "render/level_start.h"
#include "sound/music.h"
#include "sound/scene_sounds.h"
#include "sound/sound.h"
#include "weapons/console_vars.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_start.h"
#include "world/game_flags.h"
#include "world/grass.h"
#include "world/level_description.h"
#include "world/level_map.h"
#include "world/level_portals.h"
#include "world/load3d.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"
#include "world/scene_file.h"
#include "world/terrain.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

std::atomic<int> LoadProgress { 0 };
std::atomic<int> LevelLoading { 0 };
int DayFlag = 1;
float MapLoadStartMinutes = 0.0f;
int HeroLevelSounds[4] = { -1, -1, -1, -1 };

namespace {

float g_previousLoadingTime = -1.0f;

float TimerSeconds()
{
    return float(os::TickMs()) * 0.001f;
}

void AdvanceProgress(int value)
{
    LoadingPause(value, kLoadProgressTotal);
    LoadProgress = value;
}

void StartMapLoad()
{
    MapLoadStartMinutes = float(os::TickMs()) * 0.001f / 60.0f;
}

// Step 2: what the previous level left.
void ResetPreviousLevel(const char* path)
{
    ReleaseLevelMusic();
    ClearBoneAttachments();
    ReleaseDecalBatches();
    ClearObjectives();
    LoadGroupRelations();
    std::memset(LocalFlags, 0, sizeof(LocalFlags[0]) * 1024);
    CurrentLevelName = path;
    if (RagdollsEnabled)
        ReleaseLevelPhysicsData();
    ClearDecals();
    ReleaseWaterSurfaces();
    FreeNakModelBuffers();
    PlayerVehicleNak = -1; // the vehicles of the previous level are gone
    RestartFrameMeasurement(FrameTiming);
    // The tool descriptions keep no per-level values yet (sample index, timing): nothing of theirs to reset.
    std::memset(LevelMusicName, 0, sizeof LevelMusicName);
    std::memset(LevelAmbientName, 0, sizeof LevelAmbientName);
    std::memset(SceneSecondMusicName, 0, sizeof SceneSecondMusicName);
    StopMusic();
    StopAmbient();
    ReleaseAviTextures();
}

// Step 4: persons, samples and the sounds every level has.
void ReleaseLevelContent()
{
    ReleasePersons();
    ReleaseAllSamples();
    HeroLevelSounds[0] = LoadSample("sounds\\predmet\\pickup\\mag4.wav", -1, -1, 0, 0, nullptr, 0, 0, 0, 0, 0);
    HeroLevelSounds[1]
        = LoadSample("sounds/persons/voices_hero/water_splash.wav", -1, -1, 0, 0, nullptr, 0, 0, 0, 0, 0);
    HeroLevelSounds[2]
        = LoadSample("sounds/persons/voices_hero/underwater_stereo_l.wav", -1, -1, 0, 0, nullptr, 1, 0, 0, 0, 0);
    HeroLevelSounds[3] = LoadSample("sounds/predmet/mine/mina_jump.wav", 100, 2000, 0, 1, nullptr, 0, 0, 0, 0, 0);
    LoadMenuSounds();
    ClearLoadedTools();
    LoadToolsMapping();
}

// Steps 9 to 11: a collision or environment map into its slot.
void LoadSideMap(LevelDescription& d, const char* key, int slot, int currentSlot, std::string* name)
{
    std::string value;
    if (!d.FindString(key, &value) || LevelPathValue(value).empty())
        return;
    *name = LevelPathValue(value);
    CurrentMapSlot = currentSlot;
    StartupLog(std::string("Load ") + key + " Start");
    StartupLog(*name);
    const uint8_t renderer = RendererMode;
    RendererMode = 0;
    StartMapLoad();
    LoadMap(&LevelMaps[slot], name->c_str(), kMapLoadGame);
    RendererMode = renderer;
    StartupLog(std::string("Load ") + key + " End");
    StartupLog(std::string("Load ") + key + " Textures Start");
    LoadMapTextures(&LevelMaps[slot]);
    StartupLog(std::string("Load ") + key + " Textures End");
    CurrentMapSlot = 0;
    LogLoadingTime((std::string("Load ") + key).c_str());
}

// The scene file's fog and ambience, as the scene gave them (before the description's own keys).
void ApplySceneSettings()
{
    const SceneSummary& s = LastScene;
    FogEnabled = s.fog;
    FogStart = s.fogStart;
    FogEnd = s.fogEnd;
    LevelLoader.fogColour = s.fogColour;
    LevelLoader.fogSecondColour = s.fogColour;
    FogDef = 0;
    if (RendererMode != 0) {
        FogDef = s.fog;
        FogEnabled = 0;
        LevelLoader.fogSecondColour = 0;
    } else {
        // The fixed-function fog is brightened per channel and has no alpha.
        uint32_t colour = 0;
        for (int shift : { 16, 8, 0 }) {
            const float c = float((s.fogColour >> shift) & 0xFF);
            colour |= uint32_t(255.0f * std::sqrt(c / 255.0f * 0.5f)) << shift;
        }
        LevelLoader.fogColour = colour;
    }
    // The ambience tracks that the sound side starts after the map textures.
    LevelAmbience = LevelAmbienceBlock();
    std::snprintf(LevelAmbience.loopName, sizeof LevelAmbience.loopName, "%s", s.ambienceLoop.c_str());
    LevelAmbience.loopLevel = s.ambienceLoopVolume;
    std::snprintf(LevelAmbience.variantName, sizeof LevelAmbience.variantName, "%s", s.ambienceRandom.c_str());
    LevelAmbience.variantLevel = s.ambienceRandomVolume;
    LevelAmbience.basePause = s.ambiencePause;
    LevelAmbience.pauseSpread = s.ambienceSpread;
}

// The level's physics over the loaded map and scene, in the order the level scripts' set-up builds it.
// The hero is the model of the weapon in hand when the weapons set-up loaded them, else person 0; a level with
// neither has no hero. The scene's person 0 marks the hero's start: the weapon model takes its place and
// person 0 leaves play, so that the hero has no second body standing where he starts. Chosen before the
// per-level managers are created, so that the entity manager attaches the player entity to it. The chosen
// person gets the hero byte: the player's entity is then made with the player's abilities (the carry ability
// among them), not with those of a person the AI drives.
void SelectMainHero()
{
    Person* start = PersonCount > 0 ? GetPerson(0) : nullptr;
    Person* model = MainHeroIndex > 0 ? GetPerson(MainHeroIndex) : nullptr;
    if (model && start && start->inUse != 0 && start->partyMember == 0) {
        model->position = model->heroPosition = start->position;
        model->yaw = start->yaw;
        model->groundNak = start->groundNak;
        start->inUse = 0;
        start->enabled = 0;
        start->draw = 0; // nor found by the scripts' searches, which ask for the drawn flag
    }
    if (MainHeroIndex == -1) {
        if (PersonCount > 0 && Models[0] != nullptr && Models[0]->inUse != 0) {
            MainHeroIndex = 0;
            // The loader's hero starts with the weapon of group 0, slot 0 in hand.
            HeroWeaponSlots.group = 0;
            HeroWeaponSlots.slot = 0;
        } else
            LOG_WARNING("%s", "LoadLevel: the level has no person 0 to be the main hero");
    }
    if (Person* hero = GetPerson(MainHeroIndex))
        hero->partyMember = 1;
}

// Step 35: the hero starts with empty tool pairs.
void ClearMainHeroTools()
{
    if (MainHeroIndex >= 0 && MainHeroIndex < PersonCount && Models[MainHeroIndex] != nullptr) {
        for (ToolEntry& t : Models[MainHeroIndex]->toolEntries)
            t = ToolEntry();
    }
}

// Steps 6 and on, once the previous level is released; false when the description cannot be opened.
bool LoadDescribedLevel(const std::string& relative, int developerStart)
{
    FileSystem* fs = GetFileSystem();
    const std::string full = "levels/" + relative;
    FsFile* file = nullptr;
    // A name without an extension dot, or of three characters or fewer, is not a level file.
    if (fs != nullptr && full.size() > 3 && relative.find('.') != std::string::npos)
        file = fs->Open(full);
    if (file == nullptr) {
        LogWritef(3, "load3d", __LINE__, true, "Load level failed OpenFromResourse(%s)", relative.c_str());
        return false;
    }
    LevelDescription d(std::string(reinterpret_cast<const char*>(file->Data()), file->size));
    fs->Close(file);
    // The rest of such a line is read as further lines: a key there is found, one cut by the split is not.
    for (size_t line : d.LongLines())
        LOG_WARNING("Level description [%s]: line %zu is longer than 1023 characters and is read in pieces",
            relative.c_str(), line);
    LevelLoader.noLoadInfo = 0;
    LevelLoader.loadingMusic.clear();

    Def_Rain.activeDrops = 0;
    Def_Snow.activeFlakes = 0;
    EvaluateLevelSettings(d);

    StartupLog("InitLoading Start");
    StartupLog("InitLoading Ok");
    for (int slot = 0; slot < kMapSlotCount; ++slot) {
        StartupLog("ClearMap Map" + std::to_string(slot) + " Start");
        ClearMap(&LevelMaps[slot]);
        StartupLog("ClearMap Map" + std::to_string(slot) + " Ok");
    }
    LogLoadingTime("ClearMaps");

    LevelLoader.collideMap1.clear();
    LevelLoader.collideMap2.clear();
    LevelLoader.environmentMap.clear();
    LoadSideMap(d, "COLLIDEMAP1", 2, 2, &LevelLoader.collideMap1);
    LoadSideMap(d, "COLLIDEMAP2", 3, 2, &LevelLoader.collideMap2);
    LevelLoader.environmentPresent = 0;
    LoadSideMap(d, "ENVIRONMENT", 1, 1, &LevelLoader.environmentMap);
    LevelLoader.environmentPresent = LevelLoader.environmentMap.empty() ? 0 : 1;
    AdvanceProgress(2);

    std::string value;
    LevelLoader.mainMap.clear();
    const char* mapKey = DayFlag ? "MAPD" : "MAPN";
    if (!d.FindString(mapKey, &value) || LevelPathValue(value).empty()) {
        // A level without its map would run an empty world: the load fails.
        LogWritef(3, "load3d", __LINE__, true, "Load level failed: no main map (%s) in the level description", mapKey);
        return false;
    }
    LevelLoader.mainMap = LevelPathValue(value);
    for (int type = 0; type < kLoadedGrassTypes; ++type) {
        char path[64];
        std::snprintf(path, sizeof path, "models/grass/grass_%02d.msh", type);
        LoadGrassMesh(path, type, 1.0f, 1.0f);
    }
    StartupLog("Load Map Start");
    StartupLog(LevelLoader.mainMap);
    StartMapLoad();
    const bool mapLoaded = LoadMap(&LevelMaps[0], LevelLoader.mainMap.c_str(), kMapLoadGame);
    StartupLog("Load Map End");
    if (!mapLoaded) {
        LogWritef(3, "load3d", __LINE__, true, "Load level failed: main map (%s)", LevelLoader.mainMap.c_str());
        return false;
    }
    LogLoadingTime("Load Map");
    InitMapMaterials(&LevelMaps[2]);
    InitMapMaterials(&LevelMaps[3]);
    LogLoadingTime("InitMapMaterials");
    AdvanceProgress(3);

    LevelLoader.sceneFile.clear();
    if (!d.FindString("SCENED", &value) || LevelPathValue(value).empty()) {
        LogWritef(
            3, "load3d", __LINE__, true, "%s", "Load level failed: no scene file (SCENED) in the level description");
        return false;
    }
    LevelLoader.sceneFile = LevelPathValue(value);
    MainHeroIndex = -1;
    StartupLog("Load Scene Start");
    // A scene that cannot be read would leave the previous level's tables over the new map: the load fails.
    if (!LoadScene(LevelLoader.sceneFile.c_str())) {
        LogWritef(3, "load3d", __LINE__, true, "Load level failed: scene file (%s)", LevelLoader.sceneFile.c_str());
        return false;
    }
    ApplySceneSettings();
    StartupLog("Load Scene End");
    LogLoadingTime("Load Scene");
    AdvanceProgress(4);

    EvaluateLevelFog(d);

    CurrentMapSlot = 0;
    StartupLog("Load Map Textures Start");
    LoadMapTextures(&LevelMaps[0]);
    StartupLog("Load Map Textures End");
    LogLoadingTime("Load Map Textures");
    AdvanceProgress(5);

    PrepareNodeOccluderLists();
    LoadLevelAmbience();
    HeroFirstGroup = -1; // the hero's previous weapon group: none
    StartupLog("InitShoots Start");
    InitShoots();
    StartupLog("InitShoots End");
    LogLoadingTime("InitShoots");
    AdvanceProgress(6);

    StartupLog("InitEBMFx Start");
    InitEBMFx();
    StartupLog("InitEBMFx End");
    StartupLog("InitAttachedNakMdLights Start");
    InitAttachedNakMdLights();
    StartupLog("InitAttachedNakMdLights End");
    StartupLog("TempTex release Start");
    StartupLog("TempTex release Ok");

    HeroPosition = vector3 { 0.0f, 50.0f, 0.0f };
    // The hero, whichever person becomes it, stands on no Nak model yet.
    for (int i = 0; i < PersonCount; ++i)
        if (Person* p = GetPerson(i))
            p->groundNak = -1;
    StartupLog("PlaceOnTerrain Camera Start");
    vector3 ground;
    if (PlaceOnTerrain(HeroPosition, &ground))
        HeroPosition = ground;
    StartupLog("PlaceOnTerrain Camera Ok");

    // The map loader's maximum view distance.
    constexpr float kMaxCameraDistance = 350.0f;
    if (HeroCameraDistance > kMaxCameraDistance)
        HeroCameraDistance = kMaxCameraDistance;

    EvaluateLevelMusicAndWeapons(d, developerStart == 1 || InfiniteBullets != 0);
    AdvanceProgress(7);

    StartupLog("DeleteLoading Start");
    StartupLog("DeleteLoading Ok");
    LogLoadingTime("DeleteLoading");
    LoadKeyTokens();

    StartupLog("game()->release Start");
    game.release();
    StartupLog("game()->release Ok");

    if (RagdollsEnabled) {
        StartupLog("InitPhisic Start");
        ResetNakLinks();
        InitPhisic();
        StartupLog("InitPhisic End");
        LogLoadingTime("InitPhisic");
    }

    StartupLog("InitNakModelCollider Start");
    ComputeNakBounds();
    UpdateNakBounds();
    StartupLog("InitNakModelCollider End");
    LogLoadingTime("InitNakModelCollider");

    SelectMainHero();
    StartupLog("game()->initialize Start");
    game.initialize();
    // The entities exist now: each takes the description the level keeps beside its scene file.
    if (!LevelLoader.sceneFile.empty())
        EntityXmlLoader::Instance().LoadAll(game.m_pEM, LevelLoader.sceneFile.c_str());
    StartupLog("game()->initialize Ok");
    PlaceLevelGrass();

    StartupLog("InitScriptParticles Start");
    SetupLevelScripts();
    LogLoadingTime("InitScriptParticles");
    MergeHeroAmmo();
    LogLoadingTime("MainHeroFindAllBullets");
    RunStartupScript("scripts/startup/startup.script");
    LogLoadingTime("doStartUpScript");
    StartupLog("InitScriptParticles End");

    StartupLog("KQ_SpecialInit Start");
    KQ_SpecialInit();
    StartupLog("KQ_SpecialInit Ok");
    StartupLog("MainHero_Controller.Init Start");
    InitMainHeroController();
    StartupLog("MainHero_Controller.Init Ok");
    StartupLog("Def_Rain.InitLighting Start");
    Def_Rain.InitLighting();
    StartupLog("Def_Rain.InitLighting Ok");
    StartupLog("PDATempLoad Start");
    LoadPdaTemp((GetUserDataDir() + "pda.tmp").c_str());
    StartupLog("PDATempLoad ok");
    StartupLog("WeaponSystemTempLoad Start");
    LoadItemBeltTemp((GetUserDataDir() + "wp.tmp").c_str());
    StartupLog("WeaponSystemTempLoad ok");
    ResetBloodEmitters();

    ClearMainHeroTools();

    StartupLog("LoadSavedGame Start");
    LoadSavedGame();
    StartupLog("LoadSavedGame Ok");
    LogLoadingTime("LoadSavedGame");
    // A game that asked for automatic saves gets one shortly after every level start.
    if (AutoSaveOnLevelStart) {
        AutoSaveDueTime = GameTime + 2.0f;
        AutoSaveOnLevelStart = 1;
    }

    LevelRunning = 1;
    PreloadTools800();
    LogLoadingTime("RecallAllHeroTools");
    if (developerStart == 1)
        LoadGameFlags();

    StartupLog("BuildCubeTex Start");
    StartupLog("BuildCubeTex End");

    InitWaterSurface();
    FramesSinceLevelLoad = 0;
    StartMusicFade(1, 0.1f);

    ClearDialogState();
    ResetMipmapDebugTexture();
    DrawMipmap = 0;
    StartupLog("BombFirstInit start");
    ResetMineState();
    StartupLog("BombFirstInit ok");
    StartupLog("ReInitBaseDecalsType start");
    ReInitBaseDecalsType();
    StartupLog("ReInitBaseDecalsType ok");
    StartupLog("DeletePSMLightCashe start");
    DeletePSMLightCashe();
    StartupLog("DeletePSMLightCashe ok");
    StartupLog("InitPSMLightCashe start");
    InitPSMLightCashe(0);
    StartupLog("InitPSMLightCashe ok");
    StartupLog("Deferred_Dir_Light.InitCashe start");
    Deferred_Dir_Light.FreeCashe();
    Deferred_Dir_Light.InitCashe();
    StartupLog("Deferred_Dir_Light.InitCashe ok");
    StartupLog("LevelWind.Init start");
    InitLevelWind();
    StartupLog("LevelWind.Init ok");
    return true;
}

} // namespace

void LogLoadingTime(const char* stepName)
{
    const float now = TimerSeconds();
    if (g_previousLoadingTime < 0.0f)
        g_previousLoadingTime = now;
    LogWritef(
        2, "load3d", __LINE__, false, "loading time [%s] is [%f] sec", stepName, double(now - g_previousLoadingTime));
    g_previousLoadingTime = now;
}

bool LoadLevel(const char* path, int flag)
{
    StartupLog("LoadLevel Start");
    LoadProgress = 0;
    LevelLoading = 1;
    // Per-level code must not run over the tables released below, nor over a level that failed to load.
    LevelRunning = 0;
    MainHeroIndex = -1;
    const std::string levelPath = path != nullptr ? std::string(path).substr(0, 511) : std::string();

    ResetPreviousLevel(levelPath.c_str());

    StartupLog("game()->release Start");
    game.release();
    LogWritef(4, "load3d", __LINE__, false, "LOADLEVEL[%s]", CurrentLevelName.c_str());
    StartupLog("game()->release Ok");
    LogLoadingTime("game()->release()");

    ReleaseLevelContent();

    CurrentLevelName = getRelFileName(levelPath, "levels");
    LogLoadingTime("Reinits and bla bla bla");

    if (!LoadDescribedLevel(CurrentLevelName, flag))
        return false;
    StartupLog("LoadLevel End");
    LogLoadingTime("LoadLevel End");
    return true;
}
