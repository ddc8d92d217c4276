// Beam shots: each shot a record traced once through the world and shown for half a second as a laser mesh
// with two crossed additive quads, a muzzle glow and, where it hit, electric sparks. Also owns the textures
// the weapon trails and the lightning draw with. Main thread (the set-up also at level load).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct vector3;

struct BeamRecord {
    uint8_t state = 0; // 0 free, 1 added and not yet traced, 2 traced and shown
    float start[3] = {}; // the adder may move it every frame through the pointer add handed out
    float direction[3] = {}; // unit
    float red = 0.0f, green = 0.0f, blue = 0.0f; // 0..1
    float damage = 0.0f;
    float damage2 = 0.0f;
    int32_t owner = -1; // the firing person
    float startTime = 0.0f; // GameTime when added
    float duration = 0.0f; // seconds
    float length = 0.0f; // the range, cut to the hit distance by the trace
    float halfWidth = 0.0f;
    float fade = 0.0f; // 1 when fired, 0 at the end
    float impulse = 0.0f;
    float textureScroll[2] = {};
    float hitNormal[3] = {};
    uint8_t hit = 0;
};

class BeamEffects {
public:
    static constexpr float kDuration = 0.5f;
    static constexpr int kMaxDrawnBeams = 512; // the beam vertex buffer holds 4096 vertices

    // Loads the laser mesh, the beam, trail and glow textures and the two electric emitters.
    static void init();
    // Deletes every record.
    static void clear();
    // Starts a beam from start along the unit direction reaching length; spare is not used. startOut, when not
    // null, receives the address of the record's start, so that the adder can move the beam with the muzzle.
    static void add(const vector3& start, const vector3& direction, float length, float halfWidth, uint32_t colour,
        float damage, float damage2, int owner, int32_t spare, float** startOut, float impulse);
    // Traces the new beams, applies their hits and draws every live beam; once per drawn frame.
    static void update();
    // Draws the laser mesh of one record.
    static void drawLaserMesh(int index);

    static std::vector<std::unique_ptr<BeamRecord>> beams;
    static int32_t laserMesh;
    static int32_t beamTexture;
    static int32_t trailNormalTexture;
    static int32_t trailTexture;
    static int32_t heroTrailTexture;
    static int32_t glowTexture;
    static int32_t electricEmitter;
    static int32_t electricSmokeEmitter;
};
