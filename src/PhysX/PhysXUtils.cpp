/*
 * Converts between engine and physics conventions and wraps common work on actors, joints and
 * queries. The engine uses hundredths of a metre and keeps matrix axes in rows, physics uses
 * metres and keeps them in columns, so values crossing over are scaled by 100 or 0.01 and
 * rotations are transposed. The Sync functions use these conversions to carry actor poses and
 * bounds back into the Nak model table. The functions reach shared state through the current
 * Physics object and the global model tables, and they check those before use.
 */
#include "PhysX/PhysXUtils.h"

#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "world/joint_nak_setup.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <memory>

namespace {

// The largest finite float, used as the start value when searching for a minimum.
constexpr float kBoundsStart = 3.4028235e38f;

// Starts from an inside-out box that the first shape replaces. An actor without shapes returns
// that inside-out box unchanged.
phys::Bounds3 UnionOfShapeBounds(const phys::Actor& actor)
{
    phys::Bounds3 all;
    all.min = phys::Vec3(kBoundsStart, kBoundsStart, kBoundsStart);
    all.max = phys::Vec3(-kBoundsStart, -kBoundsStart, -kBoundsStart);
    // Tests before decrementing, so the unsigned counter ends cleanly at zero, also when there are
    // no shapes.
    for (uint32_t i = actor.getNbShapes(); i-- > 0;) {
        phys::Bounds3 b;
        actor.getShapes()[i]->getWorldBounds(b);
        all.combine(b);
    }
    return all;
}

// The description type must match the shape before saveToDesc can fill it. Returns null for other
// shape kinds and for results that are not valid, and the caller leaves those out.
std::unique_ptr<phys::ShapeDesc> DescOfShape(phys::Shape& shape)
{
    std::unique_ptr<phys::ShapeDesc> desc;
    if (shape.isBox()) {
        desc = std::make_unique<phys::BoxShapeDesc>();
    } else if (shape.isCapsule()) {
        desc = std::make_unique<phys::CapsuleShapeDesc>();
    } else if (shape.isConvexMesh()) {
        desc = std::make_unique<phys::ConvexShapeDesc>();
    } else if (shape.isSphere()) {
        desc = std::make_unique<phys::SphereShapeDesc>();
    } else if (shape.isTriangleMesh()) {
        desc = std::make_unique<phys::TriangleMeshShapeDesc>();
    } else {
        return nullptr;
    }
    if (!shape.saveToDesc(*desc) || !desc->isValid())
        return nullptr;
    return desc;
}

} // namespace

// Goes through the engine's matrix so the angles keep its order: roll about Z, then pitch about X,
// then yaw about Y.
phys::Mat33 YawPitchRollToNxMat33(float yaw, float pitch, float roll)
{
    gfx::Matrix m;
    gfx::MatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
    phys::Mat33 out;
    D3DMatrixToNxMat33(out, m);
    return out;
}

phys::Vec3& ToEngineUnits(phys::Vec3& out, const phys::Vec3& in)
{
    // The new vector is complete before the assignment, so in and out may be the same object.
    out = phys::Vec3(in.x * 100.0f, in.y * 100.0f, in.z * 100.0f);
    return out;
}

gfx::Vector3& ToEngineUnits(gfx::Vector3& out, const phys::Vec3& in)
{
    out = gfx::Vector3(in.x * 100.0f, in.y * 100.0f, in.z * 100.0f);
    return out;
}

phys::Vec3& ToPhysXUnits(phys::Vec3& out, const phys::Vec3& in)
{
    out = phys::Vec3(in.x * 0.01f, in.y * 0.01f, in.z * 0.01f);
    return out;
}

phys::Vec3& ToPhysXUnits(phys::Vec3& out, const gfx::Vector3& in)
{
    out = phys::Vec3(in.x * 0.01f, in.y * 0.01f, in.z * 0.01f);
    return out;
}

// Copies the upper 3x3 part transposed, so engine element [0][1] lands in [1][0]. Scale is carried
// along, so callers that need a pure rotation run NormalizeMatrixAxes first.
void D3DMatrixToNxMat33(phys::Mat33& out, const gfx::Matrix& m)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = m.m[j][i];
}

