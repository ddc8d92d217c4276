// The camera: the view matrix of each frame from the hero's eye, the death view, the level's script cameras, a
// person's head or the hero's head bone. The eye and look-at points are CameraPosition and CameraLookAt
// (persons/console_vars.h), the up vector CameraUpVector (persons/hero_frame.h). Main thread.
#pragma once

#include "core/math_helpers.h"
#include "platform/gfx/math/vector_math.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

// The view matrix of the current camera (row vectors); the cube captures set it per face and put it back.
extern gfx::Matrix ViewMatrix;
// The full inverse of ViewMatrix, and the same with its translation row cleared.
extern gfx::Matrix InverseViewMatrix;
extern gfx::Matrix InverseViewRotation;

// Moves the eye (CameraPosition) and the look-at point (CameraLookAt).
void SetCameraEye(const gfx::Vector3& eye);
void SetCameraLookAt(const gfx::Vector3& at);

// The camera-override table: while active, the frames take the eye, the target and "fov" from its current entry
// (ApplyCameraOverride, persons/hero_frame.h).
struct CameraOverrideEntry {
    vector3 eye;
    vector3 target;
    float fieldOfView = 0.0f; // degrees
};
constexpr int kCameraOverrideEntries = 32;
struct CameraOverrideTable {
    uint8_t active = 0;
    int32_t current = 0;
    CameraOverrideEntry entries[kCameraOverrideEntries];
};
extern CameraOverrideTable CameraOverrides;

// The one camera: the last eye, target and view of a person-bone or head-bone view, kept so that later
// views of the same frame give the same matrix.
struct Camera {
    static vector3 eye;
    static vector3 target;
    static gfx::Matrix view;
    static uint8_t computed; // the person-bone or head-bone view was computed this frame

    // First hero step of the frame: the hero stands where the main-hero controller kept it.
    static void BeginFrame();
    // Writes the view of this frame into out and moves the eye and look-at point (and, for a script camera,
    // "fov", "aspect" and the up vector). out is untouched while a cube capture runs.
    static void UpdateView(gfx::Matrix* out);
};

// A fixed camera placed in the level; the scene file's 52-byte record.
struct ScriptCamera {
    float position[3] = {};
    float pitch = 0.0f; // degrees
    float yaw = 0.0f; // degrees
    float roll = 0.0f; // degrees
    uint8_t active = 0;
    uint8_t reserved25[3] = {};
    float fieldOfView = 0.0f; // degrees, while the camera is on
    float aspect = 0.0f;
    int32_t reserved36 = 0;
    float sweepYaw = 0.0f; // current sweep angle in degrees, added to yaw
    float sweepLimit = 0.0f; // largest sweep angle in degrees, both sides
    float sweepSpeed = 0.0f; // degrees per second; the sign is the direction

    // Switch the camera on or off; nothing when it already is in that state.
    static void Activate(ScriptCamera& camera);
    static void Deactivate(ScriptCamera& camera);
    // Advances the sweep by seconds, bouncing at the limit.
    static void UpdateSweep(ScriptCamera& camera, float seconds);
};
static_assert(sizeof(ScriptCamera) == 52);
static_assert(offsetof(ScriptCamera, active) == 24 && offsetof(ScriptCamera, fieldOfView) == 28);
static_assert(offsetof(ScriptCamera, reserved36) == 36 && offsetof(ScriptCamera, sweepYaw) == 40);
static_assert(offsetof(ScriptCamera, sweepSpeed) == 48);
constexpr int32_t kScriptCameraRecordSize = 52;

// The level's script cameras by camera number.
extern std::map<uint32_t, std::unique_ptr<ScriptCamera>> ScriptCameras;
// Set while a script camera is on.
extern uint8_t ScriptCameraActive;
// "fov" from before the script camera came on.
extern float SavedFieldOfView;
// The look-at point when the death camera started.
extern vector3 DeathLookAt;

// The first active camera in number order; null when none is on.
[[nodiscard]] ScriptCamera* FindActiveScriptCamera();
// Script function: shows camera `number` (switching off the one that is on) or hides it; an unknown number
// changes nothing.
void showCameraView(uint32_t number, bool show);
// Replaces the level's cameras with `count` entries of the scene file's section (an int32 camera number and
// `size` record bytes each; bytes past the 52-byte record are skipped, a shorter record is zero-filled).
// `data` holds count x (4 + size) bytes. All cameras start off. False, nothing changed, for a negative size.
bool LoadScriptCameras(const uint8_t* data, uint32_t count, int32_t size);
