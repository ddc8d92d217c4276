// The level's Nak models: 9100-byte records loaded from the scene file, read through typed accessors at
// their fixed offsets (run-time pointers are kept elsewhere).
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <cstring>

constexpr int kNakModelRecordSize = 9100;

struct NakModel {
    uint8_t bytes[kNakModelRecordSize] = {};

    uint8_t& active() { return bytes[0]; }
    uint8_t& drawFlag() { return bytes[1]; }
    uint8_t& loaded() { return bytes[600]; }
    uint8_t& moveType() { return bytes[1200]; }
    uint8_t& destroyed() { return bytes[2360]; } // break state: 0 intact, 1..9 to break, 10 broken
    uint8_t& kinematic() { return bytes[1928]; }
    uint8_t& breakUpPiece() { return bytes[6489]; }
    uint8_t& jointed() { return bytes[8988]; }
    int32_t meshIndex() const
    {
        int32_t v;
        std::memcpy(&v, bytes + 440, sizeof v);
        return v;
    }
    void setMeshIndex(int32_t v) { std::memcpy(bytes + 440, &v, sizeof v); }
    gfx::Vector3 scale() const { return ReadVec3(404); }
    void setScale(const gfx::Vector3& v) { WriteVec3(404, v); }
    gfx::Vector3 boundsPosition() const { return ReadVec3(6496); } // position at the last bounds update
    void setBoundsPosition(const gfx::Vector3& v) { WriteVec3(6496, v); }
    gfx::Vector3 localCorner(int i) const { return ReadVec3(7388 + 12 * i); }
    void setLocalCorner(int i, const gfx::Vector3& v) { WriteVec3(7388 + 12 * i, v); }
    gfx::Vector3 worldCorner(int i) const { return ReadVec3(7484 + 12 * i); }
    void setWorldCorner(int i, const gfx::Vector3& v) { WriteVec3(7484 + 12 * i, v); }
    gfx::Vector3 halfExtent() const { return ReadVec3(24); }
    void setHalfExtent(const gfx::Vector3& v) { WriteVec3(24, v); }
    gfx::Vector3 position() const { return ReadVec3(380); }
    void setPosition(const gfx::Vector3& v) { WriteVec3(380, v); }
    gfx::Vector3 boxCentre() const { return ReadVec3(1500); }
    void setBoxCentre(const gfx::Vector3& v) { WriteVec3(1500, v); }
    gfx::Matrix worldMatrix() const
    {
        gfx::Matrix m;
        std::memcpy(&m, bytes + 6888, sizeof m);
        return m;
    }
    void setWorldMatrix(const gfx::Matrix& m) { std::memcpy(bytes + 6888, &m, sizeof m); }
    gfx::Vector3 knockDirection() const { return ReadVec3(7708); }
    void setKnockDirection(const gfx::Vector3& v) { WriteVec3(7708, v); }

private:
    gfx::Vector3 ReadVec3(int offset) const
    {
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
// Places the record's collision geometry at world matrix `world`: the collision model's vertices into the
// skin positions when the model has a separate collision model and the record has them, else the local box
// corners into the world box corners.
void TransformNakCollisionGeometry(int index, const gfx::Matrix& world);
