// Processor skinning and the key poses of the tracks.
#include "core/math_helpers.h"
#include "render/mesh.h"
#include "render/mesh_private.h"

#include <cmath>
#include <cstring>

using namespace gfx;

namespace mesh_detail {

// Looks up the keys on both sides of the frame through the track's per-frame index tables and
// blends them. The checks all come before the first write, so on false rotation and translation
// still hold what the caller put there.
bool KeyPose(const AnimationSet& set, int32_t track, float frame, Quaternion& rotation, Vector3& translation)
{
    // A set without frames (or a track without keys) has no key pose: the caller uses the bind pose.
    if (set.frameCount == 0 || track < 0 || uint32_t(track) >= set.trackCount || !set.tracks)
        return false;
    const BoneTrack& t = set.tracks[track];
    // Written as !(frame >= 0) so that a NaN frame fails here too, before it is cast to an index.
    if (!t.valid || !t.rotationKeyIndices || !t.positionKeyIndices || !(frame >= 0.0f))
        return false;
    // Past the last frame the pose holds and does not wrap: with frameCount 10, frame 9.4 has ceil
    // 10 and becomes 9, so f0 and f1 stay inside the index tables.
    if (std::ceil(frame) >= float(set.frameCount))
        frame = float(set.frameCount - 1);
    const uint32_t f0 = uint32_t(std::floor(frame)), f1 = uint32_t(std::ceil(frame));
    const uint32_t r0 = t.rotationKeyIndices[f0], r1 = t.rotationKeyIndices[f1];
    const uint32_t p0 = t.positionKeyIndices[f0], p1 = t.positionKeyIndices[f1];
    if (r0 >= set.rotationKeyCount || r1 >= set.rotationKeyCount || p0 >= set.positionKeyCount
        || p1 >= set.positionKeyCount)
        return false;
    // For frame 8.4, f0 is 8, f1 is 9 and s is 0.4; on a whole frame f0 equals f1 and s is 0.
    const float s = frame - float(f0);
    QuaternionSlerp(&rotation, &set.rotationKeys[r0], &set.rotationKeys[r1], s);
    Vec3Lerp(&translation, &set.positionKeys[p0], &set.positionKeys[p1], s);
    return true;
}

Matrix LocalFromPose(const Quaternion& rotation, const Vector3& translation)
{
    Matrix m;
    MatrixRotationQuaternion(&m, &rotation);
    m._41 = translation.x;
    m._42 = translation.y;
    m._43 = translation.z;
    return m;
}

} // namespace mesh_detail

namespace {

inline void Point(float* out, const Vector4& v, const Matrix& m)
{
    // The input's w is not read: the fourth row is added whole, as if w were 1.
    out[0] = v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41;
    out[1] = v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42;
    out[2] = v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43;
}

// Leaves out the fourth row, so a bone's translation does not shift normals. The result is not
// normalised and takes on any scale in the matrix.
inline void Direction(float* out, const Vector4& v, const Matrix& m)
{
    out[0] = v.x * m._11 + v.y * m._21 + v.z * m._31;
    out[1] = v.x * m._12 + v.y * m._22 + v.z * m._32;
    out[2] = v.x * m._13 + v.y * m._23 + v.z * m._33;
}

// Vectors: 2 (position, normal) or 4 (+ tangent, binormal); each output vector is four floats. SumInW:
// the four-wide arithmetic leaves the weight sum (1 for rigid vertices) in the position's w.
template <int Vectors, bool SumInW> void Skin(const Mesh* mesh, float* out, const Matrix* skinning)
{
    if (!mesh || !out || !skinning || !mesh->positions)
        return;
    const Vector4* sources[4] = { mesh->positions, mesh->normals, mesh->tangents, mesh->binormals };
    for (int i = 1; i < Vectors; ++i)
        if (!sources[i])
            return;
    constexpr size_t kStride = size_t(Vectors) * 4;
    const VertexWeights* weights = mesh->weights;
    for (uint32_t i = 0; i < mesh->weightCount; ++i) {
        const VertexWeights& w = weights[i];
        if (w.count == 0)
            continue; // no influence to move the vertex: it keeps what the output held
        float* o = out + size_t(w.vertex) * kStride;
        const Vector4 p = mesh->positions[w.vertex];
        float x = 0.0f, y = 0.0f, z = 0.0f, weightSum = 0.0f;
        for (uint16_t k = 0; k < w.count; ++k) {
            const Matrix& m = skinning[w.bones[k]];
            const float wk = w.weights[k];
            // Weights are used as given, without dividing by their sum, so the mesh data has to
            // bring weights that add up to 1.
            x += wk * (p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41);
            y += wk * (p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42);
            z += wk * (p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43);
            weightSum += wk;
        }
        o[0] = x;
        o[1] = y;
        o[2] = z;
        if constexpr (SumInW)
            o[3] = weightSum;
        // Normals, tangents and binormals follow the first listed bone alone, whatever its weight;
        // only positions are blended.
        const Matrix& first = skinning[w.bones[0]];
        for (int v = 1; v < Vectors; ++v)
            Direction(o + 4 * v, sources[v][w.vertex], first);
    }
    // Runs after the weighted pass, so a vertex listed in both ends up with its rigid result.
    for (uint32_t b = 0; b < mesh->boneCount; ++b) {
        const MeshBone& bone = mesh->bones[b];
        for (uint32_t k = 0; k < bone.rigidVertexCount; ++k) {
            const uint16_t v = bone.rigidVertices[k];
            float* o = out + size_t(v) * kStride;
            Point(o, mesh->positions[v], skinning[b]);
            if constexpr (SumInW)
                o[3] = 1.0f;
            for (int n = 1; n < Vectors; ++n)
                Direction(o + 4 * n, sources[n][v], skinning[b]);
        }
    }
}

} // namespace

// Both variants compute the same positions and normals; the flag decides only whether the
// position's w is written. The output takes 8 floats per vertex.
void SkinMesh(const Mesh* mesh, void* output, const Matrix* skinning)
{
    if (ProcessorSseFlag)
        Skin<2, true>(mesh, static_cast<float*>(output), skinning);
    else
        Skin<2, false>(mesh, static_cast<float*>(output), skinning);
}

// Takes 16 floats per vertex and leaves the w of each vector as it was.
void SkinMeshBumped(const Mesh* mesh, void* output, const Matrix* skinning)
{
    Skin<4, false>(mesh, static_cast<float*>(output), skinning);
}
