// Private to the physics stand-in: the sweep-and-slide motion of the character controllers. Knows only a
// world that answers sweeps of the controller's volume and rays; the controller decides what they see.
#pragma once

#include "platform/physics/physics_types.h"

#include <cstdint>
#include <vector>

namespace phys {
class Shape;
}

namespace phys::detail {

// One touch found by a sweep or a ray.
struct SweepContact {
    Shape* shape = nullptr;
    Vec3 point; // world contact point
    Vec3 normal; // unit surface normal, against the motion
    Vec3 direction; // unit direction of the motion
    float distance = 0; // along the motion
};

class SweepWorld {
public:
    virtual ~SweepWorld() = default;
    // Touches of the controller's volume centred at `from` moving along unit `dir` over `length` whose normal
    // opposes the motion, in no particular order (at most one per shape or controller).
    virtual void Sweep(const Vec3& from, const Vec3& dir, float length, std::vector<SweepContact>& out) const = 0;
    // Closest ray hit.
    virtual bool Ray(const Vec3& from, const Vec3& dir, float length, SweepContact& out) const = 0;
};

struct MoveParams {
    Vec3 up { 0, 1, 0 };
    float skinWidth = 0.1f;
    float stepOffset = 0.5f;
    float slopeLimit = 0.707f; // cosine of the steepest walkable slope; 0 walks every slope
    float minDistance = 0.0001f;
    float bottom = 0; // from the volume's centre down to its lowest point
    int maxIterations = 10;
};

enum : uint32_t {
    kMoveSides = 1,
    kMoveUp = 2,
    kMoveDown = 4,
};

struct MoveResult {
    Vec3 position;
    uint32_t flags = 0;
    std::vector<SweepContact> contacts; // every touch of the kept attempt, in the order met
};

// Moves a volume centred at `start` by `displacement`: an up pass (lifted by the step offset when moving
// sideways and not upwards), a side pass that slides along what it meets, a down pass. Every pass stops one
// skin width from what it meets, measured along the surface's normal. A stepped move that comes down on a
// surface steeper than the slope limit, or on something higher than the step offset above the ground it
// started from, is done again without the step offset. `bottom` is the distance from the volume's centre down
// to its lowest point.
MoveResult MoveVolume(const SweepWorld& world, const Vec3& start, const Vec3& displacement, const MoveParams& params);

} // namespace phys::detail
