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

// A section whose records the scene reader checked and the section's owner reads: where its first record
// starts, how many there are and their size in the file.
struct SceneSection {
    size_t offset = 0;
    uint32_t count = 0;
    int32_t size = 0;
};

// What the scene gave the tables this folder does not own, and its fog and ambience.
struct SceneSummary {
    uint32_t nakModels = 0, persons = 0, scriptCameras = 0;
    // Projector records are each followed by their mesh's positions and indices.
    SceneSection projectors, tools, eaxZones, soundEmitters, smokeEmitters, lightBolts;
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
// image is acceptable. False (tables untouched, a log line) for a damaged image: a count or record size the file
// cannot hold, a file that ends inside a section, or bytes after the last section (counts that do not match the
// records). Files written before the script camera section existed end right before it and keep the cameras.
bool LoadSceneFromMemory(const uint8_t* data, size_t size);
// Opens the scene file through the file system and reads it, then hands the sections it does not own to their
// owners (Nak models, persons, sounds, projectors, tools, smoke emitters, light bolts); false when it cannot be
// opened, is refused, or its Nak model or person section is refused by their readers.
bool LoadScene(const char* path);
