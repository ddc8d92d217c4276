// A three-bone chain whose poses are easy to work out by hand.
#pragma once

#include "msh_writer.h"

#include <cstdint>
#include <vector>

inline constexpr float kS = 0.70710677f; // sin 45 and cos 45

// Root "Bip01" at the origin; "Bip01 Pelvis" 10 above it turns about z from 0 (frame 0) to 90 degrees
// (frames 1 and 2); "Bip01 Spine" 10 further along its parent.
inline meshgen::MeshFile ChainMesh()
{
    meshgen::MeshFile m;
    m.positions = { { 0, 0, 0 }, { 0, 10, 0 }, { 0, 20, 0 } };
    m.normals = { { 1, 0, 0 }, { 1, 0, 0 }, { 1, 0, 0 } };
    m.tangents = m.binormals = m.normals;
    m.uvs = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
    m.indices = { 0, 1, 2 };
    meshgen::Subset s;
    s.indices = m.indices;
    m.subsets = { s };
    m.frameCount = 3;
    m.rotationKeys = { { 0, 0, 0, 1 }, { 0, 0, kS, kS } };
    m.positionKeys = { { 0, 0, 0 }, { 0, 10, 0 } };
    const char* names[3] = { "Bip01", "Bip01 Pelvis", "Bip01 Spine" };
    for (int b = 0; b < 3; ++b) {
        meshgen::Bone bone;
        bone.name = names[b];
        bone.parent = b == 0 ? "Scene Root" : names[b - 1];
        bone.bindPose = meshgen::TranslationMatrix(0.0f, b == 0 ? 0.0f : 10.0f, 0.0f);
        bone.inverseBind = meshgen::TranslationMatrix(0.0f, -10.0f * float(b), 0.0f);
        bone.rotationKeys = b == 1 ? std::vector<uint32_t> { 0, 1, 1 } : std::vector<uint32_t> { 0, 0, 0 };
        bone.positionKeys = std::vector<uint32_t>(3, b == 0 ? 0u : 1u);
        bone.hitBoxHalfExtents = { 2.0f, 2.0f, 2.0f };
        bone.hitBoxOffset = { 0.0f, 10.0f * float(b), 0.0f }; // about the bone's bind position
        m.bones.push_back(bone);
        m.weights.push_back({ uint16_t(b), { { uint16_t(b), 1.0f } } });
    }
    m.clips.push_back({ 0, meshgen::Clip { 0.0f, 2.0f, 0.0f, 1.0f, 0 } });
    return m;
}
