// Lights, emitters and 3D sounds that level scripts hang on persons' bones, carried to their bones once a
// frame; and the pool of bleeding emitters. Main thread. The lists live until the next level load.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AttachedLight {
    uint8_t enabled = 1;
    uint8_t lightType = 0;
    int32_t person = -1;
    int32_t bone = -1;
    float radius = 0.0f;
    float cone = 0.0f; // half the script's cone, radians
    vector3 offset, direction; // in the bone's space
    uint32_t colour = 0; // blue in the lowest byte, then green, red
    vector3 jitter;
    int32_t flickerMode = 0;
    float flickerTimer = 0.0f;
    float flickerBlend = 1.0f;
    float flickerRate = 0.0f;
    float flickerFrom = 1.0f;
    float flickerTarget = 1.0f;
    float intensity = 1.0f;
};

struct AttachedEmitter {
    uint8_t enabled = 1;
    int32_t person = -1;
    int32_t bone = -1;
    int32_t emitter = -1;
    vector3 offset;
};

struct AttachedSound {
    uint8_t enabled = 1;
    int32_t person = -1;
    int32_t bone = -1;
    int32_t sample = -1;
    vector3 offset;
};

extern std::vector<std::unique_ptr<AttachedLight>> AttachedLights;
extern std::vector<std::unique_ptr<AttachedEmitter>> AttachedEmitters;
extern std::vector<std::unique_ptr<AttachedSound>> AttachedSounds;

// Each returns 0, or -1 when the emitter or the sample cannot be loaded (no record is added).
int AttachPersonLight(int person, int bone, int lightType, float radius, float coneDegrees, const vector3& direction,
    uint32_t colour, const vector3& offset, const vector3& jitter, int flickerMode);
int AttachPersonEmitter(int person, int bone, const char* emitterFile, const vector3& offset);
int AttachPersonSound(int person, int bone, const char* soundFile, uint8_t flagA, uint8_t flagB, const vector3& offset,
    float rangeA, float rangeB);
// Switch every record of the list with this person and bone.
void EnablePersonLight(int person, int bone);
void DisablePersonLight(int person, int bone);
void EnablePersonEmitter(int person, int bone);
void DisablePersonEmitter(int person, int bone);
void PlayPersonAttachedSound(int person, int bone);
void StopPersonAttachedSound(int person, int bone);
// Carries every attachment to its bone and feeds its light, emitter or sound; once a frame after the
// committed lights were taken over.
void UpdateBoneAttachments();
// Empties the three lists (level load).
void ReleaseBoneAttachments();

// The 64 bleeding emitters, loaded again at each level load.
struct BoneBleeding {
    static constexpr int kSlots = 64;
    static int32_t slots[kSlots];
    static uint8_t inUse[kSlots];
    static void Reset();
    // Moves and runs the bleeding emitters in use; once a frame in the translucent stage of the scene pass.
    static void Update();
};
