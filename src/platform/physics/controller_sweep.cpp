#include "platform/physics/controller_sweep.h"

#include <algorithm>

namespace phys::detail {

namespace {

// The passes of one move attempt.
class Mover {
public:
    Mover(const SweepWorld& world, const MoveParams& params, std::vector<SweepContact>& contacts)
        : m_world(world)
        , m_params(params)
        , m_contacts(contacts)
    { }

    // Moves `pos` by `motion`, stopping one skin width before the first touch. True when something was touched
    // (also when it lies within one skin width beyond the end); `touch` gets it.
    bool Move(Vec3& pos, const Vec3& motion, SweepContact* touch)
    {
        const float len = motion.magnitude();
        if (!(len > 0))
            return false;
        const Vec3 dir = motion / len;
        SweepContact c;
        // The sweep reaches one skin width further, so that resting contacts are seen.
        if (!m_world.Sweep(pos, dir, len + m_params.skinWidth, c)) {
            pos += motion;
            return false;
        }
        const float travel = std::clamp(c.distance - m_params.skinWidth, 0.0f, len);
        pos += dir * travel;
        m_contacts.push_back(c);
        if (touch)
            *touch = c;
        return true;
    }

    // Collide and slide across the plane normal to the up axis.
    bool Slide(Vec3& pos, const Vec3& side)
    {
        const Vec3& up = m_params.up;
        if (side.magnitude() <= m_params.minDistance)
            return false;
        Vec3 firstDir = side;
        firstDir.normalize();
        Vec3 remaining = side;
        bool touched = false;
        for (int i = 0; i < m_params.maxIterations; ++i) {
            if (remaining.magnitude() <= m_params.minDistance)
                break;
            const Vec3 before = pos;
            SweepContact c;
            if (!Move(pos, remaining, &c))
                break;
            touched = true;
            // Walls and too-steep slopes stop only the motion into them; the side pass never lifts the volume
            // (climbing is the step offset's job).
            Vec3 n = c.normal - up * c.normal.dot(up);
            if (n.magnitudeSquared() < 1e-8f)
                break;
            n.normalize();
            remaining -= pos - before;
            remaining -= up * remaining.dot(up);
            const float into = remaining.dot(n);
            if (into < 0)
                remaining -= n * into;
            if (remaining.dot(firstDir) <= 0)
                break; // never walk back against the request
        }
        return touched;
    }

    // Is the surface under a downward touch walkable? A touch on an edge gives a slanted normal; then the surface
    // just beyond the touch point (away from the volume's axis) decides.
    bool Walkable(const SweepContact& ground, const Vec3& centre) const
    {
        const Vec3& up = m_params.up;
        if (m_params.slopeLimit <= 0)
            return true;
        if (ground.normal.dot(up) >= m_params.slopeLimit)
            return true;
        Vec3 out = ground.point - centre;
        out -= up * out.dot(up);
        Vec3 probe = ground.point;
        if (out.normalize() > 1e-6f)
            probe += out * 0.01f;
        const float lift = std::max(m_params.skinWidth, 0.05f);
        SweepContact surface;
        if (!m_world.Ray(probe + up * lift, -up, lift * 2, surface))
            return false;
        return surface.normal.dot(up) >= m_params.slopeLimit;
    }

private:
    const SweepWorld& m_world;
    const MoveParams& m_params;
    std::vector<SweepContact>& m_contacts;
};

struct Attempt {
    Vec3 position;
    uint32_t flags = 0;
    bool walkable = true;
    std::vector<SweepContact> contacts;
};

Attempt TryMove(const SweepWorld& world, const Vec3& start, float upAmount, const Vec3& side, float downAmount,
    float step, const MoveParams& params)
{
    Attempt a;
    Mover mover(world, params, a.contacts);
    const Vec3& up = params.up;
    Vec3 pos = start;

    float climbed = 0;
    const float upDist = upAmount + step;
    if (upDist > 0) {
        if (mover.Move(pos, up * upDist, nullptr))
            a.flags |= kMoveUp;
        climbed = (pos - start).dot(up);
    }
    if (mover.Slide(pos, side))
        a.flags |= kMoveSides;
    // Come down by what the step offset lifted (an upward request is never undone), plus the downward request.
    const float downDist = downAmount + (step > 0 ? std::max(climbed, 0.0f) : 0.0f);
    SweepContact ground;
    if (downDist > 0 && mover.Move(pos, up * -downDist, &ground)) {
        a.flags |= kMoveDown;
        a.walkable = mover.Walkable(ground, pos);
    }
    a.position = pos;
    return a;
}

} // namespace

MoveResult MoveVolume(const SweepWorld& world, const Vec3& start, const Vec3& displacement, const MoveParams& params)
{
    const Vec3& up = params.up;
    const float along = displacement.dot(up);
    const Vec3 side = displacement - up * along;
    const float upAmount = std::max(along, 0.0f);
    const float downAmount = std::max(-along, 0.0f);
    // The step offset serves only a sideways move that does not go up (no stepping while jumping).
    const bool sideways = side.magnitude() > params.minDistance;
    const float step = (sideways && along <= 0) ? std::max(params.stepOffset, 0.0f) : 0.0f;

    Attempt a = TryMove(world, start, upAmount, side, downAmount, step, params);
    if (step > 0 && (a.flags & kMoveDown) && !a.walkable) {
        // The step came down on a slope steeper than the limit: no climbing; move as without a step offset.
        a = TryMove(world, start, upAmount, side, downAmount, 0, params);
    }
    MoveResult r;
    r.position = a.position;
    r.flags = a.flags;
    r.contacts = std::move(a.contacts);
    return r;
}

} // namespace phys::detail
