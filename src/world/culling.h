// The plane sets of every visibility test: the view frustum (CullFrustum) and the current view's clip volume
// (the planes of ClipVolumePlanes: five mirror planes, the six view planes, then the occluder volumes), with
// the tests over them.
#pragma once

#include <cstdint>
#include <vector>

struct CullFrustum {
    float planes[6][4] = {}; // right, left, top, bottom, far, near; inside where the distance is positive
    uint32_t signMasks[6] = {}; // per plane: bit 0 a < 0, bit 1 b < 0, bit 2 c < 0
    float corners[8][3] = {};

    // Planes, masks and corners from a row-vector view-projection matrix (16 floats). A corner whose three
    // planes do not meet keeps its previous value.
    void SetFromMatrix(const float* matrix);
    // The box against the six planes: 0 outside, 1 wholly inside, 2 crossing.
    int TestBox(const float* maximum, const float* minimum) const;
    // As TestBox, then 0 when an active occluder volume of the clip volume hides the box.
    int TestBoxOccluded(const float* maximum, const float* minimum) const;
    // True when the sphere is inside or touches every plane.
    bool TestSphere(const float* centre, float radius) const;
    // 0 when every point (three floats each) lies behind one plane, else 1; 0 for no points.
    int TestPoints(const float* points, int count) const;
    // The node and object tests of the camera pass; the lists collect the occluder volumes (their first
    // clip-volume plane, 11 + 5k) the box lies wholly outside of. 0 outside or hidden, 1 inside, 2 crossing.
    int TestNodeBoxOccluded(const float* maximum, const float* minimum, std::vector<uint32_t>& nodeList,
        std::vector<std::vector<uint32_t>>* objectLists) const;
    int TestObjectBoxOccluded(const float* maximum, const float* minimum, std::vector<uint32_t>& objectList,
        const std::vector<uint32_t>& nodeList) const;
};

// Run-time fields of one occluder volume of the view set (volume k starts at clip-volume plane 11 + 5k).
struct OccluderVolumeState {
    uint32_t outsideFlag = 0;
    uint8_t skip = 0;
    int32_t portal = -1; // index of the occluder quad
};

// The frustum of the main camera view.
extern CullFrustum ViewCullFrustum;
// 1 while the main camera view is culled and drawn: the clip-volume tests start at plane 5 x MainViewFlag,
// so the five mirror planes take part only while it is 0.
extern int32_t MainViewFlag;
// Valid occluder volumes of the view set, and their run-time fields.
extern uint32_t ActiveOccluderCount;
extern std::vector<OccluderVolumeState> OccluderVolumes;
// The box last tested lies wholly inside the six view planes (node tests write, nested tests read).
extern int32_t NodeInsideFlag;
extern int32_t LeafInsideFlag;
// The box around everything found visible in the current pass.
extern float VisibleMin[3];
extern float VisibleMax[3];

// 1 and the common point of three planes (a, b, c, d each), or 0 with the point untouched when the normals'
// determinant is zero, denormal, infinite or not a number.
int IntersectThreePlanes(const float* p1, const float* p2, const float* p3, float* point);

// The global frustum from a matrix; empties the per-node occluder lists of the visibility passes.
void SetViewFrustum(const float* matrix);
// Light and shadow views: the frustum and the clip volume's six view planes from one matrix, the view position
// on the near plane, no occluders.
void SetClipVolumeFromMatrix(const float* matrix);
// The clip volume of a camera view from its view and projection matrices, eye point and viewport width, with
// the occluder volumes of the quads that are on screen and large enough. Nothing without a main map.
void UpdateViewClipVolumeFrom(const float* view, const float* projection, const float* world, const float* eye,
    uint32_t viewportX, uint32_t viewportY, uint32_t viewportWidth, uint32_t viewportHeight, float screenWidth);

// Tests of the clip volume (planes 5 x MainViewFlag to 10, then the occluder volumes). 1 culled, 0 visible.
int IsBoxCulled(const float* minimum, const float* maximum);
int IsBoxCulledEx(const float* minimum, const float* maximum);
int IsNodeBoxCulled(const float* minimum, const float* maximum);
int IsLeafBoxCulled(const float* minimum, const float* maximum);
// 0 culled, 1 visible.
int IsSphereVisible(const float* centre, float radius);
// False when every point lies on or behind one view plane; the points are stride bytes apart.
bool IsPointSetInClipVolume(const float* first, int count, int stride);
// 0 when all four points lie on or behind one view plane.
int IsQuadInClipVolume(const float* points);
// 0 hidden by a view plane (always planes 5-10) or an occluder volume, 1 visible.
int IsQuadVisible(const float* points);
// 1 when the box lies behind one of the first count planes (ClipPlane records), else 0.
struct ClipPlane;
int IsBoxOutsidePlanes(const float* minimum, const float* maximum, const ClipPlane* planes, int count);

// Occluder quads: the view set's occluder-only test and the tests over the set BuildOccluderVolumes builds.
int IsBoxVisibleToOccluders(const float* maximum, const float* minimum);
// The occluder part of the object test alone (volumes in nodeList skipped): 0 hidden, else 1.
int IsObjectBoxVisibleToOccluders(const float* maximum, const float* minimum, std::vector<uint32_t>& objectList,
    const std::vector<uint32_t>& nodeList);
int IsPointSetVisible(const float* first, int count, int stride);
int IsSphereVisibleEx(const float* centre, float radius);
// Switches an occluder quad off (1) or on (0); false for an index outside the list.
bool SetOccluderDisabled(int index, uint8_t disabled);
// Valid volumes of the built set (OccluderVolumePlanes).
extern uint32_t BuiltOccluderCount;
extern std::vector<int32_t> BuiltOccluderPortals; // the quad of each built volume
// The built set from a camera point: every switched-on quad, nearest first.
void BuildOccluderVolumesFrom(const float* eye);
