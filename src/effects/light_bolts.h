// Light bolts: the level's electric arcs between two points that wander and flicker, and the pool of arc
// records they (and the electric bolts) write each frame. Main thread.
#pragma once

#include <cstdint>
#include <vector>

// A byte and a float of a bolt's look, handed to its arcs unchanged.
struct BoltAppearancePair {
    uint8_t flag = 0;
    float value = 0.0f;
};

// One light bolt as the scene file's 460-byte record gives it (the fields the game uses).
struct LightBolt {
    uint8_t held = 0; // runs only while 0
    uint8_t enabled = 0; // runs while set; trigger actions write it
    float start[3] = {}, end[3] = {};
    BoltAppearancePair pair1, pair2, pair3;
    uint8_t alwaysOn = 0;
    float onTime = 0.0f, offTime = 0.0f; // frame units
    float onJitter = 0.0f, offJitter = 0.0f;
    uint8_t isOn = 0;
    uint32_t colour = 0; // ARGB
    float appearance = 0.0f;
    uint32_t appearanceValues[3] = {};
    int32_t appearanceCount = 0;
    uint8_t motionKind = 0; // 0 still, 1 wrap, 2 ping-pong
    float motionLimit[3] = {}, motionSpeed[3] = {}, offset[3] = {};
    float timer = 0.0f; // frame units left in the phase
    uint8_t motionReverse[3] = {};
};

// The bolts of the loaded scene, in file order.
extern std::vector<LightBolt> LightBolts;
// Decodes the scene's 460-byte records (a shorter one leaves the rest zero) into LightBolts and frees
// every arc record.
void LoadLightBolts(const std::vector<std::vector<uint8_t>>& records);

// One arc of this frame: free while life <= 0.
struct ElectricArc {
    float life = 0.0f; // frame units
    float start[3] = {}, end[3] = {};
    uint32_t colour = 0;
    float appearance = 0.0f;
    BoltAppearancePair pair1, pair2, pair3;
    int32_t appearanceCount = 0;
    uint32_t appearanceValues[3] = {};
};
constexpr int kElectricArcCount = 512;
extern ElectricArc ElectricArcPool[kElectricArcCount];
// Frees every arc record (level load).
void ClearElectricArcs();

// Writes the bolt's arc for this frame into the first free record; nothing when all are in use or the index is
// outside the table.
void AddLightBoltArc(int32_t bolt);
// Ages the arcs by FrameUnits (an arc lives one frame), then moves every running bolt and runs its on/off
// cycle; a bolt that is on gets its arc.
void UpdateLightBolts();
