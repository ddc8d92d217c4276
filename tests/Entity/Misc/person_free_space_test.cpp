// The person AI's free-space tests on the sample level: the soldier stands in room B (x 800..1400, z 200..600)
// at (1100, 0, 460); its body sweeps against the level's walls and its way must end on the floor.
#include "../sample_level_fixture.h"
#include "Entity/Behavior/console_vars.h"
#include "Entity/Misc/person_moves.h"
#include "persons/person.h"

#include <gtest/gtest.h>

namespace {

class PersonFreeSpaceTest : public SampleLevelFixture { };

TEST_F(PersonFreeSpaceTest, WallsWithinTheSweepBlockTheWayFarOnesDoNot)
{
    constexpr int kSoldier = 1;
    Person* p = GetPerson(kSoldier);
    ASSERT_NE(p, nullptr);
    ASSERT_NEAR(p->position.x, 1100.0f, 1.0f);
    ASSERT_NEAR(p->position.z, 460.0f, 1.0f);
    struct Case {
        vector3 direction;
        float distance;
        bool blocked;
    };
    // The body sweeps 40 wide: the wall at z = 600 is 140 ahead, the one at x = 1400 300 ahead.
    const Case cases[] = {
        { vector3(0, 0, 1), 80.0f, false }, { vector3(0, 0, 1), 150.0f, true }, { vector3(1, 0, 0), 150.0f, false },
        { vector3(1, 0, 0), 300.0f, true }, { vector3(-1, 0, 0), 250.0f, false }, // toward the doorway
    };
    const uint8_t savedTrace = NewTrace;
    for (int tight : { 0, 1 })
        for (const Case& c : cases) {
            EXPECT_EQ(PersIsMoveBlocked(c.direction, c.distance, kSoldier, -1, tight), c.blocked)
                << c.direction.x << " " << c.direction.z << " " << c.distance << " tight " << tight;
            NewTrace = 1;
            EXPECT_EQ(PersCanMove(c.direction, c.distance, kSoldier), !c.blocked)
                << c.direction.x << " " << c.direction.z << " " << c.distance;
        }
    NewTrace = savedTrace;
}

} // namespace
