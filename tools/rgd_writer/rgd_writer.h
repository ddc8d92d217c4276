// Writer of ragdoll settings files (".rgd"): the joint motions, limits, anchors and build poses of a
// mesh's ragdoll parts, one 204-byte record per bone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rgdwriter {

using Vec3 = std::array<float, 3>;

// value, restitution, spring, damping
using Limit = std::array<float, 4>;

struct Record {
    uint32_t bone = 0;
    // x, y, z, twist, swing 1, swing 2 (0 locked, 1 limited, 2 free)
    std::array<uint32_t, 6> motions { 0, 0, 0, 1, 1, 1 };
    Limit linear {}, twistHigh {}, twistLow {}, swing1 {}, swing2 {};
    Vec3 axisDegrees {}; // pitch, yaw, roll
    Vec3 anchor {}; // metres
    uint32_t material = 0;
    float partValue = 1.0f;
    // Row by row, row-vector form; translation row in centimetres.
    std::array<float, 16> pose { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
};

constexpr size_t kRecordSize = 204;

std::vector<uint8_t> Write(const std::vector<Record>& records);

} // namespace rgdwriter
