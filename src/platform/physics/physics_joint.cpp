// Joints: fixed (btFixedConstraint), revolute (btHingeConstraint plus our spring), spherical and D6 joints with
// locked motions (btConeTwistConstraint: a cone for the swing, plus our springs), other D6 joints
// (btGeneric6DofSpring2Constraint, with a cone of ours for hard swing limits of a right angle and more) and
// distance (a small constraint of ours). Breaking is ours, from the solver's feedback. D6 drives are our
// spring-dampers; projection (of the anchors' distance, and of a D6 joint's angles past their limits) is ours
// after each sub-step.
#include "platform/physics/physics_private.h"

#include <algorithm>
#include <cmath>

namespace phys {

namespace {

constexpr float kPi = 3.14159265358979f;
// A limit never gives up putting its error right altogether.
constexpr float kMinHardness = 0.05f;

Vec3 AnyPerpendicular(const Vec3& v)
{
    Vec3 a = std::fabs(v.x) < 0.9f ? Vec3 { 1, 0, 0 } : Vec3 { 0, 1, 0 };
    Vec3 n = a - v * a.dot(v);
    n.normalize();
    return n;
}

// Frame of a joint side in its actor's frame: `primary` becomes the column `primaryColumn`.
Mat34 JointFrame(const Vec3& anchor, const Vec3& axis, const Vec3& normal, int primaryColumn)
{
    Vec3 x = axis;
    if (x.normalize() == 0)
        x = { 1, 0, 0 };
    Vec3 y = normal - x * normal.dot(x);
    if (y.normalize() < 1e-6f)
        y = AnyPerpendicular(x);
    Vec3 z = x.cross(y);
    Mat34 f;
    f.t = anchor;
    if (primaryColumn == 0) {
        f.M.setColumn(0, x);
        f.M.setColumn(1, y);
        f.M.setColumn(2, z);
    } else { // primary on Z (hinges): Z = axis, X = normal, Y = Z x X
        f.M.setColumn(2, x);
        f.M.setColumn(0, y);
        f.M.setColumn(1, x.cross(y));
    }
    return f;
}

// Keeps the distance between two anchors between a minimum and a maximum.
class DistanceConstraint final : public btTypedConstraint {
public:
    DistanceConstraint(btRigidBody& a, btRigidBody& b, const btVector3& pivotA, const btVector3& pivotB, float minD,
        float maxD, bool useMin, bool useMax)
        : btTypedConstraint(D6_CONSTRAINT_TYPE, a, b)
        , m_pivotA(pivotA)
        , m_pivotB(pivotB)
        , m_min(minD)
        , m_max(maxD)
        , m_useMin(useMin)
        , m_useMax(useMax)
    { }

    void getInfo1(btConstraintInfo1* info) override
    {
        float d = distance();
        m_active = (m_useMax && d > m_max) ? 1 : ((m_useMin && d < m_min) ? -1 : 0);
        info->m_numConstraintRows = m_active ? 1 : 0;
        info->nub = m_active ? 5 : 6;
    }

    void getInfo2(btConstraintInfo2* info) override
    {
        btVector3 pa = m_rbA.getCenterOfMassTransform() * m_pivotA;
        btVector3 pb = m_rbB.getCenterOfMassTransform() * m_pivotB;
        btVector3 d = pb - pa;
        btScalar len = d.length();
        btVector3 n = len > SIMD_EPSILON ? d / len : btVector3(1, 0, 0);
        btVector3 ra = pa - m_rbA.getCenterOfMassPosition();
        btVector3 rb = pb - m_rbB.getCenterOfMassPosition();
        info->m_J1linearAxis[0] = n.x();
        info->m_J1linearAxis[1] = n.y();
        info->m_J1linearAxis[2] = n.z();
        btVector3 ja = ra.cross(n);
        info->m_J1angularAxis[0] = ja.x();
        info->m_J1angularAxis[1] = ja.y();
        info->m_J1angularAxis[2] = ja.z();
        info->m_J2linearAxis[0] = -n.x();
        info->m_J2linearAxis[1] = -n.y();
        info->m_J2linearAxis[2] = -n.z();
        btVector3 jb = -rb.cross(n);
        info->m_J2angularAxis[0] = jb.x();
        info->m_J2angularAxis[1] = jb.y();
        info->m_J2angularAxis[2] = jb.z();
        btScalar k = info->fps * info->erp;
        if (m_active > 0) {
            info->m_constraintError[0] = k * (len - m_max);
            info->m_lowerLimit[0] = 0;
            info->m_upperLimit[0] = SIMD_INFINITY;
        } else {
            info->m_constraintError[0] = k * (len - m_min);
            info->m_lowerLimit[0] = -SIMD_INFINITY;
            info->m_upperLimit[0] = 0;
        }
    }

    void setParam(int, btScalar, int) override { }
    btScalar getParam(int, int) const override { return 0; }

    float distance() const
    {
        btVector3 pa = m_rbA.getCenterOfMassTransform() * m_pivotA;
        btVector3 pb = m_rbB.getCenterOfMassTransform() * m_pivotB;
        return float((pb - pa).length());
    }

    btVector3 m_pivotA, m_pivotB;
    float m_min, m_max;
    bool m_useMin, m_useMax;
    int m_active = 0;
};

// A hinge limit with the limit's hardness and restitution. Bullet's bias factor is the share of the limit error
// put right in a step (our hardness); its relaxation factor is the bounce, which the bias factor scales too.
// The two stops share one setting: the harder and the bouncier of them.
void SetHingeLimit(btHingeConstraint& hinge, const JointLimitPairDesc& limit)
{
    const float hardness = std::clamp(std::max(limit.low.hardness, limit.high.hardness), 0.0f, 1.0f);
    const float restitution = std::clamp(std::max(limit.low.restitution, limit.high.restitution), 0.0f, 1.0f);
    const float bounce = hardness > 0 ? std::min(restitution / hardness, 1.0f / kMinHardness) : 0.0f;
    hinge.setLimit(limit.low.value, limit.high.value, 0.9f, std::max(hardness, kMinHardness), bounce);
}

// Bullet's cone-twist limit share of the error put right in a step, for a limit of hardness 1.
constexpr float kConeBias = 0.2f;
// A span no swing reaches: the swing is free.
constexpr float kFreeSpan = 2 * kPi;

// A cone-twist constraint whose limits bounce: Bullet's own cone-twist rows have no restitution. A limit row
// pushes only one way; when the bodies close in on it, the row's target speed becomes the restitution's share of
// the closing speed, turned round.
class BouncingConeTwist final : public btConeTwistConstraint {
public:
    BouncingConeTwist(btRigidBody& a, btRigidBody& b, const btTransform& fa, const btTransform& fb, float swingBounce,
        float twistBounce)
        : btConeTwistConstraint(a, b, fa, fb)
        , m_swingBounce(swingBounce)
        , m_twistBounce(twistBounce)
    { }

