// The level's Nak models: 9100-byte records loaded from the scene file, read through typed accessors at
// their fixed offsets (run-time pointers are kept elsewhere).
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/gfx/math/vector_math.h"

constexpr int kNakModelRecordSize = 9100;

struct NakModel {
    uint8_t bytes[kNakModelRecordSize] = {};

    uint8_t& active() { return bytes[0]; }
    uint8_t& drawFlag() { return bytes[1]; }
    uint8_t& loaded() { return bytes[600]; }
    uint8_t& moveType() { return bytes[1200]; }
    uint8_t& destroyed() { return bytes[2360]; }  // break state: 0 intact, 1..9 to break, 10 broken
    gfx::Vector3 knockDirection() const { return ReadVec3(7708); }
    void setKnockDirection(const gfx::Vector3& v) { WriteVec3(7708, v); }

private:
    gfx::Vector3 ReadVec3(int offset) const {
        gfx::Vector3 v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
    void WriteVec3(int offset, const gfx::Vector3& v) { std::memcpy(bytes + offset, &v, sizeof v); }
};
static_assert(sizeof(NakModel) == kNakModelRecordSize);

extern NakModel* NakModels;
extern int NakModelCount;

// Moves a Nak model with a move type along its path for this frame.
void MoveNakModel(int index);
