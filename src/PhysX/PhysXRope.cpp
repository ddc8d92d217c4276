// Ropes of capsule segments.
#include "PhysX/PhysXRope.h"

#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "world/nak_model_table.h"

#include <algorithm>

namespace {
// Collision group of the segment shapes, which is separate from an actor's group.
constexpr uint16_t kRopeCollisionGroup = 17;
// Radians: 18 degrees of twist to either side and 54 degrees of swing.
constexpr float kTwistLimit = 0.314159274f; // pi / 10
constexpr float kSwingLimit = 0.942477882f; // 0.3 pi
} // namespace

PhysXRope::PhysXRope(const RopeConfig& config)
    : m_config(config)
{ }

// Stacks the segments straight up from the base point, then joins each neighbouring pair where
// they meet. The scene pointer is kept for later joints and for the destructor, so the scene must
// outlive the rope.
void PhysXRope::build(phys::Scene& scene)
{
    m_scene = &scene;
    m_r = m_config.radius;
    m_h = m_config.height;
    m_created = 1;
    // A negative count becomes 0, which gives an empty rope that still counts as created.
    m_segmentCount = uint32_t(std::max(m_config.numsegs, 0));
    m_attached.assign(m_segmentCount, 0);
    // Full length of one capsule with both round ends: radius 4 and height 10 give 18.
    const float step = 2.0f * m_r + m_h;
    const float* p = m_config.pos;
    m_segments.assign(m_segmentCount, nullptr);
    for (uint32_t i = 0; i < m_segmentCount; ++i) {
        phys::CapsuleShapeDesc capsule;
        capsule.radius = m_r;
        capsule.height = m_h;
        capsule.shapeFlags = phys::kShapeVisualization;
        // Lifts the capsule by half its length, 10 / 2 + 4 = 9 in that example, so the actor's
        // origin sits at its lower end.
        capsule.localPose = phys::Mat34::fromPosition(phys::Vec3(0, m_h * 0.5f + m_r, 0));
        capsule.group = kRopeCollisionGroup;
        // desc only points at body and capsule, so both must live until createActor returns.
        phys::BodyDesc body;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(phys::Vec3(p[0], p[1] + float(i) * step, p[2]));
        desc.shapes.push_back(&capsule);
        if (m_config.density != 0.0f) {
            desc.body = &body;
            desc.density = m_config.density;
        }
        // A refused actor stays in the list as null, which keeps segment numbers equal to indices.
        m_segments[i] = scene.createActor(desc);
    }
    // n segments need n - 1 joints; the test stops the unsigned 0 - 1 from wrapping to a huge
    // size.
    m_joints.assign(m_segmentCount > 0 ? m_segmentCount - 1 : 0, nullptr);
    // The anchor is the top of segment i and the bottom of segment i + 1, so the first one lies
    // one step above the base.
    for (uint32_t i = 0; i + 1 < m_segmentCount; ++i)
        m_joints[i]
            = createRopeJoint(m_segments[i], m_segments[i + 1], phys::Vec3(p[0], p[1] + float(i + 1) * step, p[2]));
}

phys::Joint* PhysXRope::createRopeJoint(phys::Actor* a, phys::Actor* b, const phys::Vec3& anchor)
{
    if (!m_scene)
        return nullptr;
    phys::SphericalJointDesc desc;
    // PhysX joints take null for a fixed end, so an actor that is not dynamic is replaced by the
    // world.
    desc.actor[0] = a && a->isDynamic() ? a : nullptr;
    desc.actor[1] = b && b->isDynamic() ? b : nullptr;
    desc.setGlobalAnchor(anchor);
    desc.setGlobalAxis(phys::Vec3(0, 1, 0));
    // Each limit is an angle, a restitution of 0 and a hardness of 1.
    desc.twistLimit.low = { -kTwistLimit, 0, 1 };
    desc.twistLimit.high = { kTwistLimit, 0, 1 };
    desc.swingLimit = { kSwingLimit, 0, 1 };
    desc.twistSpring = { m_config.spring, m_config.damper, 0 };
    desc.swingSpring = { m_config.spring, m_config.damper, 0 };
    desc.flags = phys::kSphericalTwistLimitEnabled | phys::kSphericalSwingLimitEnabled
        | phys::kSphericalTwistSpringEnabled | phys::kSphericalSwingSpringEnabled;
    desc.jointFlags = phys::kJointVisualization;
    desc.projectionDistance = 1.0f;
    // With projection off, the distance above has no effect.
    desc.projectionMode = phys::JointProjectionMode::None;
    return m_scene->createJoint(desc);
}

