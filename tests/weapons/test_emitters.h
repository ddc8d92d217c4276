// Emitter slots made by code for the hit-effect tests: zeroed records that are neither simulated nor drawn, each
// with an initial speed of 2, and the shared hit emitters and material slots pointed at them.
#pragma once

#include "effects/smoke_emitters.h"
#include "weapons/shot_effects.h"
#include "world/material_table.h"

#include <algorithm>
#include <iterator>

class TestEmitters {
public:
    explicit TestEmitters(int count)
    {
        std::copy(std::begin(GameMaterial), std::end(GameMaterial), m_materials);
        ClearSmokeEmitters();
        for (int i = 0; i < count; ++i)
            Smoke_Emitter[i] = std::make_unique<SmokeEmitter>();
        NumSmokes = uint32_t(count);
        Reset();
    }
    ~TestEmitters()
    {
        ClearSmokeEmitters();
        std::copy(std::begin(m_materials), std::end(m_materials), GameMaterial);
        BloodEmitters[0] = BloodEmitters[1] = BloodEmitters[2] = -1;
        DebrisEmitter = WaterBubbleEmitter = BurnEmitter = -1;
    }
    TestEmitters(const TestEmitters&) = delete;
    TestEmitters& operator=(const TestEmitters&) = delete;

    // Every slot back to unused: not finished, at the origin, still.
    void Reset()
    {
        for (uint32_t i = 0; i < NumSmokes; ++i) {
            SmokeEmitter& e = *Smoke_Emitter[i];
            e = SmokeEmitter {};
            e.texture = -1;
            e.initialSpeed = 2.0f;
        }
    }
    static SmokeEmitter& At(int slot) { return *Smoke_Emitter[slot]; }
    // The slot spent one burst (and no other since Reset).
    static bool Burst(int slot) { return At(slot).finished == 1 && At(slot).active == 1; }

private:
    GameMaterialRecord m_materials[kGameMaterialCount];
};
