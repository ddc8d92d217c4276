#include "platform/physics/controller_sweep.h"

#include <algorithm>
#include <cmath>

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

    // Moves `pos` by `motion`, stopping where the volume comes within one skin width of what it meets,
    // measured along that surface's normal. True when something was touched (also when the end lies within one
    // skin width of it); `touch` gets it.
    bool Move(Vec3& pos, const Vec3& motion, SweepContact* touch)
    {
        const float len = motion.magnitude();
        if (!(len > 0))
            return false;
        const Vec3 dir = motion / len;
        // The sweep reaches far enough to see a surface met at a slant within one skin width of the end.
        m_hits.clear();
        m_world.Sweep(pos, dir, len + m_params.skinWidth / kMinSlant, m_hits);
        const SweepContact* best = nullptr;
        float bestTravel = len;
        for (const SweepContact& c : m_hits) {
            const float travel = c.distance - Backoff(c, dir);
            if (travel >= len)
                continue; // it stays more than a skin width away
            if (best && (travel > bestTravel || (travel == bestTravel && c.distance >= best->distance)))
                continue;
            best = &c;
            bestTravel = travel;
        }
        if (!best) {
            pos += motion;
            return false;
        }
        pos += dir * std::clamp(bestTravel, 0.0f, len);
        m_contacts.push_back(*best);
        if (touch)
            *touch = *best;
        return true;
    }

    // After a stepped move has come down, the volume may stand closer than one skin width to something the
    // lifted side pass went over (a step too high to climb): it backs away along the side motion until the skin
    // width is kept again, at most by `limit`. What the step offset climbs (nothing of it at `stepTop` along
    // the up axis) is left alone. True when it backed away from something (recorded as a touch).
    bool KeepSkin(Vec3& pos, const Vec3& dir, float limit, float stepTop)
    {
        const Vec3& up = m_params.up;
        m_hits.clear();
        m_world.Sweep(pos, dir, m_params.skinWidth / kMinSlant, m_hits);
        std::vector<SweepContact> hits;
        hits.swap(m_hits);
        float deficit = 0;
        const SweepContact* blocking = nullptr;
        for (const SweepContact& c : hits) {
            // A wall met at a grazing angle is passed alongside, not stood in front of: its skin along the
            // motion (up to the whole probe length) would hold the volume back metres before it, a frame's step
            // each frame, and a walker heading past a corner would walk on the spot.
            if (-c.normal.dot(dir) < kMinSlant)
                continue;
            const float shortfall = c.distance - Backoff(c, dir);
            if (shortfall >= deficit)
                continue;
            // A ray level with the top of the highest climbable step, just in front of the touch point.
            const Vec3 level = c.point + up * (stepTop - c.point.dot(up)) - dir * kProbeBack;
            SweepContact wall;
            if (!m_world.Ray(level, dir, 2 * kProbeBack, wall))
                continue;
            deficit = shortfall;
            blocking = &c;
        }
        if (!blocking)
            return false;
        pos += dir * std::max(deficit, -limit);
        m_contacts.push_back(*blocking);
        return true;
    }

    // How far short of a touch the volume stops so that one skin width is left along the surface's normal.
    // Two kinds of touch keep the skin width along the motion instead: a walkable surface met by a sideways
    // pass (the side pass treats it as a wall; the step offset and the down pass take the volume onto it), and
    // a steep surface met by an up or down pass (a wall or an edge beside the volume must not hold it up).
    float Backoff(const SweepContact& c, const Vec3& dir) const
    {
        const Vec3& up = m_params.up;
        const float facing = -c.normal.dot(dir);
        const float rise = std::fabs(c.normal.dot(up));
        const bool sideways = std::fabs(dir.dot(up)) < 1e-3f;
        const bool walkable = rise >= std::max(m_params.slopeLimit, kMinSlant);
        if (sideways == walkable)
            return m_params.skinWidth;
        return m_params.skinWidth / std::max(facing, kMinSlant);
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

    // The surface stood on after a downward touch: its height along the up axis and whether it is walkable.
    // A touch on an edge gives a slanted normal and a point on the rounded or bevelled part of the volume; then
    // the surface just beyond the touch point (away from the volume's axis) is the one stood on. A ray finds it
    // exactly, so that a step is measured by its top, not by where a round bottom first met its edge.
    void Landing(const SweepContact& ground, const Vec3& centre, bool& walkable, float& height) const
    {
        const Vec3& up = m_params.up;
        Vec3 out = ground.point - centre;
        out -= up * out.dot(up);
        Vec3 probe = ground.point;
        if (out.normalize() > 1e-6f)
            probe += out * 0.01f;
        const float lift = std::max(m_params.skinWidth, 0.05f);
        SweepContact surface;
        const bool found = m_world.Ray(probe + up * lift, -up, lift * 2, surface);
        height = found ? std::max(surface.point.dot(up), ground.point.dot(up)) : ground.point.dot(up);
        if (m_params.slopeLimit <= 0 || ground.normal.dot(up) >= m_params.slopeLimit)
            walkable = true;
        else
            walkable = found && surface.normal.dot(up) >= m_params.slopeLimit;
    }

private:
    // Surfaces met at a flatter angle than this (its sine) keep the skin width of this angle.
    static constexpr float kMinSlant = 0.1f;
    // How far in front of a touch point a probe ray starts.
    static constexpr float kProbeBack = 0.05f;

    const SweepWorld& m_world;
    const MoveParams& m_params;
    std::vector<SweepContact>& m_contacts;
    std::vector<SweepContact> m_hits;
};

// The ground a volume centred at `centre` stands on lies one skin width below its lowest point.
float GroundBelow(const Vec3& centre, const MoveParams& params)
{
    return centre.dot(params.up) - params.bottom - params.skinWidth;
}

struct Attempt {
    Vec3 position;
    uint32_t flags = 0;
    bool walkable = true;
    float landedOn = 0; // height along the up axis of the surface the down pass came to rest on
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
        mover.Landing(ground, pos, a.walkable, a.landedOn);
    }
    if (step > 0 && side.magnitude() > params.minDistance) {
        Vec3 dir = side;
        dir.normalize();
        if (mover.KeepSkin(pos, dir, std::max((pos - start).dot(dir), 0.0f), GroundBelow(start, params) + step + 1e-3f))
            a.flags |= kMoveSides;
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
    if (step > 0 && (a.flags & kMoveDown)) {
        // Coming down on a slope steeper than the limit, or on something higher than the step offset above the
        // ground the move started from (a round bottom caught on the edge of a high step), is no step: move as
        // without a step offset.
        constexpr float kTolerance = 1e-3f;
        if (!a.walkable || a.landedOn - GroundBelow(start, params) > step + kTolerance)
            a = TryMove(world, start, upAmount, side, downAmount, 0, params);
    }
    MoveResult r;
    r.position = a.position;
    r.flags = a.flags;
    r.contacts = std::move(a.contacts);
    return r;
}

} // namespace phys::detail
