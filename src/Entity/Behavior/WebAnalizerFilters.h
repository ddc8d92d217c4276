// The point filters of the way-point web search: each chooses one node of the closed list when the search
// ends, tuned by the owner's role-play parameters (in metres, used as centimetres).
#pragma once

#include "Entity/Behavior/WebAnalizer.h"

// Collision groups of the filters' line tests.
constexpr uint32_t kAttackLineGroups = 0x2400097; // 0, 1, 2, 4, 7, 22, 25
constexpr uint32_t kHideLineGroups = 0x2000097; // 0, 1, 2, 4, 7, 25

// A point from which the target (the reference point) can be shot: the lowest score of
// |distance to the target - optimal distance| x factor + path cost among nodes that see the target's eye.
class CWebAnalizerFilter_AttackPoint : public CWebAnalizerFilter {
public:
    void Finish(CWebAnalizer* analizer) override;
};

// The cheapest node in the path-cost window hidden from the threat's eye (the reference point).
class CWebAnalizerFilter_HidePoint : public CWebAnalizerFilter {
public:
    void Finish(CWebAnalizer* analizer) override;
};

// The node nearest to the reference point.
class CWebAnalizerFilter_SafeMovePoint : public CWebAnalizerFilter {
public:
    void Finish(CWebAnalizer* analizer) override;
};

// A random node near the reference point (the centre of the search) within the path-cost window.
class CWebAnalizerFilter_SearchPoint : public CWebAnalizerFilter {
public:
    void Finish(CWebAnalizer* analizer) override;
};

// A random node near the reference point within the path-cost window; wider fallbacks than the search's.
class CWebAnalizerFilter_WanderPoint : public CWebAnalizerFilter {
public:
    void Finish(CWebAnalizer* analizer) override;
};
