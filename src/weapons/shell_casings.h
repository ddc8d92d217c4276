// Spent cases thrown from firearms: a pool of small meshes that fly, clink off the level a few times and vanish
// after five seconds. Main thread (the set-up also on the load thread, while nothing is drawn).
#pragma once

#include <cstdint>

constexpr int kShellCasingPoolSize = 512;
constexpr int kShellCasingTypes = 3;
constexpr int kCasingClinkVoices = 4;

struct ShellCasing {
    uint8_t active = 0;
    uint8_t type = 0; // 0, 1 or 2: the model and the clink sounds
    float position[3] = {};
    float velocity[3] = {}; // per frame unit
    float direction[3] = {}; // the flight direction; after a bounce the jittered bounce normal
    float spin[3] = {}; // change of pitch, yaw and roll per frame unit
    float angles[3] = {}; // pitch, yaw, roll (radians)
    float gravityFactor = 0.0f;
    float speed = 0.0f;
    float startTime = 0.0f; // GameTime at the spawn
    float lifeTime = 0.0f; // seconds
    int32_t person = -1;
    uint8_t bouncesLeft = 0;
};

extern ShellCasing ShellCasings[kShellCasingPoolSize];
// One more than the highest slot that may be in use.
extern int32_t ShellCasingCount;
// Mesh slots of the three case models (-1 when missing) and the two clink sets (9 mm, 19.5 x 76; -1 per missing
// voice), set at level load.
extern int32_t CasingMeshes[kShellCasingTypes];
extern int32_t CasingVoices9mm[kCasingClinkVoices];
extern int32_t CasingVoices195[kCasingClinkVoices];

// Moves, bounces and draws every live case; once per drawn frame from the Nak models' first pass.
void UpdateShellCasings();
// Plays the first idle voice of a set of four at the position; all four busy (or sound off): nothing.
void PlayCasingSound(const int32_t voices[kCasingClinkVoices], const float position[3]);
