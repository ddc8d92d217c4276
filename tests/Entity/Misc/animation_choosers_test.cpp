// The animation choosers over a mapping that has an entry for every action: the paths each action looks up,
// the weighted choice with its cool-downs, and the attack sectors' geometry and reloading.
#include "../entity_fixture.h"
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/CEntity.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/AnimationHelper/SectorAI.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "Entity/Misc/ai_services.h"
#include "core/game_rand.h"
#include "core/xml_tree.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

// Every entry has an id used nowhere else, so an id returned by a chooser tells exactly which path
// was looked up. The gaps matter too: "nowpn" has no to_stay/battle, "avtomat" has neither reload
// nor hide, and the "back" hide sector leaves out its angle and distance so that the defaults
// show.
const char* const kGuard = R"(<guard><RpgAb HP="10" /><AnimationAb><mapping>
    <nowpn>
        <stay><a id="1" /><b id="2" /><c id="3" /></stay>
        <to_stay><normal id="10" /></to_stay>
        <poison><a id="11" /></poison>
        <reload><a id="12" /></reload>
        <block><a id="13" /></block>
        <nothingfound><a id="14" /></nothingfound>
        <search><a id="15" /></search>
        <foundcorpse><a id="16" /></foundcorpse>
        <drop_dead><a id="17" /></drop_dead>
        <hide><low><in id="20" /><out id="21" />
            <attack><near angle="30" distance_far="5"><a id="22" /></near><back angle_incr="180"><a id="23" /></back></attack>
        </low></hide>
        <DieAnimation><head><a id="30" /></head></DieAnimation>
        <suffer_anim><a id="42" /></suffer_anim>
        <suffer_frame><a id="43" /></suffer_frame>
        <range_suffer><suffer_anim><a id="40" /></suffer_anim><suffer_frame><a id="41" /></suffer_frame></range_suffer>
        <CriticalDamage><knee><StandUp><a id="50" /></StandUp><Lying><a id="51" /></Lying></knee></CriticalDamage>
        <asphyxiate><start><a id="52" /></start><end><a id="53" /></end></asphyxiate>
        <cover_attack><wall><stay><a id="54" /></stay></wall></cover_attack>
        <fear><action><a id="55" /></action></fear>
        <battle><front angle="20" distance_far="30"><a id="60" /></front></battle>
        <cooling><hot id="80" cool_down="5" /><cold id="81" cool_down="5" /></cooling>
    </nowpn>
    <avtomat>
        <to_stay><battle id="70" /></to_stay>
        <cover_attack><wall><left><s angle="45"><a id="71" /></s><t><a id="74" /></t></left></wall></cover_attack>
        <battle><all angle="180" distance_far="30"><a id="72" /></all></battle>
    </avtomat>
</mapping></AnimationAb></guard>)";

// Builds one guard entity from the mapping above for each test, with the animation helper alive
// for the length of the test body.
class AnimationChoosersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The description has to be on disk before the person and its entity are made, since the
        // mapping checked below comes from it.
        m_data.Write("persons/guard.xml", kGuard);
        m_person = entity_test::MakePerson("persons/guard.per");
        m_entity = std::make_unique<CEntity>(m_person.get(), 0);
        // A fatal failure here keeps the test body from running, so the tests use Mapping()
        // without checking it again.
        ASSERT_NE(Mapping(), nullptr);
        CreateAnimationHelper();
    }
    // Runs before the fixture's members are destroyed, so the helper goes while the entity still
    // exists.
    void TearDown() override { DestroyAnimationHelper(); }

    AnimationMapping* Mapping() const { return m_entity->GetAbility<CAnimationAb>(kAnimationSlot)->GetMapping(); }
    CRpgAb* Rpg() const { return m_entity->GetAbility<CRpgAb>(kRpgSlot); }
    // Const because it changes the ability behind the pointer, not the fixture. It sets the battle
    // group and the current group together; the to-stay test sets only the first.
    void UseBattleGroup() const
    {
        Rpg()->SetBattleWeaponGroup("avtomat");
        Rpg()->SetWeaponGroup("avtomat");
    }
    // Maps a missing entry to -1, which no entry in the mapping uses, so found and missing results
    // can be compared as plain numbers.
    static int Id(const CAnimationMappingEntry* entry) { return entry ? entry->animationId : -1; }

    entity_test::DataFolder m_data;
    // The entity keeps a raw pointer to the person. Members are destroyed in reverse order, so the
    // person must stay declared before the entity to outlive it.
    std::unique_ptr<Person> m_person;
    std::unique_ptr<CEntity> m_entity;
};

