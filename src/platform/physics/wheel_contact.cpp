// The narrow phase of a wheel's capsule against a triangle mesh: the closest points of the capsule's core segment
// and each triangle in closed form, reported as the general convex test reports them. A wheel presses on a few
// floor triangles every step, and the iterative convex test per triangle was most of a driving car's step.
#include "platform/physics/physics_private.h"

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <algorithm>

namespace phys {

namespace {

// Closest point to p on the triangle (a, b, c), by the region of the triangle that p projects into.
btVector3 ClosestOnTriangle(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c)
{
    const btVector3 ab = b - a, ac = c - a, ap = p - a;
    const btScalar d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const btVector3 bp = p - b;
    const btScalar d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    const btScalar vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const btVector3 cp = p - c;
    const btScalar d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const btScalar vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const btScalar va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const btScalar denom = btScalar(1) / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// Closest points of the segments p0-p1 and q0-q1 (either may be a point).
void ClosestOnSegments(
    const btVector3& p0, const btVector3& p1, const btVector3& q0, const btVector3& q1, btVector3& onP, btVector3& onQ)
{
    const btVector3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const btScalar a = d1.length2(), e = d2.length2(), f = d2.dot(r);
    constexpr btScalar kTiny = btScalar(1e-12);
    btScalar s = 0, t = 0;
    if (a <= kTiny && e <= kTiny) {
        // both points
    } else if (a <= kTiny) {
        t = std::clamp(f / e, btScalar(0), btScalar(1));
    } else {
        const btScalar c = d1.dot(r);
        if (e <= kTiny) {
            s = std::clamp(-c / a, btScalar(0), btScalar(1));
        } else {
            const btScalar b = d1.dot(d2), denom = a * e - b * b;
            s = denom > kTiny ? std::clamp((b * f - c * e) / denom, btScalar(0), btScalar(1)) : btScalar(0);
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, btScalar(0), btScalar(1));
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, btScalar(0), btScalar(1));
            }
        }
    }
    onP = p0 + d1 * s;
    onQ = q0 + d2 * t;
}

} // namespace

bool SegmentTriangleClosest(
    const btVector3& p0, const btVector3& p1, const btVector3 tri[3], btVector3& onSegment, btVector3& onTriangle)
{
    const btVector3 n = (tri[1] - tri[0]).cross(tri[2] - tri[0]);
    const btScalar area2 = n.length2();
    if (!(area2 > btScalar(1e-12)))
        return false;
    // A segment that passes through the triangle has no separation to report.
    const btScalar s0 = n.dot(p0 - tri[0]), s1 = n.dot(p1 - tri[0]);
    if ((s0 <= 0 && s1 >= 0) || (s0 >= 0 && s1 <= 0)) {
        const btScalar t = s0 == s1 ? btScalar(0) : s0 / (s0 - s1);
        const btVector3 x = p0 + (p1 - p0) * t;
        if (ClosestOnTriangle(x, tri[0], tri[1], tri[2]).distance2(x) <= btScalar(1e-12))
            return false;
    }
    // Otherwise the closest pair is an end of the segment and the triangle, or the segment and an edge.
    btScalar best = BT_LARGE_FLOAT;
    for (const btVector3* p : { &p0, &p1 }) {
        const btVector3 q = ClosestOnTriangle(*p, tri[0], tri[1], tri[2]);
        const btScalar d = q.distance2(*p);
        if (d < best) {
            best = d;
            onSegment = *p;
            onTriangle = q;
        }
    }
    for (int e = 0; e < 3; ++e) {
        btVector3 a, b;
        ClosestOnSegments(p0, p1, tri[e], tri[(e + 1) % 3], a, b);
        const btScalar d = a.distance2(b);
        if (d < best) {
            best = d;
            onSegment = a;
            onTriangle = b;
        }
    }
    return best > btScalar(1e-12);
}

namespace {

// A wheel capsule against a triangle mesh: the triangles under the capsule's box, each met in closed form; where
// the core segment reaches into a triangle, the configuration's general capsule-triangle test with its
// penetration depth. Points go to one manifold of the capsule and the mesh, with the triangle's index.
class WheelMeshAlgorithm final : public btCollisionAlgorithm, private btTriangleCallback {
public:
    WheelMeshAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* capsuleWrap,
        const btCollisionObjectWrapper* meshWrap, btCollisionAlgorithmCreateFunc& general)
        : btCollisionAlgorithm(ci)
        , m_general(general)
        , m_manifold(m_dispatcher->getNewManifold(capsuleWrap->getCollisionObject(), meshWrap->getCollisionObject()))
    { }
    ~WheelMeshAlgorithm() override { m_dispatcher->releaseManifold(m_manifold); }

