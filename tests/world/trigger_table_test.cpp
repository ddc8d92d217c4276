/*
 * Checks how a raw trigger record becomes a Trigger, when a point counts as inside one and when
 * its conditions hold. RecordBuilder fills bytes at fixed offsets and passes them through
 * TriggerFromRecord, so the cases take the same conversion as loaded data. The shape and condition
 * tests then put the result in the global Triggers table and query it by index, with the
 * conditions reading LevelCounters and LocalFlags. Since these globals are shared, the fixture
 * zeroes both counter arrays around each test and empties the table afterwards.
 */
#include "world/game_flags.h"
#include "world/trigger_table.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// A trigger record written byte by byte as the scene file holds it (yaw in degrees, box relative to the centre).
struct RecordBuilder {
    std::vector<uint8_t> r = std::vector<uint8_t>(kTriggerRecordSize, 0);
    // The offset counts bytes, and nothing checks that the values fit in the record. Returning the
    // builder allows chaining on a temporary, which is fine because Build returns a Trigger by
    // value.
    RecordBuilder& Floats(size_t at, std::initializer_list<float> v)
    {
        std::memcpy(&r[at], v.begin(), 4 * v.size());
        return *this;
    }
    RecordBuilder& Byte(size_t at, uint8_t b)
    {
        r[at] = b;
        return *this;
    }
    // Slots are 12 bytes apart from offset 576, with the counter 4 and the value 8 bytes in: slot
    // 1 has its kind at 588, its counter at 592 and its value at 596.
    RecordBuilder& Condition(int slot, uint8_t kind, int32_t counter, uint8_t value)
    {
        r[576 + 12 * slot] = kind;
        std::memcpy(&r[576 + 12 * slot + 4], &counter, 4);
        r[576 + 12 * slot + 8] = value;
        return *this;
    }
    Trigger Build() const { return TriggerFromRecord(r.data(), uint32_t(r.size())); }
};

class TriggerTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(LevelCounters, 0, sizeof(LevelCounters));
        std::memset(LocalFlags, 0, sizeof(LocalFlags));
    }
    void TearDown() override
    {
        Triggers.clear();
        SetUp();
    }
};

