// The persons' ragdolls prepared by the level load of the sample level.
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "data_level_fixture.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "world/load3d.h"

#include <gtest/gtest.h>

namespace {

// The scene's four persons and the hero's nine models of what he holds.
constexpr int kSamplePersons = 4 + 9;

class LevelRagdollsTest : public DataLevelFixture { };

TEST_F(LevelRagdollsTest, PersonsOfTheSampleLevelGetTheirRagdolls)
{
    // Physics on: the persons are marked built and get their actors when the ragdoll starts.
    PhysXOption = 1;
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    ASSERT_EQ(PersonCount, kSamplePersons);
    const std::string startup = StartupText();
    const size_t start = startup.find("InitPhisic Start");
    ASSERT_NE(start, std::string::npos);
    EXPECT_LT(startup.find("game()->release Ok"), start);
    EXPECT_LT(start, startup.find("InitPhisic End"));
    EXPECT_LT(startup.find("InitPhisic End"), startup.find("game()->initialize Start"));
    for (int i = 0; i < PersonCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Models[i]->ragdollBuilt, 1);
        EXPECT_TRUE(Ragdolls[i].parts.empty());
    }
    ASSERT_NE(Physics::current(), nullptr);
    ASSERT_NE(Physics::current()->m_scene, nullptr);
    StartRagdoll(1);
    ASSERT_FALSE(Ragdolls[1].parts.empty());
    EXPECT_EQ(Models[1]->ragdollActive, 1);
    for (const RagdollPart& part : Ragdolls[1].parts)
        EXPECT_NE(part.actor, nullptr);

    // Physics off: the tables are filled without actors.
    PhysXOption = 0;
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    ASSERT_EQ(PersonCount, kSamplePersons);
    for (int i = 0; i < PersonCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(Ragdolls[i].parts.empty());
        for (const RagdollPart& part : Ragdolls[i].parts)
            EXPECT_EQ(part.actor, nullptr);
    }
}

} // namespace