// The length of each row is the scale of that axis: a row of 0, 3, 4 gives 5. A mirrored axis also
// reads as positive.
void MatrixAxisLengths(const gfx::Matrix& m, gfx::Vector3& out)
{
    float len[3];
    for (int r = 0; r < 3; ++r)
        len[r] = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
    out = gfx::Vector3(len[0], len[1], len[2]);
}

void NormalizeMatrixAxes(gfx::Matrix& m)
{
    for (int r = 0; r < 3; ++r) {
        const float len = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
        // An axis of length zero stays as it is, which avoids a division by zero.
        if (len > 0) {
            for (int c = 0; c < 3; ++c)
                m.m[r][c] /= len;
        }
    }
}

// Reverses D3DMatrixToNxMat33 and puts the translation into row 3 in engine units. The result has
// no scale, so callers multiply a scaling matrix in front.
gfx::Matrix PoseToEngineMatrix(const phys::Mat34& pose)
{
    gfx::Matrix w = gfx::Matrix::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            w.m[i][j] = pose.M.m[j][i];
    w.m[3][0] = pose.t.x * 100.0f;
    w.m[3][1] = pose.t.y * 100.0f;
    w.m[3][2] = pose.t.z * 100.0f;
    return w;
}

// PhysX keeps the collision group on the shapes, so each one is set; the actor's own group is
// separate.
void SetActorCollisionGroup(phys::Actor* actor, uint16_t group)
{
    if (!actor) {
        LOG_ERROR("SetActorCollisionGroup: no actor");
        return;
    }
    for (uint32_t i = actor->getNbShapes(); i-- > 0;)
        actor->getShapes()[i]->setGroup(group);
}

// Index -1 addresses all shapes; other indices outside the list are ignored.
void SetActorShapeFlag(phys::Actor* actor, uint32_t flag, bool value, int index)
{
    if (!actor)
        return;
    const uint32_t n = actor->getNbShapes();
    if (index == -1) {
        for (uint32_t i = n; i-- > 0;)
            actor->getShapes()[i]->setFlag(flag, value);
    } else if (index >= 0 && uint32_t(index) < n) {
        actor->getShapes()[index]->setFlag(flag, value);
    }
}

// 0 is also the answer for a missing actor or shape, so it cannot be told apart from material 0.
uint16_t GetActorShapeMaterial(const phys::Actor* actor, int index)
{
    if (!actor || index < 0 || uint32_t(index) >= actor->getNbShapes())
        return 0;
    return actor->getShapes()[index]->getMaterial();
}

// Writes the minimum corner, then the maximum, in engine units. Without an actor or shapes the
// start values overflow when multiplied by 100, giving infinite minima above negative infinite
// maxima, so callers should expect an inside-out box.
void GetActorWorldBounds(const phys::Actor* actor, float out[6])
{
    phys::Bounds3 b;
    b.min = phys::Vec3(kBoundsStart, kBoundsStart, kBoundsStart);
    b.max = phys::Vec3(-kBoundsStart, -kBoundsStart, -kBoundsStart);
    if (actor)
        b = UnionOfShapeBounds(*actor);
    out[0] = b.min.x * 100.0f;
    out[1] = b.min.y * 100.0f;
    out[2] = b.min.z * 100.0f;
    out[3] = b.max.x * 100.0f;
    out[4] = b.max.y * 100.0f;
    out[5] = b.max.z * 100.0f;
}

void SetActorCCDSkeleton(phys::Actor* actor, phys::CcdSkeleton* skeleton)
{
    if (!actor)
        return;
    for (uint32_t i = actor->getNbShapes(); i-- > 0;)
        actor->getShapes()[i]->setCCDSkeleton(skeleton);
}

