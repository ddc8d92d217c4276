// A temporary data folder for the emitter tests: ".emt" files written from a record, and the slot table emptied
// before and after each test.
#pragma once

#include "effects/smoke_emitters.h"
#include "map_fixture.h"

#include <cstring>

class EmitterFilesFixture : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        ClearSmokeEmitters();
    }
    void TearDown() override
    {
        ClearSmokeEmitters();
        MapFixture::TearDown();
    }

    // A small emitter: 16 particles of size 5 living 30 ticks, fading from alpha 0x80 to 0x20, thrown upward at 10.
    static SmokeEmitter SmallEmitter()
    {
        SmokeEmitter e {};
        e.startColor = 0x80FFFFFFu;
        e.endColor = 0x20FFFFFFu;
        e.size = 5.0f;
        e.velocity = gfx::Vector3(0, 10, 0);
        e.volumeSize = gfx::Vector3(1, 2, 3);
        e.maxParticles = 16;
        e.lifeTicks = 30;
        e.burstCount = 1;
        e.spawnInterval = 1;
        e.texture = -1;
        return e;
    }
    // The file: an int32 record length, then the record.
    void WriteEmitter(const std::string& name, const SmokeEmitter& e)
    {
        Bytes b;
        b.put(int32_t(sizeof e));
        std::vector<uint8_t> record(sizeof e);
        std::memcpy(record.data(), &e, sizeof e);
        b.raw(record);
        Write(name, b.data);
    }
};