    void getInfo2(btConstraintInfo2* info) override
    {
        btConeTwistConstraint::getInfo2(info);
        if (m_swingBounce <= 0 && m_twistBounce <= 0)
            return;
        // Rows: three for the anchor, then the swing limit (two when both spans lock it), then the twist limit.
        int row = 3;
        if (getSolveSwingLimit()) {
            const bool locked = getSwingSpan1() < getFixThresh() && getSwingSpan2() < getFixThresh();
            for (int i = 0; i < (locked ? 2 : 1); ++i)
                bounce(info, row++, m_swingBounce);
        }
        if (getSolveTwistLimit())
            bounce(info, row, m_twistBounce);
    }

private:
    void bounce(btConstraintInfo2* info, int row, float restitution) const
    {
        if (restitution <= 0)
            return;
        const int r = row * info->rowskip;
        const btVector3 ja(info->m_J1angularAxis[r], info->m_J1angularAxis[r + 1], info->m_J1angularAxis[r + 2]);
        const btVector3 jb(info->m_J2angularAxis[r], info->m_J2angularAxis[r + 1], info->m_J2angularAxis[r + 2]);
        const btScalar closing
            = ja.dot(getRigidBodyA().getAngularVelocity()) + jb.dot(getRigidBodyB().getAngularVelocity());
        if (closing < 0)
            info->m_constraintError[r] = std::max(info->m_constraintError[r], -restitution * closing);
    }