    void processCollision(const btCollisionObjectWrapper* capsuleWrap, const btCollisionObjectWrapper* meshWrap,
        const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override
    {
        const auto* capsule = static_cast<const btCapsuleShape*>(capsuleWrap->getCollisionShape());
        const auto* mesh = static_cast<const btConcaveShape*>(meshWrap->getCollisionShape());
        m_capsuleWrap = capsuleWrap;
        m_meshWrap = meshWrap;
        m_dispatchInfo = &dispatchInfo;
        m_result = resultOut;
        m_triangleMargin = mesh->getMargin();
        const btTransform& ct = capsuleWrap->getWorldTransform();
        btVector3 half(0, 0, 0);
        half[capsule->getUpAxis()] = capsule->getHalfHeight();
        m_p0 = ct * half;
        m_p1 = ct * -half;
        m_capsuleMargin = capsule->getMargin();
        resultOut->setPersistentManifold(m_manifold);
        m_manifold->setBodies(capsuleWrap->getCollisionObject(), meshWrap->getCollisionObject());
        // The capsule's box in the mesh's frame, grown by the triangles' margin and the reach of the query.
        btVector3 lo, hi;
        capsule->getAabb(meshWrap->getWorldTransform().inverse() * ct, lo, hi);
        const btScalar extra = m_triangleMargin + resultOut->m_closestPointDistanceThreshold;
        mesh->processAllTriangles(this, lo - btVector3(extra, extra, extra), hi + btVector3(extra, extra, extra));
        resultOut->refreshContactPoints();
    }
    btScalar calculateTimeOfImpact(
        btCollisionObject*, btCollisionObject*, const btDispatcherInfo&, btManifoldResult*) override
    {
        return btScalar(1);
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override { manifolds.push_back(m_manifold); }

private:
    void processTriangle(btVector3* triangle, int partId, int triangleIndex) override
    {
        if (m_result->getBody0Internal() == m_meshWrap->getCollisionObject())
            m_result->setShapeIdentifiersA(partId, triangleIndex);
        else
            m_result->setShapeIdentifiersB(partId, triangleIndex);
        const btTransform& mt = m_meshWrap->getWorldTransform();
        const btVector3 tri[3] = { mt * triangle[0], mt * triangle[1], mt * triangle[2] };
        btVector3 onCapsule, onTriangle;
        if (SegmentTriangleClosest(m_p0, m_p1, tri, onCapsule, onTriangle)) {
            const btVector3 between = onCapsule - onTriangle;
            const btScalar core = between.length();
            const btVector3 normal = between / core; // from the triangle to the capsule
            const btScalar distance = core - m_capsuleMargin - m_triangleMargin;
            const btScalar reach = m_capsuleMargin + m_triangleMargin + m_manifold->getContactBreakingThreshold()
                + m_result->m_closestPointDistanceThreshold;
            if (distance < 0 || distance * distance < reach * reach)
                m_result->addContactPoint(normal, onTriangle + normal * m_triangleMargin, distance);
            return;
        }
        // Cores that meet, or a triangle without area: the general test, as a mesh's own pass would run it.
        btTriangleShape shape(triangle[0], triangle[1], triangle[2]);
        shape.setMargin(m_triangleMargin);
        btCollisionObjectWrapper triangleWrap(
            m_meshWrap, &shape, m_meshWrap->getCollisionObject(), mt, partId, triangleIndex);
        btCollisionAlgorithmConstructionInfo ci(m_dispatcher, 0);
        ci.m_manifold = m_manifold;
        btCollisionAlgorithm* general = m_general.CreateCollisionAlgorithm(ci, m_capsuleWrap, &triangleWrap);
        const bool meshFirst = m_result->getBody0Internal() == m_meshWrap->getCollisionObject();
        const btCollisionObjectWrapper* kept = meshFirst ? m_result->getBody0Wrap() : m_result->getBody1Wrap();
        if (meshFirst)
            m_result->setBody0Wrap(&triangleWrap);
        else
            m_result->setBody1Wrap(&triangleWrap);
        general->processCollision(m_capsuleWrap, &triangleWrap, *m_dispatchInfo, m_result);
        if (meshFirst)
            m_result->setBody0Wrap(kept);
        else
            m_result->setBody1Wrap(kept);
        general->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(general);
    }

    btCollisionAlgorithmCreateFunc& m_general; // capsule against one triangle
    btPersistentManifold* m_manifold;
    const btCollisionObjectWrapper* m_capsuleWrap = nullptr;
    const btCollisionObjectWrapper* m_meshWrap = nullptr;
    const btDispatcherInfo* m_dispatchInfo = nullptr;
    btManifoldResult* m_result = nullptr;
    btVector3 m_p0, m_p1; // the capsule's core, world
    btScalar m_capsuleMargin = 0, m_triangleMargin = 0;
};

class WheelMeshCreateFunc final : public btCollisionAlgorithmCreateFunc {
public:
    WheelMeshCreateFunc(btCollisionAlgorithmCreateFunc& mesh, btCollisionAlgorithmCreateFunc& triangle)
        : m_mesh(mesh)
        , m_triangle(triangle)
    { }
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
        const btCollisionObjectWrapper* body0Wrap, const btCollisionObjectWrapper* body1Wrap) override
    {
        if (body0Wrap->getCollisionShape()->getUserIndex() != kWheelCapsuleShape)
            return m_mesh.CreateCollisionAlgorithm(ci, body0Wrap, body1Wrap);
        void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(WheelMeshAlgorithm));
        return new (mem) WheelMeshAlgorithm(ci, body0Wrap, body1Wrap, m_triangle);
    }

private:
    btCollisionAlgorithmCreateFunc& m_mesh; // the general capsule-mesh test, for other capsules
    btCollisionAlgorithmCreateFunc& m_triangle;
};

} // namespace

std::unique_ptr<btCollisionAlgorithmCreateFunc> UseWheelMeshContacts(
    btCollisionDispatcher& dispatcher, btCollisionConfiguration& config)
{
    btCollisionAlgorithmCreateFunc* mesh
        = config.getCollisionAlgorithmCreateFunc(CAPSULE_SHAPE_PROXYTYPE, TRIANGLE_MESH_SHAPE_PROXYTYPE);
    btCollisionAlgorithmCreateFunc* triangle
        = config.getCollisionAlgorithmCreateFunc(CAPSULE_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE);
    if (!mesh || !triangle)
        return nullptr;
    auto wheels = std::make_unique<WheelMeshCreateFunc>(*mesh, *triangle);
    dispatcher.registerCollisionCreateFunc(CAPSULE_SHAPE_PROXYTYPE, TRIANGLE_MESH_SHAPE_PROXYTYPE, wheels.get());
    return wheels;
}

} // namespace phys
