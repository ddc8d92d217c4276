// Tilting a direction: the two offsets go along axes perpendicular to it and to each other, and the result keeps
// its length along the direction (it is not normalised).
#include "persons/direction_tilt.h"

#include <gtest/gtest.h>

TEST(TiltDirection, OffsetsGoAlongTwoAxesPerpendicularToTheDirection)
{
    struct Case {
        gfx::Vector3 d;
        float a, b;
        gfx::Vector3 expected;
    } cases[] = {
        { { 0, 0, 1 }, 0.5f, 0.25f, { 0.25f, -0.5f, 1 } }, // mostly along z: the first axis is (0, -z, y)
        { { 1, 0, 0 }, 0.5f, 0.25f, { 1, 0.5f, 0.25f } }, // otherwise (-y, x, 0)
        { { 0, 0, 2 }, 1.0f, 0.0f, { 0, -1, 2 } }, // not normalised
        { { 0, 0, 0 }, 1.0f, 1.0f, { 0, 0, 0 } }, // no direction, nothing to tilt along
        { { 0, 1, 0 }, 0.0f, 0.0f, { 0, 1, 0 } },
    };
    for (const Case& c : cases) {
        const gfx::Vector3 r = TiltDirection(c.d, c.a, c.b);
        EXPECT_NEAR(r.x, c.expected.x, 1e-6f) << c.d.x << c.d.y << c.d.z;
        EXPECT_NEAR(r.y, c.expected.y, 1e-6f) << c.d.x << c.d.y << c.d.z;
        EXPECT_NEAR(r.z, c.expected.z, 1e-6f) << c.d.x << c.d.y << c.d.z;
    }
    // Any direction: the offset is perpendicular to it and as long as the two amounts together.
    const gfx::Vector3 d(0.6f, -0.48f, 0.64f);
    const gfx::Vector3 off = TiltDirection(d, 0.3f, 0.4f) - d;
    EXPECT_NEAR(off.x * d.x + off.y * d.y + off.z * d.z, 0.0f, 1e-6f);
    EXPECT_NEAR(off.x * off.x + off.y * off.y + off.z * off.z, 0.25f, 1e-5f);
}
