// Shared by the mesh files of the renderer only.
#pragma once

#include "render/mesh.h"

#include <cstring>
#include <memory>
#include <type_traits>

namespace mesh_detail {

// Zero-initialised storage owned by the mesh record, 16-byte aligned (operator new[] of the platform).
template <class T> T* Allocate(Mesh& mesh, size_t count);

// Frees every allocation of the record.
void FreeStorage(Mesh& mesh);

inline float ReadFloat(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t ReadU16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Local matrix of a bone of a track at frame f from a set (slerp and lerp between the keys); false when the
// keys cannot be used (no frames, no valid track, an index past its key count).
bool KeyPose(const AnimationSet& set, int32_t track, float frame, gfx::Quaternion& rotation, gfx::Vector3& translation);
gfx::Matrix LocalFromPose(const gfx::Quaternion& rotation, const gfx::Vector3& translation);
// The local matrix of a one-bone mesh at its first key (the bind pose without frames), computed once and cached
// in the mesh.
const gfx::Matrix& SingleBonePose(Mesh& mesh);

} // namespace mesh_detail
