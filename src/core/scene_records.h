// Records of a scene file section, as the section's owner takes them from the scene reader.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Record i of a section of records `recordSize` bytes long, zero-filled up to the owner's `systemSize`
// (the scene reader has refused record sizes larger than that).
inline std::vector<uint8_t> SceneRecord(const uint8_t* records, uint32_t i, int32_t recordSize, int32_t systemSize)
{
    std::vector<uint8_t> r(size_t(std::max(systemSize, 0)), 0);
    const size_t size = size_t(std::clamp(recordSize, 0, std::max(systemSize, 0)));
    if (records != nullptr && size > 0)
        std::memcpy(r.data(), records + size_t(i) * size_t(recordSize), size);
    return r;
}
