// The view frustum of the current camera view and its tests.
#pragma once

#include <cstdint>

struct CullFrustum {
    float planes[6][4] = {}; // right, left, top, bottom, far, near; inside where the distance is positive
    uint32_t signMasks[6] = {}; // per plane: bit 0 a < 0, bit 1 b < 0, bit 2 c < 0
    float corners[8][3] = {};

    // The box against the six planes: 0 outside, 1 wholly inside, 2 crossing.
    int TestBox(const float* maximum, const float* minimum) const;
};

// The frustum of the main camera view.
extern CullFrustum ViewCullFrustum;
// 1 while the main camera view is culled and drawn: the clip-volume tests start at plane 5 x MainViewFlag,
// so the five mirror planes take part only while it is 0.
extern int32_t MainViewFlag;
