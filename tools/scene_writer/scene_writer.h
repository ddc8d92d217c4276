// Writes scene files section by section, for test fixtures and the sample levels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace scenew {

using Vec3 = std::array<float, 3>;

struct Waypoint {
    int32_t group = 0;
    Vec3 position {};
    uint8_t enabled = 1;
    uint8_t locked = 0;
    std::vector<int32_t> links;
};

struct PortalCondition {
    uint8_t kind = 0;
    int32_t counter = 0;
    uint32_t value = 0;
};

struct Portal {
    uint8_t enabled = 1;
    std::string targetLevel; // an exit's level description path
    Vec3 position {};
    Vec3 corner1 {}, corner2 {}; // relative to the position
    float yaw = 0.0f; // radians
    uint8_t off = 0;
    uint8_t scriptedExit = 0;
    std::string arrivalName; // where an exit places the hero in the target level
    uint8_t isArrivalPoint = 0;
    std::string name; // an arrival point's own name
    std::vector<PortalCondition> conditions; // at most 16
    int32_t exitCounter = 0;
};

struct TriggerCondition {
    uint8_t kind = 0;
    int32_t counter = 0;
    uint8_t value = 0;
};

// One step of a trigger's action list; a delay below 1000 is whole seconds, from 1000 on tenths above 1000.
struct TriggerAction {
    int32_t kind = 0, a = 0, b = 0, c = 0, delay = 0, e = 0;
};

struct Trigger {
    uint8_t disabled = 0;
    uint8_t armed = 1;
    Vec3 centre {};
    Vec3 boxMin {}, boxMax {}; // relative to the centre; x radius and y height for cylinders and spheres
    float yawDegrees = 0.0f;
    std::vector<TriggerAction> actions; // at most 32
    int32_t activations = -1;
    uint8_t mainHeroOnly = 0;
    uint8_t rearm = 0;
    uint8_t fireOnLeave = 0;
    std::vector<TriggerCondition> conditions; // at most 16
    int32_t firingMinute = 0;
    int32_t timeCounter = 0;
    uint8_t checkOnEntry = 0;
    uint8_t onePerson = 0;
    int32_t person = 0; // the one person tested
    uint8_t noPersonTest = 0;
    uint8_t killHero = 0, killOthers = 0;
    uint8_t fireByConditions = 0;
    uint8_t shape = 0; // 0 box, 1 cylinder, 2 sphere
    std::string script; // trigger script file, empty for none
    uint8_t lookAt = 0;
    float lookAngle = 0.0f, lookDistance = 0.0f; // degrees, world units
};

struct PVolume {
    uint8_t removed = 0;
    uint8_t enabled = 1;
    Vec3 centre {};
    Vec3 halfSize {};
    float pitchDegrees = 0.0f, yawDegrees = 0.0f, rollDegrees = 0.0f;
    int32_t type = 0;
    Vec3 pushVelocity {}; // gravity: the push of persons
    float strength = 0.0f; // knock power; for gravity the force on loose bodies
    std::array<int32_t, 2> useTriggers { -1, -1 };
    std::array<int32_t, 8> useTools {}; // 0 none
    uint32_t damage = 0; // damage zones and explosions
    uint8_t fogOn = 0; // water: the fog under its surface
    uint32_t fogColour = 0; // 0x00RRGGBB
    float fogStart = 0.0f, fogEnd = 0.0f;
    // water: the surface on its top face
    uint32_t waterColour = 0; // 0xAARRGGBB
    uint8_t waterAlphaOverride = 0, waterAlpha = 0, waterBlendMode = 0;
    uint8_t shaderWater = 0; // drawn with the water shader as a grid of waterGrid x waterGrid cells
    uint32_t waterGrid = 0;
};

struct PersonPlacement {
    std::string file; // ".per", empty for no person
    uint8_t enabled = 1;
    Vec3 position {};
    float yawDegrees = 0.0f;
    uint8_t dead = 0;
    std::string sceneDescription; // entity description file beside the scene file; empty for none
};