void PhysXRope::attachSegment(int nak, int seg)
{
    if (!m_created) {
        LOG_ERROR("Can't attach rope to nak. No rope created. call createRope() first");
        return;
    }
    Physics* physics = Physics::current();
    if (!physics || nak < 0 || nak >= NakModelCount || size_t(nak) >= physics->NakBodyRows.size()
        || !physics->NakBodyRows[size_t(nak)].actor || seg < 0 || uint32_t(seg) >= m_segmentCount)
        return;
    if (m_attached[size_t(seg)]) {
        LOG_ERROR("You trying to attach already attached segment");
        return;
    }
    m_attached[size_t(seg)] = 1;
    // Assumes the rope hangs straight above segment 0: with a step of 18, segment 3 is anchored 54
    // higher.
    phys::Vec3 at = m_segments[0] ? m_segments[0]->getGlobalPosition() : phys::Vec3(0, 0, 0);
    at.y += (2.0f * m_r + m_h) * float(seg);
    // The segment goes in as the second actor because detachSegment finds the joint by that one.
    if (phys::Joint* j = createRopeJoint(physics->NakBodyRows[size_t(nak)].actor, m_segments[size_t(seg)], at))
        m_attachments.push_back(j);
    else
        LOG_ERROR("I can't to joint rope to this actor. the suxx :-(");
}

void PhysXRope::detachSegment(int seg)
{
    if (!m_created) {
        LOG_ERROR("Can't deattach rope from nak. No rope created. call createRope() first");
        return;
    }
    if (seg < 0 || uint32_t(seg) >= m_segmentCount) {
        LOG_ERROR("Seg with ID = %d is not exist", seg);
        return;
    }
    if (!m_attached[size_t(seg)]) {
        LOG_ERROR("Seg with ID = %d is not attached", seg);
        return;
    }
    m_attached[size_t(seg)] = 0;
    for (auto it = m_attachments.begin(); it != m_attachments.end(); ++it) {
        phys::Actor* a = nullptr;
        phys::Actor* b = nullptr;
        (*it)->getActors(&a, &b);
        // Chain joints are not in this list, so a match can only be a joint made by attachSegment.
        if (b && b == m_segments[size_t(seg)]) {
            m_scene->releaseJoint(**it);
            // Erasing invalidates the iterator, so the loop must end here.
            m_attachments.erase(it);
            return;
        }
    }
    LOG_ERROR("Error in rope-logic. You trying to remove joint but he is not present. Go to programmers");
}

void PhysXRope::detach()
{
    if (!m_created) {
        LOG_ERROR("Can't deattach rope from nak. No rope created. call createRope() first");
        return;
    }
    for (uint32_t i = 0; i < m_segmentCount; ++i)
        if (m_attached[i])
            detachSegment(int(i));
}

// Joints go before the actors they connect. Chain joints and segments may be null when their
// creation was refused; attachments are stored only when they exist.
PhysXRope::~PhysXRope()
{
    if (m_created && m_scene) {
        for (phys::Joint* j : m_attachments)
            m_scene->releaseJoint(*j);
        for (phys::Joint* j : m_joints)
            if (j)
                m_scene->releaseJoint(*j);
        for (phys::Actor* a : m_segments)
            if (a)
                m_scene->releaseActor(*a);
    }
    m_attachments.clear();
}

// Spring and damper keep the RopeConfig defaults of 500 and 0.5.
PhysXRope* Physics::createRope(const phys::Vec3& base, float height, float radius, int segments, float density)
{
    RopeConfig config;
    config.pos[0] = base.x;
    config.pos[1] = base.y;
    config.pos[2] = base.z;
    config.height = height;
    config.radius = radius;
    config.numsegs = segments;
    config.density = density;
    return cloneRope(config);
}

// The manager owns the rope through m_ropes until releaseRopes deletes it, so callers must not
// delete the returned pointer.
PhysXRope* Physics::cloneRope(const RopeConfig& config)
{
    if (!m_scene)
        return nullptr;
    auto* rope = new PhysXRope(config);
    rope->build(*m_scene);
    m_ropes.push_back(rope);
    return rope;
}

// Ropes are numbered from 0 in order of creation.
PhysXRope* Physics::getRope(int index)
{
    if (index < 0 || size_t(index) >= m_ropes.size())
        return nullptr;
    return m_ropes[size_t(index)];
}

// Has to run while the scene still exists, because each destructor releases joints and actors
// through it. Pointers handed out earlier become invalid and numbering starts again at 0.
void Physics::releaseRopes()
{
    for (PhysXRope* rope : m_ropes)
        delete rope;
    m_ropes.clear();
}