TEST_F(TriggerTableTest, ShapesContainPointsAsTheirEdgesSay)
{
    Triggers = {
        // 0: box around (100, 0, 0), 50 each way, stored with min and max swapped
        RecordBuilder().Floats(4, { 100, 0, 0 }).Floats(16, { 50, 50, 50 }).Floats(28, { -50, -50, -50 }).Build(),
        // 1: box turned by 90 degrees, long along x in its own frame
        RecordBuilder()
            .Floats(4, { 0, 0, 0 })
            .Floats(16, { -100, -10, -10 })
            .Floats(28, { 100, 10, 10 })
            .Floats(40, { 90 })
            .Build(),
        // 2: upright cylinder radius 30, height 100
        RecordBuilder().Floats(4, { 0, 0, 0 }).Floats(28, { 30, 100, 0 }).Byte(1056, 1).Build(),
        // 3: sphere whose radius was stored in the minimum x
        RecordBuilder().Floats(4, { 0, 0, 0 }).Floats(16, { 20 }).Byte(1056, 2).Build(),
        // 4: unknown shape
        RecordBuilder().Floats(28, { 1000, 1000, 1000 }).Byte(1056, 3).Build(),
    };
    // A point on a box's upper edge is outside (100 + 50 = 150), while the rims of the cylinder
    // and the sphere still count as inside. The turned box is long along z, so z 90 is in and x 90
    // is out. Index 5 is past the table and contains nothing.
    struct Case {
        uint32_t n;
        float p[3];
        bool inside;
    } cases[] = {
        { 0, { 100, 0, 0 }, true },
        { 0, { 149.9f, 49.9f, -49.9f }, true },
        { 0, { 150, 0, 0 }, false },
        { 0, { 100, 0, 50 }, false },
        { 1, { 0, 0, 90 }, true },
        { 1, { 90, 0, 0 }, false },
        { 2, { 30, 50, 0 }, true },
        { 2, { 0, -50, 0 }, true },
        { 2, { 30.1f, 0, 0 }, false },
        { 2, { 0, 50.1f, 0 }, false },
        { 3, { 0, 20, 0 }, true },
        { 3, { 0, 0, 20.1f }, false },
        { 4, { 0, 0, 0 }, false },
        { 5, { 0, 0, 0 }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointInTrigger(c.p, c.n), c.inside) << c.n << ": " << c.p[0] << "," << c.p[1] << "," << c.p[2];
}

TEST_F(TriggerTableTest, LoadClearsTheInsideStateAndKeepsPreparedValues)
{
    Trigger t = RecordBuilder().Byte(447, 1).Floats(4, { 1, 2, 3 }).Floats(28, { 4, 5, 6 }).Floats(40, { 180 }).Build();
    EXPECT_EQ(t.record[447], 0);
    EXPECT_NEAR(t.yaw, 3.14159f, 1e-4);
    float stored;
    std::memcpy(&stored, &t.record[28], 4);
    EXPECT_EQ(stored, 5); // world-space maximum x of the box
    // Next to the corners the loader keeps prepared values, here the square of the relative
    // maximum x: 4 * 4 = 16.
    std::memcpy(&stored, &t.record[1428], 4);
    EXPECT_EQ(stored, 16);
    // A short record: the rest stays zero.
    std::vector<uint8_t> shortRecord(100, 0xff);
    t = TriggerFromRecord(shortRecord.data(), 100);
    EXPECT_EQ(t.record[100], 0);
    EXPECT_EQ(t.shape, 0);
}

TEST_F(TriggerTableTest, ConditionsByKind)
{
    struct Case {
        uint8_t kind;
        int32_t counter;
        uint8_t value;
        int32_t global, local;
        bool holds;
    } cases[] = {
        { 1, 10, 3, 3, 0, true },
        { 1, 10, 3, 4, 3, false },
        { 2, 10, 3, 0, 3, true },
        { 2, 10, 3, 3, 0, false },
        { 3, 10, 5, 5, 0, true },
        { 3, 10, 5, 4, 0, false },
        { 3, 10, 5, -1, 0, true }, // -1 is a large number
        { 4, 10, 5, 5, 0, true },
        { 4, 10, 5, 6, 0, false },
        { 4, 10, 5, -1, 0, false },
        { 9, 10, 5, 0, 0, true },
        { 1, 2048, 5, 0, 0, true },
        { 1, -1, 5, 0, 0, true },
        { 1, 2047, 0, 0, 0, true },
    };
    for (const Case& c : cases) {
        SetUp();
        Triggers = { RecordBuilder().Byte(1055, 1).Condition(0, c.kind, c.counter, c.value).Build() };
        // The cases with counters 2048 and -1 test the range check itself; storing their values
        // would write outside the arrays.
        if (c.counter >= 0 && c.counter < kGameFlagCount) {
            LevelCounters[c.counter] = c.global;
            LocalFlags[c.counter] = c.local;
        }
        // Starting from 7 tells a flag that was written as 0 from one that was not touched.
        int32_t has = 7;
        EXPECT_EQ(CheckTriggerConditions(0, &has), c.holds) << int(c.kind) << " " << c.counter;
        EXPECT_EQ(has, (c.kind != 0 && c.counter >= 0 && c.counter < kGameFlagCount) ? 1 : 0);
    }
}

TEST_F(TriggerTableTest, ConditionBytesDecideWhetherConditionsCount)
{
    RecordBuilder b;
    b.Condition(0, 1, 4, 9).Condition(1, 3, 5, 2);
    Triggers = { b.Build() };
    int32_t has = 7;
    EXPECT_TRUE(CheckTriggerConditions(0, &has)); // neither byte: true, flag untouched
    EXPECT_EQ(has, 7);
    b.Byte(788, 1);
    // Build copies the bytes, so a change in the builder reaches the table only through a new
    // Trigger.
    Triggers = { b.Build() };
    EXPECT_FALSE(CheckTriggerConditions(0, &has));
    EXPECT_FALSE(CheckTriggerConditions(0, nullptr));
    LevelCounters[4] = 9;
    EXPECT_FALSE(CheckTriggerConditions(0, &has)); // the second still fails
    LevelCounters[5] = 2;
    EXPECT_TRUE(CheckTriggerConditions(0, &has));
    EXPECT_EQ(has, 1);
    EXPECT_FALSE(CheckTriggerConditions(1, &has));
}

} // namespace