// Builds a small box around the actor's origin as the skeleton for continuous collision. Its size
// follows the world bounds, so it depends on how the actor is turned at the time of the call.
phys::CcdSkeleton* CreateActorCCDSkeleton(phys::Actor* actor)
{
    if (!actor || actor->getNbShapes() == 0)
        return nullptr;
    const phys::Bounds3 b = UnionOfShapeBounds(*actor);
    // Half the extent, then 5 percent of that: bounds 2 m wide give corners at plus and minus 0.05
    // m.
    const phys::Vec3 h = (b.max - b.min) * 0.5f * 0.05f;
    phys::SimpleTriangleMesh mesh;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of the corner number choose the sign of x, y and z: corner 5 is +x, -y,
        // +z. The triangle table relies on this numbering.
        mesh.points.emplace_back((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
    }
    // Two triangles per face of the box.
    static const uint32_t kTriangles[36] = { 0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0,
        2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3 };
    mesh.triangles.assign(std::begin(kTriangles), std::end(kTriangles));
    mesh.flags = phys::kMeshFlipNormals;
    return actor->getScene().getPhysicsSDK().createCCDSkeleton(mesh);
}

// Modes 0 and 1 copy the body of a dynamic actor, and mode 1 also makes the copy kinematic. Other
// modes, or a source without a body, give a static actor. Shapes that cannot be described are left
// out.
phys::Actor* CloneActor(phys::Actor* actor, int mode)
{
    if (!actor)
        return nullptr;
    phys::ActorDesc desc;
    // No density, so the mass comes from the saved body description.
    desc.density = 0;
    // Owns the descriptions until createActor has returned, since desc holds only plain pointers
    // to them.
    std::vector<std::unique_ptr<phys::ShapeDesc>> shapes;
    for (uint32_t i = 0; i < actor->getNbShapes(); ++i) {
        if (auto d = DescOfShape(*actor->getShapes()[i]))
            shapes.push_back(std::move(d));
    }
    for (const auto& s : shapes)
        desc.shapes.push_back(s.get());
    phys::BodyDesc body;
    const bool dynamic = (mode == 0 || mode == 1) && actor->isDynamic() && actor->saveBodyToDesc(body);
    if (dynamic)
        desc.body = &body;
    phys::Actor* clone = actor->getScene().createActor(desc);
    if (clone && dynamic && mode == 1)
        clone->raiseBodyFlag(phys::kBodyKinematic);
    return clone;
}

// kind is only checked to lie in 0 to 2; the joint that results depends on the type of desc.
phys::Joint* GameDynamicBody::createJoint(int kind, const phys::JointDesc* desc)
{
    if (kind < 0 || kind > 2 || !desc)
        return nullptr;
    Physics* physics = Physics::current();
    if (!physics || !physics->m_scene)
        return nullptr;
    return physics->m_scene->createJoint(*desc);
}

uint32_t SweepCapsule(const phys::Vec3& p0, const phys::Vec3& p1, float radius, const phys::Vec3& motion,
    uint32_t groups, uint32_t maxHits, phys::SweepQueryHit* hits)
{
    Physics* physics = Physics::current();
    if (!physics || !physics->m_scene || !hits || maxHits == 0)
        return 0;
    phys::Capsule capsule;
    capsule.segment.p0 = p0;
    capsule.segment.p1 = p1;
    capsule.radius = radius;
    // Tests dynamic shapes only and collects all hits instead of stopping at the nearest.
    const uint32_t n = physics->m_scene->linearCapsuleSweep(
        capsule, motion, phys::kSweepDynamics | phys::kSweepAllHits, nullptr, maxHits, hits, groups);
    // Keeps the result within the caller's array, so looping up to it never reads past hits.
    return n < maxHits ? n : maxHits;
}

// bounds is expected in engine units, as GetActorWorldBounds writes it, so only the pose is
// multiplied by 100. Pieces of a broken model are left alone.
void SyncNakFromActor(int nak, const phys::Mat34& pose, const float bounds[6])
{
    if (nak < 0 || nak >= NakModelCount || !NakModels || !bounds)
        return;
    NakModel& model = NakModels[nak];
    if (model.breakUpPiece())
        return;
    // A kinematic model keeps its own matrix and position; only its box follows the actor.
    if (!model.kinematic()) {
        model.setWorldMatrix(PoseToEngineMatrix(pose));
        model.setPosition(gfx::Vector3(pose.t.x * 100.0f, pose.t.y * 100.0f, pose.t.z * 100.0f));
    }
    // Centre and half size from the two corners: 100 and 300 on one axis give 200 and 100.
    model.setBoxCentre(
        gfx::Vector3((bounds[0] + bounds[3]) * 0.5f, (bounds[1] + bounds[4]) * 0.5f, (bounds[2] + bounds[5]) * 0.5f));
    model.setHalfExtent(
        gfx::Vector3((bounds[3] - bounds[0]) * 0.5f, (bounds[4] - bounds[1]) * 0.5f, (bounds[5] - bounds[2]) * 0.5f));
}

// Marks the models at both ends of each joint slot in use, leaving out slots tied to the world.
// Marks are only set here, never cleared.
void FlagJointedNakModels()
{
    if (!NakModels || !Joint_Nak_Setup)
        return;
    for (int j = 0; j < NakModelCount; ++j) {
        const JointNakSetup& setup = Joint_Nak_Setup[j];
        for (int m = 0; m < kJointNakSlots; ++m) {
            if (!setup.inUse(m) || setup.tiesToWorld(m))
                continue;
            NakModels[j].jointed() = 255;
            // A partner index from the scene file is used only inside the table (a negative one too is refused).
            const int32_t partner = setup.partner(m);
            if (partner >= 0 && partner < NakModelCount)
                NakModels[partner].jointed() = 255;
        }
    }
}

// Recomputes the world corners and box of a drawn, active model from its pose, without touching
// its world matrix.
void SyncNakBoundsFromPose(int nak, const phys::Mat34& pose)
{
    if (nak < 0 || nak >= NakModelCount || !NakModels)
        return;
    NakModel& model = NakModels[nak];
    if (!model.loaded() || !model.drawFlag() || !model.active() || model.meshIndex() < 0)
        return;
    model.setBoundsPosition(gfx::Vector3(pose.t.x * 100.0f, pose.t.y * 100.0f, pose.t.z * 100.0f));
    const gfx::Vector3 s = model.scale();
    gfx::Matrix scaling;
    gfx::MatrixScaling(&scaling, s.x, s.y, s.z);
    // The pose carries no scale, so the model's own is applied first.
    const gfx::Matrix world = scaling * PoseToEngineMatrix(pose);
    TransformNakCollisionGeometry(nak, world);
    // Start values lie far outside expected coordinates, so the first corner replaces both.
    gfx::Vector3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (int i = 0; i < 8; ++i) {
        const gfx::Vector3 local = model.localCorner(i);
        gfx::Vector3 w;
        // All eight corners are needed because a turned box needs a larger upright one: a square
        // of half size 1 turned by 45 degrees reaches about 1.41.
        gfx::Vec3TransformCoord(&w, &local, &world);
        model.setWorldCorner(i, w);
        gfx::Vec3Minimize(&lo, &lo, &w);
        gfx::Vec3Maximize(&hi, &hi, &w);
    }
    model.setBoxCentre((lo + hi) * 0.5f);
    model.setHalfExtent((hi - lo) * 0.5f);
}

// Reads three consecutive floats, which is why the offsets are 4 apart.
gfx::Vector3 JointSetupVec3(const JointNakSetup& setup, size_t offset)
{
    return gfx::Vector3(setup.f32(offset), setup.f32(offset + 4), setup.f32(offset + 8));
}

// Gives the anchor and unit axis of one joint slot in the space of orientation and position.
void JointLinkFrame(const JointNakSetup& setup, int slot, const gfx::Matrix& orientation, const gfx::Vector3& position,
    gfx::Vector3& anchor, gfx::Vector3& axis)
{
    // Each slot takes 12 bytes, three floats: the anchor of slot 2 starts at 768 + 24 = 792.
    const gfx::Vector3 localAnchor = JointSetupVec3(setup, 768 + 12 * size_t(slot));
    gfx::Vec3TransformCoord(&anchor, &localAnchor, &orientation);
    // The position is added separately, so orientation must not contain a translation or it would
    // count twice.
    anchor = anchor + position;
    const gfx::Vector3 axisAngles = JointSetupVec3(setup, 2304 + 12 * size_t(slot));
    gfx::Matrix axisRotation;
    // The stored angles are pitch, yaw, roll in x, y, z, while the call takes yaw first.
    gfx::MatrixRotationYawPitchRoll(&axisRotation, axisAngles.y, axisAngles.x, axisAngles.z);
    const gfx::Vector3 up(0, 1, 0);
    gfx::Vec3TransformNormal(&axis, &up, &axisRotation);
    gfx::Vec3TransformNormal(&axis, &axis, &orientation);
    // Restores length 1 in case orientation contains scale.
    gfx::Vec3Normalize(&axis, &axis);
}
