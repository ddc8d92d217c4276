// Simple shapes as indexed meshes on the device: box, cylinder and sphere, each one subset of
// position + normal vertices (24 bytes) with 16-bit indices, centred on the origin, front faces
// clockwise as the device culls by default.
#pragma once

#include "platform/gfx/device.h"

#include <cstdint>

namespace gfx {

class ShapeMesh : public Unknown {
public:
    static constexpr uint32_t kFvf = FVF_XYZ | FVF_NORMAL;
    static constexpr uint32_t kStride = 24;

    uint32_t AddRef() override;
    uint32_t Release() override;

    uint32_t GetFVF() const { return kFvf; }
    uint32_t GetNumVertices() const { return m_vertexCount; }
    uint32_t GetNumFaces() const { return m_faceCount; }
    VertexBuffer* GetVertexBuffer() const { return m_vertices.get(); }
    IndexBuffer* GetIndexBuffer() const { return m_indices.get(); }
    // Binds the buffers and the vertex format and draws the subset (only subset 0 exists).
    Result DrawSubset(uint32_t subset);

private:
    friend Result BuildShapeMesh(Device*, const float*, uint32_t, const uint16_t*, uint32_t, ShapeMesh**);
    ShapeMesh() = default;
    ~ShapeMesh() override = default;

    uint32_t m_refs = 1;
    Ref<Device> m_device;
    Ref<VertexBuffer> m_vertices;
    Ref<IndexBuffer> m_indices;
    uint32_t m_vertexCount = 0;
    uint32_t m_faceCount = 0;
};

// Box of the given extents along x, y and z: 24 vertices (flat faces), 12 triangles.
Result CreateBoxMesh(Device* device, float width, float height, float depth, ShapeMesh** mesh);
// Cylinder along z from -length/2 (radius1) to +length/2 (radius2), with flat caps.
Result CreateCylinderMesh(
    Device* device, float radius1, float radius2, float length, uint32_t slices, uint32_t stacks, ShapeMesh** mesh);
// Sphere with its poles on the z axis.
Result CreateSphereMesh(Device* device, float radius, uint32_t slices, uint32_t stacks, ShapeMesh** mesh);

// Makes a mesh from interleaved position/normal floats (6 per vertex) and triangle indices.
Result BuildShapeMesh(Device* device, const float* vertices, uint32_t vertexCount, const uint16_t* indices,
    uint32_t indexCount, ShapeMesh** mesh);

} // namespace gfx
