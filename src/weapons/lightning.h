// The lightning list of the weapons module: a list of lightning records beside the beams, visited once per drawn
// frame. Nothing adds a record yet, so its update only restores the device states that its drawing changes.
// Main thread (the set-up also at level load, while nothing is drawn).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct LightningRecord {
    uint8_t state = 0;
};

class LightningEffects {
public:
    // Loads the lightning texture ("textures/eff/ligh1.bmp"; -1 when missing).
    static void init();
    // Visits the records in order, then restores colour writes, stage 0's arguments, Z writes and blending.
    static void update();

    static std::vector<std::unique_ptr<LightningRecord>> records;
    static int32_t texture;
};
