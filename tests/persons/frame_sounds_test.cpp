// The persons' side of the sounds that follow a person: the bone locator the sound sources read, on the sample
// level's soldier as the level load makes it.
#include "data_level_fixture.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/persons.h"
#include "sound/sound.h"
#include "world/load3d.h"

#include <gtest/gtest.h>

namespace {

using PersonBoneLocatorTest = DataLevelFixture;

TEST_F(PersonBoneLocatorTest, ABonesWorldPositionMovesWithThePersonAndUnknownBonesOrPersonsAreRefused)
{
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    ASSERT_NE(LocatePersonBone, nullptr) << "the persons code installs the locator";
    Person& soldier = *Models[1];
    PersonMotion* motion = soldier.personMotion;
    ASSERT_TRUE(motion && motion->BufferBones() > 1);
    motion->EvaluatePose(motion->m_pBoneModel, 0.0f);
    const int bone = motion->BufferBones() - 1;
    const gfx::Matrix& pose = motion->m_pBoneModel[bone];
    for (const float x : { 1100.0f, 700.0f }) {
        soldier.position.x = x;
        float at[3] = {};
        ASSERT_TRUE(LocatePersonBone(1, bone, at));
        EXPECT_FLOAT_EQ(at[0], pose.m[3][0] + x);
        EXPECT_FLOAT_EQ(at[1], pose.m[3][1] + soldier.position.y);
        EXPECT_FLOAT_EQ(at[2], pose.m[3][2] + soldier.position.z);
    }
    float untouched[3] = { 1, 2, 3 };
    EXPECT_FALSE(LocatePersonBone(1, motion->BufferBones(), untouched));
    EXPECT_FALSE(LocatePersonBone(1, -1, untouched));
    EXPECT_FALSE(LocatePersonBone(PersonCount, 0, untouched));
    EXPECT_EQ(untouched[0], 1.0f);
}

} // namespace
