// Ropes: chains of capsules held by spherical joints.
#pragma once

class PhysXRope {
public:
    ~PhysXRope();
};
