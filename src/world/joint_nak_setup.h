// Joint set-up records of the Nak models: one 11776-byte record per Nak model, loaded raw from the scene
// file; 128 link slots stored as parallel arrays, read through typed accessors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int kJointNakSetupSize = 11776;
constexpr int kJointNakSlots = 128;

struct JointNakSetup {
    uint8_t bytes[kJointNakSetupSize] = {};

    bool inUse(int slot) const { return bytes[slot] != 0; }
    int32_t partner(int slot) const
    {
        int32_t v;
        std::memcpy(&v, bytes + 128 + 4 * slot, sizeof v);
        return v;
    }
    void setPartner(int slot, int32_t nak) { std::memcpy(bytes + 128 + 4 * slot, &nak, sizeof nak); }
    // The link ties the Nak model to the world (no partner body).
    bool tiesToWorld(int slot) const { return bytes[7936 + slot] != 0; }
    // The link's kind: 0 fixed, 1 spherical, 2 revolute; 29 links navigation points.
    uint8_t kind(int slot) const { return bytes[640 + slot]; }
    // The float stored at byte `offset` of the record.
    float f32(size_t offset) const
    {
        float v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
};
static_assert(sizeof(JointNakSetup) == kJointNakSetupSize);

// One record per Nak model (NakModelCount of them), null when the scene has none.
extern JointNakSetup* Joint_Nak_Setup;

// Fills the records of the Nak models from the scene file's joint section (`available` bytes from `data`,
// records of `recordSize` bytes); what the section lacks stays zero.
void LoadNakJoints(const uint8_t* data, size_t available, size_t recordSize);