TEST_F(AnimationChoosersTest, EachActionFindsItsEntryBelowTheGroup)
{
    CEntity* e = m_entity.get();
    using Chooser = std::function<CAnimationMappingEntry*()>;
    // The calls are wrapped in lambdas so that each one runs in the loop below, next to the name
    // that labels its failure.
    const std::pair<const char*, Chooser> cases[] = {
        { "poison", [e] { return SoldierAH::PoisonAnimation(e); } },
        { "reload", [e] { return SoldierAH::ReloadAnimation(e); } },
        { "block", [e] { return SoldierAH::BlockAnimation(e); } },
        { "nothingfound", [e] { return SoldierAH::NothingFoundAnimation(e); } },
        { "search", [e] { return SoldierAH::SearchAnimation(e); } },
        { "foundcorpse", [e] { return SoldierAH::FoundCorpseAnimation(e); } },
        { "drop_dead", [e] { return SoldierAH::DropDeadAnimation(e); } },
        { "hide in", [e] { return SoldierAH::HideInAnimation(e, "low"); } },
        { "hide out", [e] { return SoldierAH::HideOutAnimation(e, "low"); } },
        { "die", [e] { return SoldierAH::DieAnimation(e, "head"); } },
        { "suffer near", [e] { return SoldierAH::SufferAnimation(e, "suffer_anim", true); } },
        { "suffer far", [e] { return SoldierAH::SufferAnimation(e, "suffer_anim", false); } },
        { "suffer frame near", [e] { return SoldierAH::SufferFrameAnimation(e, true); } },
        { "suffer frame far", [e] { return SoldierAH::SufferFrameAnimation(e, false); } },
        { "stand up", [e] { return SoldierAH::CriticalDamageStandUpAnimation(e, "knee"); } },
        { "lying", [e] { return SoldierAH::CriticalDamageLyingAnimation(e, "knee"); } },
        { "asphyxiate start", [e] { return SoldierAH::AsphyxiateStartAnimation(e); } },
        { "asphyxiate end", [e] { return SoldierAH::AsphyxiateEndAnimation(e); } },
        { "cover stay", [e] { return SoldierAH::CoverAttackStayAnimation(e, "wall"); } },
        { "fear action", [e] { return SoldierAH::FearActionAnimation(e); } },
        { "missing die", [e] { return SoldierAH::DieAnimation(e, "tail"); } },
        { "missing hide", [e] { return SoldierAH::HideInAnimation(e, "high"); } },
    };
    // Near suffering reads the group's own suffer nodes (42, 43), far suffering those below
    // range_suffer (40, 41). The two "missing" cases name a body part and a hide height that the
    // mapping lacks.
    const std::map<std::string, int> expected
        = { { "poison", 11 }, { "reload", 12 }, { "block", 13 }, { "nothingfound", 14 }, { "search", 15 },
              { "foundcorpse", 16 }, { "drop_dead", 17 }, { "hide in", 20 }, { "hide out", 21 }, { "die", 30 },
              { "suffer near", 42 }, { "suffer far", 40 }, { "suffer frame near", 43 }, { "suffer frame far", 41 },
              { "stand up", 50 }, { "lying", 51 }, { "asphyxiate start", 52 }, { "asphyxiate end", 53 },
              { "cover stay", 54 }, { "fear action", 55 }, { "missing die", -1 }, { "missing hide", -1 } };
    // The lookup uses at(), which throws for a case without an expected id instead of quietly
    // comparing with zero.
    for (const auto& [name, choose] : cases)
        EXPECT_EQ(Id(choose()), expected.at(name)) << name;

    EXPECT_TRUE(HasDieAnimation(e, "head"));
    EXPECT_FALSE(HasDieAnimation(e, "tail"));
    EXPECT_FALSE(PlayDieAnimation(e, "tail"));
    EXPECT_TRUE(HasSufferAnimation(e, "suffer_anim", false));
    EXPECT_FALSE(HasSufferAnimation(e, "suffer_fatality", true));

    // In the battle group those paths lead nowhere; without a parameter ability nothing is found at all.
    UseBattleGroup();
    EXPECT_EQ(SoldierAH::ReloadAnimation(e), nullptr);
    EXPECT_EQ(Id(SoldierAH::FearActionAnimation(e)), 55); // always under "nowpn"
    // Must stay after everything that goes through Rpg(), as the ability is gone from here on.
    e->DeleteAbility(kRpgSlot);
    EXPECT_EQ(SoldierAH::FearActionAnimation(e), nullptr);
    // "avtomat" does have cover_attack/wall/left, so the null comes from the deleted ability and
    // not from a missing path.
    EXPECT_EQ(SoldierAH::CreateCoverAttackSectors(e, "wall", "left"), nullptr);
    // Unlike the cover-attack call, this one returns an object even when it finds nothing, with an
    // empty sector list. The caller owns it, hence the delete below.
    SectorAI* empty = SoldierAH::CreateHideAttackSectors(e, "low");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->GetSectors().empty());
    delete empty;
}

