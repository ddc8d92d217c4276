// The scene's joint section read into the Nak models' joint records.
#include "world/joint_nak_setup.h"
#include "world/nak_model_table.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(NakJointsTest, RecordsAreCopiedWithinTheSectionAndWhatItLacksStaysZero)
{
    struct Case {
        const char* what;
        size_t recordSize;
        size_t available;
        bool secondLinked; // the second record's first slot reached the table
        bool secondKind; // its kind byte (offset 640) too
    };
    const Case cases[] = {
        { "whole section", kJointNakSetupSize, 2 * kJointNakSetupSize, true, true },
        { "short records", 700, 2 * 700, true, true },
        { "records too short for the kind", 600, 2 * 600, true, false },
        { "second record cut after its link bytes", kJointNakSetupSize, kJointNakSetupSize + 200, true, false },
        { "second record missing", kJointNakSetupSize, kJointNakSetupSize, false, false },
        { "empty section", kJointNakSetupSize, 0, false, false },
    };
    for (const Case& c : cases) {
        // Two records, written byte by byte: slot 0 in use, partner 1 (link bytes 128..131), kind 29 at 640.
        std::vector<uint8_t> section(2 * c.recordSize, 0xEE);
        for (size_t r = 0; r < 2; ++r) {
            uint8_t* at = section.data() + r * c.recordSize;
            std::memset(at, 0, c.recordSize);
            at[0] = 1;
            at[128] = 1;
            if (c.recordSize > 640)
                at[640] = 29;
        }
        std::vector<NakModel> models(2);
        std::vector<JointNakSetup> joints(2);
        ReleaseNakModels(); // tables an earlier test of the process loaded are freed, not lost
        NakModels = models.data();
        NakModelCount = 2;
        Joint_Nak_Setup = joints.data();
        LoadNakJoints(section.data(), c.available, c.recordSize);
        EXPECT_EQ(joints[1].inUse(0), c.secondLinked) << c.what;
        EXPECT_EQ(joints[1].partner(0), c.secondLinked ? 1 : 0) << c.what;
        EXPECT_EQ(joints[1].kind(0), c.secondKind ? 29 : 0) << c.what;
        EXPECT_EQ(joints[0].inUse(0), c.available > 0) << c.what;
        NakModels = nullptr;
        NakModelCount = 0;
        Joint_Nak_Setup = nullptr;
    }
    LoadNakJoints(nullptr, 100, 100); // no section and no table: nothing happens
}

} // namespace
