#include "core/frustum.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

// 90 degree square view; the projection's near plane at 10, its far plane at 20 (exact in floats).
gfx::Matrix Projection()
{
    gfx::Matrix p;
    gfx::MatrixPerspectiveFovLH(&p, kHalfPi, 1.0f, 10.0f, 20.0f);
    return p;
}

void ExpectPlane(const gfx::Plane* got, const gfx::Plane& want)
{
    ASSERT_NE(got, nullptr);
    EXPECT_NEAR(got->a, want.a, 1e-5f);
    EXPECT_NEAR(got->b, want.b, 1e-5f);
    EXPECT_NEAR(got->c, want.c, 1e-5f);
    EXPECT_NEAR(got->d, want.d, 1e-5f);
}

} // namespace

TEST(Frustum, PlanesComeFromTheProjectionColumns)
{
    Frustum f;
    f.Build(Projection(), gfx::Matrix::Identity(), 15.0f);
    const float r = std::sqrt(0.5f);
    ExpectPlane(f.GetPlane(Frustum::kNear), { 0, 0, 1, -10 });
    ExpectPlane(f.GetPlane(Frustum::kFar), { 0, 0, -1, 20 });
    ExpectPlane(f.GetPlane(Frustum::kLeft), { r, 0, r, 0 });
    ExpectPlane(f.GetPlane(Frustum::kRight), { -r, 0, r, 0 });
    ExpectPlane(f.GetPlane(Frustum::kTop), { 0, -r, r, 0 });
    ExpectPlane(f.GetPlane(Frustum::kBottom), { 0, r, r, 0 });
    EXPECT_EQ(f.GetPlane(6), nullptr);
    EXPECT_EQ(f.GetPlane(-1), nullptr);
}

TEST(Frustum, ContainsPoint)
{
    struct Case {
        float far;
        vector3 point;
        bool inside;
    };
    const Case cases[] = {
        { 30, { 0, 0, 12 }, true }, { 30, { 0, 0, 5 }, false }, // before the near plane
        { 30, { 0, 0, 10 }, false }, // on the near plane: the test is strict
        { 30, { 12, 0, 12 }, false }, // on the right plane
        { 30, { 11.9f, 0, 12 }, true }, { 30, { 0, -13, 12 }, false }, // below
        { 30, { 0, 0, 25 }, false }, // beyond the projection's far plane
        { 15, { 0, 0, 15 }, true }, // exactly at the far distance
        { 15, { 0, 0, 16 }, false }, // farther than the far distance, though inside the far plane
        { 30, { 0, 0, -12 }, false }, // behind the viewer
    };
    for (const Case& c : cases) {
        Frustum f;
        f.Build(Projection(), gfx::Matrix::Identity(), c.far);
        EXPECT_EQ(f.ContainsPoint(c.point), c.inside) << c.point.x << "," << c.point.y << "," << c.point.z;
    }
}

TEST(Frustum, TakesWorldPointsIntoViewerSpace)
{
    // The viewer stands at (1000, 0, 0) and looks along +X.
    gfx::Matrix turn, move;
    gfx::MatrixRotationY(&turn, kHalfPi);
    gfx::MatrixTranslation(&move, 1000, 0, 0);
    Frustum f;
    f.Build(Projection(), turn * move, 15.0f);
    EXPECT_EQ(f.GetPosition(), vector3(1000, 0, 0));
    EXPECT_TRUE(f.ContainsPoint({ 1012, 0, 0 }));
    EXPECT_TRUE(f.ContainsPoint({ 1012, 0, 5 }));
    EXPECT_FALSE(f.ContainsPoint({ 988, 0, 0 }));
    EXPECT_FALSE(f.ContainsPoint({ 0, 0, 12 }));
    f.DebugDraw(0xFF00FF00u);
}

TEST(Frustum, DegenerateInputContainsNothing)
{
    Frustum f;
    gfx::Matrix singular; // all zero
    f.Build(Projection(), singular, 15.0f);
    EXPECT_FALSE(f.ContainsPoint({ 0, 0, 12 }));
    f.DebugDraw(0xFFFFFFFFu);

    // A projection of zeros gives zero planes, which no point passes.
    f.Build(gfx::Matrix(), gfx::Matrix::Identity(), 15.0f);
    ExpectPlane(f.GetPlane(Frustum::kLeft), { 0, 0, 0, 0 });
    EXPECT_FALSE(f.ContainsPoint({ 0, 0, 12 }));
    f.DebugDraw(0xFFFFFFFFu);
}
