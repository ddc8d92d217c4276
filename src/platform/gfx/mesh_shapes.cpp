/*
 * Generates box, cylinder and sphere geometry in CPU vectors and uploads it to a vertex and an
 * index buffer held by a reference-counted mesh. Each shape function checks its arguments, appends
 * vertices to a Builder, then adds triangles with an outward direction from which the winding is
 * worked out. Finish passes both arrays to BuildShapeMesh, which copies them into device buffers
 * and returns a mesh carrying one reference for the caller. Indices are narrowed to 16 bits on the
 * way, so no shape may use more than 65536 vertices. DrawSubset later needs just the stored
 * device, buffers and counts.
 */
#include "platform/gfx/mesh_shapes.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace gfx {
namespace {

constexpr float kPi = 3.14159265358979f;

struct Builder {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;

    // Appends six floats and returns the index of the new vertex: after the third call there are
    // 18 floats, and 18 / 6 - 1 gives 2.
    uint32_t Vertex(float x, float y, float z, float nx, float ny, float nz)
    {
        vertices.insert(vertices.end(), { x, y, z, nx, ny, nz });
        return uint32_t(vertices.size() / 6 - 1);
    }
    // A triangle wound so that its front (clockwise as seen) faces along `outward`.
    void Triangle(uint32_t a, uint32_t b, uint32_t c, const float* outward)
    {
        // These pointers stay valid to the end of the method because only the index vector grows
        // here; adding a vertex could move the storage.
        const float* pa = &vertices[a * 6];
        const float* pb = &vertices[b * 6];
        const float* pc = &vertices[c * 6];
        const float e1[3] = { pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2] };
        const float e2[3] = { pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2] };
        // Cross product of the two edges. Its sign against `outward` tells the winding, so callers
        // may pass corners in either order.
        const float n[3]
            = { e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0] };
        const float d = n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2];
        // On the +z box face the product is (0, 0, width * height), so d is positive and the order
        // stays; on the -z face d is negative and b and c swap. A triangle without area gives 0
        // and keeps its order.
        if (d >= 0)
            indices.insert(indices.end(), { uint16_t(a), uint16_t(b), uint16_t(c) });
        else
            indices.insert(indices.end(), { uint16_t(a), uint16_t(c), uint16_t(b) });
    }
    // The builder can go away once this returns, since its arrays are copied into the buffers.
    Result Finish(Device* device, ShapeMesh** mesh) const
    {
        return BuildShapeMesh(
            device, vertices.data(), uint32_t(vertices.size() / 6), indices.data(), uint32_t(indices.size()), mesh);
    }
};

} // namespace

uint32_t ShapeMesh::AddRef()
{
    return ++m_refs;
}

uint32_t ShapeMesh::Release()
{
    // The count is copied first because m_refs no longer exists after the delete.
    const uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

Result ShapeMesh::DrawSubset(uint32_t subset)
{
    if (subset != 0 || !m_device)
        return GFXERR_INVALIDCALL;
    // Each step runs only if the one before succeeded, so the first failure is what the caller
    // gets and nothing is drawn with half-bound buffers.
    Result r = m_device->SetFVF(kFvf);
    if (Succeeded(r))
        r = m_device->SetStreamSource(0, m_vertices.get(), 0, kStride);
    if (Succeeded(r))
        r = m_device->SetIndices(m_indices.get());
    if (Succeeded(r))
        r = m_device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, m_vertexCount, 0, m_faceCount);
    return r;
}

