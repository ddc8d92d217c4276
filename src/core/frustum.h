// View volume of a looking entity: six planes from a projection, with the viewer's placement and reach.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

class Frustum {
public:
    enum PlaneIndex { kNear = 0, kFar, kLeft, kRight, kTop, kBottom, kPlaneCount };

    // Planes from the projection's columns (normalised, facing inward); viewer = viewer space to world.
    // A singular viewer matrix is logged; the frustum then contains no point.
    void Build(const gfx::Matrix& projection, const gfx::Matrix& viewer, float far);
    // True when the world point lies within the far distance of the viewer and strictly inside all six planes.
    bool ContainsPoint(const vector3& point) const;
    // Queues the volume's edges and two arcs across its far end as debug geometry in the colour (0xAARRGGBB).
    void DebugDraw(uint32_t colour) const;

    // The viewer's world position (the translation of the viewer matrix).
    vector3 GetPosition() const { return vector3(m_viewer._41, m_viewer._42, m_viewer._43); }
    // One of the six planes in viewer space (PlaneIndex); null for another index.
    [[nodiscard]] const gfx::Plane* GetPlane(int index) const;

private:
    gfx::Plane m_planes[kPlaneCount];
    gfx::Matrix m_viewer = gfx::Matrix::Identity();
    float m_far = 0.0f;
    gfx::Matrix m_worldToViewer = gfx::Matrix::Identity(); // inverse of m_viewer, kept from Build
    bool m_viewerInvertible = false;
};