    float m_swingBounce, m_twistBounce;
};

// Limits of a ball joint with a cone for the swing (btConeTwistConstraint): spans in radians about the frame's
// z and y axes, the twist range as centre and half width (negative: free twist).
struct ConeLimits {
    float spanZ = kFreeSpan, spanY = kFreeSpan;
    float twistCentre = 0, twistHalf = -1;
    float hardness = 1;
    float swingRestitution = 0, twistRestitution = 0;
};

// Spherical joints always, and D6 joints whose linear motions are all locked and whose angular limits have no
// spring, take a cone-twist constraint; the cone reaches up to 180 degrees. False for other D6 joints.
bool ConeFor(const JointDesc& d, ConeLimits& out)
{
    auto swingSpan = [](float v) { return std::clamp(v, 0.0f, kPi); };
    if (d.type == JointType::Spherical) {
        const auto& s = static_cast<const SphericalJointDesc&>(d);
        float hardness = 0;
        if (s.flags & kSphericalSwingLimitEnabled) {
            out.spanZ = out.spanY = swingSpan(s.swingLimit.value);
            hardness = std::max(hardness, s.swingLimit.hardness);
            out.swingRestitution = s.swingLimit.restitution;
        }
        if (s.flags & kSphericalTwistLimitEnabled) {
            out.twistCentre = (s.twistLimit.low.value + s.twistLimit.high.value) * 0.5f;
            out.twistHalf = (s.twistLimit.high.value - s.twistLimit.low.value) * 0.5f;
            hardness = std::max({ hardness, s.twistLimit.low.hardness, s.twistLimit.high.hardness });
            out.twistRestitution = std::max(s.twistLimit.low.restitution, s.twistLimit.high.restitution);
        }
        out.hardness = std::clamp(hardness > 0 ? hardness : 1.0f, kMinHardness, 1.0f);
        return true;
    }
    if (d.type != JointType::D6)
        return false;
    const auto& s = static_cast<const D6JointDesc&>(d);
    if (s.xMotion != D6Motion::Locked || s.yMotion != D6Motion::Locked || s.zMotion != D6Motion::Locked)
        return false;
    if (s.twistLimit.low.spring > 0 || s.swing1Limit.spring > 0 || s.swing2Limit.spring > 0)
        return false;
    auto span = [&](D6Motion m, float value) {
        return m == D6Motion::Locked ? 0.0f : (m == D6Motion::Limited ? swingSpan(value) : kFreeSpan);
    };
    out.spanY = span(s.swing1Motion, s.swing1Limit.value); // swing 1 turns about the normal (y)
    out.spanZ = span(s.swing2Motion, s.swing2Limit.value); // swing 2 about the binormal (z)
    if (s.twistMotion == D6Motion::Locked) {
        out.twistHalf = 0;
    } else if (s.twistMotion == D6Motion::Limited) {
        out.twistCentre = (s.twistLimit.low.value + s.twistLimit.high.value) * 0.5f;
        out.twistHalf = (s.twistLimit.high.value - s.twistLimit.low.value) * 0.5f;
        out.twistRestitution = std::max(s.twistLimit.low.restitution, s.twistLimit.high.restitution);
    }
    out.swingRestitution = std::max(s.swing1Motion == D6Motion::Limited ? s.swing1Limit.restitution : 0.0f,
        s.swing2Motion == D6Motion::Limited ? s.swing2Limit.restitution : 0.0f);
    return true;
}

btScalar FreeLow()
{
    return 1;
}
btScalar FreeHigh()
{
    return -1;
} // low above high: the axis is free

} // namespace

// ---- Descriptors ----

bool JointDesc::isValid() const
{
    if (actor[0] == actor[1])
        return false;
    if ((!actor[0] || !actor[0]->isDynamic()) && (!actor[1] || !actor[1]->isDynamic()))
        return false;
    for (int i = 0; i < 2; ++i)
        if (!localAnchor[i].isFinite() || !localAxis[i].isFinite() || !localNormal[i].isFinite()
            || localAxis[i].isZero())
            return false;
    return maxForce >= 0 && maxTorque >= 0;
}

namespace {

bool InUnitRange(float v)
{
    return v >= 0 && v <= 1;
}

bool LimitValid(const JointLimitDesc& l)
{
    return std::isfinite(l.value) && InUnitRange(l.restitution) && InUnitRange(l.hardness);
}

bool LimitPairValid(const JointLimitPairDesc& l)
{
    return LimitValid(l.low) && LimitValid(l.high) && l.low.value <= l.high.value;
}

bool SoftLimitValid(const JointLimitSoftDesc& l)
{
    return std::isfinite(l.value) && InUnitRange(l.restitution) && l.spring >= 0 && l.damping >= 0;
}

bool SpringValid(const SpringDesc& s)
{
    return s.spring >= 0 && s.damper >= 0 && std::isfinite(s.targetValue);
}

// Below this the projection of a joint's angular error comes too close to a singularity.
constexpr float kMinProjectionAngle = 0.02f;

} // namespace

bool SphericalJointDesc::isValid() const
{
    return JointDesc::isValid() && swingAxis.isFinite() && swingAxis.magnitudeSquared() >= 0.9f
        && projectionDistance >= 0 && LimitPairValid(twistLimit) && LimitValid(swingLimit) && swingLimit.value >= 0
        && SpringValid(twistSpring) && SpringValid(swingSpring) && SpringValid(jointSpring);
}

bool RevoluteJointDesc::isValid() const
{
    if (!JointDesc::isValid())
        return false;
    if (!LimitValid(limit.low) || !LimitValid(limit.high))
        return false;
    if ((flags & kRevoluteLimitEnabled) && limit.low.value > limit.high.value)
        return false;
    if (!(projectionDistance >= 0) || !(projectionAngle >= kMinProjectionAngle))
        return false;
    return motor.maxForce >= 0 && SpringValid(spring);
}

bool D6JointDesc::isValid() const
{
    return JointDesc::isValid() && SoftLimitValid(linearLimit) && SoftLimitValid(swing1Limit)
        && SoftLimitValid(swing2Limit) && SoftLimitValid(twistLimit.low) && SoftLimitValid(twistLimit.high)
        && linearLimit.value >= 0 && swing1Limit.value >= 0 && swing1Limit.value <= kPi && swing2Limit.value >= 0
        && swing2Limit.value <= kPi && twistLimit.low.value >= -kPi && twistLimit.high.value <= kPi
        && twistLimit.low.value <= twistLimit.high.value && projectionDistance >= 0 && gearRatio > 0;
}

bool DistanceJointDesc::isValid() const
{
    if (!JointDesc::isValid() || minDistance < 0 || maxDistance < 0 || !SpringValid(spring))
        return false;
    if ((flags & kDistanceMinEnabled) && (flags & kDistanceMaxEnabled) && minDistance > maxDistance)
        return false;
    return true;
}

void JointDesc::setGlobalAnchor(const Vec3& anchor)
{
    for (int i = 0; i < 2; ++i)
        localAnchor[i] = actor[i] ? actor[i]->getGlobalPose().inverseTransform(anchor) : anchor;
}

void JointDesc::setGlobalAxis(const Vec3& axisIn)
{
    Vec3 axis = axisIn;
    if (axis.normalize() == 0)
        return;
    Vec3 normal = AnyPerpendicular(axis);
    for (int i = 0; i < 2; ++i) {
        Mat33 rt = actor[i] ? actor[i]->getGlobalPose().M.transposed() : Mat33 {};
        localAxis[i] = rt * axis;
        localNormal[i] = rt * normal;
    }
}

// ---- Joint ----

JointImpl::JointImpl(SceneImpl& scene, const JointDesc& desc)
    : m_scene(scene)
    , m_desc(desc.clone())
{
    userData = desc.userData;
}

JointImpl::~JointImpl()
{
    destroyConstraint();
}

void JointImpl::destroyConstraint()
{
    if (!m_constraint)
        return;
    m_scene.world().removeConstraint(m_constraint.get());
    m_constraint.reset();
}

bool JointImpl::init()
{
    build();
    return m_constraint != nullptr;
}

btRigidBody& JointImpl::bodyFor(int i, btTransform& frame) const
{
    Actor* a = m_desc->actor[i];
    auto* impl = static_cast<ActorImpl*>(a);
    if (impl && impl->body()) {
        frame = ToBt(impl->getCMassLocalPose().inverseRT()) * frame;
        return *impl->body();
    }
    // The world, or a static actor: the frame goes to world space.
    if (a)
        frame = ToBt(a->getGlobalPose()) * frame;
    return btTypedConstraint::getFixedBody();
}

void JointImpl::build()
{
    destroyConstraint();
    m_cone = false;
    m_wideSwing = false;
    m_twistCentre = 0;
    const JointDesc& d = *m_desc;
    int primary = d.type == JointType::Revolute ? 2 : 0;
    btTransform fa = ToBt(JointFrame(d.localAnchor[0], d.localAxis[0], d.localNormal[0], primary));
    btTransform fb = ToBt(JointFrame(d.localAnchor[1], d.localAxis[1], d.localNormal[1], primary));
    btRigidBody& ra = bodyFor(0, fa);
    btRigidBody& rb = bodyFor(1, fb);

    switch (d.type) {
    case JointType::Fixed:
        m_constraint = std::make_unique<btFixedConstraint>(ra, rb, fa, fb);
        break;
    case JointType::Revolute: {
        const auto& r = static_cast<const RevoluteJointDesc&>(d);
        auto hinge = std::make_unique<btHingeConstraint>(ra, rb, fa, fb, false);
        if (r.flags & kRevoluteLimitEnabled)
            SetHingeLimit(*hinge, r.limit);
        m_constraint = std::move(hinge);
        break;
    }
    case JointType::Spherical:
    case JointType::D6: {
        ConeLimits cone;
        if (ConeFor(d, cone)) {
            // The twist range is centred by turning body B's frame about the twist axis.
            fb = fb * btTransform(btQuaternion(btVector3(1, 0, 0), -cone.twistCentre));
            auto twist = std::make_unique<BouncingConeTwist>(ra, rb, fa, fb,
                std::clamp(cone.swingRestitution, 0.0f, 1.0f), std::clamp(cone.twistRestitution, 0.0f, 1.0f));
            twist->setLimit(cone.spanZ, cone.spanY, cone.twistHalf, 1.0f, kConeBias * cone.hardness, 1.0f);
            m_twistCentre = cone.twistCentre;
            m_cone = true;
            m_constraint = std::move(twist);
            break;
        }
        auto six = std::make_unique<btGeneric6DofSpring2Constraint>(ra, rb, fa, fb, RO_XYZ);
        btVector3 linLo(0, 0, 0), linHi(0, 0, 0), angLo, angHi;
        auto clampSwing = [](float v) { return std::min(v, kPi * 0.5f * 0.98f); };
        {
            const auto& s = static_cast<const D6JointDesc&>(d);
            // A hard swing limit near a right angle or beyond: both swings go to our cone.
            auto hardSwing
                = [](D6Motion m, const JointLimitSoftDesc& l) { return m == D6Motion::Limited && l.spring <= 0; };
            auto wide = [&](D6Motion m, const JointLimitSoftDesc& l) {
                return hardSwing(m, l) && l.value > kPi * 0.5f * 0.98f;
            };
            if (wide(s.swing1Motion, s.swing1Limit) || wide(s.swing2Motion, s.swing2Limit)) {
                auto span = [&](D6Motion m, const JointLimitSoftDesc& l) {
                    return m == D6Motion::Locked ? 0.0f : (hardSwing(m, l) ? std::clamp(l.value, 0.0f, kPi) : kPi);
                };
                m_wideSwing = true;
                m_swingSpanY = span(s.swing1Motion, s.swing1Limit);
                m_swingSpanZ = span(s.swing2Motion, s.swing2Limit);
            }
            auto linear = [&](D6Motion m, int i) {
                if (m == D6Motion::Locked) {
                    linLo[i] = 0;
                    linHi[i] = 0;
                } else if (m == D6Motion::Limited && s.linearLimit.spring <= 0) {
                    linLo[i] = -s.linearLimit.value;
                    linHi[i] = s.linearLimit.value;
                } else { // free, or a soft limit (our spring beyond the limit, see applySoftLimits)
                    linLo[i] = FreeLow();
                    linHi[i] = FreeHigh();
                }
            };
            linear(s.xMotion, 0);
            linear(s.yMotion, 1);
            linear(s.zMotion, 2);
            auto angular = [&](D6Motion m, int i, float lo, float hi, float spring) {
                if (m == D6Motion::Locked) {
                    angLo[i] = 0;
                    angHi[i] = 0;
                } else if (m == D6Motion::Limited && spring <= 0) {
                    angLo[i] = lo;
                    angHi[i] = hi;
                } else {
                    angLo[i] = FreeLow();
                    angHi[i] = FreeHigh();
                }
            };
            angular(s.twistMotion, 0, s.twistLimit.low.value, s.twistLimit.high.value, s.twistLimit.low.spring);
            angular(s.swing1Motion, 1, -clampSwing(s.swing1Limit.value), clampSwing(s.swing1Limit.value),
                s.swing1Limit.spring);
            angular(s.swing2Motion, 2, -clampSwing(s.swing2Limit.value), clampSwing(s.swing2Limit.value),
                s.swing2Limit.spring);
            if (m_wideSwing)
                for (int i = 1; i < 3; ++i) {
                    angLo[i] = FreeLow();
                    angHi[i] = FreeHigh();
                }
            six->setLinearLowerLimit(linLo);
            six->setLinearUpperLimit(linHi);
            six->setAngularLowerLimit(angLo);
            six->setAngularUpperLimit(angHi);
            // Soft limits: the limit's restitution becomes the bounce of its axes.
            for (int i = 0; i < 3; ++i)
                six->setBounce(i, s.linearLimit.restitution);
            six->setBounce(3, s.twistLimit.low.restitution);
            six->setBounce(4, s.swing1Limit.restitution);
            six->setBounce(5, s.swing2Limit.restitution);
        }
        m_constraint = std::move(six);
        break;
    }
    case JointType::Distance: {
        const auto& s = static_cast<const DistanceJointDesc&>(d);
        m_constraint = std::make_unique<DistanceConstraint>(ra, rb, fa.getOrigin(), fb.getOrigin(), s.minDistance,
            s.maxDistance, s.flags & kDistanceMinEnabled, s.flags & kDistanceMaxEnabled);
        break;
    }
    default:
        ReportError(
            m_scene.sdk(), ErrorCode::InvalidOperation, "createJoint: joint type %d is not supported", int(d.type));
        return;
    }
    m_constraint->setUserConstraintPtr(this);
    // Breaking is ours (checkBreak): Bullet's own threshold applies to each row's impulse alone.
    m_feedback = btJointFeedback();
    m_constraint->setJointFeedback(&m_feedback);
    m_frameA = fa;
    m_frameB = fb;
    m_scene.world().addConstraint(m_constraint.get(), !(d.jointFlags & kJointCollisionEnabled));
    for (Actor* a : d.actor)
        if (a && a->isDynamic() && !a->readBodyFlag(kBodyKinematic))
            a->wakeUp(0.4f);
}

JointState JointImpl::getState() const
{
    if (!m_constraint)
        return JointState::Unbound;
    return m_constraint->isEnabled() ? JointState::Simulating : JointState::Broken;
}

void JointImpl::setBreakable(float maxForce, float maxTorque)
{
    m_desc->maxForce = maxForce;
    m_desc->maxTorque = maxTorque;
}

void JointImpl::checkBreak()
{
    if (!m_constraint || !m_constraint->isEnabled())
        return;
    const float maxForce = m_desc->maxForce;
    const float maxTorque = m_desc->maxTorque;
    if (maxForce >= kMaxReal && maxTorque >= kMaxReal)
        return;
    // The force and torque the joint put on one of its moving bodies in the last step; the torque is taken
    // about the joint's anchor, not the body's centre of mass.
    const bool useA = m_constraint->getRigidBodyA().getInvMass() > 0;
    const btRigidBody& body = useA ? m_constraint->getRigidBodyA() : m_constraint->getRigidBodyB();
    const btVector3& force = useA ? m_feedback.m_appliedForceBodyA : m_feedback.m_appliedForceBodyB;
    const btVector3& torqueAtCentre = useA ? m_feedback.m_appliedTorqueBodyA : m_feedback.m_appliedTorqueBodyB;
    const btTransform& frame = useA ? m_frameA : m_frameB;
    const btVector3 arm = body.getCenterOfMassTransform().getBasis() * frame.getOrigin();
    const btVector3 torque = torqueAtCentre - arm.cross(force);
    if (float(force.length()) > maxForce || float(torque.length()) > maxTorque)
        m_constraint->setEnabled(false);
}

void JointImpl::setGlobalAnchor(const Vec3& anchor)
{
    m_desc->setGlobalAnchor(anchor);
    build();
}

void JointImpl::setGlobalAxis(const Vec3& axis)
{
    m_desc->setGlobalAxis(axis);
    build();
}

Vec3 JointImpl::getGlobalAnchor() const
{
    Actor* a = m_desc->actor[0];
    return a ? a->getGlobalPose().transform(m_desc->localAnchor[0]) : m_desc->localAnchor[0];
}

Vec3 JointImpl::getGlobalAxis() const
{
    Actor* a = m_desc->actor[0];
    return a ? a->getGlobalPose().rotate(m_desc->localAxis[0]) : m_desc->localAxis[0];
}

float JointImpl::getRevoluteAngle() const
{
    if (m_desc->type != JointType::Revolute || !m_constraint)
        return 0;
    return float(static_cast<btHingeConstraint*>(m_constraint.get())->getHingeAngle());
}

float JointImpl::getRevoluteVelocity() const
{
    if (m_desc->type != JointType::Revolute || !m_constraint)
        return 0;
    Vec3 axis = getGlobalAxis();
    Vec3 w0 = m_desc->actor[0] ? m_desc->actor[0]->getAngularVelocity() : Vec3 {};
    Vec3 w1 = m_desc->actor[1] ? m_desc->actor[1]->getAngularVelocity() : Vec3 {};
    return (w1 - w0).dot(axis);
}

void JointImpl::setRevoluteMotor(const MotorDesc& motor)
{
    if (m_desc->type != JointType::Revolute)
        return;
    static_cast<RevoluteJointDesc&>(*m_desc).motor = motor;
}

void JointImpl::setRevoluteLimits(const JointLimitPairDesc& limits)
{
    if (m_desc->type != JointType::Revolute || limits.low.value > limits.high.value)
        return;
    auto& r = static_cast<RevoluteJointDesc&>(*m_desc);
    r.limit = limits;
    if (m_constraint && (r.flags & kRevoluteLimitEnabled))
        SetHingeLimit(*static_cast<btHingeConstraint*>(m_constraint.get()), limits);
}

void JointImpl::setRevoluteFlags(uint32_t flags)
{
    if (m_desc->type != JointType::Revolute)
        return;
    static_cast<RevoluteJointDesc&>(*m_desc).flags = flags;
    build();
}

// Soft D6 limits: a limited axis whose limit has a spring is free in Bullet; beyond the limit a spring-damper
// pulls it back (force for the linear axes, torque for twist and swings).
void JointImpl::applySoftLimits()
{
    if (m_desc->type != JointType::D6 || !m_constraint || m_cone)
        return;
    const auto& d = static_cast<const D6JointDesc&>(*m_desc);
    auto* six = static_cast<btGeneric6DofSpring2Constraint*>(m_constraint.get());
    btRigidBody& ra = six->getRigidBodyA();
    btRigidBody& rb = six->getRigidBodyB();
    six->calculateTransforms();
    const btTransform& fa = six->getCalculatedTransformA();
    const btTransform& fb = six->getCalculatedTransformB();
    auto moving = [](btRigidBody& b) { return b.getInvMass() > 0; };
    auto pull = [](float value, float lo, float hi, const JointLimitSoftDesc& limit, float velocity) {
        float excess = value > hi ? value - hi : (value < lo ? value - lo : 0.0f);
        return excess == 0 ? 0.0f : -limit.spring * excess - limit.damping * velocity;
    };
    const D6Motion linear[3] = { d.xMotion, d.yMotion, d.zMotion };
    for (int i = 0; i < 3; ++i) {
        if (linear[i] != D6Motion::Limited || d.linearLimit.spring <= 0)
            continue;
        btVector3 axis = fa.getBasis().getColumn(i);
        btVector3 va = ra.getVelocityInLocalPoint(fa.getOrigin() - ra.getCenterOfMassPosition());
        btVector3 vb = rb.getVelocityInLocalPoint(fb.getOrigin() - rb.getCenterOfMassPosition());
        float f = pull(float(six->getRelativePivotPosition(i)), -d.linearLimit.value, d.linearLimit.value,
            d.linearLimit, float((vb - va).dot(axis)));
        if (f == 0)
            continue;
        if (moving(rb))
            rb.applyForce(axis * f, fb.getOrigin() - rb.getCenterOfMassPosition());
        if (moving(ra))
            ra.applyForce(axis * -f, fa.getOrigin() - ra.getCenterOfMassPosition());
    }
    struct Angular {
        D6Motion motion;
        float lo, hi;
        const JointLimitSoftDesc* limit;
    };
    const Angular angular[3] = {
        { d.twistMotion, d.twistLimit.low.value, d.twistLimit.high.value, &d.twistLimit.low },
        { d.swing1Motion, -d.swing1Limit.value, d.swing1Limit.value, &d.swing1Limit },
        { d.swing2Motion, -d.swing2Limit.value, d.swing2Limit.value, &d.swing2Limit },
    };
    for (int i = 0; i < 3; ++i) {
        const Angular& a = angular[i];
        if (a.motion != D6Motion::Limited || a.limit->spring <= 0)
            continue;
        btVector3 axis = six->getAxis(i);
        float t = pull(float(six->getAngle(i)), a.lo, a.hi, *a.limit,
            float((rb.getAngularVelocity() - ra.getAngularVelocity()).dot(axis)));
        if (t == 0)
            continue;
        if (moving(rb))
            rb.applyTorque(axis * t);
        if (moving(ra))
            ra.applyTorque(axis * -t);
    }
}

void JointImpl::applyWideSwingLimit(float dt)
{
    if (!m_wideSwing || !m_constraint || m_cone || dt <= 0)
        return;
    auto* six = static_cast<btGeneric6DofSpring2Constraint*>(m_constraint.get());
    btRigidBody& ra = six->getRigidBodyA();
    btRigidBody& rb = six->getRigidBodyB();
    six->calculateTransforms();
    const btMatrix3x3& basisA = six->getCalculatedTransformA().getBasis();
    // B's twist axis seen from A's joint frame; the swing turns A's x axis onto it.
    const btVector3 d = basisA.transpose() * six->getCalculatedTransformB().getBasis().getColumn(0);
    const float angle = std::acos(std::clamp(float(d.x()), -1.0f, 1.0f));
    btVector3 axis(0, -d.z(), d.y());
    const float sinAngle = float(axis.length());
    if (sinAngle < 1e-6f)
        return; // no swing (or a half turn, whose axis is undefined)
    axis /= sinAngle;
    // The limit along this swing axis: the ellipse through the two spans.
    const float ey = m_swingSpanY > 0 ? float(axis.y()) / m_swingSpanY : (std::fabs(axis.y()) > 1e-6f ? 1e6f : 0.0f);
    const float ez = m_swingSpanZ > 0 ? float(axis.z()) / m_swingSpanZ : (std::fabs(axis.z()) > 1e-6f ? 1e6f : 0.0f);
    const float limit = 1.0f / std::sqrt(ey * ey + ez * ez);
    if (angle < limit - 0.5f)
        return;
    const btVector3 w = basisA * axis;
    const float k = float(w.dot(ra.getInvInertiaTensorWorld() * w) + w.dot(rb.getInvInertiaTensorWorld() * w));
    if (k <= 0)
        return;
    // Near the limit the turn outwards may just reach it within the step; past it, the turn outwards is
    // removed and most of the excess taken back per step.
    const float velocity = float((rb.getAngularVelocity() - ra.getAngularVelocity()).dot(w));
    const float target = angle <= limit ? (limit - angle) / dt : -0.8f * (angle - limit) / dt;
    if (velocity <= target)
        return;
    const btVector3 impulse = w * ((target - velocity) / k);
    // Each body turns about the joint's anchor, not its centre of mass: its centre's velocity changes with
    // the turn, or the anchor's constraint would turn the centre's motion back into the swing.
    auto turn = [](btRigidBody& body, const btVector3& torqueImpulse, const btVector3& anchor) {
        if (body.getInvMass() <= 0)
            return;
        const btVector3 dw = body.getInvInertiaTensorWorld() * torqueImpulse;
        body.setAngularVelocity(body.getAngularVelocity() + dw);
        body.setLinearVelocity(body.getLinearVelocity() + dw.cross(body.getCenterOfMassPosition() - anchor));
    };
    turn(rb, impulse, six->getCalculatedTransformB().getOrigin());
    turn(ra, -impulse, six->getCalculatedTransformA().getOrigin());
}

float JointImpl::getTwistAngle() const
{
    return m_cone ? RelativeTwist() : 0.0f;
}

float JointImpl::RelativeTwist() const
{
    // The twist part of body B's joint frame relative to body A's, about the frames' x axis, plus the centre
    // of the twist range that B's frame was turned by.
    const btQuaternion qa = m_constraint->getRigidBodyA().getOrientation() * m_frameA.getRotation();
    const btQuaternion qb = m_constraint->getRigidBodyB().getOrientation() * m_frameB.getRotation();
    const btQuaternion rel = qa.inverse() * qb;
    float twist = 2 * std::atan2(float(rel.x()), float(rel.w())) + m_twistCentre;
    while (twist > kPi)
        twist -= 2 * kPi;
    while (twist < -kPi)
        twist += 2 * kPi;
    return twist;
}

void JointImpl::preStep(float dt)
{
    if (!m_constraint || !m_constraint->isEnabled())
        return;
    m_feedback = btJointFeedback();
    applySoftLimits();
    applyWideSwingLimit(dt);
    applyDrives(dt);
    auto* a0 = static_cast<ActorImpl*>(m_desc->actor[0]);
    auto* a1 = static_cast<ActorImpl*>(m_desc->actor[1]);
    auto torqueBoth = [&](const Vec3& t) {
        if (a0 && a0->isMovingBody())
            a0->body()->applyTorque(ToBt(-t));
        if (a1 && a1->isMovingBody())
            a1->body()->applyTorque(ToBt(t));
    };
    if (m_desc->type == JointType::Revolute) {
        const auto& r = static_cast<const RevoluteJointDesc&>(*m_desc);
        auto* hinge = static_cast<btHingeConstraint*>(m_constraint.get());
        if (r.flags & kRevoluteMotorEnabled) {
            // Bullet drives B against A; the target is ours from actor 0 to actor 1.
            float vel = r.motor.velTarget >= kMaxReal ? 1e6f : r.motor.velTarget;
            hinge->enableAngularMotor(true, vel, r.motor.maxForce * dt);
        } else {
            hinge->enableMotor(false);
        }
        if (r.flags & kRevoluteSpringEnabled) {
            float angle = getRevoluteAngle();
            float t = -(r.spring.spring * (angle - r.spring.targetValue) + r.spring.damper * getRevoluteVelocity());
            torqueBoth(getGlobalAxis() * t);
        }
    } else if (m_desc->type == JointType::Spherical && m_cone) {
        const auto& s = static_cast<const SphericalJointDesc&>(*m_desc);
        const bool twistSpring = s.flags & kSphericalTwistSpringEnabled;
        const bool swingSpring = s.flags & kSphericalSwingSpringEnabled;
        if (twistSpring || swingSpring) {
            // Spring-dampers towards the target twist and swing, as torques on both ends.
            btRigidBody& ra = m_constraint->getRigidBodyA();
            btRigidBody& rb = m_constraint->getRigidBodyB();
            const btQuaternion qa = ra.getOrientation() * m_frameA.getRotation();
            const btQuaternion qb = rb.getOrientation() * m_frameB.getRotation();
            const btVector3 xa = quatRotate(qa, btVector3(1, 0, 0));
            const btVector3 xb = quatRotate(qb, btVector3(1, 0, 0));
            btVector3 axis = xa + xb;
            axis = axis.length2() > SIMD_EPSILON ? axis.normalized() : xa;
            const btVector3 spin = rb.getAngularVelocity() - ra.getAngularVelocity();
            // The springs act as implicit spring-dampers: each torque is divided by 1 + dt (c + dt k) / I, I the
            // pair's inertia about the torque's axis, so stiff springs on light bodies stay stable at the game's
            // step instead of overshooting further every step.
            const auto inverseInertia = [&](const btVector3& dir) {
                btScalar sum = 0;
                if (ra.getInvMass() > 0)
                    sum += dir.dot(ra.getInvInertiaTensorWorld() * dir);
                if (rb.getInvMass() > 0)
                    sum += dir.dot(rb.getInvInertiaTensorWorld() * dir);
                return float(sum);
            };
            const auto implicitScale = [&](const btVector3& dir, float k, float c) {
                return 1.0f / (1.0f + dt * (std::max(c, 0.0f) + dt * std::max(k, 0.0f)) * inverseInertia(dir));
            };
            btVector3 torque(0, 0, 0);
            if (twistSpring) {
                const float twist = RelativeTwist();
                torque -= axis
                    * ((s.twistSpring.spring * (twist - s.twistSpring.targetValue)
                           + s.twistSpring.damper * float(spin.dot(axis)))
                        * implicitScale(axis, s.twistSpring.spring, s.twistSpring.damper));
            }
            if (swingSpring) {
                const float swing = std::acos(std::clamp(float(xa.dot(xb)), -1.0f, 1.0f));
                btVector3 bend = xa.cross(xb);
                if (bend.length2() > SIMD_EPSILON) {
                    bend.normalize();
                    torque -= bend
                        * (s.swingSpring.spring * (swing - s.swingSpring.targetValue)
                            * implicitScale(bend, s.swingSpring.spring, s.swingSpring.damper));
                }
                const btVector3 sideSpin = spin - axis * spin.dot(axis);
                if (sideSpin.length2() > SIMD_EPSILON)
                    torque -= sideSpin * s.swingSpring.damper
                        * implicitScale(sideSpin.normalized(), 0.0f, s.swingSpring.damper);
            }
            if (rb.getInvMass() > 0)
                rb.applyTorque(torque);
            if (ra.getInvMass() > 0)
                ra.applyTorque(-torque);
        }
    } else if (m_desc->type == JointType::Distance) {
        const auto& s = static_cast<const DistanceJointDesc&>(*m_desc);
        if ((s.flags & kDistanceSpringEnabled) && s.spring.spring > 0) {
            Vec3 pa = a0 ? a0->getGlobalPose().transform(s.localAnchor[0]) : s.localAnchor[0];
            Vec3 pb = a1 ? a1->getGlobalPose().transform(s.localAnchor[1]) : s.localAnchor[1];
            Vec3 n = pb - pa;
            float len = n.normalize();
            float rel
                = (a1 ? a1->getPointVelocity(pb) : Vec3 {}).dot(n) - (a0 ? a0->getPointVelocity(pa) : Vec3 {}).dot(n);
            float f = s.spring.spring * (len - s.spring.targetValue) + s.spring.damper * rel;
            if (a0 && a0->isMovingBody())
                a0->body()->applyForce(ToBt(n * f), ToBt(pa) - a0->body()->getCenterOfMassPosition());
            if (a1 && a1->isMovingBody())
                a1->body()->applyForce(ToBt(n * -f), ToBt(pb) - a1->body()->getCenterOfMassPosition());
        }
    }
}

void JointImpl::applyDrives(float dt)
{
    if (m_desc->type != JointType::D6)
        return;
    const auto& d = static_cast<const D6JointDesc&>(*m_desc);
    btRigidBody& ra = m_constraint->getRigidBodyA();
    btRigidBody& rb = m_constraint->getRigidBodyB();
    const bool movingA = ra.getInvMass() > 0, movingB = rb.getInvMass() > 0;
    if (!movingA && !movingB)
        return;
    const btTransform ja = ra.getCenterOfMassTransform() * m_frameA;
    btTransform jb = rb.getCenterOfMassTransform() * m_frameB;
    if (m_cone) // body B's frame was turned back by the twist centre
        jb.setRotation(jb.getRotation() * btQuaternion(btVector3(1, 0, 0), m_twistCentre));
    // Implicit spring-dampers (see the spherical springs): the force or torque is divided by
    // 1 + dt (c + dt k) / m along its direction, so stiff drives on light bodies stay stable.
    const auto inverseInertia = [&](const btVector3& dir) {
        btScalar sum = 0;
        if (movingA)
            sum += dir.dot(ra.getInvInertiaTensorWorld() * dir);
        if (movingB)
            sum += dir.dot(rb.getInvInertiaTensorWorld() * dir);
        return float(sum);
    };
    const btScalar inverseMass = (movingA ? ra.getInvMass() : 0) + (movingB ? rb.getInvMass() : 0);
    const auto drive = [&](const JointDriveDesc& dr, float error, float velocityError, float inverseMassAlong) {
        const float k = (dr.driveType & kD6DrivePosition) ? dr.spring : 0.0f;
        const float c = (dr.driveType & kD6DriveVelocity) || (dr.driveType & kD6DrivePosition) ? dr.damping : 0.0f;
        float f = k * error + c * velocityError;
        f /= 1.0f + dt * (std::max(c, 0.0f) + dt * std::max(k, 0.0f)) * inverseMassAlong;
        const float limit = std::max(dr.forceLimit, 0.0f);
        return std::clamp(f, -limit, limit);
    };

    // Linear drives along the axes of actor 0's joint frame, towards the drive position.
    const btVector3 pb = jb.getOrigin();
    const btVector3 target = ja * ToBt(d.drivePosition);
    const btVector3 rel = rb.getVelocityInLocalPoint(pb - rb.getCenterOfMassPosition())
        - ra.getVelocityInLocalPoint(pb - ra.getCenterOfMassPosition());
    const btVector3 targetVel = ja.getBasis() * ToBt(d.driveLinearVelocity);
    const JointDriveDesc* linear[3] = { &d.xDrive, &d.yDrive, &d.zDrive };
    btVector3 force(0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        if (!linear[i]->driveType)
            continue;
        const btVector3 axis = ja.getBasis().getColumn(i);
        force += axis
            * drive(*linear[i], float((target - pb).dot(axis)), float((targetVel - rel).dot(axis)), float(inverseMass));
    }
    if (!force.fuzzyZero()) {
        if (movingB)
            rb.applyForce(force, pb - rb.getCenterOfMassPosition());
        if (movingA)
            ra.applyForce(-force, pb - ra.getCenterOfMassPosition());
    }

    // Angular drives towards the drive orientation (body B's joint frame in body A's): one slerp drive about
    // the whole error, or the twist drive about the joint axis and the swing drive about the rest.
    const bool slerp = d.flags & kD6SlerpDrive;
    if (slerp ? !d.slerpDrive.driveType : !d.twistDrive.driveType && !d.swingDrive.driveType)
        return;
    const Quat& o = d.driveOrientation;
    const btQuaternion goal = ja.getRotation() * btQuaternion(o.x, o.y, o.z, o.w).normalized();
    btQuaternion err = goal * jb.getRotation().inverse();
    if (err.w() < 0)
        err = -err;
    const btVector3 errAxis(err.x(), err.y(), err.z());
    const btScalar sinHalf = errAxis.length();
    const btVector3 errVec
        = sinHalf > SIMD_EPSILON ? errAxis * (2 * std::atan2(float(sinHalf), float(err.w())) / sinHalf) : errAxis * 2;
    const btVector3 spin = rb.getAngularVelocity() - ra.getAngularVelocity();
    const btVector3 spinGoal = ja.getBasis() * ToBt(d.driveAngularVelocity);
    btVector3 torque(0, 0, 0);
    const auto along = [&](const JointDriveDesc& dr, const btVector3& e, const btVector3& w) {
        btVector3 dir = e.length2() > SIMD_EPSILON ? e : w;
        if (dir.length2() <= SIMD_EPSILON)
            return;
        dir.normalize();
        torque += dir * drive(dr, float(e.dot(dir)), float(w.dot(dir)), inverseInertia(dir));
    };
    const btVector3 w = spinGoal - spin;
    if (slerp) {
        along(d.slerpDrive, errVec, w);
    } else {
        const btVector3 twistAxis = ja.getBasis().getColumn(0);
        along(d.twistDrive, twistAxis * errVec.dot(twistAxis), twistAxis * w.dot(twistAxis));
        along(d.swingDrive, errVec - twistAxis * errVec.dot(twistAxis), w - twistAxis * w.dot(twistAxis));
    }
    if (movingB)
        rb.applyTorque(torque);
    if (movingA)
        ra.applyTorque(-torque);
}

void JointImpl::projectAngle()
{
    const auto& d = static_cast<const D6JointDesc&>(*m_desc);
    btRigidBody& ra = m_constraint->getRigidBodyA();
    btRigidBody& rb = m_constraint->getRigidBodyB();
    const bool moveB = rb.getInvMass() > 0;
    if (!moveB && ra.getInvMass() <= 0)
        return;
    // Body B's joint frame against body A's, split into a swing (about an axis across x) after a twist about x.
    const btQuaternion qa = ra.getOrientation() * m_frameA.getRotation();
    const btQuaternion qb = rb.getOrientation() * m_frameB.getRotation();
    btQuaternion rel = qa.inverse() * qb;
    if (rel.w() < 0)
        rel = -rel;
    const float twistLen = std::sqrt(float(rel.w() * rel.w() + rel.x() * rel.x()));
    if (twistLen < 1e-6f)
        return; // a half turn of swing: no defined twist
    const btQuaternion twist(rel.x() / twistLen, 0, 0, rel.w() / twistLen);
    const btQuaternion swing = rel * twist.inverse();

    const float tolerance = d.projectionAngle;
    bool moved = false;
    // Twist, measured as the joint reports it (with the centre that body B's frame was turned by).
    float twistAngle = 2 * std::atan2(float(twist.x()), float(twist.w())) + m_twistCentre;
    if (d.twistMotion != D6Motion::Free) {
        const float lo = d.twistMotion == D6Motion::Locked ? 0.0f : d.twistLimit.low.value;
        const float hi = d.twistMotion == D6Motion::Locked ? 0.0f : d.twistLimit.high.value;
        const float clamped = std::clamp(twistAngle, lo, hi);
        if (std::fabs(twistAngle - clamped) > tolerance) {
            twistAngle = clamped;
            moved = true;
        }
    }
    btQuaternion newSwing = swing;
    const float swingSin = std::sqrt(float(swing.y() * swing.y() + swing.z() * swing.z()));
    if (swingSin > 1e-6f && (d.swing1Motion != D6Motion::Free || d.swing2Motion != D6Motion::Free)) {
        const float angle = 2 * std::atan2(swingSin, float(std::fabs(swing.w())));
        const float ay = float(swing.y()) / swingSin, az = float(swing.z()) / swingSin;
        auto span = [](D6Motion m, float value) {
            return m == D6Motion::Locked ? 0.0f : (m == D6Motion::Limited ? std::clamp(value, 0.0f, kPi) : kPi);
        };
        const float sy = span(d.swing1Motion, d.swing1Limit.value), sz = span(d.swing2Motion, d.swing2Limit.value);
        // The limit along this swing axis: the ellipse through the two spans.
        const float ey = sy > 0 ? ay / sy : (std::fabs(ay) > 1e-6f ? 1e6f : 0.0f);
        const float ez = sz > 0 ? az / sz : (std::fabs(az) > 1e-6f ? 1e6f : 0.0f);
        const float limit = std::min(1.0f / std::sqrt(ey * ey + ez * ez), kPi);
        if (angle - limit > tolerance) {
            newSwing = btQuaternion(btVector3(0, ay, az), limit);
            moved = true;
        }
    }
    if (!moved)
        return;
    const btQuaternion newRel = newSwing * btQuaternion(btVector3(1, 0, 0), twistAngle - m_twistCentre);
    // The moved body turns about the joint's anchor; of the bodies' relative spin, the part that turned the
    // joint past its limit is taken away from it.
    btRigidBody& body = moveB ? rb : ra;
    const btQuaternion target = moveB ? (qa * newRel) * m_frameB.getRotation().inverse()
                                      : (qb * newRel.inverse()) * m_frameA.getRotation().inverse();
    const btTransform old = body.getCenterOfMassTransform();
    const btVector3 anchor = old * (moveB ? m_frameB.getOrigin() : m_frameA.getOrigin());
    const btQuaternion turn = target * old.getRotation().inverse();
    btTransform t(target, anchor + quatRotate(turn, old.getOrigin() - anchor));
    body.setCenterOfMassTransform(t);
    body.setInterpolationWorldTransform(t);
    btVector3 axis = turn.getAxis();
    if (turn.getAngle() > 1e-6f && axis.length2() > 0.5) {
        axis.normalize();
        const btVector3 relSpin = moveB ? rb.getAngularVelocity() - ra.getAngularVelocity()
                                        : ra.getAngularVelocity() - rb.getAngularVelocity();
        const float outward = float(relSpin.dot(axis));
        if (outward < 0)
            body.setAngularVelocity(body.getAngularVelocity() - axis * outward);
    }
}

void JointImpl::project()
{
    if (!m_constraint || !m_constraint->isEnabled())
        return;
    // D6 joints put their angles back within the limits too, before their anchors.
    if (m_desc->type == JointType::D6
        && static_cast<const D6JointDesc&>(*m_desc).projectionMode != JointProjectionMode::None)
        projectAngle();
    JointProjectionMode mode = JointProjectionMode::None;
    float distance = 0;
    switch (m_desc->type) {
    case JointType::Spherical:
        mode = static_cast<const SphericalJointDesc&>(*m_desc).projectionMode;
        distance = static_cast<const SphericalJointDesc&>(*m_desc).projectionDistance;
        break;
    case JointType::Revolute:
        mode = static_cast<const RevoluteJointDesc&>(*m_desc).projectionMode;
        distance = static_cast<const RevoluteJointDesc&>(*m_desc).projectionDistance;
        break;
    case JointType::D6: {
        const auto& d = static_cast<const D6JointDesc&>(*m_desc);
        // Only a D6 joint whose anchors must meet has a distance to put right.
        if (d.xMotion != D6Motion::Locked || d.yMotion != D6Motion::Locked || d.zMotion != D6Motion::Locked)
            return;
        mode = d.projectionMode;
        distance = d.projectionDistance;
        break;
    }
    default:
        return;
    }
    if (mode == JointProjectionMode::None)
        return;
    btRigidBody& ra = m_constraint->getRigidBodyA();
    btRigidBody& rb = m_constraint->getRigidBodyB();
    const btVector3 gap = (ra.getCenterOfMassTransform() * m_frameA.getOrigin())
        - (rb.getCenterOfMassTransform() * m_frameB.getOrigin());
    if (float(gap.length()) <= std::max(distance, 0.0f))
        return;
    // Actor 1 is moved onto the anchor of actor 0, or actor 0 onto actor 1's when actor 1 cannot move; the
    // moved body keeps only the velocity of the anchor it is put on.
    const bool moveB = rb.getInvMass() > 0;
    btRigidBody& moved = moveB ? rb : ra;
    btRigidBody& other = moveB ? ra : rb;
    if (moved.getInvMass() <= 0)
        return;
    btTransform t = moved.getCenterOfMassTransform();
    t.setOrigin(t.getOrigin() + (moveB ? gap : -gap));
    moved.setCenterOfMassTransform(t);
    moved.setInterpolationWorldTransform(t);
    const btVector3 anchor = moveB ? ra.getCenterOfMassTransform() * m_frameA.getOrigin()
                                   : rb.getCenterOfMassTransform() * m_frameB.getOrigin();
    const btVector3 n = gap.normalized();
    const btVector3 vMoved = moved.getVelocityInLocalPoint(anchor - moved.getCenterOfMassPosition());
    const btVector3 vOther = other.getVelocityInLocalPoint(anchor - other.getCenterOfMassPosition());
    moved.setLinearVelocity(moved.getLinearVelocity() - n * (vMoved - vOther).dot(n));
}

} // namespace phys
