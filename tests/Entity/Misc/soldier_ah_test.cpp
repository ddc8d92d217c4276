// The soldier chooser's walking, turning and look-out entries, found below the owner's current group name.
#include "../entity_fixture.h"
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "core/game_rand.h"
#include "core/xml_tree.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// The tests look up animation entries in a small mapping tree and check which id, or none, the
// soldier chooser returns. The fixture writes a description file, builds a person and an entity
// from it, and makes sure the mapping loaded. Lookups start at the weapon group held by the
// entity's RPG ability, so changing the group or deleting that ability changes the results. The
// weighted choice between gaits is tested directly on tree nodes.
class SoldierAHTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order of the children matters, because a gait is addressed by its position below
        // move: walk is 0 and sneak is 1. The second group lacks a left turn and a patrol entry on
        // purpose, for the lookups that must fail.
        m_data.Write("persons/guard.xml", R"(<guard><RpgAb HP="10" /><AnimationAb><mapping>
            <nowpn>
                <move>
                    <walk prob="0"><forward><normal id="9" /><battle id="13" /></forward><left><normal id="1" /></left></walk>
                    <sneak forward_only="1" prob="32767"><forward><normal id="2" /></forward></sneak>
                </move>
                <rotate><right id="3" /><left id="4" /></rotate>
                <patrol><look id="20" /></patrol>
            </nowpn>
            <avtomat><rotate><right id="5" /></rotate></avtomat>
        </mapping></AnimationAb></guard>)");
        m_person = entity_test::MakePerson("persons/guard.per");
        m_entity = std::make_unique<CEntity>(m_person.get(), 0);
        ASSERT_NE(m_entity->GetAbility<CAnimationAb>(kAnimationSlot)->GetMapping(), nullptr);
    }
    // A missing entry becomes -1, so the case tables can hold found and absent results in one
    // column.
    int Id(const CAnimationMappingEntry* entry) const { return entry ? entry->animationId : -1; }

    entity_test::DataFolder m_data;
    // Members are destroyed in reverse order, so the entity goes before the person it was given a
    // raw pointer to.
    std::unique_ptr<Person> m_person;
    std::unique_ptr<CEntity> m_entity;
};

TEST_F(SoldierAHTest, MoveEntriesComeFromTheGaitAndDirectionBelowTheGroup)
{
    CEntity* e = m_entity.get();
    struct Case {
        int gait, direction;
        bool battle;
        int id;
    };
    // The last rows leave the valid ranges: gait 2 is past the two children, -1 is before them,
    // and direction 4 names no entry. Each must give no entry instead of a wrong one.
    const Case cases[] = {
        { 0, SoldierAH::kForward, false, 9 },
        { 0, SoldierAH::kForward, true, 13 },
        { 0, SoldierAH::kLeft, true, 1 }, // no battle entry: the normal one
        { 0, SoldierAH::kRight, false, -1 },
        { 1, SoldierAH::kForward, false, 2 },
        { 2, SoldierAH::kForward, false, -1 },
        { -1, SoldierAH::kForward, false, -1 },
        { 0, 4, false, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Id(SoldierAH::MoveAnimation(e, c.gait, c.direction, c.battle, false)), c.id)
            << c.gait << " " << c.direction << " " << c.battle;
    EXPECT_FALSE(SoldierAH::IsForwardOnlyGait(e, 0));
    EXPECT_TRUE(SoldierAH::IsForwardOnlyGait(e, 1));
    EXPECT_EQ(Id(SoldierAH::MoveAnimation(e, 0, SoldierAH::kForward, false, true)), -1); // no fear set
    EXPECT_EQ(Id(SoldierAH::RotateAnimation(e, true)), 3);
    EXPECT_EQ(Id(SoldierAH::RotateAnimation(e, false)), 4);
    EXPECT_TRUE(SoldierAH::HasRotateAnimations(e));
    EXPECT_EQ(Id(SoldierAH::PatrolAnimation(e)), 20);

    // The battle group has only one turn; without parameters nothing is found.
    e->GetAbility<CRpgAb>(kRpgSlot)->SetBattleWeaponGroup("avtomat");
    e->GetAbility<CRpgAb>(kRpgSlot)->SetWeaponGroup("avtomat");
    EXPECT_EQ(Id(SoldierAH::RotateAnimation(e, true)), 5);
    EXPECT_FALSE(SoldierAH::HasRotateAnimations(e));
    EXPECT_EQ(SoldierAH::PatrolAnimation(e), nullptr);
    // Without the RPG ability there is no group to search below, so the lookup yields null and the
    // gait choice falls back to 0.
    e->DeleteAbility(kRpgSlot);
    EXPECT_EQ(SoldierAH::RotateAnimation(e, true), nullptr);
    EXPECT_EQ(SoldierAH::ChooseMoveGait(e, false), 0);
}

TEST_F(SoldierAHTest, GaitChoiceWeighsChildrenAndTheEarlierWinsASharedBoundary)
{
    // Weights 0 and 32767: r = rand mod 32768 picks the walk only for r = 0.
    const XmlNode* move
        = m_entity->GetAbility<CAnimationAb>(kAnimationSlot)->GetMapping()->GetTree()->FindByPath("nowpn/move");
    ASSERT_NE(move, nullptr);
    int walks = 0;
    // A fixed seed makes the draws repeatable. With one value in 32768 choosing the walk, 200
    // draws should give about 0.006 walks, so the limit of 3 leaves ample room.
    GameSrand(1);
    for (int i = 0; i < 200; ++i)
        walks += ChooseChildIndex(move) == 0 ? 1 : 0;
    EXPECT_LT(walks, 3);
    EXPECT_EQ(ChooseChildIndex(nullptr), 0);
    XmlNode empty("move");
    EXPECT_EQ(ChooseChildIndex(&empty), 0);
    XmlNode two("move");
    two.AddChild("a")->AddAttribute("prob", "x"); // not a number: 1
    two.AddChild("b")->AddAttribute("prob", "0");
    // Sum 1: r is 0 or 1, both in the first range [0, 1].
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ChooseChildIndex(&two), 0);
    // A negative weight counts nothing: the remainder is never taken of 0.
    XmlNode negative("move");
    // Both weights count as 0, so the sum is 0 and the draw is taken modulo 1. That gives r = 0,
    // which falls to the first child.
    negative.AddChild("a")->AddAttribute("prob", "-1");
    negative.AddChild("b")->AddAttribute("prob", "-1");
    EXPECT_EQ(ChooseChildIndex(&negative), 0);
}

} // namespace