// Id 10 exists only under "nowpn" and 70 only under "avtomat", so each result shows both the group
// and the child node that were used.
TEST_F(AnimationChoosersTest, ToStayLooksUpTheCurrentOrTheTargetGroup)
{
    CEntity* e = m_entity.get();
    Rpg()->SetBattleWeaponGroup("avtomat");
    Rpg()->SetArmed(true);
    EXPECT_EQ(Id(SoldierAH::ToStayAnimation(e, "nowpn")), 10); // G / to_stay / normal
    EXPECT_EQ(Id(SoldierAH::ToStayAnimation(e, "avtomat")), 70);
    Rpg()->SetArmed(false);
    EXPECT_EQ(SoldierAH::ToStayAnimation(e, "nowpn"), nullptr); // nowpn / to_stay / battle: none
    EXPECT_EQ(Id(SoldierAH::ToStayAnimation(e, "avtomat")), 70);
}

// Three entries share the range 0 to 3 with both ends included, so four rolls fall on three
// intervals. Roll 1 lies in [0,1] and in [1,2]; the first entry takes it and so wins two rolls of
// four.
TEST_F(AnimationChoosersTest, WeightedChoiceGivesTheSharedBoundaryToTheEarlierEntry)
{
    const XmlNode* stay = Mapping()->GetTree()->FindByPath("nowpn/stay");
    const int expected[4] = { 1, 1, 2, 3 }; // r = 0 .. 3 over [0,1], [1,2], [2,3]
    bool seen[4] = {};
    for (uint32_t seed = 1; seed < 64; ++seed) {
        // Seeding, drawing once and seeding again with the same value reveals the roll the chooser
        // is about to make. This holds only while the chooser's first draw decides the entry,
        // taken modulo 4.
        GameSrand(seed);
        const int r = GameRand() % 4;
        seen[r] = true;
        GameSrand(seed);
        EXPECT_EQ(Id(ChooseNodeEntry(stay, m_entity.get())), expected[r]) << "r = " << r;
        // The previous choice used up the draw, so the seed is set once more before the same node
        // is reached through the current group.
        GameSrand(seed);
        EXPECT_EQ(Id(SoldierAH::StayAnimation(m_entity.get())), expected[r]) << "r = " << r;
    }
    // Without this check the loop could pass having never met one of the rolls, such as the shared
    // boundary.
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
    EXPECT_EQ(ChooseNodeEntry(nullptr, m_entity.get()), nullptr);
    EXPECT_EQ(ChooseNodeEntry(stay, nullptr), nullptr);
}

TEST_F(AnimationChoosersTest, EntriesCoolingDownAreSkippedUntilNoneIsLeft)
{
    CEntity* e = m_entity.get();
    CAnimationMappingEntry* hot = Mapping()->FindByPath("nowpn/cooling/hot");
    CAnimationMappingEntry* cold = Mapping()->FindByPath("nowpn/cooling/cold");
    ASSERT_TRUE(hot && cold);
    hot->coolDownTimer.SetTime(hot->coolDown); // just played
    // The choice is random, so one call could give 81 by luck; eight in a row make it unlikely
    // that the cooling entry is still being drawn.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Id(ChooseMappingEntry("nowpn/cooling", e)), 81);
    cold->coolDownTimer.SetTime(cold->coolDown);
    // Shows that the node itself is there, so the null on the next line is due to the cool-downs.
    EXPECT_NE(Mapping()->GetTree()->FindByPath("nowpn/cooling"), nullptr);
    EXPECT_EQ(ChooseMappingEntry("nowpn/cooling", e), nullptr);
}

TEST(BearingTest, BearingsAndTheirDifferences)
{
    struct Case {
        float x1, z1, degrees;
    };
    // Bearings start at +x and grow towards +z. Straight along +x gives 360, not 0.
    const Case cases[] = { { 1, 0, 360 }, { -1, 0, 180 }, { 1, 1, 45 }, { 0, 1, 90 }, { -1, -1, 225 }, { 1, -1, 315 },
        { -1, 1, 135 } };
    for (const Case& c : cases)
        EXPECT_NEAR(BearingDegrees(0, 0, c.x1, c.z1), c.degrees, 1e-3f) << c.x1 << " " << c.z1;
    // The result is the second bearing minus the first, wrapped to the shorter way round: 10 - 360
    // = -350 becomes 10, and 350 - 10 = 340 becomes -20.
    EXPECT_FLOAT_EQ(BearingDifference(360, 10), 10);
    EXPECT_FLOAT_EQ(BearingDifference(10, 350), -20);
    EXPECT_FLOAT_EQ(BearingDifference(90, 45), -45);
    EXPECT_FLOAT_EQ(BearingDifference(45, 90), 45);
}

