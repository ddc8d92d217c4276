/*
 * Checks how a raw volume record becomes a box in the world and how points are tested against it.
 * The tests build a byte record and turn it into a volume with PVolumeFromRecord. Those on
 * containment and bounds also put it in the global PVolumes list and call BuildPVolumes before
 * they read results. The fixture empties that list after each test, so no volume leaks into the
 * next.
 */
#include "world/pvolumes.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// A record as the scene file stores it: angles in degrees.
std::vector<uint8_t> Record(
    std::initializer_list<float> centre, std::initializer_list<float> half, float pitch, float yaw, float roll)
{
    std::vector<uint8_t> r(kPVolumeRecordSize, 0);
    r[1] = 1;
    // Copies three floats, so a shorter list would be read past its end.
    std::memcpy(&r[4], centre.begin(), 12);
    std::memcpy(&r[16], half.begin(), 12);
    std::memcpy(&r[28], &pitch, 4);
    std::memcpy(&r[32], &yaw, 4);
    std::memcpy(&r[36], &roll, 4);
    const int32_t type = 5;
    std::memcpy(&r[40], &type, 4);
    return r;
}

class PVolumesTest : public ::testing::Test {
protected:
    void TearDown() override { PVolumes.clear(); }
};

TEST_F(PVolumesTest, ContainmentIsStrictAndFollowsTheYaw)
{
    // Spans x 0 to 200, y -50 to 50 and z -10 to 10, so the cases at x 200, y 50 and z -10 lie
    // exactly on a face.
    const std::vector<uint8_t> plain = Record({ 100, 0, 0 }, { 100, 50, 10 }, 0, 0, 0);
    // The quarter turn lays the 100 half extent along z and the 10 along x: x 150 falls outside, z
    // 99 inside.
    const std::vector<uint8_t> turned = Record({ 100, 0, 0 }, { 100, 50, 10 }, 0, 90, 0);
    PVolumes = { PVolumeFromRecord(plain.data(), uint32_t(plain.size())),
        PVolumeFromRecord(turned.data(), uint32_t(turned.size())) };
    BuildPVolumes();
    EXPECT_EQ(PVolumes[0].type, 5);
    struct Case {
        uint32_t v;
        float point[3];
        bool inside;
    } cases[] = {
        { 0, { 100, 0, 0 }, true }, { 0, { 199.9f, 0, 9.9f }, true }, { 0, { 200, 0, 0 }, false },
        { 0, { 100, 50, 0 }, false }, { 0, { 100, 0, -10 }, false }, { 1, { 100, 0, 50 }, true },
        { 1, { 150, 0, 0 }, false }, { 1, { 100, 0, 99 }, true }, { 2, { 100, 0, 0 }, false }, // no such volume
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPointInPVolume(c.point, c.v), c.inside) << c.v << ": " << c.point[0] << "," << c.point[2];
    // The centre passed as inside above, so only this flag can change the answer.
    PVolumes[0].removed = 1;
    const float centre[3] = { 100, 0, 0 };
    EXPECT_FALSE(IsPointInPVolume(centre, 0));
}

TEST_F(PVolumesTest, BoundsFollowTheTurnedCorners)
{
    const std::vector<uint8_t> r = Record({ 0, 0, 0 }, { 100, 50, 10 }, 0, 90, 0);
    PVolumes = { PVolumeFromRecord(r.data(), uint32_t(r.size())) };
    // A stale non-zero slot, so the zero expected below must come from BuildPVolumes.
    PVolumes[0].actorSlot = 9;
    BuildPVolumes();
    const PVolume& v = PVolumes[0];
    EXPECT_NEAR(v.boundsMax[0], 10, 1e-3);
    EXPECT_NEAR(v.boundsMax[2], 100, 1e-3);
    EXPECT_NEAR(v.boundsMin[1], -50, 1e-3);
    EXPECT_NEAR(v.boundsHalf[2], 100, 1e-3);
    EXPECT_NEAR(v.boundsCentre[0], 0, 1e-3);
    EXPECT_EQ(v.actorSlot, 0u);
    // Corner order: (-x,-y,-z) first, (+x,+y,+z) last; yaw 90 maps local +x to world -z.
    EXPECT_NEAR(v.corners[7][2], -100, 1e-3);
    EXPECT_NEAR(v.corners[0][2], 100, 1e-3);
}

TEST_F(PVolumesTest, ShortRecordLeavesTheRestZero)
{
    std::vector<uint8_t> r = Record({ 1, 2, 3 }, { 4, 5, 6 }, 0, 0, 0);
    std::fill(r.begin() + 40, r.end(), 0xee); // bytes past the file's record size are not read
    // The type starts at offset 40, the first byte cut off, while centre z at offset 12 is kept.
    const PVolume v = PVolumeFromRecord(r.data(), 40);
    EXPECT_EQ(v.centre[2], 3);
    EXPECT_EQ(v.type, 0);
    EXPECT_EQ(v.record[500], 0);
}

} // namespace
