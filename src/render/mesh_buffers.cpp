/*
 * Fills a mesh's index buffers from its processor-side index lists and, in the same walk, copies
 * the triangles that belong to one of two surface patches into that patch's vertex buffer. Both
 * patch buffers stay locked through the subset loop, since their triangles may come from different
 * subsets. Outside renderer mode 1 a patch triangle is also collapsed in the index buffer, so that
 * it no longer draws with its subset.
 */
#include "core/app_window.h"
#include "core/config.h"
#include "platform/gfx/device.h"
#include "render/mesh.h"

#include <cstring>
#include <vector>

using namespace gfx;

void FillMeshIndexBuffers(Mesh* mesh)
{
    if (!mesh || !mesh->subsetIndexBuffers || !mesh->subsetIndices)
        return;
    Mesh& m = *mesh;
    // Patch vertex buffers, filled as their triangles turn up in the subsets.
    std::vector<uint8_t*> patchData(2, nullptr);
    std::vector<uint32_t> patchFill(2, 0);
    for (int p = 0; p < 2; ++p) {
        SurfacePatch& patch = m.patches[p];
        if (patch.vertexCount == 0 || !D3DDevice || !m.normals)
            continue;
        if (!patch.vertexBuffer)
            D3DDevice->CreateVertexBuffer(
                uint32_t(patch.vertexCount) * 24, USAGE_WRITEONLY, 0, POOL_MANAGED, &patch.vertexBuffer, nullptr);
        void* data = nullptr;
        if (patch.vertexBuffer && patch.vertexBuffer->Lock(0, 0, &data, 0) == GFX_OK)
            patchData[size_t(p)] = static_cast<uint8_t*>(data);
    }
    for (uint32_t s = 0; s < m.subsetCount; ++s) {
        IndexBuffer* ib = m.subsetIndexBuffers[s];
        const uint16_t* src = m.subsetIndices[s];
        const uint32_t n = m.subsetTriangleCounts[s];
        void* data = nullptr;
        if (!ib || !src || ib->Lock(0, 0, &data, 0) != GFX_OK || !data)
            continue;
        auto* out = static_cast<uint16_t*>(data);
        // Three 16-bit indices make 6 bytes a triangle. Patch membership is tested on src, so
        // collapsing entries in out does not disturb it.
        std::memcpy(out, src, size_t(n) * 6);
        for (uint32_t t = 0; t < n; ++t) {
            const uint16_t* tri = src + size_t(t) * 3;
            for (int p = 0; p < 2; ++p) {
                const SurfacePatch& patch = m.patches[p];
                bool member = false;
                for (uint32_t k = 0; k + 2 < patch.indexCount && !member; k += 3)
                    member = patch.indices[k] == tri[0] && patch.indices[k + 1] == tri[1]
                        && patch.indices[k + 2] == tri[2];
                if (!member)
                    continue;
                if (uint8_t* d = patchData[size_t(p)]) {
                    // Room is checked for whole triangles: with vertexCount 6 the fill goes 0, 3,
                    // 6, and a third match finds 6 + 3 > 6 and writes nothing.
                    for (int c = 0; c < 3 && patchFill[size_t(p)] + 3 <= patch.vertexCount; ++c) {
                        uint8_t* v = d + size_t(patchFill[size_t(p)] + uint32_t(c)) * 24;
                        const uint16_t i = tri[c];
                        std::memcpy(v, &m.positions[i], 12);
                        const uint32_t packed[3] = { PackMeshVector(m.normals[i]), PackMeshVector(m.binormals[i]),
                            PackMeshVector(m.tangents[i]) };
                        std::memcpy(v + 12, packed, 12);
                    }
                    if (patchFill[size_t(p)] + 3 <= patch.vertexCount)
                        patchFill[size_t(p)] += 3;
                }
                // Three equal indices give a triangle without area, which covers no pixels, while
                // the subset's triangle count stays valid.
                if (RendererMode != 1)
                    out[t * 3 + 1] = out[t * 3 + 2] = out[t * 3];
                break;
            }
        }
        ib->Unlock();
    }
    for (int p = 0; p < 2; ++p)
        if (patchData[size_t(p)])
            m.patches[p].vertexBuffer->Unlock();
}