struct Projector {
    uint8_t enabled = 1;
    std::string texture;
    Vec3 corner1 {}, corner2 {}; // bounding box
    std::vector<Vec3> positions; // the projected mesh
    std::vector<uint16_t> indices;
    // The light cone.
    Vec3 position {};
    Vec3 anglesDegrees {}; // pitch, yaw, roll; all 0 points straight down
    float fieldOfView = 45.0f, farDistance = 500.0f; // degrees, centimetres
    uint8_t kind = 0; // 1 and 2 a light shaft, 3 a beam
    uint8_t mode = 1; // the shaft's blend
    float startOffset = 0.0f, length = 0.0f, startWidth = 0.0f, endWidth = 0.0f;
    uint32_t slices = 0;
    uint32_t startColour = 0xFFFFFFFF, endColour = 0;
    uint32_t illumination = 100; // percent
};

struct Tool {
    uint8_t taken = 0;
    Vec3 position {}; // centimetres
    Vec3 anglesDegrees {};
    std::string file; // ".tol"
    uint32_t ammoA = 0, ammoB = 0; // rounds a lying weapon carries
    int32_t count = 1; // units one pick-up gives
};

struct EaxZone {
    uint8_t active = 1;
    uint8_t off = 0;
    Vec3 centre {}, halfSize {};
    float yawDegrees = 0.0f;
    int32_t environment = 0;
    uint32_t priority = 0;
    uint8_t ambient = 0;
    std::string loopName, variantName;
    int32_t loopLevel = 0, variantLevel = 0;
    uint32_t basePause = 0, pauseSpread = 0;
};

struct SoundEmitter {
    std::string file;
    float minDistance = 100.0f, maxDistance = 1000.0f;
    int32_t flags = 0;
    uint8_t option1 = 1, option2 = 0;
    uint8_t playing = 1;
    Vec3 position {};
    uint32_t maxDelay = 0; // seconds of random pause between two plays
};

struct SmokeEmitter {
    uint8_t enabled = 1;
    uint8_t kind = 0;
    Vec3 position {};
    std::string texture;
    uint32_t maxParticles = 0;
    uint8_t soundEnabled = 0;
    std::string soundFile;
    Vec3 boxMin {}, boxMax {}; // relative to the position
};

struct ScriptCamera {
    int32_t number = 0;
    Vec3 position {};
    float pitch = 0.0f, yaw = 0.0f; // degrees
    float fieldOfView = 60.0f, aspect = 1.0f;
    float sweepLimit = 0.0f, sweepSpeed = 0.0f;
};

struct Scene {
    std::vector<Waypoint> waypoints;
    std::vector<Portal> portals;
    std::vector<std::vector<uint8_t>> nakModels; // whole records of 9100 bytes
    // Joint set-up records of the Nak models, by Nak model index; missing or short ones are zero-filled.
    std::vector<std::vector<uint8_t>> nakJoints;
    std::vector<Trigger> triggers;
    std::vector<PersonPlacement> persons;
    std::vector<PVolume> volumes;
    std::string ambienceLoop, ambienceRandom;
    int32_t ambienceLoopVolume = 0, ambienceRandomVolume = 0;
    uint32_t ambiencePause = 0, ambienceSpread = 0;
    uint8_t fog = 0;
    float fogStart = 0.0f, fogEnd = 0.0f;
    uint32_t fogColour = 0;
    std::string secondMusic, music;
    std::vector<Projector> projectors;
    std::vector<Tool> tools;
    std::vector<EaxZone> eaxZones;
    std::vector<SoundEmitter> soundEmitters;
    std::vector<SmokeEmitter> smokeEmitters;
    std::vector<std::vector<uint8_t>> lightBolts; // whole records of 460 bytes
    std::vector<ScriptCamera> scriptCameras;
};

// Record sizes the writer uses in each section.
constexpr int32_t kWaypointSize = 52, kPortalSize = 1260, kNakModelSize = 9100, kProjectorSize = 680,
                  kTriggerSize = 1440, kPersonSize = 2748, kToolSize = 1056, kEaxZoneSize = 456,
                  kSoundEmitterSize = 180, kPVolumeSize = 932, kSmokeEmitterSize = 896, kNakJointSize = 11776,
                  kLightBoltSize = 460, kScriptCameraSize = 52;

// The scene file's bytes, all twenty sections in order.
std::vector<uint8_t> WriteScene(const Scene& scene);
// Writes the scene file; false when it cannot be written.
bool WriteSceneFile(const std::string& path, const Scene& scene);

} // namespace scenew