Result BuildShapeMesh(Device* device, const float* vertices, uint32_t vertexCount, const uint16_t* indices,
    uint32_t indexCount, ShapeMesh** mesh)
{
    if (!mesh)
        return GFXERR_INVALIDCALL;
    *mesh = nullptr;
    // 65536 is the number of vertices a 16-bit index can reach, 0 to 65535. Only the counts are
    // checked, so the caller must keep each index value below vertexCount.
    if (!device || vertexCount == 0 || vertexCount > 65536 || indexCount == 0 || indexCount % 3)
        return GFXERR_INVALIDCALL;
    // Starts with one reference, which goes to the caller on success and is dropped on failure.
    auto* result = new ShapeMesh();
    result->m_device = Ref<Device>(device);
    device->AddRef();
    // For a box this is 24 * 24 = 576 vertex bytes and 36 * 2 = 72 index bytes.
    const uint32_t vertexBytes = vertexCount * ShapeMesh::kStride, indexBytes = indexCount * 2;
    void* data = nullptr;
    Result r = device->CreateVertexBuffer(
        vertexBytes, USAGE_WRITEONLY, ShapeMesh::kFvf, POOL_MANAGED, result->m_vertices.put(), nullptr);
    // Offset 0 with size 0 locks the whole buffer. A failed lock lands in r, which skips the
    // remaining steps.
    if (Succeeded(r) && Succeeded(r = result->m_vertices->Lock(0, 0, &data, 0))) {
        std::memcpy(data, vertices, vertexBytes);
        result->m_vertices->Unlock();
    }
    if (Succeeded(r))
        r = device->CreateIndexBuffer(
            indexBytes, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, result->m_indices.put(), nullptr);
    if (Succeeded(r) && Succeeded(r = result->m_indices->Lock(0, 0, &data, 0))) {
        std::memcpy(data, indices, indexBytes);
        result->m_indices->Unlock();
    }
    // Dropping the sole reference deletes the mesh along with any buffer already made, and *mesh
    // stays null.
    if (Failed(r)) {
        result->Release();
        return r;
    }
    result->m_vertexCount = vertexCount;
    result->m_faceCount = indexCount / 3;
    *mesh = result;
    return GFX_OK;
}

Result CreateBoxMesh(Device* device, float width, float height, float depth, ShapeMesh** mesh)
{
    if (mesh)
        *mesh = nullptr;
    // Written as a negated test so that NaN is refused too, as any comparison with NaN is false.
    // Zero extents pass.
    if (!(width >= 0 && height >= 0 && depth >= 0))
        return GFXERR_INVALIDCALL;
    const float h[3] = { width * 0.5f, height * 0.5f, depth * 0.5f };
    Builder b;
    // Each face: its normal axis and sign, with two in-plane axes.
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = -1; sign <= 1; sign += 2) {
            // The other two axes follow in cyclic order: for axis 1, u is 2 and v is 0.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            float n[3] = { 0, 0, 0 };
            n[axis] = float(sign);
            uint32_t corner[4];
            // The corners run round the edge of the face, so corners 0 and 2 form the diagonal
            // that both triangles share.
            const int su[4] = { -1, 1, 1, -1 }, sv[4] = { -1, -1, 1, 1 };
            for (int k = 0; k < 4; ++k) {
                float p[3];
                p[axis] = sign * h[axis];
                p[u] = su[k] * h[u];
                p[v] = sv[k] * h[v];
                corner[k] = b.Vertex(p[0], p[1], p[2], n[0], n[1], n[2]);
            }
            b.Triangle(corner[0], corner[1], corner[2], n);
            b.Triangle(corner[0], corner[2], corner[3], n);
        }
    }
    return b.Finish(device, mesh);
}

Result CreateCylinderMesh(
    Device* device, float radius1, float radius2, float length, uint32_t slices, uint32_t stacks, ShapeMesh** mesh)
{
    if (mesh)
        *mesh = nullptr;
    if (slices < 2 || stacks < 1 || !(radius1 >= 0 && radius2 >= 0 && length >= 0)
        || uint64_t(slices + 1) * (stacks + 3) + 2 > 65536)
        return GFXERR_INVALIDCALL;
    Builder b;
    const float z0 = -length * 0.5f;
    // Side normals lean by the slope of the radius along z.
    const float slope = length > 0 ? (radius1 - radius2) / length : 0.0f;
    const float nLen = std::sqrt(1.0f + slope * slope);
    std::vector<uint32_t> ring;
    // Runs to stacks inclusive: one stack still needs a ring at both ends.
    for (uint32_t s = 0; s <= stacks; ++s) {
        const float t = float(s) / float(stacks);
        const float z = z0 + t * length, r = radius1 + (radius2 - radius1) * t;
        for (uint32_t i = 0; i < slices; ++i) {
            const float a = 2.0f * kPi * float(i) / float(slices);
            const float c = std::cos(a), sn = std::sin(a);
            ring.push_back(b.Vertex(r * c, r * sn, z, c / nLen, sn / nLen, slope / nLen));
        }
    }
    for (uint32_t s = 0; s < stacks; ++s) {
        for (uint32_t i = 0; i < slices; ++i) {
            // The last slice wraps to vertex 0, as a ring has no duplicate vertex at the seam.
            const uint32_t j = (i + 1) % slices;
            const uint32_t a = ring[s * slices + i], bb = ring[s * slices + j];
            const uint32_t c = ring[(s + 1) * slices + i], d = ring[(s + 1) * slices + j];
            // Half a step further round is the middle of the slice, which faces away from the axis
            // for both triangles: with 4 slices, slice 0 uses 45 degrees.
            const float a2 = 2.0f * kPi * (float(i) + 0.5f) / float(slices);
            const float out[3] = { std::cos(a2), std::sin(a2), 0 };
            b.Triangle(a, bb, d, out);
            b.Triangle(a, d, c, out);
        }
    }
    // Caps: a centre and a ring of their own, normals along the axis.
    for (int end = 0; end < 2; ++end) {
        const float z = end == 0 ? z0 : -z0, r = end == 0 ? radius1 : radius2, nz = end == 0 ? -1.0f : 1.0f;
        const float out[3] = { 0, 0, nz };
        const uint32_t centre = b.Vertex(0, 0, z, 0, 0, nz);
        std::vector<uint32_t> cap;
        for (uint32_t i = 0; i < slices; ++i) {
            const float a = 2.0f * kPi * float(i) / float(slices);
            cap.push_back(b.Vertex(r * std::cos(a), r * std::sin(a), z, 0, 0, nz));
        }
        // A zero radius still emits its zero-area triangles, so the face count depends on slices
        // and stacks alone: 8 slices and 1 stack give 16 side and 16 cap triangles.
        for (uint32_t i = 0; i < slices; ++i)
            b.Triangle(centre, cap[i], cap[(i + 1) % slices], out);
    }
    return b.Finish(device, mesh);
}

