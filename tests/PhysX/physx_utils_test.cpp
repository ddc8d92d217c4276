#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXUtils.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(PhysXUnits, CentimetresAndMetresConvertBothWays)
{
    struct Case {
        phys::Vec3 metres;
        gfx::Vector3 centimetres;
    };
    const Case cases[] = {
        { { 0, 0, 0 }, { 0, 0, 0 } },
        { { 1, -2, 0.5f }, { 100, -200, 50 } },
        { { -0.01f, 12.5f, 3 }, { -1, 1250, 300 } },
    };
    for (const Case& c : cases) {
        gfx::Vector3 cm;
        ToEngineUnits(cm, c.metres);
        EXPECT_NEAR(cm.x, c.centimetres.x, 1e-3f);
        EXPECT_NEAR(cm.y, c.centimetres.y, 1e-3f);
        EXPECT_NEAR(cm.z, c.centimetres.z, 1e-3f);
        phys::Vec3 m;
        ToPhysXUnits(m, c.centimetres);
        EXPECT_NEAR(m.x, c.metres.x, 1e-5f);
        EXPECT_NEAR(m.y, c.metres.y, 1e-5f);
        EXPECT_NEAR(m.z, c.metres.z, 1e-5f);
    }
    // The result is the out argument, so calls chain; out may be the input.
    phys::Vec3 v(2, 4, 6);
    EXPECT_EQ(&ToPhysXUnits(v, v), &v);
    EXPECT_NEAR(v.y, 0.04f, 1e-6f);
}

TEST(PhysXMatrices, RowVectorMatrixBecomesTheSameRotationOfThePhysicsSide)
{
    gfx::Matrix r;
    gfx::MatrixRotationYawPitchRoll(&r, 0.3f, -0.7f, 1.1f);
    phys::Mat33 m;
    D3DMatrixToNxMat33(m, r);
    // A row vector times the engine matrix equals the physics matrix times the column vector.
    const gfx::Vector3 p(1.0f, -2.0f, 0.5f);
    gfx::Vector3 engine;
    gfx::Vec3TransformNormal(&engine, &p, &r);
    const phys::Vec3 physics = m * phys::Vec3(p.x, p.y, p.z);
    EXPECT_NEAR(physics.x, engine.x, 1e-5f);
    EXPECT_NEAR(physics.y, engine.y, 1e-5f);
    EXPECT_NEAR(physics.z, engine.z, 1e-5f);
}

TEST(PhysXMatrices, AxisLengthsAndNormalisation)
{
    gfx::Matrix rot, scale, m;
    gfx::MatrixRotationYawPitchRoll(&rot, 0.5f, 0.2f, -0.4f);
    gfx::MatrixScaling(&scale, 2.0f, 3.0f, 0.5f);
    gfx::MatrixMultiply(&m, &scale, &rot);
    m.m[3][0] = 100; // translation is left alone
    gfx::Vector3 len;
    MatrixAxisLengths(m, len);
    EXPECT_NEAR(len.x, 2.0f, 1e-5f);
    EXPECT_NEAR(len.y, 3.0f, 1e-5f);
    EXPECT_NEAR(len.z, 0.5f, 1e-5f);
    NormalizeMatrixAxes(m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.m[r][c], rot.m[r][c], 1e-5f);
    EXPECT_EQ(m.m[3][0], 100.0f);

    gfx::Matrix zero; // a zero row stays zero instead of turning into NaN
    NormalizeMatrixAxes(zero);
    EXPECT_EQ(zero.m[0][0], 0.0f);
}

TEST(PhysXActorHelpers, NullActorsAreRefusedQuietly)
{
    EXPECT_EQ(GetActorShapeMaterial(nullptr, 0), 0);
    SetActorShapeFlag(nullptr, phys::kShapeDisableCollision, true, -1);
    SetActorCCDSkeleton(nullptr, nullptr);
    EXPECT_EQ(CreateActorCCDSkeleton(nullptr), nullptr);
    EXPECT_EQ(CloneActor(nullptr, 0), nullptr);
    float bounds[6];
    GetActorWorldBounds(nullptr, bounds);
    // The start values x 100 are past the float range: an empty box from +infinity to -infinity.
    EXPECT_TRUE(std::isinf(bounds[0]) && bounds[0] > 0);
    EXPECT_TRUE(std::isinf(bounds[5]) && bounds[5] < 0);
    phys::FixedJointDesc joint;
    EXPECT_EQ(GameDynamicBody::createJoint(0, &joint), nullptr); // no physics manager
    EXPECT_EQ(GameDynamicBody::createJoint(3, &joint), nullptr);
}

} // namespace
