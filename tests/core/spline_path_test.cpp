/*
 * Checks the path class with short key lists whose positions, tangents and distances can be worked
 * out by hand. The calls follow one order: AddKey for each key, ComputeTangents once, then
 * Evaluate at a distance, since evaluation reads the tangents computed from neighbouring keys.
 * CatmullRom does the first two steps for tests that need only positions, and ExpectVec compares
 * the results component by component with a small tolerance.
 */
#include "core/spline_path.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

void ExpectVec(const gfx::Vector3& got, const gfx::Vector3& want, float eps = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// Keys at the given points with t = c = b = 0 and automatic distances 0, 1, 2, ...
SplinePath CatmullRom(std::initializer_list<vector3> points)
{
    SplinePath path;
    for (const vector3& p : points)
        path.AddKey(p.x, p.y, p.z, nullptr, 0, 0, 0, 0, 0, 0);
    path.ComputeTangents();
    return path;
}

} // namespace

TEST(SplinePath, AddKeySpacesZeroDistancesOneApart)
{
    // An automatic distance is the previous key's plus one, so the key after 5.5 lands at 6.5 and
    // not at 3. Without keys both ends report 0, and an index outside the list gives null.
    SplinePath path;
    EXPECT_EQ(path.FirstDistance(), 0.0f);
    EXPECT_EQ(path.LastDistance(), 0.0f);
    path.AddKey(0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0);
    path.AddKey(1, 0, 0, nullptr, 0, 0, 0, 0, 0, 0);
    path.AddKey(2, 0, 0, nullptr, 0, 0, 0, 0, 0, 5.5f);
    path.AddKey(3, 0, 0, nullptr, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(path.KeyCount(), 4);
    const float want[] = { 0, 1, 5.5f, 6.5f };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(path.Key(i)->distance, want[i]);
    EXPECT_EQ(path.FirstDistance(), 0.0f);
    EXPECT_EQ(path.LastDistance(), 6.5f);
    EXPECT_EQ(path.Key(4), nullptr);
    EXPECT_EQ(path.Key(-1), nullptr);
    EXPECT_EQ(path.Key(0)->rotation, gfx::Quaternion(0, 0, 0, 0)); // no rotation given
}

TEST(SplinePath, ZeroTensionContinuityBiasGivesCatmullRomTangents)
{
    // Inner keys get half the step between their neighbours: key 2 has ((20, 0, 10) - (10, 10, 0))
    // / 2 = (5, -5, 5). The end keys have one neighbour, so the whole step to it is used.
    SplinePath path = CatmullRom({ { 0, 0, 0 }, { 10, 10, 0 }, { 20, 0, 0 }, { 20, 0, 10 } });
    const SplineKey* k = path.Key(0);
    ExpectVec(k->outTangent, { 10, 10, 0 });
    ExpectVec(k->inTangent, { 0, 0, 0 }); // the first key has no incoming tangent
    ExpectVec(path.Key(1)->outTangent, { 10, 0, 0 });
    ExpectVec(path.Key(1)->inTangent, { 10, 0, 0 });
    ExpectVec(path.Key(2)->outTangent, { 5, -5, 5 });
    ExpectVec(path.Key(3)->inTangent, { 0, 0, 10 });
    ExpectVec(path.Key(3)->outTangent, { 0, 0, 0 });
}

TEST(SplinePath, TensionContinuityAndBiasShapeTheTangents)
{
    SplinePath path;
    path.AddKey(0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0);
    path.AddKey(1, 0, 0, nullptr, 0, 0, 0.5f, 0.5f, -0.5f, 0);
    path.AddKey(1, 2, 0, nullptr, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(path.ComputeTangents(), 3);
    // Din = (1, 0, 0), Dout = (0, 2, 0).
    ExpectVec(path.Key(1)->outTangent, { 0.0625f, 1.125f, 0 });
    // Incoming weights: (1-t)(1+b)(1+c)/2 = 0.1875 on Din and (1-t)(1-b)(1-c)/2 = 0.1875 on Dout,
    // whose length 2 gives 0.375. The outgoing tangent has the signs of c swapped: 0.0625 on Din
    // and 0.5625 on Dout.
    ExpectVec(path.Key(1)->inTangent, { 0.1875f, 0.375f, 0 });

    SplinePath single;
    single.AddKey(1, 2, 3, nullptr, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(single.ComputeTangents(), 1);
    ExpectVec(single.Key(0)->outTangent, { 0, 0, 0 });
}

TEST(SplinePath, EvaluatesHermiteSegments)
{
    SplinePath path = CatmullRom({ { 0, 0, 0 }, { 10, 10, 0 }, { 20, 0, 0 } });
    ExpectVec(path.Evaluate(0.0f, nullptr, nullptr, nullptr), { 0, 0, 0 });
    ExpectVec(path.Evaluate(1.0f, nullptr, nullptr, nullptr), { 10, 10, 0 });
    // u = 0.5: P0/2 + P1/2 + out0/8 - in1/8.
    ExpectVec(path.Evaluate(0.5f, nullptr, nullptr, nullptr), { 5, 6.25f, 0 });
    ExpectVec(path.Evaluate(2.0f, nullptr, nullptr, nullptr), { 20, 0, 0 });
    // Clamped to the path's range.
    ExpectVec(path.Evaluate(-3.0f, nullptr, nullptr, nullptr), { 0, 0, 0 });
    ExpectVec(path.Evaluate(7.0f, nullptr, nullptr, nullptr), { 20, 0, 0 });
}

TEST(SplinePath, InterpolatesRotationAndValuesLinearly)
{
    SplinePath path;
    const gfx::Quaternion q0(0, 0, 0, 1), q1(0, 1, 0, 0);
    path.AddKey(0, 0, 0, &q0, 0.0f, 100.0f, 0, 0, 0, 10.0f);
    path.AddKey(4, 0, 0, &q1, 10.0f, 50.0f, 0, 0, 0, 20.0f);
    path.ComputeTangents();
    gfx::Quaternion rot;
    float v1 = -1, v2 = -1;
    // Distance 15 is halfway between 10 and 20, so v1 = (0 + 10) / 2 and v2 = (100 + 50) / 2.
    ExpectVec(path.Evaluate(15.0f, &rot, &v1, &v2), { 2, 0, 0 });
    EXPECT_EQ(rot, gfx::Quaternion(0, 0.5f, 0, 0.5f)); // not renormalised
    EXPECT_FLOAT_EQ(v1, 5.0f);
    EXPECT_FLOAT_EQ(v2, 75.0f);
}

TEST(SplinePath, TooFewKeysOrNoNumberGiveTheOrigin)
{
    gfx::Quaternion rot(1, 2, 3, 4);
    float v1 = -1, v2 = -1;
    SplinePath empty;
    ExpectVec(empty.Evaluate(0.0f, &rot, &v1, &v2), { 0, 0, 0 });

    SplinePath one;
    one.AddKey(5, 5, 5, nullptr, 1, 1, 0, 0, 0, 0);
    one.ComputeTangents();
    ExpectVec(one.Evaluate(0.0f, &rot, &v1, &v2), { 0, 0, 0 });
    EXPECT_EQ(rot, gfx::Quaternion(1, 2, 3, 4)); // outputs untouched
    EXPECT_EQ(v1, -1.0f);

    SplinePath path = CatmullRom({ { 0, 0, 0 }, { 10, 0, 0 } });
    ExpectVec(path.Evaluate(NAN, &rot, &v1, &v2), { 0, 0, 0 });
    // The origin is also this path's first key, so v1 keeping -1 is what tells the NaN case from
    // an evaluation at the start, which would write 0.
    EXPECT_EQ(v1, -1.0f);
}

TEST(SplinePath, KeysAtOneDistanceGiveNoNaN)
{
    SplinePath path;
    // The segment has zero length, so (distance - start) / length would be 0 / 0.
    path.AddKey(0, 0, 0, nullptr, 0, 0, 0, 0, 0, 2.0f);
    path.AddKey(10, 0, 0, nullptr, 0, 0, 0, 0, 0, 2.0f);
    path.ComputeTangents();
    const vector3 p = path.Evaluate(2.0f, nullptr, nullptr, nullptr);
    EXPECT_TRUE(std::isfinite(p.x));
}