Result CreateSphereMesh(Device* device, float radius, uint32_t slices, uint32_t stacks, ShapeMesh** mesh)
{
    if (mesh)
        *mesh = nullptr;
    // Two poles plus stacks - 1 rings: 16 slices and 16 stacks make 16 * 15 + 2 = 242 vertices.
    if (slices < 2 || stacks < 2 || !(radius >= 0) || uint64_t(slices) * (stacks - 1) + 2 > 65536)
        return GFXERR_INVALIDCALL;
    Builder b;
    const uint32_t top = b.Vertex(0, 0, radius, 0, 0, 1);
    std::vector<uint32_t> rings;
    for (uint32_t s = 1; s < stacks; ++s) {
        const float phi = kPi * float(s) / float(stacks);
        for (uint32_t i = 0; i < slices; ++i) {
            const float theta = 2.0f * kPi * float(i) / float(slices);
            // The unit direction serves as the normal and is scaled for the position, so normals
            // hold even at radius 0.
            const float x = std::sin(phi) * std::cos(theta), y = std::sin(phi) * std::sin(theta), z = std::cos(phi);
            rings.push_back(b.Vertex(radius * x, radius * y, radius * z, x, y, z));
        }
    }
    const uint32_t bottom = b.Vertex(0, 0, -radius, 0, 0, -1);
    // Sums the three vertex normals, which start 3 floats into each vertex. The length doesn't
    // matter, as Triangle uses only the sign of the dot product.
    auto outward = [&](uint32_t a, uint32_t c, uint32_t d, float* out) {
        for (int k = 0; k < 3; ++k)
            out[k] = b.vertices[a * 6 + 3 + k] + b.vertices[c * 6 + 3 + k] + b.vertices[d * 6 + 3 + k];
    };
    float out[3];
    for (uint32_t i = 0; i < slices; ++i) {
        const uint32_t j = (i + 1) % slices;
        outward(top, rings[i], rings[j], out);
        b.Triangle(top, rings[i], rings[j], out);
        // Bands between neighbouring rings; with 2 stacks there is a single ring and the loop does
        // not run.
        for (uint32_t s = 0; s + 2 < stacks; ++s) {
            const uint32_t a = rings[s * slices + i], c = rings[s * slices + j];
            const uint32_t d = rings[(s + 1) * slices + i], e = rings[(s + 1) * slices + j];
            outward(a, c, e, out);
            b.Triangle(a, c, e, out);
            outward(a, e, d, out);
            b.Triangle(a, e, d, out);
        }
        // Start of the ring next to the bottom pole: 4 stacks of 8 slices store 24 entries, and
        // the last ring begins at 16.
        const uint32_t last = (stacks - 2) * slices;
        outward(bottom, rings[last + i], rings[last + j], out);
        b.Triangle(bottom, rings[last + i], rings[last + j], out);
    }
    return b.Finish(device, mesh);
}

} // namespace gfx
