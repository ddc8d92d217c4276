// The scene file of a level: waypoints, portals, triggers, PVolumes and the other placed records, read section by
// section in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// System record sizes of the sections; a file record larger than these is refused.
constexpr int32_t kSceneNakModelSize = 9100, kSceneProjectorSize = 680, kScenePersonSize = 33604, kSceneToolSize = 1056,
                  kSceneEaxZoneSize = 456, kSceneSoundEmitterSize = 180, kSceneSmokeEmitterSize = 896,
                  kSceneNakJointSize = 11776, kSceneLightBoltSize = 460, kSceneScriptCameraSize = 52;
constexpr uint32_t kSceneMaxTools = 4096, kSceneMaxSmokeEmitters = 4096, kSceneMaxPersons = 160;
// Each Nak model costs about 20 KB with its joint record, and the load's grouping pass is quadratic in the count:
// a damaged count of 65536 empty records took 1.5 GB and minutes.
constexpr uint32_t kSceneMaxNakModels = 8192;

// What the scene gave the tables this folder does not own yet, and its fog and ambience.
struct SceneSummary {
    uint32_t nakModels = 0, projectors = 0, persons = 0, tools = 0, eaxZones = 0, soundEmitters = 0, smokeEmitters = 0,
             lightBolts = 0, scriptCameras = 0;
    std::string ambienceLoop, ambienceRandom;
    int32_t ambienceLoopVolume = 0, ambienceRandomVolume = 0;
    uint32_t ambiencePause = 0, ambienceSpread = 0;
    uint8_t fog = 0;
    float fogStart = 0.0f, fogEnd = 0.0f;
    uint32_t fogColour = 0;
    std::string secondMusic;
    // Where the Nak model and person sections start, for their owners' readers.
    size_t nakModelOffset = 0, personOffset = 0;
    size_t nakJointOffset = 0, nakJointSize = 0; // the joint records, one per Nak model
    // The script camera section's records (handed to the camera's loader when the file has the section).
    size_t scriptCameraOffset = 0;
    int32_t scriptCameraSize = 0;
    bool scriptCamerasPresent = false;
};
extern SceneSummary LastScene;

// Reads a whole scene image; the waypoint, portal, trigger and PVolume tables are replaced only when the whole
// image is acceptable. False (tables untouched, a log line) for a damaged image.
bool LoadSceneFromMemory(const uint8_t* data, size_t size);
// Opens the scene file through the file system and reads it, then creates the scene's Nak models and persons
// through their owners; false when it cannot be opened or is refused (nothing created then).
bool LoadScene(const char* path);