TEST(SectorTest, TargetsInsideTheDistancesAndTheAngle)
{
    // The angle is left at its default of 20 degrees, which counts to each side of the centre
    // line: 19.9 is inside either way, 20.5 is not.
    SectorAI::TSector s;
    // Sector distances are in metres and positions in centimetres, so 1 and 2 here mean 100 and
    // 200 below, both ends included.
    s.nearDistance = 1.0f;
    s.farDistance = 2.0f;
    const auto at = [](float distance, float degrees) {
        const float a = degrees * 0.017453292f;
        return vector3(distance * std::cos(a), 0.0f, distance * std::sin(a));
    };
    struct Case {
        float distance, degrees;
        bool inside;
    };
    const Case cases[] = { { 99.99f, 0, false }, { 100, 0, true }, { 150, 0, true }, { 200, 0, true },
        { 200.01f, 0, false }, { 150, 19.9f, true }, { 150, -19.9f, true }, { 150, 20.5f, false },
        { 150, -20.5f, false }, { 150, 180, false } };
    for (const Case& c : cases)
        EXPECT_EQ(SectorAI::TestSector(vector3(), 0.0f, at(c.distance, c.degrees), s), c.inside)
            << c.distance << " at " << c.degrees;
    // Facing and increment turn the centre line (the person's yaw turns the other way round).
    s.angleIncrement = 90.0f;
    // With no yaw, an increment of 90 puts the centre line at bearing 270, along -z. A yaw of
    // minus a quarter turn then brings it back to +x.
    EXPECT_TRUE(SectorAI::TestSector(vector3(), 0.0f, vector3(0, 0, -150), s));
    EXPECT_TRUE(SectorAI::TestSector(vector3(), -1.5707964f, vector3(150, 0, 0), s));
    // The target is 150 from the person but about 206 from the world's origin, beyond the far
    // limit, so this passes only if the distance is measured from the person.
    EXPECT_TRUE(SectorAI::TestSector(vector3(50, 0, 50), -1.5707964f, vector3(200, 0, 50), s));
}

TEST_F(AnimationChoosersTest, ReloadingSectorsFollowTheGroupOthersKeepTheirs)
{
    CEntity* e = m_entity.get();
    ASSERT_NE(GetAnimationHelper(), nullptr);
    // Made while the group is still "nowpn", so the switch further down has to replace sectors
    // that were already loaded.
    std::unique_ptr<SectorAI> battle(GetAnimationHelper()->CreateSectorAI());
    std::unique_ptr<SectorAI> hide(SoldierAH::CreateHideAttackSectors(e, "low"));
    ASSERT_EQ(hide->GetSectors().size(), 2u);
    EXPECT_FLOAT_EQ(hide->GetSectors()[0].angle, 30.0f);
    EXPECT_FLOAT_EQ(hide->GetSectors()[0].farDistance, 5.0f);
    EXPECT_FLOAT_EQ(hide->GetSectors()[1].angle, 20.0f); // defaults
    EXPECT_FLOAT_EQ(hide->GetSectors()[1].farDistance, 15.0f);
    EXPECT_FLOAT_EQ(hide->GetSectors()[1].angleIncrement, 180.0f);

    const vector3 ahead(500, 0, 0), behind(-500, 0, 0);
    EXPECT_EQ(Id(battle->Choose(e, ahead)), 60);
    // The only "nowpn" battle sector reaches 20 degrees to each side of the front, so a target at
    // 180 has no entry.
    EXPECT_EQ(battle->Choose(e, behind), nullptr);
    EXPECT_EQ(Id(hide->Choose(e, behind)), 23);
    UseBattleGroup();
    // Choosing is what triggers the reload: the same target now falls in the "avtomat" sector,
    // whose 180 degrees to each side cover the full circle.
    EXPECT_EQ(Id(battle->Choose(e, behind)), 72);
    EXPECT_EQ(battle->GetGroupName(), "avtomat");
    EXPECT_EQ(Id(hide->Choose(e, behind)), 23); // kept: the battle group has no hide sectors

    // Cover-attack sectors are read under "avtomat" whatever the group.
    Rpg()->SetWeaponGroup("nowpn");
    std::unique_ptr<SectorAI> cover(SoldierAH::CreateCoverAttackSectors(e, "wall", "left"));
    ASSERT_NE(cover, nullptr);
    ASSERT_EQ(cover->GetSectors().size(), 2u);
    EXPECT_FLOAT_EQ(cover->GetSectors()[0].angle, 45.0f);
    EXPECT_EQ(SoldierAH::CreateCoverAttackSectors(e, "wall", "right"), nullptr);
}

} // namespace
