// The static meshes of a build in world space: every vertex and normal of each placed mesh, in the order of the
// mesh's own vertices (the colours the lighting writes are drawn with that order), with its triangles for the
// shadow test and its world bounds.
#include "core/LogMgr.h"
#include "devtools/geometry_tests.h"
#include "devtools/map_compiler.h"
#include "render/mesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace devtools {

namespace {

// The rest pose of each bone: its bind pose down the hierarchy, then the inverse bind (model space to bone
// space), as the mesh drawing builds it for a mesh without animation.
std::vector<gfx::Matrix> RestSkinning(const Mesh& mesh)
{
    std::vector<gfx::Matrix> model(mesh.boneCount, gfx::Matrix::Identity());
    std::vector<gfx::Matrix> skin(mesh.boneCount, gfx::Matrix::Identity());
    for (uint32_t i = 0; i < mesh.boneCount; ++i) {
        const uint32_t b = mesh.boneOrder ? mesh.boneOrder[i] : i;
        if (b >= mesh.boneCount)
            continue;
        const MeshBone& bone = mesh.bones[b];
        const bool hasParent = bone.parentIndex >= 0 && uint32_t(bone.parentIndex) < mesh.boneCount;
        model[b] = hasParent ? bone.bindPose * model[size_t(bone.parentIndex)] : bone.bindPose;
        skin[b] = bone.inverseBind * model[b];
    }
    return skin;
}

// Each vertex's transform to world space: its rigid bone, or the blend of its weighted bones, then the placement.
std::vector<gfx::Matrix> VertexTransforms(const Mesh& mesh, const gfx::Matrix& world)
{
    std::vector<gfx::Matrix> out(mesh.vertexCount, world);
    if (!mesh.bones || mesh.boneCount == 0)
        return out;
    const std::vector<gfx::Matrix> skin = RestSkinning(mesh);
    for (uint32_t b = 0; b < mesh.boneCount; ++b) {
        const MeshBone& bone = mesh.bones[b];
        for (uint32_t k = 0; k < bone.rigidVertexCount && bone.rigidVertices; ++k)
            if (bone.rigidVertices[k] < mesh.vertexCount)
                out[bone.rigidVertices[k]] = skin[b] * world;
    }
    for (uint32_t w = 0; w < mesh.weightCount && mesh.weights; ++w) {
        const VertexWeights& vw = mesh.weights[w];
        if (vw.vertex >= mesh.vertexCount || !vw.bones || !vw.weights)
            continue;
        gfx::Matrix blend;
        for (uint16_t k = 0; k < vw.count; ++k) {
            if (vw.bones[k] >= mesh.boneCount)
                continue;
            const gfx::Matrix& s = skin[vw.bones[k]];
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    blend.m[r][c] += vw.weights[k] * s.m[r][c];
        }
        out[vw.vertex] = blend * world;
    }
    return out;
}

// Normals from the triangles (area-weighted) for a mesh whose loader kept none.
std::vector<gfx::Vector3> FaceNormals(const Mesh& mesh)
{
    std::vector<gfx::Vector3> n(mesh.vertexCount, gfx::Vector3(0, 0, 0));
    for (uint32_t t = 0; t < mesh.triangleCount && mesh.indices; ++t) {
        const uint16_t* i = mesh.indices + 3 * size_t(t);
        if (i[0] >= mesh.vertexCount || i[1] >= mesh.vertexCount || i[2] >= mesh.vertexCount)
            continue;
        const gfx::Vector4 &a = mesh.positions[i[0]], &b = mesh.positions[i[1]], &c = mesh.positions[i[2]];
        // The renderer keeps the triangles that run counter-clockwise on screen (its normal culling drops the
        // clockwise ones), so (c - a) x (b - a) points out of the front face.
        const gfx::Vector3 face
            = Cross(gfx::Vector3(c.x - a.x, c.y - a.y, c.z - a.z), gfx::Vector3(b.x - a.x, b.y - a.y, b.z - a.z));
        for (int k = 0; k < 3; ++k)
            n[i[k]] = n[i[k]] + face;
    }
    return n;
}

void PrepareOne(StaticMeshInstance& inst, const Mesh& mesh)
{
    const uint32_t count = mesh.vertexCount;
    inst.vertexCount = count;
    std::fill(std::begin(inst.layerIds), std::end(inst.layerIds), -1);
    inst.colors.assign(count, 0);
    for (std::vector<uint32_t>& layer : inst.layerColors)
        layer.assign(count, 0);
    inst.indices.clear();
    MeshWorldVertices(mesh, inst.world, inst.positions, inst.normals);
    if (!mesh.positions || count == 0)
        return;
    gfx::Vector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (uint32_t v = 0; v < count; ++v) {
        gfx::Vec3Minimize(&lo, &lo, &inst.positions[v]);
        gfx::Vec3Maximize(&hi, &hi, &inst.positions[v]);
    }
    if (mesh.indices)
        for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
            const uint16_t* i = mesh.indices + 3 * size_t(t);
            if (i[0] < count && i[1] < count && i[2] < count)
                inst.indices.insert(inst.indices.end(), { i[0], i[1], i[2] });
        }
    const gfx::Vector3 centre = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
    const float b[13] = { centre.x, centre.y, centre.z, lo.x - centre.x, lo.y - centre.y, lo.z - centre.z,
        hi.x - centre.x, hi.y - centre.y, hi.z - centre.z, half.x, half.y, half.z, std::sqrt(Dot(half, half)) };
    std::copy(std::begin(b), std::end(b), inst.bounds);
}

} // namespace

void MeshWorldVertices(const Mesh& mesh, const gfx::Matrix& world, std::vector<gfx::Vector3>& positions,
    std::vector<gfx::Vector3>& normals)
{
    const uint32_t count = mesh.vertexCount;
    positions.assign(count, gfx::Vector3(0, 0, 0));
    normals.assign(count, gfx::Vector3(0, 1, 0));
    if (!mesh.positions || count == 0)
        return;
    const std::vector<gfx::Matrix> to = VertexTransforms(mesh, world);
    const std::vector<gfx::Vector3> derived = mesh.normals ? std::vector<gfx::Vector3>() : FaceNormals(mesh);
    for (uint32_t v = 0; v < count; ++v) {
        const gfx::Vector3 p(mesh.positions[v].x, mesh.positions[v].y, mesh.positions[v].z);
        const gfx::Vector3 n
            = mesh.normals ? gfx::Vector3(mesh.normals[v].x, mesh.normals[v].y, mesh.normals[v].z) : derived[v];
        gfx::Vec3TransformCoord(&positions[v], &p, &to[v]);
        gfx::Vector3 wn;
        gfx::Vec3TransformNormal(&wn, &n, &to[v]);
        normals[v] = Normalized(wn);
    }
}

void PrepareStaticMeshInstances(MapBuildContext& ctx)
{
    for (StaticMeshInstance& inst : ctx.staticMeshes) {
        if (inst.meshIndex == -1)
            continue;
        const Mesh* mesh = GetMesh(inst.meshIndex);
        if (!mesh || !mesh->loaded) {
            LOG_ERROR("Map build: static mesh %s has no loaded mesh %d", inst.meshPath, inst.meshIndex);
            continue;
        }
        PrepareOne(inst, *mesh);
    }
}

} // namespace devtools
